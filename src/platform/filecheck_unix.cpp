/*
 * Decides whether a path may be used as a data file, and later opens that same file and no other.
 * CheckDataFile looks at the name without opening it and returns either a refusal with a Russian
 * reason or a record of the file's device, inode, mode and owner. The open functions take that
 * record and compare it with what the descriptor really refers to, so a check has to come before
 * an open. Identity, locking and attribute calls then work on the open descriptor, except
 * IdentityAt, which answers from the record alone.
 */
#include "platform/filecheck.h"

#include "platform/systemerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace telvoro {

namespace {

// The last answer covers whatever no test matched, regular files included, so callers rule out
// S_ISREG first. The folder word is reached only for a link's target, since NotARegularFile
// answers for folders itself.
QString KindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("папка");
    if (S_ISFIFO(mode))
        return QStringLiteral("именованный канал (FIFO)");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("устройство");
    if (S_ISSOCK(mode))
        return QStringLiteral("сокет");
    return QStringLiteral("не обычный файл");
}

QString NotARegularFile(mode_t mode)
{
    // The wording a folder in the file's place has always had.
    if (S_ISDIR(mode))
        return QStringLiteral("на месте файла находится папка");
    return QStringLiteral("на месте файла находится %1, а не обычный файл").arg(KindOf(mode));
}

DataFileCheck Refuse(const QString &reason)
{
    DataFileCheck check;
    check.status = DataFileCheck::Refused;
    check.reason = reason;
    return check;
}

// The mask drops the file type and keeps the permission, set-id and sticky bits: 0100640 becomes
// 0640. KeepAttributes hands that value to fchmod() as it is.
void Describe(DataFileCheck &check, const struct stat &st)
{
    check.device = quint64(st.st_dev);
    check.inode = quint64(st.st_ino);
    check.mode = quint32(st.st_mode & 07777);
    check.owner = quint32(st.st_uid);
    check.group = quint32(st.st_gid);
}

}  // namespace

QString SystemErrorText(int errorNumber)
{
    return RussianSystemError(errorNumber);
}

// Nothing at the name is no refusal: the check comes back as constructed, without a reason. A
// regular file is accepted whoever owns it; the owner rule applies to links only, and there to
// both the link and the file it leads to.
DataFileCheck CheckDataFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    if (::lstat(name.constData(), &st) != 0) {
        // ENOTDIR: a file in the folder's place; nothing is at the name,
        // and the save that follows says why it cannot create it.
        if (errno == ENOENT || errno == ENOTDIR)
            return DataFileCheck();
        return Refuse(QStringLiteral("сведения о файле недоступны (%1)").arg(SystemErrorText(errno)));
    }

    DataFileCheck check;
    // lstat() describes the link itself, so from here on st holds the link's owner and not its
    // target's.
    if (!S_ISLNK(st.st_mode)) {
        if (!S_ISREG(st.st_mode))
            return Refuse(NotARegularFile(st.st_mode));
        check.status = DataFileCheck::Regular;
        check.target = path;
        Describe(check, st);
        return check;
    }

    // The effective user counts, and root gets no exception: running as root, a link owned by user
    // 1000 is refused.
    const uid_t user = ::geteuid();
    if (st.st_uid != user) {
        return Refuse(QStringLiteral("это символическая ссылка, созданная другим пользователем (владелец %1), "
                                     "а программа следует только своим ссылкам")
                          .arg(st.st_uid));
    }
    struct stat target;
    // stat() follows the whole chain of links. ENOENT here means a dangling link, because lstat()
    // has just found the link itself.
    if (::stat(name.constData(), &target) != 0) {
        if (errno == ENOENT)
            return Refuse(QStringLiteral("это символическая ссылка на несуществующий файл"));
        return Refuse(QStringLiteral("это символическая ссылка, которой не удалось проследовать (%1)")
                          .arg(SystemErrorText(errno)));
    }
    // canonicalFilePath() is empty when the path no longer resolves. The messages below then show
    // the link's own path, and the empty result is refused once kind and owner have passed.
    const QString resolved = QFileInfo(path).canonicalFilePath();
    const QString shown = QDir::toNativeSeparators(resolved.isEmpty() ? path : resolved);
    if (!S_ISREG(target.st_mode)) {
        return Refuse(QStringLiteral("это символическая ссылка на «%1», а там %2, а не обычный файл")
                          .arg(shown, KindOf(target.st_mode)));
    }
    if (target.st_uid != user) {
        return Refuse(QStringLiteral("это символическая ссылка на «%1», файл другого пользователя (владелец %2)")
                          .arg(shown)
                          .arg(target.st_uid));
    }
    if (resolved.isEmpty())
        return Refuse(QStringLiteral("это символическая ссылка, которой не удалось проследовать"));
    check.status = DataFileCheck::Regular;
    // The resolved path is stored because OpenChecked opens with O_NOFOLLOW, which would refuse
    // the link's own name.
    check.target = resolved;
    check.isLink = true;
    // The target's numbers, not the link's: OpenChecked compares them with fstat() of the opened
    // file.
    Describe(check, target);
    return check;
}

namespace {

// The access flags and the Qt mode describe the same access twice and must agree. Until
// file.open() succeeds the descriptor belongs to this function, so each failure after the open
// closes it.
OpenOutcome OpenChecked(const DataFileCheck &checked, QFile &file, QString &reason, int access,
                        QIODevice::OpenMode mode)
{
    // The target has no link left in it; O_NOFOLLOW refuses one planted
    // since, O_NONBLOCK keeps a FIFO planted since from blocking the open.
    const int fd = ::open(QFile::encodeName(checked.target).constData(),
                          access | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, since building the message may change errno before the outcome is chosen
        // from it.
        const int error = errno;
        reason = QStringLiteral("файл не открывается (%1)").arg(SystemErrorText(error));
        // ELOOP: a link has taken the file's place since.
        return error == ENOENT ? OpenOutcome::Missing : error == ELOOP ? OpenOutcome::Replaced : OpenOutcome::Failed;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        reason = QStringLiteral("сведения о файле недоступны (%1)").arg(SystemErrorText(error));
        return OpenOutcome::Failed;
    }
    // An inode number is unique only within its device, so both must match. A file rewritten in
    // place keeps its inode and passes; one renamed over the name does not.
    if (!S_ISREG(st.st_mode) || quint64(st.st_dev) != checked.device || quint64(st.st_ino) != checked.inode) {
        ::close(fd);
        reason = QStringLiteral("файл подменён другим во время открытия");
        return OpenOutcome::Replaced;
    }
    // Reads of a regular file do not block anyway; the flag goes for clarity.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // With AutoCloseHandle the QFile closes the descriptor from here on.
    if (!file.open(fd, mode | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        reason = QStringLiteral("файл не открывается");
        return OpenOutcome::Failed;
    }
    return OpenOutcome::Opened;
}

}  // namespace

OpenOutcome OpenCheckedFile(const DataFileCheck &checked, QFile &file, QString &reason)
{
    return OpenChecked(checked, file, reason, O_RDONLY, QIODevice::ReadOnly);
}

OpenOutcome OpenCheckedFileForAppend(const DataFileCheck &checked, QFile &file, QString &reason)
{
    // O_APPEND makes the system place each write at the current end of the file, wherever reading
    // has moved the position. Without O_CREAT a vanished file is reported as Missing and not made
    // anew.
    return OpenChecked(checked, file, reason, O_RDWR | O_APPEND, QIODevice::ReadWrite | QIODevice::Append);
}

// Asks the descriptor, so the answer stays that of the open file even after another has been
// renamed over its name. It is unknown when the file is not open.
FileIdentity IdentityOf(QFileDevice &file)
{
    struct stat st;
    FileIdentity identity;
    if (file.handle() < 0 || ::fstat(file.handle(), &st) != 0)
        return identity;
    identity.device = quint64(st.st_dev);
    identity.inode = quint64(st.st_ino);
    identity.known = true;
    return identity;
}

// Makes no system call: the answer is as old as the check, and a newer one needs a new
// CheckDataFile.
FileIdentity IdentityAt(const DataFileCheck &checked)
{
    FileIdentity identity;
    if (checked.status != DataFileCheck::Regular)
        return identity;
    identity.device = checked.device;
    identity.inode = checked.inode;
    identity.known = true;
    return identity;
}

// Never waits: a lock held elsewhere gives Busy and leaves reason untouched; only Unsupported
// fills it in.
FileLockOutcome TryLockOpenFile(QFileDevice &file, bool exclusive, QString &reason)
{
    // flock() rather than fcntl() locks: those belong to the process, so two
    // writers in one program would not hold each other up, and any close of
    // the file in the process would drop them.
    for (;;) {
        if (::flock(file.handle(), (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0)
            return FileLockOutcome::Locked;
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK)
            return FileLockOutcome::Busy;
        reason = QStringLiteral("файл не блокируется (%1)").arg(SystemErrorText(errno));
        return FileLockOutcome::Unsupported;
    }
}

void UnlockOpenFile(QFileDevice &file)
{
    ::flock(file.handle(), LOCK_UN);
}

bool OpenFileMayBeReplaced()
{
    // A rename over an open file succeeds here, and the old inode lives on until its last
    // descriptor closes. A flock() lock stays with that old inode and does not cover the new file.
    return true;
}

// Without an open descriptor there is nothing to set, which counts as success. A failure may come
// after the owner has already been changed; nothing is rolled back.
bool KeepAttributes(const DataFileCheck &replaced, QFileDevice &file, QString &reason)
{
    const int fd = file.handle();
    if (fd < 0)
        return true;
    // Root keeps the file with its owner; a change of owner clears the
    // set-id bits, so the mode goes last.
    if (::geteuid() == 0 && ::fchown(fd, uid_t(replaced.owner), gid_t(replaced.group)) != 0) {
        reason = QStringLiteral("не удалось сохранить владельца файла (%1)").arg(SystemErrorText(errno));
        return false;
    }
    // Unlike the mode given to open(), this one is not reduced by the umask, so the recorded bits
    // are requested exactly.
    if (::fchmod(fd, mode_t(replaced.mode)) != 0) {
        reason = QStringLiteral("не удалось сохранить права доступа к файлу (%1)").arg(SystemErrorText(errno));
        return false;
    }
    return true;
}

}  // namespace telvoro
