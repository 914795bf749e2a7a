#pragma once

#include "core/fileio.h"
#include "core/firststart.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

namespace telvoro {

// One data file of the program in its data folder ("profile.tvo",
// "abooks.tvo", the journal): where it lives, what its first-start notice
// says, and the steps every reader and writer of it takes. The format of the
// bytes is the caller's; the rules of the data files are kept here:
//   - reads are checked (only a regular file, nothing blocks, size-limited;
//     see ReadWholeFile);
//   - every change holds the file's DataFileLock for its whole run, and writes
//     nothing when the lock cannot be had;
//   - every save is safe (SaveWholeFile: all or nothing, the old file stays
//     on a failure).
// A cheap value: make one where it is needed.
//
//   const DataFile journal(folder, QStringLiteral("journal"), QStringLiteral("Журнал не найден."));
//   SaveResult saved = journal.append(line);  // the old lines survive byte for byte
class DataFile
{
public:
    // missingLine: the first line of the first-start notice, naming the file.
    DataFile(const QString &folder, const QString &fileName, const QString &missingLine);

    const QString &folder() const { return m_folder; }
    const QString &path() const { return m_path; }
    // The first-start notice's text: missingLine, the shared line, the folder.
    QString firstStartText() const;

    // The whole file, or only its first lines (see ReadFileLines).
    FileReadResult read() const;
    FileReadResult readLines(int lines) const;
    // What a reader saw, for a later save to check against; null when the
    // read found no file or could not read it.
    static FileStamp stampOf(const FileReadResult &file);

    // Replaces the file with bytes.
    SaveResult save(const QByteArray &bytes) const;
    // Creates the file with bytes when there is none; an existing one (made by
    // another process since it was found missing) is left as it is.
    SaveResult create(const QByteArray &bytes) const;
    // Appends one line (bytes without its end) to the file as it is now; a
    // missing file is created with it.
    SaveResult append(QByteArrayView line) const;
    // Replaces the file with bytes only when it still holds what loaded
    // stamped; otherwise error is changedText and nothing is written.
    SaveResult saveIfUnchanged(const QByteArray &bytes, const FileStamp &loaded, const QString &changedText) const;

    // The read-modify-write under the lock that the three above are made of:
    // reads the file, and edit makes the new bytes from what it found (a
    // missing file: status Missing, no data) or returns a refusal, which is
    // the result's error, and nothing is written. The result's replaced stamps
    // the file the change started from, written the file as saved.
    // edit may take current's data for the new bytes.
    using Edit = std::function<QString(FileReadResult &current, const FileStamp &stamp, QByteArray &bytes)>;
    SaveResult change(const Edit &edit) const;

    // The load at the program's start (see LoadWithFirstStart): read(); when
    // the file is missing, the notice, one create() and a second read().
    template<class Result, class Read, class Create>
    Result load(const NoticeCallback &notice, Read read, Create create) const
    {
        return LoadWithFirstStart<Result>(m_path, firstStartText(), notice, read, create);
    }

private:
    QString m_folder;
    QString m_path;
    QString m_missingLine;
};

}  // namespace telvoro
