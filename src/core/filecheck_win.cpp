#include "core/filecheck.h"

#include "core/systemerror.h"

#include <QFile>
#include <QFileInfo>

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

bool KeepAttributes(const DataFileCheck &, QFileDevice &, QString &)
{
    // QSaveFile keeps the permissions it can express here.
    return true;
}

}  // namespace telvoro
