#pragma once

#include <QByteArray>
#include <QString>

// Whole-file reads and writes for the data files.

struct FileReadResult
{
    enum Status { Ok, Missing, Unreadable };
    Status status = Missing;
    QByteArray data;
    QString error;  // for Unreadable: a user-facing text naming the file (native path) and the reason
};

// A folder in the file's place, a file that cannot be opened or read, and a
// file above 256 MiB (far beyond a million address-book entries) are
// Unreadable; a dangling symbolic link too, so that no recovery writes
// through it.
FileReadResult ReadWholeFile(const QString &path);

// The outcome of a write: empty error on success, otherwise a user-facing
// text naming the file (native path) and the reason.
struct [[nodiscard]] SaveResult
{
    QString error;
    bool ok() const { return error.isEmpty(); }
    explicit operator bool() const { return ok(); }
};

// Replaces the file's content atomically (QSaveFile, no direct-write
// fallback). A short write or a failed flush cancels the write, so a full disk
// never leaves a truncated file behind: the old content stays as it was.
SaveResult SaveWholeFile(const QString &path, const QByteArray &data);
