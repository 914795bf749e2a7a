#include "core/datafile.h"

#include "core/applicationfolder.h"
#include "core/linefile.h"
#include "platform/filecheck.h"

#include <utility>

namespace telvoro {

DataFile::DataFile(const QString &folder, const QString &fileName, const QString &missingLine)
    : m_folder(folder)
    , m_path(DataFilePath(folder, fileName))
    , m_missingLine(missingLine)
{}

QString DataFile::firstStartText() const
{
    return FirstStartText(m_missingLine, m_folder);
}

FileReadResult DataFile::read() const
{
    return ReadWholeFile(m_path);
}

FileReadResult DataFile::readLines(int lines) const
{
    return ReadFileLines(m_path, lines);
}

FileStamp DataFile::stampOf(const FileReadResult &file)
{
    return file.status == FileReadResult::Ok ? StampOf(file.data, file.modified) : FileStamp();
}

SaveResult DataFile::save(const QByteArray &bytes) const
{
    const DataFileLock lock(m_path);
    if (!lock.isLocked())
        return {lock.error()};
    return SaveWholeFile(m_path, bytes);
}

SaveResult DataFile::create(const QByteArray &bytes) const
{
    const DataFileLock lock(m_path);
    if (!lock.isLocked())
        return {lock.error()};
    // Another process may have created it since it was found missing.
    if (CheckDataFile(m_path).status == DataFileCheck::Regular)
        return {};
    return SaveWholeFile(m_path, bytes);
}

SaveResult DataFile::change(const Edit &edit) const
{
    // The lock spans the read and the save, so that a change by another
    // process meanwhile is neither lost nor overwritten unseen.
    const DataFileLock lock(m_path);
    if (!lock.isLocked())
        return {lock.error()};
    FileReadResult current = ReadWholeFile(m_path);
    if (current.status == FileReadResult::Unreadable)
        return {current.error};
    const FileStamp stamp = stampOf(current);
    QByteArray bytes;
    SaveResult result;
    if (const QString refusal = edit(current, stamp, bytes); !refusal.isEmpty())
        result = SaveResult(refusal);
    else
        result = SaveWholeFile(m_path, bytes);
    result.replaced = stamp;
    return result;
}

SaveResult DataFile::append(QByteArrayView line) const
{
    // All or nothing: the old bytes and the new line are saved as a whole, so
    // a failure leaves the file as it was, and lines this program does not
    // understand survive byte for byte.
    return change([line](FileReadResult &current, const FileStamp &, QByteArray &bytes) {
        bytes = std::move(current.data);
        AppendLine(bytes, line);
        return QString();
    });
}

SaveResult DataFile::saveIfUnchanged(const QByteArray &bytes, const FileStamp &loaded, const QString &changedText) const
{
    // Checked under the lock, so that nobody can change the file between the
    // check and the save.
    return change([&](FileReadResult &, const FileStamp &stamp, QByteArray &out) {
        if (!stamp.sameContent(loaded))
            return changedText;
        out = bytes;
        return QString();
    });
}

}  // namespace telvoro
