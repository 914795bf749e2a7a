#pragma once

#include "platform/filecheck.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <chrono>
#include <memory>

class QLockFile;

namespace telvoro {

// Whole-file reads and writes for the data files, and the lock every change
// of one holds.

// What a reader saw of a file, so that a later save can tell whether someone
// else changed it meanwhile.
struct FileStamp
{
    qint64 size = -1;     // -1: no file
    qint64 modified = 0;  // ms since the epoch
    QByteArray hash;      // BLAKE2b-256 of the bytes

    bool isNull() const { return size < 0; }
    // The bytes are the same (a rewrite with the same bytes loses nothing).
    bool sameContent(const FileStamp &other) const { return size == other.size && hash == other.hash; }
};
FileStamp StampOf(const QByteArray &data, qint64 modified);

// The largest data file read or written: far above any real address book (a
// million entries is some 50 MB), low enough that reading it whole cannot
// exhaust the memory of the process.
inline constexpr qint64 MaxDataFileSize = qint64(256) * 1024 * 1024;

struct FileReadResult
{
    enum Status { Ok, Missing, Unreadable };
    Status status = Missing;
    QByteArray data;
    qint64 modified = 0;  // Ok: the modification time, ms since the epoch
    QString error;        // for Unreadable: a user-facing text naming the file (native path) and the reason
};

// Only a regular file is read (see platform/filecheck.h for links), and nothing
// blocks: a FIFO, a device, a socket or a folder in the file's place is
// Unreadable with its reason; a dangling link too, so that no recovery writes
// through it. So are a file that cannot be opened or read and a file above
// 256 MiB (far beyond a million address-book entries), or above maxSize
// where a caller reads files of its own kind with a lower cap.
FileReadResult ReadWholeFile(const QString &path, qint64 maxSize = MaxDataFileSize);

// The same, but stops once lines lines have ended (CR LF, CR or LF), so that
// only the start of a huge file is read. data holds those lines and their ends.
FileReadResult ReadFileLines(const QString &path, int lines);

// The outcome of a write: empty error on success, otherwise a user-facing
// text naming the file (native path) and the reason.
struct [[nodiscard]] SaveResult
{
    SaveResult() = default;
    SaveResult(QString failure)  // NOLINT: a failure converts, as in `return {error};`
        : error(std::move(failure))
    {}

    QString error;
    FileStamp replaced;  // the file the change started from, where the operation read it
    FileStamp written;   // on success: the file as written
    bool ok() const { return error.isEmpty(); }
    explicit operator bool() const { return ok(); }
};

// Replaces the file's content atomically (QSaveFile, no direct-write
// fallback). A short write or a failed flush cancels the write, so a full disk
// never leaves a truncated file behind: the old content stays as it was. Only
// a regular file (or an allowed link to one) is replaced; the new file keeps
// its permissions and, when running as root, its owner and group. Data above
// MaxDataFileSize is refused: no read could take it back. The caller holds
// the file's DataFileLock.
SaveResult SaveWholeFile(const QString &path, const QByteArray &data);

// The lock of one data file, held for the whole of a change (a save, or a read
// and the save that follows it): a QLockFile beside the file, "<name>.lock".
// A lock whose holder has died, or that is older than the stale time, is taken
// over; so is one still naming no holder 2 s after it was made (its holder
// was killed between creating it and writing its process into it). When the lock cannot be had within wait, error says
// so, naming the file, and the caller writes nothing.
class DataFileLock
{
public:
    static constexpr std::chrono::milliseconds DefaultWait{5000};
    static constexpr std::chrono::milliseconds StaleTime{60000};

    explicit DataFileLock(const QString &path, std::chrono::milliseconds wait = DefaultWait);
    ~DataFileLock();
    DataFileLock(const DataFileLock &) = delete;
    DataFileLock &operator=(const DataFileLock &) = delete;

    bool isLocked() const { return m_locked; }
    const QString &error() const { return m_error; }  // when not locked

private:
    std::unique_ptr<QLockFile> m_lock;
    bool m_locked = false;
    QString m_error;
};

// A data file that several programs append to at once (the send journal),
// open under the operating system's lock on the file itself (see
// TryLockOpenFile): exclusive to append or to rewrite, shared to read. That
// lock costs a few system calls, where a DataFileLock creates, syncs and
// removes a file of its own; so an append takes only this one. A bare
// O_APPEND write without any lock would not do: it could land between a
// rewrite's read and its replace and be lost, a reader could see half of it,
// and Windows has no atomic append.
//
// What replaces the file (a rewrite through the safe save) holds the file's
// DataFileLock for its whole run, and this lock while it reads; it lets go
// of this lock before the new file takes the old one's place, since Windows
// replaces no file that is open. A line written to the old file from then on
// would be lost. So an appender, once it has the lock:
//   1. gives way (Deferred) when the DataFileLock is held: a rewrite is under
//      way, and the appender goes on under the DataFileLock itself;
//   2. only then makes sure that the name still leads to the file it locked,
//      and else opens the new one.
// In this order, a check passed in 1 means the rewrite has not begun (it waits
// for this lock before it reads) or has ended, new file in place, which 2
// then finds. Every line an appender writes is therefore in the file the next
// rewrite reads, or in its successor.
class LockedFile
{
public:
    enum Access {
        // Reading only, under the shared lock; once the wait is over, or where
        // the file system has no lock, without it.
        Read,
        // Reading and appending (every write goes to the end), under the
        // exclusive lock; gives way to the DataFileLock, and where there is no
        // lock at all.
        Append,
        // The same while the caller holds the DataFileLock: no giving way, and
        // without a lock where the file system has none (then every appender
        // takes the DataFileLock).
        AppendUnderDataFileLock,
        // Reading only, under the exclusive lock, for a rewrite; the caller
        // holds the DataFileLock.
        RewriteUnderDataFileLock,
    };
    enum Status {
        Opened,
        Missing,   // nothing at the name
        Deferred,  // Append: the DataFileLock is held (see above), or no lock can be had; nothing is open
        Failed,    // reason says why, in the words of platform/filecheck.h
    };
    LockedFile() = default;
    ~LockedFile();
    LockedFile(const LockedFile &) = delete;
    LockedFile &operator=(const LockedFile &) = delete;

    // A file left open by unlock() for the same path and access is locked
    // again without a new open, after the same checks.
    Status open(const QString &path, Access access, std::chrono::milliseconds wait);
    // Unlocks and closes; the destructor does too.
    void close();
    // Unlocks and keeps the file open for the next open(), where
    // OpenFileMayBeReplaced(); closes it elsewhere.
    void unlock();

    const QString &reason() const { return m_reason; }
    // False where the file was opened without its lock (see Access).
    bool isLocked() const { return m_locked; }
    QFile &file() { return m_file; }
    const FileIdentity &identity() const { return m_identity; }
    // The whole file, with ReadWholeFile's limit and words.
    FileReadResult readAll(qint64 maxSize = MaxDataFileSize);

private:
    QString m_path;
    Access m_access = Read;
    QFile m_file;
    FileIdentity m_identity;
    QString m_reason;
    bool m_locked = false;
};

// ReadWholeFile under the file's shared lock (see LockedFile), so that no
// append is seen half written.
FileReadResult ReadLockedFile(const QString &path, std::chrono::milliseconds wait);

// "Не удалось прочитать файл «<path>»: <reason>.", as the reads say it.
QString ReadErrorText(const QString &path, const QString &reason);

// Why a file could not be created at path (the folder missing or not
// writable, the disk full), found with a small probe file that is removed
// at once; empty when the folder takes it.
QString CreateFileProblem(const QString &path);

// The lock file's name beside path.
QString LockFilePath(const QString &path);

}  // namespace telvoro
