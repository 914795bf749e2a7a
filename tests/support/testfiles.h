#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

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

inline bool WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}
