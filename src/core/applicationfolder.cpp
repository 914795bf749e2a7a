#include "core/applicationfolder.h"

#include <QCoreApplication>
#include <QDir>

QString ApplicationFolder()
{
    return QCoreApplication::applicationDirPath();
}

QString DataFilePath(const QString &folder, const QString &fileName)
{
    return QDir(folder).filePath(fileName);
}
