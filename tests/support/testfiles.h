#pragma once

#include "core/cp1251.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>
#include <QStringList>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace telvoro {

// Raw bytes of the files the tests prepare and inspect.

// The file's bytes, or "<unreadable>" when it cannot be opened (a missing
// file then compares unequal to any expected content, also to empty).
inline QByteArray ReadBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return f.readAll();
}

// The bytes of a data file of these lines: Windows-1251, each line ended by
// CR LF, as the program writes them.
inline QByteArray DataFileBytes(const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += Cp1251::encode(line).bytes + "\r\n";
    return bytes;
}

inline bool WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Which file the name stands for now (0 when there is none): a save that
// replaces the file gives a new one.
inline qint64 FileId(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_ino) : 0;
#else
    const QFileInfo info(path);
    return info.exists() ? info.lastModified().toMSecsSinceEpoch() : 0;
#endif
}

// What stands at path, never following a link nor opening anything but a
// regular file, so that a FIFO or a device among them cannot block the test:
// the kind, owner and permissions, and the bytes of a regular file or the
// target of a link.
inline QByteArray DescribeEntry(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat st;
    const QByteArray name = QFile::encodeName(path);
    if (::lstat(name.constData(), &st) != 0)
        return QByteArray("<none>");
    const QByteArray attributes = QByteArray::number(st.st_uid) + ':' + QByteArray::number(st.st_gid) + ' '
        + QByteArray::number(st.st_mode & 07777, 8);
    if (S_ISLNK(st.st_mode))
        return "link " + attributes + " -> " + QFile::encodeName(QFile::symLinkTarget(path));
    if (S_ISDIR(st.st_mode))
        return "dir " + attributes;
    if (S_ISFIFO(st.st_mode))
        return "fifo " + attributes;
    if (S_ISREG(st.st_mode)) {
        const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        QFile f;
        if (fd < 0 || !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            if (fd >= 0)
                ::close(fd);
            return "file " + attributes + " <unreadable>";
        }
        return "file " + attributes + ' ' + f.readAll();
    }
    return "other " + attributes;
#else
    const QFileInfo info(path);
    if (!info.exists())
        return QByteArray("<none>");
    return info.isFile() ? "file " + ReadBytes(path) : QByteArray("other");
#endif
}

// Every entry of folder (not descending into sub-folders) described as above.
inline QMap<QString, QByteArray> DescribeFolder(const QString &folder)
{
    QMap<QString, QByteArray> result;
    const QStringList names = QDir(folder).entryList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString &name : names)
        result.insert(name, DescribeEntry(QDir(folder).filePath(name)));
    return result;
}

}  // namespace telvoro
