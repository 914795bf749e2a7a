#pragma once

#include "core/sendoutcome.h"
#include "core/sendrequest.h"

#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

namespace telvoro {

class Journal;

// The journal's records of the sends, written off the caller's thread: a
// journal whose lock another program holds (or another user: see
// core/privatefiles.h) makes a record wait on the worker, never the window.
// One worker thread, started at the first record, writes them in the order
// given, so an attempt's end never goes before its start; it waits for a
// lock as long as Journal does by default, then the record fails with its
// reason, which failed() brings back to the caller's thread. The worker
// writes through a sibling of the journal it is given, so that the journal's
// reads (the journal window's) know its attempts.
class JournalWorker : public QObject
{
    Q_OBJECT
public:
    explicit JournalWorker(std::shared_ptr<Journal> journal, QObject *parent = nullptr);
    // Lets the records queued so far be tried first.
    ~JournalWorker() override;

    // Queues the start of an attempt and returns its id at once.
    qint64 begin(const SendRequest &request);
    void finish(qint64 id, SendOutcome outcome, const QString &reason);

    // Blocks until every record queued so far has been tried (at most wait),
    // then delivers their failures; for a program without a window (the
    // command-line sender, tests). False when the wait ran out.
    bool waitForDone(std::chrono::milliseconds wait = std::chrono::minutes(1));

signals:
    // A record of the attempt id was not written; error says why, naming the file.
    void failed(qint64 id, const QString &error);

private:
    struct Shared;
    struct Record;
    void enqueue(Record record);
    void run();
    void deliver();

    std::shared_ptr<Journal> m_journal;
    std::unique_ptr<Shared> m_shared;
};

}  // namespace telvoro
