#include "core/applicationfolder.h"

#include "platform/privatefiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace telvoro {

namespace {

// Whether a file can be created in folder. Tried for real: permission bits
// say nothing about read-only mounts, ACLs or Windows' protected folders.
bool CanCreateFileIn(const QString &folder)
{
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".telvoro-probe-XXXXXX")));
    return probe.open();
}

// Why mkpath failed, as far as the file system tells.
QString CreateFailureReason(const QString &folder)
{
    QString existing = QDir::cleanPath(folder);
    while (!QFileInfo::exists(existing)) {
        const QString parent = QFileInfo(existing).path();
        if (parent == existing)
            return {};
        existing = parent;
    }
    const QString shown = QDir::toNativeSeparators(existing);
    if (!QFileInfo(existing).isDir())
        return QStringLiteral("«%1» — это файл, а не папка.").arg(shown);
    if (!CanCreateFileIn(existing))
        return QStringLiteral("Нет права записи в папку «%1».").arg(shown);
    return {};
}

}  // namespace

DataFolderChoice ChooseDataFolder(const QString &exeFolder, const QString &perUserFolder)
{
    DataFolderChoice choice;
    const QString exe = QDir::cleanPath(QDir(exeFolder).absolutePath());
    for (const QString &name : DataFileNames()) {
        if (QFileInfo::exists(DataFilePath(exe, name))) {
            choice.folder = exe;
            return choice;
        }
    }
    // A folder that a setup program manages is never the data folder, even
    // where its owner could write there (an installation "only for me", or
    // an administrator's elevated first start): the uninstaller and the next
    // upgrade own everything in it.
    if (!QFileInfo::exists(QDir(exe).filePath(InstalledMarkerName())) && CanCreateFileIn(exe)) {
        choice.folder = exe;
        return choice;
    }

    if (perUserFolder.isEmpty()) {
        // No home to speak of: stay beside the executable, read-only.
        choice.folder = exe;
        choice.error = QStringLiteral("Папка программы «%1» закрыта для записи, а папка для файлов "
                                      "пользователя не определена.")
                           .arg(QDir::toNativeSeparators(exe));
        return choice;
    }
    choice.perUser = true;
    choice.folder = QDir::cleanPath(QDir(perUserFolder).absolutePath());
    // 0700: the user's numbers and texts, and the locks on them, are his alone.
    if (!CreatePrivateFolder(choice.folder)) {
        const QString reason = CreateFailureReason(choice.folder);
        choice.error = QStringLiteral("Не удалось создать папку «%1».").arg(QDir::toNativeSeparators(choice.folder));
        if (!reason.isEmpty())
            choice.error += QLatin1Char(' ') + reason;
    }
    return choice;
}

const DataFolderChoice &ApplicationDataFolder()
{
    static const DataFolderChoice choice = ChooseDataFolder(
        QCoreApplication::applicationDirPath(), QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    return choice;
}

QString ApplicationFolder()
{
    return ApplicationDataFolder().folder;
}

const QStringList &DataFileNames()
{
    static const QStringList names = {QStringLiteral("profile.tvo"), QStringLiteral("abooks.tvo")};
    return names;
}

QString InstalledMarkerName()
{
    return QStringLiteral("uninstall.exe");
}

QString DataFilePath(const QString &folder, const QString &fileName)
{
    return QDir(folder).filePath(fileName);
}

}  // namespace telvoro
