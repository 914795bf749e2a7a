#include "core/fileio.h"

#include "platform/filecheck.h"
#include "platform/privatefiles.h"
#include "platform/systemerror.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QThread>

#include <cstring>

namespace telvoro {

namespace {

constexpr qint64 kMaxDataFileSize = MaxDataFileSize;

// How much a line-limited read asks for at a time.
constexpr qint64 kLineReadChunk = 64 * 1024;

QString NativePath(const QString &path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

QString ReadError(const QString &path, const QString &reason)
{
    return QStringLiteral("Не удалось прочитать файл «%1»: %2.").arg(NativePath(path), reason);
}

QString SaveError(const QString &path, const QString &reason)
{
    const QString error = QStringLiteral("Не удалось сохранить файл «%1»: %2.").arg(NativePath(path), reason);
    // A failed save never removes the file: what is there now was there before.
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return error;
    return error + QStringLiteral(" Прежнее содержимое файла не изменено.");
}

// The Russian words say which step failed, the reason in brackets says why.
QString Reason(const QString &step, const QFileDevice &file)
{
    const QString system = file.errorString();
    if (file.error() == QFileDevice::NoError || system.isEmpty() || system == QLatin1String("Unknown error"))
        return step;
    // QSaveFile's own words for a file it may not replace, path included.
    if (system == QSaveFile::tr("Existing file %1 is not writable").arg(file.fileName()))
        return QStringLiteral("%1 (%2)").arg(step, RussianWriteRefusal(file.fileName()));
    return QStringLiteral("%1 (%2)").arg(step, RussianSystemError(system));
}

QString BusyReason(std::chrono::milliseconds wait)
{
    // A caller that does not wait (the window's thread) fails at once.
    if (wait < std::chrono::seconds(1))
        return QStringLiteral("файл занят другой программой (возможно, другой копией Telvoro). Повторите попытку "
                              "позже");
    return QStringLiteral("файл занят другой программой (возможно, другой копией Telvoro), "
                          "и за %1 с он не освободился. Повторите попытку позже")
        .arg(wait.count() / 1000.0, 0, 'g', 3);
}

// QLockFile says only that it failed: a small probe file written beside it
// finds the system's reason (a read-only file system, a full disk), or
// nothing when the folder takes it.
QString FolderWriteProblem(const QString &folder)
{
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".telvoro-probe-XXXXXX")));
    if (probe.open() && probe.write(QByteArray(64, '\n')) == 64 && probe.flush())
        return QString();
    const QString system = probe.errorString();
    return system.isEmpty() ? QString() : RussianSystemError(system);
}

// Where the count of line ends reaches lines, the size of the data up to and
// including that end; -1 when it is not reached within data. cr tells whether
// the byte before data was a CR (whose LF belongs to the same end).
qsizetype EndOfLines(const char *data, qsizetype size, int &lines, bool &cr)
{
    const char *p = data;
    const char *const end = data + size;
    // The next CR and LF by memchr, each kept until passed (see SplitLines).
    const char *nextLf = nullptr;
    const char *nextCr = nullptr;
    auto next = [end](const char *from, char c) {
        const void *found = std::memchr(from, c, size_t(end - from));
        return found ? static_cast<const char *>(found) : end;
    };
    while (p < end) {
        if (cr && *p == '\n') {
            cr = false;
            ++p;
            continue;
        }
        if (!nextLf || nextLf < p)
            nextLf = next(p, '\n');
        if (!nextCr || nextCr < p)
            nextCr = next(p, '\r');
        const char *at = qMin(nextLf, nextCr);
        if (at == end) {
            cr = false;
            return -1;
        }
        cr = *at == '\r';
        p = at + 1;
        if (--lines == 0)
            return p - data;
    }
    return -1;
}

FileReadResult Unreadable(const QString &path, const QString &reason)
{
    FileReadResult result;
    result.status = FileReadResult::Unreadable;
    result.error = ReadError(path, reason);
    return result;
}

constexpr qint64 kMiB = 1024 * 1024;

// "300 МБ"; just above the limit with a tenth rounded up ("256,1 МБ"), so
// that a file too large never reads as the limit itself.
QString SizeText(qint64 size, qint64 limit)
{
    if (size / kMiB > limit / kMiB)
        return QStringLiteral("%1 МБ").arg(size / kMiB);
    const qint64 tenths = (size * 10 + kMiB - 1) / kMiB;
    return QStringLiteral("%1,%2 МБ").arg(tenths / 10).arg(tenths % 10);
}

// The rest of a read once file is open (at its start). lines < 0: the whole file.
FileReadResult ReadOpenFile(QFile &file, const QString &path, int lines, qint64 maxSize)
{
    FileReadResult result;
    auto unreadable = [&](const QString &reason) { return Unreadable(path, reason); };
    result.modified = file.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch();
    const qint64 size = file.size();
    if (lines < 0 && size > maxSize) {
        return unreadable(QStringLiteral("файл слишком велик (%1 при пределе %2 МБ)")
                              .arg(SizeText(size, maxSize))
                              .arg(maxSize / kMiB));
    }

    // One allocation for a whole read. The size is only a hint (a file that
    // grows meanwhile), so read on until the end.
    QByteArray &data = result.data;
    data.resize(lines < 0 ? size : qMin(size, kLineReadChunk));
    // A line-limited read grows its buffer up to the size the file had.
    const qint64 sizeHint = size;
    qsizetype filled = 0;
    bool cr = false;
    int linesLeft = lines;
    for (;;) {
        if (filled == data.size()) {
            if (data.size() >= maxSize) {
                char probe;
                const qint64 got = file.read(&probe, 1);
                if (got < 0)
                    return unreadable(Reason(QStringLiteral("ошибка чтения"), file));
                if (got == 0)
                    break;
                return unreadable(QStringLiteral("файл слишком велик"));
            }
            // A line-limited read whose start held too few line ends has
            // one long line: the rest of the file in one step then.
            qint64 grown = qMax<qint64>(4096, data.size() * 2);
            if (lines >= 0 && sizeHint > data.size())
                grown = sizeHint;
            data.resize(qMin<qint64>(maxSize, grown));
        }
        // A line-limited read asks for more the longer its lines turn out.
        const qint64 want = lines < 0 ? data.size() - filled
                                      : qMin<qint64>(qMax(kLineReadChunk, filled), data.size() - filled);
        const qint64 got = file.read(data.data() + filled, want);
        if (got < 0)
            return unreadable(Reason(QStringLiteral("ошибка чтения"), file));
        if (got == 0)
            break;
        if (lines >= 0) {
            const qsizetype end = EndOfLines(data.constData() + filled, got, linesLeft, cr);
            if (end >= 0) {
                filled += end;
                break;
            }
        }
        filled += got;
    }
    data.truncate(filled);
    result.status = FileReadResult::Ok;
    return result;
}

// lines < 0: the whole file.
FileReadResult ReadFile(const QString &path, int lines, qint64 maxSize = kMaxDataFileSize)
{
    FileReadResult result;
    auto unreadable = [&](const QString &reason) { return Unreadable(path, reason); };
    auto missing = [&] {
        result.status = FileReadResult::Missing;
        return result;
    };

    // A save by another process replaces the file between the check and
    // the open now and then: the new file is checked in its turn.
    QFile file;
    for (int attempt = 1;; ++attempt) {
        const DataFileCheck checked = CheckDataFile(path);
        if (checked.status == DataFileCheck::Missing)
            return missing();
        if (checked.status == DataFileCheck::Refused)
            return unreadable(checked.reason);
        QString reason;
        const OpenOutcome opened = OpenCheckedFile(checked, file, reason);
        if (opened == OpenOutcome::Opened)
            break;
        if (opened == OpenOutcome::Missing && !checked.isLink)
            return missing();
        if (opened == OpenOutcome::Failed || attempt == 5)
            return unreadable(reason);
    }
    return ReadOpenFile(file, path, lines, maxSize);
}

}  // namespace

FileStamp StampOf(const QByteArray &data, qint64 modified)
{
    FileStamp stamp;
    stamp.size = data.size();
    stamp.modified = modified;
    stamp.hash = QCryptographicHash::hash(data, QCryptographicHash::Blake2b_256);
    return stamp;
}

FileReadResult ReadWholeFile(const QString &path, qint64 maxSize)
{
    return ReadFile(path, -1, qMin(maxSize, kMaxDataFileSize));
}

FileReadResult ReadFileLines(const QString &path, int lines)
{
    return ReadFile(path, qMax(1, lines));
}

SaveResult SaveWholeFile(const QString &path, const QByteArray &data)
{
    if (data.size() > kMaxDataFileSize) {
        return {SaveError(path,
                          QStringLiteral("данные слишком велики (%1 МБ при пределе %2 МБ): такой файл программа "
                                         "не смогла бы прочитать")
                              .arg(data.size() / (1024 * 1024))
                              .arg(kMaxDataFileSize / (1024 * 1024)))};
    }
    const DataFileCheck checked = CheckDataFile(path);
    if (checked.status == DataFileCheck::Refused)
        return {SaveError(path, checked.reason)};

    // An allowed link stays a link: its target gets the new content.
    QSaveFile file(checked.status == DataFileCheck::Regular ? checked.target : path);
    // Writing in place would destroy the old content when the disk fills up.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return {SaveError(path, Reason(QStringLiteral("файл не открывается для записи"), file))};

    if (!data.isEmpty()) {
        const qint64 written = file.write(data);
        if (written != data.size()) {
            // A short count comes without an error text (a full disk, a size limit).
            const QString reason = written < 0 || file.error() != QFileDevice::NoError
                ? Reason(QStringLiteral("ошибка записи"), file)
                : QStringLiteral("ошибка записи (записано %1 байт из %2)").arg(written).arg(data.size());
            file.cancelWriting();
            return {SaveError(path, reason)};
        }
    }
    // commit() would replace the file even after a failed flush; find out first.
    if (!file.flush()) {
        const QString reason = Reason(QStringLiteral("ошибка записи"), file);
        file.cancelWriting();
        return {SaveError(path, reason)};
    }
    // A file the save creates is its user's alone (platform/privatefiles.h).
    QString reason;
    if (checked.status == DataFileCheck::Regular ? !KeepAttributes(checked, file, reason)
                                                 : !MakeFilePrivate(file, reason)) {
        file.cancelWriting();
        return {SaveError(path, reason)};
    }
    if (!file.commit())
        return {SaveError(path, Reason(QStringLiteral("не удалось заменить файл новым"), file))};
    SaveResult result;
    result.written = StampOf(data, QFileInfo(file.fileName()).lastModified().toMSecsSinceEpoch());
    return result;
}

QString LockFilePath(const QString &path)
{
    return path + QStringLiteral(".lock");
}

namespace {

// A holder killed between creating its lock file and writing its process into
// it leaves a lock that names nobody, which QLockFile would honour for the
// whole stale time. A live holder writes at once after creating it; so one
// still naming nobody after this long is a dead holder's.
constexpr std::chrono::milliseconds kNamelessLockAge{2000};

bool IsDeadNamelessLock(const QLockFile &lock, const QString &lockPath)
{
    const QFileInfo info(lockPath);
    if (!info.exists() || info.lastModified().msecsTo(QDateTime::currentDateTime()) < kNamelessLockAge.count())
        return false;
    qint64 pid = 0;
    QString host, application;
    return !lock.getLockInfo(&pid, &host, &application);
}

// Removes such a lock, under the guard QLockFile takes to remove a stale one,
// so that two waiting writers never remove the lock one of them has just
// taken. The removal itself fails while any process still holds the file
// (its flock on Unix; its open handle, shared for reading only, on Windows).
bool RemoveDeadNamelessLock(QLockFile &lock, const QString &lockPath)
{
    if (!IsDeadNamelessLock(lock, lockPath))
        return false;
    QLockFile guard(lockPath + QStringLiteral(".rmlock"));
    return guard.tryLock(0) && IsDeadNamelessLock(lock, lockPath) && lock.removeStaleLockFile();
}

}  // namespace

DataFileLock::DataFileLock(const QString &path, std::chrono::milliseconds wait)
{
    const QString lockPath = LockFilePath(path);
    // QLockFile reads a lock it finds: a FIFO there would block it.
    const DataFileCheck checked = CheckDataFile(lockPath);
    if (checked.status == DataFileCheck::Refused) {
        m_error = SaveError(path,
                            QStringLiteral("файл блокировки «%1» не годится: %2")
                                .arg(QDir::toNativeSeparators(lockPath), checked.reason));
        return;
    }
    m_lock = std::make_unique<QLockFile>(lockPath);
    m_lock->setStaleLockTime(int(StaleTime.count()));
    // Short polls rather than QLockFile's own back-off (up to seconds
    // between tries), under which one busy writer can starve another.
    const QDeadlineTimer deadline(wait);
    for (;;) {
        m_locked = m_lock->tryLock(0);
        if (m_locked || m_lock->error() != QLockFile::LockFailedError)
            break;
        if (RemoveDeadNamelessLock(*m_lock, lockPath))
            continue;
        if (deadline.hasExpired())
            break;
        QThread::msleep(qMin<qint64>(deadline.remainingTime(), 5 + QRandomGenerator::global()->bounded(10)));
    }
    if (m_locked)
        return;
    switch (m_lock->error()) {
    case QLockFile::LockFailedError:
        m_error = SaveError(path, BusyReason(wait));
        break;
    default: {
        const QString why = FolderWriteProblem(QFileInfo(lockPath).absolutePath());
        m_error = SaveError(path,
                            why.isEmpty() ? QStringLiteral("не удалось создать рядом с ним файл блокировки «%1» (в "
                                                           "папку нельзя записать: нет прав, диск заполнен или "
                                                           "защищён от записи)")
                                                .arg(QDir::toNativeSeparators(lockPath))
                                          : QStringLiteral("не удалось создать рядом с ним файл блокировки «%1» (%2)")
                                                .arg(QDir::toNativeSeparators(lockPath), why));
        break;
    }
    }
}

DataFileLock::~DataFileLock() = default;

LockedFile::~LockedFile()
{
    close();
}

void LockedFile::close()
{
    if (m_locked)
        UnlockOpenFile(m_file);
    m_locked = false;
    m_file.close();
}

void LockedFile::unlock()
{
    if (!OpenFileMayBeReplaced()) {
        close();
        return;
    }
    if (m_locked)
        UnlockOpenFile(m_file);
    m_locked = false;
}

LockedFile::Status LockedFile::open(const QString &path, Access access, std::chrono::milliseconds wait)
{
    m_reason.clear();
    const bool exclusive = access != LockedFile::Read;
    const QString lockPath = LockFilePath(path);
    auto rewriteUnderWay = [&] {
        return access == LockedFile::Append && CheckDataFile(lockPath).status != DataFileCheck::Missing;
    };
    // The file kept open: locked again and checked as a new open would be
    // (the name must still lead to it); anything else opens afresh.
    if (m_file.isOpen() && !m_locked && m_identity.known && m_path == path && m_access == access) {
        QString why;
        if (TryLockOpenFile(m_file, exclusive, why) == FileLockOutcome::Locked) {
            m_locked = true;
            if (rewriteUnderWay()) {
                close();
                return Deferred;
            }
            if (IdentityAt(CheckDataFile(path)) == m_identity)
                return Opened;
        }
    }
    close();
    m_path = path;
    m_access = access;
    const QDeadlineTimer deadline(wait);
    for (int replaced = 0;;) {
        // Before the open as well, so that a rewrite rarely finds the file
        // open here (see above).
        if (rewriteUnderWay())
            return Deferred;
        const DataFileCheck checked = CheckDataFile(path);
        if (checked.status == DataFileCheck::Missing)
            return Missing;
        if (checked.status == DataFileCheck::Refused) {
            m_reason = checked.reason;
            return Failed;
        }
        const bool appending = access == LockedFile::Append || access == LockedFile::AppendUnderDataFileLock;
        const OpenOutcome opened = appending ? OpenCheckedFileForAppend(checked, m_file, m_reason)
                                             : OpenCheckedFile(checked, m_file, m_reason);
        if (opened == OpenOutcome::Missing && !checked.isLink)
            return Missing;
        if (opened == OpenOutcome::Failed)
            return Failed;
        if (opened == OpenOutcome::Opened) {
            m_identity = IdentityOf(m_file);
            QString why;
            const FileLockOutcome lock = TryLockOpenFile(m_file, exclusive, why);
            if (lock == FileLockOutcome::Busy) {
                // Closed while waiting, so that a rewrite's new file can
                // take this one's place meanwhile (Windows refuses that while
                // the file is open anywhere).
                m_file.close();
                if (!deadline.hasExpired()) {
                    QThread::usleep(200 + QRandomGenerator::global()->bounded(1800));
                    continue;
                }
                if (access != LockedFile::Read) {
                    m_reason = BusyReason(wait);
                    return Failed;
                }
                // A reader reads anyway: the worst it sees is a line half written.
                const OpenOutcome again = OpenCheckedFile(checked, m_file, m_reason);
                if (again == OpenOutcome::Opened) {
                    m_identity = IdentityOf(m_file);
                    return Opened;
                }
                if (again == OpenOutcome::Failed)
                    return Failed;
                if (again == OpenOutcome::Missing && !checked.isLink)
                    return Missing;
            } else if (lock == FileLockOutcome::Unsupported && access == LockedFile::Append) {
                m_file.close();
                return Deferred;
            } else {
                m_locked = lock == FileLockOutcome::Locked;
                // In this order: see above.
                if (rewriteUnderWay()) {
                    close();
                    return Deferred;
                }
                // A file system that tells no identity gets no check.
                if (!m_locked || !m_identity.known || IdentityAt(CheckDataFile(path)) == m_identity)
                    return Opened;
                close();
            }
        }
        // Another file has taken this one's place: that one is locked in its turn.
        if (++replaced == 1000) {
            m_reason = QStringLiteral("файл всё время подменяется другим");
            return Failed;
        }
    }
}

FileReadResult LockedFile::readAll(qint64 maxSize)
{
    if (!m_file.seek(0))
        return Unreadable(m_path, Reason(QStringLiteral("ошибка чтения"), m_file));
    return ReadOpenFile(m_file, m_path, -1, qMin(maxSize, kMaxDataFileSize));
}

FileReadResult ReadLockedFile(const QString &path, std::chrono::milliseconds wait)
{
    LockedFile file;
    FileReadResult result;
    switch (file.open(path, LockedFile::Read, wait)) {
    case LockedFile::Opened:
        return file.readAll();
    case LockedFile::Missing:
    case LockedFile::Deferred:
        break;
    case LockedFile::Failed:
        return Unreadable(path, file.reason());
    }
    return result;
}

QString ReadErrorText(const QString &path, const QString &reason)
{
    return ReadError(path, reason);
}

QString CreateFileProblem(const QString &path)
{
    const QString reason = FolderWriteProblem(QFileInfo(path).absolutePath());
    if (reason.isEmpty())
        return QString();
    return QStringLiteral("Не удалось создать файл «%1» (%2).").arg(NativePath(path), reason);
}

}  // namespace telvoro
