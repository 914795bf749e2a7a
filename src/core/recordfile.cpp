/*
 * Parses line-based record files and decides whether they may be rewritten. ParseRecords checks
 * the format line and hands each later line to a callback; refusalOf turns its verdict into a
 * user-facing text, empty when writing is allowed. Both read and change pass the file's bytes
 * through the caller's load and then refusalOf, so the same verdicts that show as an error on
 * reading stop a change.
 */
#include "core/recordfile.h"

#include <QDir>

#include <utility>

namespace telvoro {

namespace {

QString Native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

}  // namespace

RecordFileParse ParseRecords(QByteArrayView data, const RecordFileFormat &format, const RecordLine &record)
{
    RecordFileParse parse;
    if (data.isEmpty())
        return parse;
    const qsizetype headerEnd = data.indexOf('\n');
    // Without any LF the whole data counts as the format line, so a wrong kind or a newer version
    // is still told apart from damage.
    const QByteArrayView header = headerEnd < 0 ? data : data.first(headerEnd);
    bool numeric = false;
    int version = 0;
    if (header.startsWith(format.magic)) {
        // Fields after the version are for later writers of this version.
        QByteArrayView field = header.sliced(format.magic.size());
        // After the magic, "1<TAB>x" is cut to "1"; without the cut toInt would fail and the file
        // would pass for another kind.
        if (const qsizetype tab = field.indexOf('\t'); tab >= 0)
            field = field.first(tab);
        version = field.toInt(&numeric);
    }
    // numeric is still false when the magic did not match, so a foreign file and an unreadable
    // version number both end here.
    if (!numeric || version < 1) {
        parse.status = RecordFileParse::OtherKind;
        return parse;
    }
    // Tested before any record is walked: the record callback knows only the lines of versions up
    // to format.version.
    if (version > format.version) {
        parse.status = RecordFileParse::NewerVersion;
        parse.version = version;
        return parse;
    }
    parse.status = RecordFileParse::Ok;
    // Records accepted before the bad line stay with the caller; only the status marks the result
    // as incomplete.
    auto damaged = [&parse](int line) {
        parse.status = RecordFileParse::Damaged;
        parse.badLine = line;
        return parse;
    };
    if (headerEnd < 0)
        return damaged(1);
    qsizetype at = headerEnd + 1;
    int lineNumber = 1;
    while (at < data.size()) {
        ++lineNumber;
        const qsizetype end = data.indexOf('\n', at);
        // A last line without its end: a write cut short.
        if (end < 0)
            return damaged(lineNumber);
        const QByteArrayView line = data.sliced(at, end - at);
        at = end + 1;
        // An empty line reaches record too, which decides whether it is valid.
        if (!record(line))
            return damaged(lineNumber);
    }
    return parse;
}

RecordFile::RecordFile(const QString &folder, const QString &fileName, RecordFileFormat format)
    : m_file(folder, fileName, QString())
    , m_format(std::move(format))
{}

QString RecordFile::refusalOf(const RecordFileParse &parse) const
{
    switch (parse.status) {
    case RecordFileParse::Ok:
    case RecordFileParse::Empty:
        return {};
    case RecordFileParse::OtherKind:
        return QStringLiteral("Файл «%1» — не файл %2 этой программы; он не будет изменён.")
            .arg(Native(path()), m_format.kind);
    case RecordFileParse::NewerVersion:
        return QStringLiteral("Файл %1 «%2» записан более новой версией программы (формат %3); он не будет "
                              "изменён.")
            .arg(m_format.kind, Native(path()), QString::number(parse.version));
    case RecordFileParse::Damaged:
        return QStringLiteral("Файл %1 «%2» повреждён (строка %3); он не будет изменён.")
            .arg(m_format.kind, Native(path()), QString::number(parse.badLine));
    }
    return {};
}

RecordFile::Read RecordFile::read(const Load &load) const
{
    Read result;
    const FileReadResult file = ReadWholeFile(path(), m_format.maxSize);
    result.status = file.status;
    if (file.status == FileReadResult::Unreadable)
        result.error = file.error;
    else if (file.status == FileReadResult::Ok)
        result.error = refusalOf(load(file.data));
    return result;
}

SaveResult RecordFile::change(const Load &load, const Edit &edit) const
{
    return m_file.change([&](FileReadResult &current, const FileStamp &, QByteArray &bytes) {
        if (current.status == FileReadResult::Ok) {
            // The change reads with the data files' larger cap.
            if (current.data.size() > m_format.maxSize)
                return ReadErrorText(path(), QStringLiteral("файл слишком велик"));
            if (QString refusal = refusalOf(load(current.data)); !refusal.isEmpty())
                return refusal;
        }
        // Runs after load, so edit works on records just parsed from the current file; for a
        // missing file load was skipped and edit starts from what the caller holds.
        if (QString refusal = edit(bytes); !refusal.isEmpty())
            return refusal;
        // No later read could take it back.
        if (bytes.size() > m_format.maxSize)
            return QStringLiteral("Файл %1 «%2» стал бы больше %3 МБ; ничего не изменено.")
                .arg(m_format.kind, Native(path()), QString::number(m_format.maxSize / (1024 * 1024)));
        return QString();
    });
}

}  // namespace telvoro
