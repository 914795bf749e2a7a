#include "platform/filecheck.h"

#include "platform/systemerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <io.h>
#include <windows.h>

namespace telvoro {

// Windows has no FIFOs or devices among ordinary names, and no owner rule
// that would make sense for the data folder: only the kind is checked.

QString SystemErrorText(int errorNumber)
{
    return RussianSystemError(errorNumber);
}

DataFileCheck CheckDataFile(const QString &path)
{
    const QFileInfo info(path);
    DataFileCheck check;
    if (!info.exists()) {
        if (info.isSymLink()) {
            check.status = DataFileCheck::Refused;
            check.reason = QStringLiteral("это символическая ссылка на несуществующий файл");
        }
        return check;
    }
    if (info.isDir()) {
        check.status = DataFileCheck::Refused;
        check.reason = QStringLiteral("на месте файла находится папка");
        return check;
    }
    if (!info.isFile()) {
        check.status = DataFileCheck::Refused;
        check.reason = QStringLiteral("на месте файла находится не обычный файл");
        return check;
    }
    check.status = DataFileCheck::Regular;
    check.isLink = info.isSymLink();
    check.target = check.isLink ? info.canonicalFilePath() : path;
    return check;
}

OpenOutcome OpenCheckedFile(const DataFileCheck &checked, QFile &file, QString &reason)
{
    file.setFileName(checked.target);
    if (file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return OpenOutcome::Opened;
    reason = QStringLiteral("файл не открывается (%1)").arg(RussianSystemError(file.errorString()));
    return QFileInfo::exists(checked.target) ? OpenOutcome::Failed : OpenOutcome::Missing;
}

OpenOutcome OpenCheckedFileForAppend(const DataFileCheck &checked, QFile &file, QString &reason)
{
    file.setFileName(checked.target);
    if (file.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered))
        return OpenOutcome::Opened;
    reason = QStringLiteral("файл не открывается (%1)").arg(RussianSystemError(file.errorString()));
    return QFileInfo::exists(checked.target) ? OpenOutcome::Failed : OpenOutcome::Missing;
}

namespace {

HANDLE NativeHandle(QFileDevice &file)
{
    // Qt gives a C runtime descriptor of its handle.
    const int fd = file.handle();
    return fd < 0 ? INVALID_HANDLE_VALUE : HANDLE(_get_osfhandle(fd));
}

FileIdentity IdentityOfHandle(HANDLE handle)
{
    FileIdentity identity;
    BY_HANDLE_FILE_INFORMATION info;
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info))
        return identity;
    identity.device = info.dwVolumeSerialNumber;
    identity.inode = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    identity.known = true;
    return identity;
}

// The byte locked: far past the end of any data file, so that the lock never
// covers bytes that someone reads or writes.
constexpr quint64 kLockOffset = quint64(1) << 62;

OVERLAPPED LockRange()
{
    OVERLAPPED range{};
    range.Offset = DWORD(kLockOffset & 0xffffffffu);
    range.OffsetHigh = DWORD(kLockOffset >> 32);
    return range;
}

}  // namespace

FileIdentity IdentityOf(QFileDevice &file)
{
    return IdentityOfHandle(NativeHandle(file));
}

FileIdentity IdentityAt(const DataFileCheck &checked)
{
    if (checked.status != DataFileCheck::Regular)
        return FileIdentity();
    // No access asked: only the file's information is read.
    const HANDLE handle = CreateFileW(
        reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(checked.target).utf16()), 0,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
        nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return FileIdentity();
    const FileIdentity identity = IdentityOfHandle(handle);
    CloseHandle(handle);
    return identity;
}

FileLockOutcome TryLockOpenFile(QFileDevice &file, bool exclusive, QString &reason)
{
    OVERLAPPED range = LockRange();
    if (LockFileEx(NativeHandle(file), (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                   &range))
        return FileLockOutcome::Locked;
    const DWORD error = GetLastError();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING)
        return FileLockOutcome::Busy;
    reason = QStringLiteral("файл не блокируется (%1)").arg(SystemErrorText(int(error)));
    return FileLockOutcome::Unsupported;
}

void UnlockOpenFile(QFileDevice &file)
{
    // Windows frees the locks of a closed handle only in its own time.
    OVERLAPPED range = LockRange();
    UnlockFileEx(NativeHandle(file), 0, 1, 0, &range);
}

bool OpenFileMayBeReplaced()
{
    return false;
}

bool KeepAttributes(const DataFileCheck &, QFileDevice &, QString &)
{
    // QSaveFile keeps the permissions it can express here.
    return true;
}

}  // namespace telvoro
