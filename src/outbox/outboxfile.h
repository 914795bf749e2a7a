#pragma once

#include "core/fileio.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <algorithm>
#include <functional>
#include <optional>

namespace telvoro {

// One message waiting in the outbox, or one whose scheduled send has ended
// without a delivery. A delivered item leaves the file.
struct OutboxItem
{
    enum class State {
        Waiting,  // goes at its time
        Sending,  // claimed by a sender (owner) before its first byte went out
        Unknown,  // the gateway may have taken it; never sent again on its own
        NotSent,  // surely did not go; reason says why
        Missed,   // its time passed while no copy of the program ran
    };
    QString id;      // 32 hex digits, unique in the file
    qint64 due = 0;  // the time the user chose, ms since the epoch (UTC)
    State state = State::Waiting;
    QString phone, name, text;  // text with CR LF line breaks
    QString reason;             // NotSent, Unknown: why
    std::optional<qint64> journalId;
    QString owner;         // Sending: the sender that claimed it (OutboxOwnerToken)
    qint64 claimed = 0;    // Sending: when, ms since the epoch
    int attempts = 0;      // 429/503 answers waited out so far
    qint64 notBefore = 0;  // a 429/503 wait: not sent before this time (0: none)

    // The time the scheduler goes by: a retry wait can push it past due.
    qint64 goesAt() const { return std::max(due, notBefore); }
    bool operator==(const OutboxItem &o) const
    {
        return id == o.id && due == o.due && state == o.state && phone == o.phone && name == o.name && text == o.text
            && reason == o.reason && journalId == o.journalId && owner == o.owner && claimed == o.claimed
            && attempts == o.attempts && notBefore == o.notBefore;
    }
    bool operator!=(const OutboxItem &o) const { return !(*this == o); }
};

// What one reader of the file saw.
struct OutboxRead
{
    QList<OutboxItem> items;  // in file order (the order they were queued)
    // Non-empty: the file is not one this program may change (another
    // format, a newer version, a damaged line, too large); items then holds
    // the items up to the damage, to be shown, never written back.
    QString error;
    bool missing = true;  // no file yet: an empty outbox
    FileStamp stamp;
};

// The outbox file: "outbox.tvq" in the data folder, UTF-8, one line per item
// under a version line. Every change is a read-modify-write under the file's
// DataFileLock through the safe save, so another writer's items are never
// lost, and a file this program cannot read whole is never written. The safe
// save makes a new file readable by the user alone. Calls block on the lock (5 s at most):
// the window program makes them on a thread of its own.
class OutboxFile
{
public:
    static constexpr int MaxItems = 10'000;
    // Far above 10,000 items of 200 characters; a larger file is not read.
    static constexpr qint64 MaxFileSize = qint64(16) * 1024 * 1024;
    static inline const QString FileName = QStringLiteral("outbox.tvq");

    explicit OutboxFile(const QString &folder);
    const QString &path() const { return m_path; }
    const QString &folder() const { return m_folder; }

    // Under the lock too: on Windows a file open for reading cannot be
    // replaced, so a reader outside it could make a writer's save fail.
    OutboxRead read() const;

    // The edit's view of the file under the lock: items to change in place.
    // A non-empty return refuses the change; nothing is written.
    using Edit = std::function<QString(QList<OutboxItem> &items)>;
    // An edit's return for "nothing to change": no write, and success.
    static inline const QString Unchanged = QStringLiteral("\x01unchanged");
    // Runs edit under the lock and saves what it left; the result's error
    // says why nothing was written. after, when given, receives the items as
    // saved.
    SaveResult change(const Edit &edit, QList<OutboxItem> *after = nullptr) const;

    // Adds items (their ids are made here) at the end; refused as a whole
    // past MaxItems.
    SaveResult add(QList<OutboxItem> items, QList<OutboxItem> *after = nullptr) const;

private:
    OutboxRead readUnlocked() const;

    QString m_folder;
    QString m_path;
};

// The file's bytes for items, and items from bytes (error as OutboxRead's).
QByteArray SerializeOutbox(const QList<OutboxItem> &items);
OutboxRead ParseOutbox(const QByteArray &bytes);

QString NewOutboxItemId();
// This process, as an owner of the items it claims: host, process id and a
// random part, so that a claim of an earlier process with the same id is not
// taken for this one's.
const QString &OutboxOwnerToken();
// Whether the owner of a claim could still be sending it: this process's own
// claims while they run, another process's while it lives on this host, or
// any claim younger than staleAfter ms where liveness cannot be told.
bool OwnerMayStillSend(const QString &owner, qint64 claimed, qint64 now, qint64 staleAfter);

// "Очередь отложенных сообщений полна: ..." when items more would not fit.
QString OutboxFullText();

}  // namespace telvoro
