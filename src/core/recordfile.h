#pragma once

#include "core/datafile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

namespace telvoro {

// A data file of records (the groups, the templates): UTF-8, a format line
// "<the kind's name><TAB><version>[<TAB>…]", then one line per record, each
// ended by LF. What a record line holds is the caller's. A file this version
// cannot read whole (another kind, a newer version, a broken line, a last
// line cut short) is shown as far as it goes and never written; every change
// reads the file anew under its lock and applies itself to what it finds, so
// that what another copy of the program changed meanwhile is kept.

// What a reader found: the status of the whole, where it stopped.
struct RecordFileParse
{
    enum Status { Ok, Empty, OtherKind, NewerVersion, Damaged };
    Status status = Empty;
    int badLine = 0;  // Damaged: the first bad line, from 1
    int version = 0;  // NewerVersion: the file's
};

struct RecordFileFormat
{
    QByteArrayView magic;  // the format line up to its version: "Telvoro groups\t"
    int version = 1;       // the version this program reads and writes
    qint64 maxSize = 0;    // the largest file read or written
    QString kind;          // what the records are, in the genitive plural, for the texts: "групп"
};

// Walks data: the format line, then each record line (without its end)
// through record, which answers false for a bad one; the walk stops there.
using RecordLine = std::function<bool(QByteArrayView line)>;
RecordFileParse ParseRecords(QByteArrayView data, const RecordFileFormat &format, const RecordLine &record);

// One such file in its data folder.
class RecordFile
{
public:
    RecordFile(const QString &folder, const QString &fileName, RecordFileFormat format);

    const QString &path() const { return m_file.path(); }

    // The file's bytes, given to load (which parses them into the caller's
    // records), and why the file is not to be changed: status Ok with an
    // error is a file load could not read whole (see refusalOf). A missing
    // file calls no load.
    struct Read
    {
        FileReadResult::Status status = FileReadResult::Missing;
        QString error;  // Unreadable: why; Ok: why the file will not be changed, empty when it can be
    };
    using Load = std::function<RecordFileParse(QByteArrayView data)>;
    Read read(const Load &load) const;

    // The change under the file's lock: load parses the file as it is now
    // (not called when there is none) and a file it cannot read whole is
    // refused; then edit changes the caller's records and gives their bytes,
    // or returns a refusal. Nothing is written on a refusal, nor when the
    // bytes would pass the format's largest size.
    using Edit = std::function<QString(QByteArray &bytes)>;
    SaveResult change(const Load &load, const Edit &edit) const;

    // Why a file so parsed is not written, naming it; empty when it may be.
    QString refusalOf(const RecordFileParse &parse) const;

private:
    DataFile m_file;
    RecordFileFormat m_format;
};

}  // namespace telvoro
