#pragma once

#include <QString>
#include <QtGlobal>

class QFile;
class QFileDevice;

namespace telvoro {

// What stands at a data file's name, found out without opening it, and the
// rules for reading and replacing it. Only a regular file is ever opened: a
// FIFO or a device would block the open or the read, a folder or a socket
// cannot be read at all. A symbolic link is followed only when it belongs to
// the user running the program and ends at a regular file of that same user,
// so that a link planted by someone else never makes this program read or
// rewrite a file it was not meant to (running as root, only root's own links
// to root's own files count). On Windows only the kind of file is checked.
struct DataFileCheck
{
    enum Status {
        Regular,  // a regular file, or an allowed link to one; target is what to open or replace
        Missing,  // nothing at the name (a dangling link is Refused, not Missing)
        Refused,  // anything else; reason says why
    };
    Status status = Missing;
    QString reason;  // Refused: a phrase for "Не удалось прочитать файл «…»: <reason>."
    QString target;  // Regular: the name itself, or the link's final target
    bool isLink = false;

    // Regular: what the file is, so that an open can make sure it opened the
    // same file, and a save can give the new file the old one's attributes.
    quint64 device = 0;
    quint64 inode = 0;
    quint32 mode = 0;  // permission bits
    quint32 owner = 0;
    quint32 group = 0;
};

DataFileCheck CheckDataFile(const QString &path);

// Opens a checked Regular file for reading without ever blocking, and makes
// sure that what was opened is still that regular file. Anything but Opened
// leaves file closed, with reason saying why.
enum class OpenOutcome {
    Opened,
    Missing,   // the file went away since the check
    Replaced,  // another file took its place since the check (an atomic save): check again
    Failed,
};
OpenOutcome OpenCheckedFile(const DataFileCheck &checked, QFile &file, QString &reason);

// The same for a file that grows by appends (the send journal): opened for
// reading and appending, every write going to the end. The caller holds the
// file's DataFileLock.
OpenOutcome OpenCheckedFileForAppend(const DataFileCheck &checked, QFile &file, QString &reason);

// What a file is, whatever its name: its device and inode (on Windows, its
// volume and file index), so that a lock taken on an open file can be checked
// to be on the file its name still leads to.
struct FileIdentity
{
    quint64 device = 0;
    quint64 inode = 0;
    bool known = false;

    bool operator==(const FileIdentity &other) const
    {
        return known && other.known && device == other.device && inode == other.inode;
    }
    bool operator!=(const FileIdentity &other) const { return !(*this == other); }
};
// Of a file open in file; not known when the system does not tell.
FileIdentity IdentityOf(QFileDevice &file);
// Of the file a check found Regular (its target), as it is now.
FileIdentity IdentityAt(const DataFileCheck &checked);

// The operating system's own lock on an open file: flock() on POSIX, on
// Windows a byte-range lock on one byte far past any data (a range lock there
// also keeps others from reading what it covers). Exclusive for a writer,
// shared among readers; advisory, so it holds up only those who ask for it.
// It belongs to the open file and goes with its close, a crash included.
// Busy: another holds it now. Unsupported: the file system has no such lock;
// reason says why.
enum class FileLockOutcome { Locked, Busy, Unsupported };
FileLockOutcome TryLockOpenFile(QFileDevice &file, bool exclusive, QString &reason);
void UnlockOpenFile(QFileDevice &file);

// Whether a file may stay open here while another program puts a new file
// in its place (a rename over it): on POSIX it may; Windows refuses to
// replace a file that is open anywhere.
bool OpenFileMayBeReplaced();

// Gives file (the new content, still open) the permissions of the file it
// replaces and, when running as root, its owner and group too. Returns false
// with reason on failure.
bool KeepAttributes(const DataFileCheck &replaced, QFileDevice &file, QString &reason);

// The operating system's reason for an error number, in Russian where
// platform/systemerror.h knows it; every system reason of the checks goes
// through here.
QString SystemErrorText(int errorNumber);

}  // namespace telvoro
