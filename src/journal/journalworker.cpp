#include "journal/journalworker.h"

#include "journal/journal.h"

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QMutex>
#include <QPointer>
#include <QQueue>
#include <QThread>
#include <QWaitCondition>

namespace telvoro {

struct JournalWorker::Record
{
    qint64 id = 0;
    bool start = true;
    SendRequest request;  // start
    SendOutcome outcome = SendOutcome::Unknown;
    QString reason;  // end
};

struct JournalWorker::Shared
{
    struct Failure
    {
        qint64 id;
        QString error;
    };

    QMutex mutex;
    QWaitCondition changed;
    QQueue<Record> queue;
    QList<Failure> failures;
    qsizetype busy = 0;  // records taken from the queue, not yet tried
    bool stop = false;
    std::unique_ptr<QThread> thread;
};

JournalWorker::JournalWorker(std::shared_ptr<Journal> journal, QObject *parent)
    : QObject(parent)
    , m_journal(std::move(journal))
    , m_shared(std::make_unique<Shared>())
{}

JournalWorker::~JournalWorker()
{
    {
        const QMutexLocker locker(&m_shared->mutex);
        m_shared->stop = true;
        m_shared->changed.wakeAll();
    }
    // Each record waits for its lock a bounded time: the end comes.
    if (m_shared->thread)
        m_shared->thread->wait();
}

qint64 JournalWorker::begin(const SendRequest &request)
{
    Record record;
    record.id = Journal::NewId();
    record.request = request;
    const qint64 id = record.id;
    enqueue(std::move(record));
    return id;
}

void JournalWorker::finish(qint64 id, SendOutcome outcome, const QString &reason)
{
    Record record;
    record.id = id;
    record.start = false;
    record.outcome = outcome;
    record.reason = reason;
    enqueue(std::move(record));
}

void JournalWorker::enqueue(Record record)
{
    const QMutexLocker locker(&m_shared->mutex);
    m_shared->queue.enqueue(std::move(record));
    m_shared->changed.wakeAll();
    if (m_shared->thread)
        return;
    // This object outlives the thread: its destructor waits for it.
    m_shared->thread.reset(QThread::create([this] { run(); }));
    m_shared->thread->setObjectName(QStringLiteral("journal"));
    m_shared->thread->start();
}

void JournalWorker::run()
{
    Shared &shared = *m_shared;
    const std::unique_ptr<Journal> journal = m_journal->sibling();
    QMutexLocker lock(&shared.mutex);
    for (;;) {
        if (shared.queue.isEmpty()) {
            if (shared.stop)
                return;
            shared.changed.wait(&shared.mutex);
            continue;
        }
        const Record next = shared.queue.dequeue();
        ++shared.busy;
        lock.unlock();
        QString error;
        const bool written = next.start ? journal->begin(next.id, next.request, &error)
                                        : journal->finish(next.id, next.outcome, next.reason, &error);
        lock.relock();
        --shared.busy;
        if (!written) {
            shared.failures.append({next.id, error});
            QMetaObject::invokeMethod(this, &JournalWorker::deliver, Qt::QueuedConnection);
        }
        shared.changed.wakeAll();
    }
}

bool JournalWorker::waitForDone(std::chrono::milliseconds wait)
{
    bool done = true;
    {
        const QDeadlineTimer deadline(wait);
        QMutexLocker locker(&m_shared->mutex);
        while (m_shared->thread && (!m_shared->queue.isEmpty() || m_shared->busy > 0)) {
            if (!m_shared->changed.wait(&m_shared->mutex, deadline)) {
                done = false;
                break;
            }
        }
    }
    deliver();
    return done;
}

void JournalWorker::deliver()
{
    QList<Shared::Failure> failures;
    {
        const QMutexLocker locker(&m_shared->mutex);
        failures.swap(m_shared->failures);
    }
    const QPointer<JournalWorker> self(this);
    for (const Shared::Failure &failure : failures) {
        emit failed(failure.id, failure.error);
        if (!self)
            return;
    }
}

}  // namespace telvoro
