#include "core/fileio.h"

#include "core/systemerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// Far above any real address book (a million entries is some 50 MB), low
// enough that reading it whole cannot exhaust the memory of the process.
constexpr qint64 kMaxDataFileSize = qint64(256) * 1024 * 1024;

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

}  // namespace

FileReadResult ReadWholeFile(const QString &path)
{
    FileReadResult result;
    auto unreadable = [&](const QString &reason) {
        result.status = FileReadResult::Unreadable;
        result.error = ReadError(path, reason);
        return result;
    };
    auto missing = [&] {
        result.status = FileReadResult::Missing;
        return result;
    };

    // A dangling link is not a missing file: the recovery would write
    // through it.
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return missing();
    if (info.isDir())
        return unreadable(QStringLiteral("на месте файла находится папка"));

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            return missing();  // gone between the check and the open
        return unreadable(Reason(QStringLiteral("файл не открывается"), file));
    }
    const qint64 size = file.size();
    if (size > kMaxDataFileSize)
        return unreadable(QStringLiteral("файл слишком велик (%1 МБ)").arg(size / (1024 * 1024)));

    // One allocation for a regular file. Its size is only a hint (a file
    // that grows meanwhile, a pipe, /proc), so read on until the end.
    QByteArray data(size, Qt::Uninitialized);
    qint64 filled = 0;
    for (;;) {
        if (filled == data.size()) {
            char probe;
            const qint64 got = file.read(&probe, 1);
            if (got < 0)
                return unreadable(Reason(QStringLiteral("ошибка чтения"), file));
            if (got == 0)
                break;
            if (data.size() >= kMaxDataFileSize)
                return unreadable(QStringLiteral("файл слишком велик"));
            data.resize(qMin<qint64>(kMaxDataFileSize, qMax<qint64>(4096, data.size() * 2)));
            data[filled++] = probe;
            continue;
        }
        const qint64 got = file.read(data.data() + filled, data.size() - filled);
        if (got < 0)
            return unreadable(Reason(QStringLiteral("ошибка чтения"), file));
        if (got == 0)
            break;
        filled += got;
    }
    data.truncate(filled);

    result.status = FileReadResult::Ok;
    result.data = std::move(data);
    return result;
}

SaveResult SaveWholeFile(const QString &path, const QByteArray &data)
{
    if (QFileInfo(path).isDir())
        return {SaveError(path, QStringLiteral("на месте файла находится папка"))};

    QSaveFile file(path);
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
    if (!file.commit())
        return {SaveError(path, Reason(QStringLiteral("не удалось заменить файл новым"), file))};
    return {};
}
