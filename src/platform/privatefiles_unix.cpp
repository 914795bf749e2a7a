#include "platform/privatefiles.h"

#include "platform/filecheck.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace telvoro {

bool MakeFilePrivate(QFileDevice &file, QString &reason)
{
    const int fd = file.handle();
    if (fd < 0)
        return true;
    if (::fchmod(fd, mode_t(PrivateFileMode)) != 0) {
        reason = QStringLiteral("не удалось закрыть файл от других пользователей (%1)").arg(SystemErrorText(errno));
        return false;
    }
    return true;
}

bool CreatePrivateFile(const QString &path, QString *reason)
{
    // O_EXCL: a file (or a link) that is there already is left alone.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode_t(PrivateFileMode));
    if (fd < 0) {
        if (errno == EEXIST)
            return true;
        if (reason)
            *reason = QStringLiteral("файл не создаётся (%1)").arg(SystemErrorText(errno));
        return false;
    }
    // The umask may have taken bits the mode asked for, never added any.
    ::close(fd);
    return true;
}

bool CreatePrivateFolder(const QString &folder)
{
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    const QString parent = QFileInfo(clean).path();
    if (parent != clean && !QFileInfo(parent).isDir() && !QDir().mkpath(parent))
        return false;
    if (::mkdir(QFile::encodeName(clean).constData(), mode_t(PrivateFolderMode)) == 0)
        return true;
    return errno == EEXIST && QFileInfo(clean).isDir();
}

bool ReadableByOthers(const QString &path)
{
    const DataFileCheck checked = CheckDataFile(path);
    if (checked.status != DataFileCheck::Regular)
        return false;
    // A folder others may not pass through keeps them from the file.
    struct stat folder;
    if (::stat(QFile::encodeName(QFileInfo(checked.target).absolutePath()).constData(), &folder) != 0)
        return true;
    return ((checked.mode & S_IROTH) && (folder.st_mode & S_IXOTH))
        || ((checked.mode & S_IRGRP) && (folder.st_mode & S_IXGRP));
}

}  // namespace telvoro
