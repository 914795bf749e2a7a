#pragma once

#include <QDir>
#include <QFile>
#include <QString>

// The hand-written contact files are built into the suites as resources;
// the reader wants a real file, so each test copies the one it needs.
inline QString CopyFixture(const QString &folder, const QString &name)
{
    const QString path = QDir(folder).filePath(name);
    QFile::remove(path);
    if (!QFile::copy(QStringLiteral(":/fixtures/") + name, path))
        return QString();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
}
