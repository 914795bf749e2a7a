#pragma once

#include "core/sendoutcome.h"
#include "core/sendrequest.h"
#include "journal/journalformat.h"
#include "platform/filecheck.h"

#include <QList>
#include <QSet>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace telvoro {

class LockedFile;

// The send journal: "journal.tvj" in the data folder, one record per send
// attempt (format in journal/journalformat.h). An attempt is written when it
// starts and completed when it ends, each an appended line under the lock on
// the journal file (see LockedFile), so a kill at any moment loses at most
// the line being written. Past TrimAbove records the file is rewritten
// through the safe save with the newest KeepRecords, and past TrimAboveBytes
// with the newest that fit in KeepBytes; so are remove() and clear(), all
// under the DataFileLock. A file too large to read whole (written before
// these bounds) is read from its first line and its last KeepBytes, and
// clear() reads only its first line. A file this program did not write
// (another format, a newer version) is never changed.
class Journal
{
public:
    static constexpr qsizetype KeepRecords = 10000;
    static constexpr qsizetype TrimAbove = 12000;
    // By size as well: far below what a read takes in (MaxDataFileSize), with
    // records of at most a few MaxJournalFieldBytes fields each.
    static constexpr qint64 KeepBytes = qint64(24) * 1024 * 1024;
    static constexpr qint64 TrimAboveBytes = qint64(32) * 1024 * 1024;
    // read() gives at most the newest this many records, so that a hostile
    // file of tiny records cannot cost more than a constant beyond its size.
    static constexpr qsizetype MaxReadRecords = 100000;

    explicit Journal(const QString &folder);
    ~Journal();

    QString path() const;

    // Another Journal of the same file that shares this one's attempts (those
    // running, those whose end could not be written): for a thread that
    // writes while this one reads elsewhere (JournalWorker).
    std::unique_ptr<Journal> sibling() const;

    // How long a lock held by another program is waited for; DataFileLock's
    // default unless set. The window's thread sets zero (it never waits: a
    // held lock fails at once, a read goes on without it).
    void setLockWait(std::chrono::milliseconds wait) { m_lockWait = wait; }
    std::chrono::milliseconds lockWait() const { return m_lockWait; }

    // Writes the start of an attempt; returns its id (or an error text through the out param).
    std::optional<qint64> begin(const SendRequest &request, QString *error = nullptr);
    // The same with an id chosen by NewId() beforehand.
    bool begin(qint64 id, const SendRequest &request, QString *error = nullptr);
    // An end that cannot be written leaves the record to say why while this
    // program runs (JournalUnsavedText), rather than that the program ended.
    bool finish(qint64 id, SendOutcome outcome, const QString &reason, QString *error = nullptr);
    // A new random id for an attempt.
    static qint64 NewId();

    // Whole journal, oldest first, plus a warning text when a torn line or bad data was skipped.
    // A record never completed is Unknown: its reason says the attempt is still
    // running in this program, or that the program ended during it.
    struct ReadResult
    {
        QList<JournalRecord> records;
        QString warning;
        QString error;
    };
    ReadResult read() const;

    bool remove(const QList<qint64> &ids, QString *error = nullptr);
    bool clear(QString *error = nullptr);

private:
    bool append(const QByteArray &line, bool start, QString *error);
    enum class Step { Done, Failed, NeedsDataFileLock };
    Step appendOnce(const QByteArray &line, bool start, bool underDataFileLock, QString *error);
    bool rewrite(const QSet<qint64> &drop, qsizetype keep, const QByteArray &extra, QString *error,
                 bool clearAll = false);

    QString m_path;
    std::chrono::milliseconds m_lockWait;
    // What this object last knew of the file, so that an append reads only
    // the lines other writers added since, not the whole journal.
    struct Known
    {
        FileIdentity identity;
        qint64 size = -1;  // -1: nothing known
        qsizetype starts = 0;
    };
    Known m_known;
    // The journal file between appends, unlocked, where it may stay open
    // (see OpenFileMayBeReplaced): the next append locks it without a new open.
    std::unique_ptr<LockedFile> m_file;
    // The attempts begun through this object (or a sibling) and not yet
    // finished, and those whose end could not be written, with why. The
    // program keeps one Journal per data folder, shared by all its senders
    // and the journal window, so these are the attempts running in it.
    struct Attempts;
    std::shared_ptr<Attempts> m_attempts;
};

// The reasons of a record never completed.
QString JournalRunningText();
QString JournalInterruptedText();
// "запись об итоге не сохранена: <error>"
QString JournalUnsavedText(const QString &error);

}  // namespace telvoro
