#include "fileio.h"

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
    return QStringLiteral("Не удалось сохранить файл «%1»: %2. Прежнее содержимое файла не изменено.")
        .arg(NativePath(path), reason);
}

// Qt's own texts are the system's (English) ones; the Russian words say
// which step failed, the system text in brackets says why.
QString Reason(const QString &step, const QFileDevice &file)
{
    const QString system = file.errorString();
    if (file.error() == QFileDevice::NoError || system.isEmpty() || system == QLatin1String("Unknown error"))
        return step;
    return QStringLiteral("%1 (%2)").arg(step, system);
}

} // namespace

FileReadResult ReadWholeFile(const QString &path)
{
    FileReadResult result;
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) {
        result.status = FileReadResult::Missing;
        return result;
    }
    if (info.isDir()) {
        result.status = FileReadResult::Unreadable;
        result.error = ReadError(path, QStringLiteral("на месте файла находится папка"));
        return result;
    }

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // Gone between the check and the open: still just missing.
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
            result.status = FileReadResult::Missing;
            return result;
        }
        result.status = FileReadResult::Unreadable;
        result.error = ReadError(path, Reason(QStringLiteral("файл не открывается"), file));
        return result;
    }
    const qint64 size = file.size();
    if (size > kMaxDataFileSize) {
        result.status = FileReadResult::Unreadable;
        result.error = ReadError(path, QStringLiteral("файл слишком велик (%1 МБ)").arg(size / (1024 * 1024)));
        return result;
    }

    // One allocation for a regular file; read on until the end, since the
    // size of some files (pipes, /proc) is not known in advance.
    QByteArray data;
    data.resize(size);
    qint64 filled = 0;
    for (;;) {
        if (filled == data.size()) {
            if (data.size() >= kMaxDataFileSize) {
                char probe;
                if (file.read(&probe, 1) == 0)
                    break;
                result.status = FileReadResult::Unreadable;
                result.error = ReadError(path, QStringLiteral("файл слишком велик"));
                return result;
            }
            data.resize(qMin<qint64>(kMaxDataFileSize, qMax<qint64>(4096, data.size() * 2)));
        }
        const qint64 got = file.read(data.data() + filled, data.size() - filled);
        if (got < 0) {
            result.status = FileReadResult::Unreadable;
            result.error = ReadError(path, Reason(QStringLiteral("ошибка чтения"), file));
            return result;
        }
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
