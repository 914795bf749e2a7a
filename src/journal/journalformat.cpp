/*
 * Converts send attempts to lines of tab-separated fields and back, on bytes in memory. Writing
 * escapes each free-text field, so a raw tab or line feed in a line is a separator; parsing
 * therefore splits first and unescapes afterwards, in the same buffer. ParseJournal joins the
 * start and end lines of an attempt through their shared id, while RewriteJournal picks lines by
 * id and copies their bytes without decoding the fields. Both expect the line layout that
 * FormatStartLine and FormatFinishLine produce, so a change to one side needs the other.
 */
#include "journal/journalformat.h"

#include "core/hexdigit.h"

#include <QHash>
#include <QStringDecoder>
#include <QTime>

#include <cstring>

namespace telvoro {

namespace {

constexpr QByteArrayView kMagic = "Telvoro journal";
// Both counts include the kind letter: S, id, time, phone, name and text make 6; E, id, time,
// outcome and reason make 5.
constexpr int kStartFields = 6;
constexpr int kFinishFields = 5;
constexpr int kMaxFields = 8;  // more are allowed and ignored

// Points into the buffer of the line being parsed, writable so that TextField can unescape there;
// it is valid only as long as that buffer.
struct Field
{
    char *data;
    qsizetype size;
    QByteArrayView view() const { return QByteArrayView(data, size); }
};

// A decimal id from 1 to 10^18 - 1.
qint64 ParseId(QByteArrayView text)
{
    // At most 18 digits keep the value below 10^18, which fits a qint64, so the loop needs no
    // overflow check. Zero stands for failure, so the text "0" is refused too.
    if (text.isEmpty() || text.size() > 18)
        return 0;
    qint64 id = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return 0;
        id = id * 10 + (c - '0');
    }
    return id;
}

// The new size, or -1 on a broken escape. Escapes only shrink, so the
// result is written over the field itself.
qsizetype UnescapeInPlace(char *data, qsizetype size)
{
    const char *p = static_cast<const char *>(std::memchr(data, '\\', size_t(size)));
    if (!p)
        return size;
    // The bytes before the first backslash are already in their place, so writing starts at that
    // backslash; out can then never overtake p.
    char *out = data + (p - data);
    const char *const end = data + size;
    while (p < end) {
        if (*p != '\\') {
            *out++ = *p++;
            continue;
        }
        if (p + 1 == end)
            return -1;
        switch (p[1]) {
        case '\\':
            *out++ = '\\';
            break;
        case 't':
            *out++ = '\t';
            break;
        case 'n':
            *out++ = '\n';
            break;
        case 'r':
            *out++ = '\r';
            break;
        case 'x': {
            // The backslash, the x and two digits must all lie inside the field, or the reads of
            // p[2] and p[3] would run into the bytes after it.
            if (end - p < 4)
                return -1;
            const int high = HexDigit(p[2]);
            const int low = HexDigit(p[3]);
            if (high < 0 || low < 0)
                return -1;
            *out++ = char(high * 16 + low);
            p += 4;
            // Skips the two-byte step below, as all four bytes are already passed.
            continue;
        }
        default:
            return -1;
        }
        p += 2;
    }
    return out - data;
}

// The tokens must match those ParseOutcome accepts, or the end line would count as bad when read
// back.
const char *OutcomeToken(SendOutcome outcome)
{
    switch (outcome) {
    case SendOutcome::Delivered:
        return "delivered";
    case SendOutcome::NotSent:
        return "notsent";
    case SendOutcome::Unknown:
        break;
    }
    return "unknown";
}

bool ParseOutcome(QByteArrayView token, SendOutcome &outcome)
{
    if (token == "delivered")
        outcome = SendOutcome::Delivered;
    else if (token == "notsent")
        outcome = SendOutcome::NotSent;
    else if (token == "unknown")
        outcome = SendOutcome::Unknown;
    else
        return false;
    return true;
}

// Fields past the array are counted but not stored, and the result is clamped to what was stored.
// An empty line gives one empty field, and a tab at the end gives an empty last one. Entries from
// the returned count on stay uninitialised.
int SplitFields(char *line, qsizetype size, Field (&fields)[kMaxFields])
{
    int count = 0;
    char *p = line;
    char *const end = line + size;
    for (;;) {
        char *tab = static_cast<char *>(std::memchr(p, '\t', size_t(end - p)));
        char *const stop = tab ? tab : end;
        if (count < kMaxFields)
            fields[count] = Field{p, stop - p};
        ++count;
        if (!tab)
            break;
        p = tab + 1;
    }
    return qMin(count, kMaxFields);
}

// Rewrites the field's bytes, so call it once per field: a second pass would take an unescaped
// backslash for a new escape. On a broken escape, out keeps its value. Invalid UTF-8 does not fail
// here; fromUtf8 puts replacement characters in.
bool TextField(Field field, QString &out)
{
    const qsizetype size = UnescapeInPlace(field.data, field.size);
    if (size < 0)
        return false;
    out = QString::fromUtf8(field.data, size);
    return true;
}

// Where the body starts (after the first line), or -1 when the first line
// has no line end.
qsizetype BodyStart(QByteArrayView data)
{
    const qsizetype nl = data.indexOf('\n');
    return nl < 0 ? -1 : nl + 1;
}

// One body line as offsets into the data. Kind 0 also covers an S or E line whose id cannot be
// read.
struct LineInfo
{
    qsizetype begin;
    qsizetype size;  // with the line end
    char kind;       // 'S', 'E' or 0
    qint64 id;
};

}  // namespace

QByteArray JournalHeaderLine()
{
    return kMagic.toByteArray() + '\t' + QByteArray::number(JournalFormatVersion) + '\n';
}

JournalHeader CheckJournalHeader(QByteArrayView data, int *version)
{
    if (data.isEmpty())
        return JournalHeader::Empty;
    // A first line without a line end is still judged; ParseJournal then finds no body and returns
    // no records.
    qsizetype nl = data.indexOf('\n');
    QByteArrayView first = nl < 0 ? data : data.first(nl);
    if (first.endsWith('\r'))
        first.chop(1);
    // The size test comes before the index: it ensures there is a byte after the name for the tab
    // and at least one more for the version.
    if (!first.startsWith(kMagic) || first.size() < kMagic.size() + 2 || first[kMagic.size()] != '\t')
        return JournalHeader::NotAJournal;
    QByteArrayView rest = first.sliced(kMagic.size() + 1);
    // Further fields on the first line are ignored, as on the other lines.
    const qsizetype tab = rest.indexOf('\t');
    if (tab >= 0)
        rest = rest.first(tab);
    const qint64 found = ParseId(rest);
    if (found <= 0)
        return JournalHeader::NotAJournal;
    // ParseId can return up to 10^18 - 1, more than an int holds, so the reported version is
    // capped at 2^30.
    if (version)
        *version = int(qMin<qint64>(found, 1 << 30));
    return found > JournalFormatVersion ? JournalHeader::NewerVersion : JournalHeader::Ok;
}

void AppendJournalField(QStringView field, QByteArray &out, qsizetype maxBytes)
{
    const QByteArray utf8 = field.toUtf8();
    static const QByteArray mark = JournalCutMark.toUtf8();
    // out usually holds the earlier fields of the line already, so every length below is measured
    // from here.
    const qsizetype begin = out.size();
    // A cut field keeps what fits before the mark, ending between characters.
    const qsizetype room = maxBytes < 0 ? -1 : qMax<qsizetype>(0, maxBytes - mark.size());
    // The last character boundary that leaves room for the mark. The mark takes 21 bytes, so a
    // limit of 4096 leaves 4075. For 3000 two-byte letters the last boundary within that is 4074,
    // and the cut field is 4095 bytes long.
    qsizetype cutAt = 0;
    out.reserve(out.size() + utf8.size() + 8);
    static const char hex[] = "0123456789ABCDEF";
    // Every byte of a multi-byte sequence is 0x80 or above, so the escapes
    // apply to ASCII only.
    for (const char c : utf8) {
        // True at the first byte of each character. Escapes are appended whole, so such a boundary
        // never falls inside one either. Between room and maxBytes the loop goes on, because the
        // field may still fit uncut.
        if (room >= 0 && (uchar(c) & 0xC0) != 0x80) {
            if (out.size() - begin <= room)
                cutAt = out.size() - begin;
            else if (out.size() - begin > maxBytes)
                break;  // cut for sure: the rest need not be escaped
        }
        switch (c) {
        case '\\':
            out.append("\\\\", 2);
            break;
        case '\t':
            out.append("\\t", 2);
            break;
        case '\n':
            out.append("\\n", 2);
            break;
        case '\r':
            out.append("\\r", 2);
            break;
        default:
            if ((uchar(c) < 0x20) || c == 0x7f) {
                const char escape[4] = {'\\', 'x', hex[uchar(c) >> 4], hex[uchar(c) & 15]};
                out.append(escape, 4);
            } else {
                out.append(c);
            }
        }
    }
    // Tested again after the loop, since the last character may be the one that crosses the limit.
    if (maxBytes >= 0 && out.size() - begin > maxBytes) {
        out.truncate(begin + cutAt);
        out.append(mark);
    }
}

bool UnescapeJournalField(QByteArray &field)
{
    // data() detaches shared bytes, so other copies of the array are unaffected. On failure the
    // field may already be partly overwritten.
    const qsizetype size = UnescapeInPlace(field.data(), field.size());
    if (size < 0)
        return false;
    field.truncate(size);
    return true;
}

// Keeps every field, empty ones included, without the limit of SplitFields. The views point into
// the bytes of line and must not outlive them.
QList<QByteArrayView> SplitJournalFields(QByteArrayView line)
{
    QList<QByteArrayView> fields;
    qsizetype from = 0;
    for (qsizetype tab; (tab = line.indexOf('\t', from)) >= 0; from = tab + 1)
        fields.append(line.sliced(from, tab - from));
    fields.append(line.sliced(from));
    return fields;
}

bool DecodeJournalField(QByteArrayView field, QString &text)
{
    // Unescaping writes in place, so it works on a copy and leaves the caller's bytes alone.
    QByteArray bytes = field.toByteArray();
    if (!UnescapeJournalField(bytes))
        return false;
    QStringDecoder decoder(QStringDecoder::Utf8);
    text = decoder(bytes);
    // Asked only after the conversion, which is what sets the error. Unlike TextField, invalid
    // UTF-8 fails here, though text has been assigned by then.
    return !decoder.hasError();
}

QByteArray FormatJournalTime(const QDateTime &time)
{
    // A fixed offset gives its date and time without a time zone look-up
    // (local time looks at the system's zone files at every step).
    const int offset = time.offsetFromUtc();
    const QDateTime wall = time.timeSpec() == Qt::OffsetFromUTC ? time : time.toOffsetFromUtc(offset);
    const QDate d = wall.date();
    const QTime t = wall.time();
    // The sign is written separately: an offset of -12600 seconds gives 210 minutes and the ending
    // "-03:30".
    const int minutes = qAbs(offset) / 60;
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", d.year(), d.month(), d.day(),
                  t.hour(), t.minute(), t.second(), t.msec(), offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return QByteArray(text);
}

QDateTime ParseJournalTime(QByteArrayView text)
{
    // The form this program writes, without the general parser's cost.
    auto number = [&](qsizetype at, int digits) {
        int value = 0;
        for (int i = 0; i < digits; ++i) {
            const char c = text[at + i];
            if (c < '0' || c > '9')
                return -1;
            value = value * 10 + (c - '0');
        }
        return value;
    };
    // The length is tested first, so that the fixed positions after it can be read. 29 is the
    // length FormatJournalTime gives for a four-digit year.
    if (text.size() == 29 && text[4] == '-' && text[7] == '-' && text[10] == 'T' && text[13] == ':' && text[16] == ':'
        && text[19] == '.' && (text[23] == '+' || text[23] == '-') && text[26] == ':') {
        const QDate date(number(0, 4), number(5, 2), number(8, 2));
        const QTime time(number(11, 2), number(14, 2), number(17, 2), number(20, 3));
        const int hours = number(24, 2);
        const int minutes = number(27, 2);
        if (date.isValid() && time.isValid() && hours >= 0 && hours < 24 && minutes >= 0 && minutes < 60) {
            // "+05:30" gives 5 * 3600 + 30 * 60 = 19800 seconds, and "-05:30" the same negated.
            const int offset = (hours * 3600 + minutes * 60) * (text[23] == '-' ? -1 : 1);
            return QDateTime(date, time, Qt::OffsetFromUTC, offset);
        }
        // Text of the right shape with values out of range is invalid at once and does not go to
        // the general parser.
        return QDateTime();
    }
    // Bounds the work of the general parser on a damaged or very long field.
    if (text.size() > 64)
        return QDateTime();
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs);
}

QByteArray FormatStartLine(qint64 id, const QDateTime &time, QStringView phone, QStringView name, QStringView text)
{
    QByteArray line;
    // Only an estimate to save reallocations, capped at three full fields; the line still grows
    // when it is too small.
    line.reserve(64 + qMin<qsizetype>(phone.size() + name.size() + text.size() * 2, 3 * MaxJournalFieldBytes));
    line.append("S\t").append(QByteArray::number(id)).append('\t').append(FormatJournalTime(time)).append('\t');
    AppendJournalField(phone, line, MaxJournalFieldBytes);
    line.append('\t');
    AppendJournalField(name, line, MaxJournalFieldBytes);
    line.append('\t');
    AppendJournalField(text, line, MaxJournalFieldBytes);
    // Written last: ParseJournal takes a line without it for a write cut short and ignores it.
    line.append('\n');
    return line;
}

QByteArray FormatFinishLine(qint64 id, const QDateTime &time, SendOutcome outcome, QStringView reason)
{
    QByteArray line;
    line.append("E\t").append(QByteArray::number(id)).append('\t').append(FormatJournalTime(time)).append('\t');
    line.append(OutcomeToken(outcome)).append('\t');
    AppendJournalField(reason, line, MaxJournalFieldBytes);
    line.append('\n');
    return line;
}

// Looks only at the first two bytes of each line, so lines ParseJournal later refuses are counted
// as well.
qsizetype CountJournalStarts(QByteArrayView data)
{
    qsizetype count = 0;
    const char *p = data.data();
    const char *const end = p + data.size();
    while (p < end) {
        if (end - p >= 2 && p[0] == 'S' && p[1] == '\t')
            ++count;
        const void *nl = std::memchr(p, '\n', size_t(end - p));
        if (!nl)
            break;
        p = static_cast<const char *>(nl) + 1;
    }
    return count;
}

JournalParse ParseJournal(QByteArray data, qsizetype maxRecords)
{
    JournalParse result;
    switch (CheckJournalHeader(data, &result.version)) {
    case JournalHeader::Empty:
        return result;
    case JournalHeader::NotAJournal:
        result.status = JournalParse::NotAJournal;
        return result;
    case JournalHeader::NewerVersion:
        result.status = JournalParse::NewerVersion;
        return result;
    case JournalHeader::Ok:
        break;
    }
    const qsizetype bodyStart = BodyStart(data);
    if (bodyStart < 0)
        return result;
    // Detaches the data if it is shared, so the unescaping below changes only this copy. The line
    // and field pointers all derive from base, so data must not be resized from here on.
    char *const base = data.data();
    const qsizetype size = data.size();
    const qsizetype starts = CountJournalStarts(QByteArrayView(base + bodyStart, size - bodyStart));
    // With 5 starts and maxRecords 3 the first 2 are skipped. Refused and torn starts are in the
    // count, so fewer than maxRecords records may come out.
    qsizetype skip = maxRecords >= 0 && starts > maxRecords ? starts - maxRecords : 0;
    result.skippedOld = skip;
    result.records.reserve(starts - skip);
    // From an id to its position in records; positions stay right when the list reallocates, where
    // pointers would not.
    QHash<qint64, qsizetype> index;
    index.reserve(starts - skip);

    qsizetype pos = bodyStart;
    while (pos < size) {
        char *const line = base + pos;
        char *nl = static_cast<char *>(std::memchr(line, '\n', size_t(size - pos)));
        if (!nl) {
            result.tornTail = true;
            break;
        }
        const qsizetype length = nl - line;
        // Advanced before any of the continue statements below, which would otherwise loop on the
        // same line.
        pos += length + 1;
        Field fields[kMaxFields];
        const int count = SplitFields(line, length, fields);
        const QByteArrayView kind = fields[0].view();
        if (kind == "S") {
            // A skipped start is not entered in the index, so its end line finds no record later
            // and is passed over without counting as bad.
            if (skip > 0) {
                --skip;
                continue;
            }
            JournalRecord record;
            // The order matters: the count comes first because missing fields are uninitialised. A
            // repeated id is refused, so the first start with an id wins.
            if (count < kStartFields || (record.id = ParseId(fields[1].view())) == 0 || index.contains(record.id)
                || !(record.time = ParseJournalTime(fields[2].view())).isValid() || !TextField(fields[3], record.phone)
                || !TextField(fields[4], record.name) || !TextField(fields[5], record.text)) {
                ++result.badLines;
                continue;
            }
            // Must come before the append: the size is then the new record's position, and the id
            // is read before the record is moved from.
            index.insert(record.id, result.records.size());
            result.records.append(std::move(record));
        } else if (kind == "E") {
            const qint64 id = count >= kFinishFields ? ParseId(fields[1].view()) : 0;
            SendOutcome outcome = SendOutcome::Unknown;
            const QDateTime finished = count >= kFinishFields ? ParseJournalTime(fields[2].view()) : QDateTime();
            // Too few fields leave id at 0, so the test stops before reading fields[3].
            if (id == 0 || !finished.isValid() || !ParseOutcome(fields[3].view(), outcome)) {
                ++result.badLines;
                continue;
            }
            // An end without its start belongs to a record removed or trimmed meanwhile.
            const auto found = index.constFind(id);
            if (found == index.cend())
                continue;
            JournalRecord &record = result.records[*found];
            // The first valid end wins; later ones are passed over and not counted as bad.
            if (record.completed)
                continue;
            // Done before the other members are set, so an end with a broken reason leaves the
            // record not completed, and a later valid end can still complete it.
            if (!TextField(fields[4], record.reason)) {
                ++result.badLines;
                continue;
            }
            record.outcome = outcome;
            record.finished = finished;
            record.completed = true;
        } else {
            ++result.badLines;
        }
    }
    return result;
}

// Skips the first line unchecked and writes the current one instead, so data must have passed
// CheckJournalHeader as Ok or Empty.
QByteArray RewriteJournal(QByteArrayView data, const QSet<qint64> &drop, qsizetype keep, qsizetype maxBytes)
{
    QByteArray out = JournalHeaderLine();
    const qsizetype bodyStart = data.isEmpty() ? -1 : BodyStart(data);
    if (bodyStart < 0)
        return out;
    QList<LineInfo> lines;
    QList<qint64> starts;
    QHash<qint64, qsizetype> bytesOf;  // maxBytes: each attempt's lines
    qsizetype pos = bodyStart;
    while (pos < data.size()) {
        const qsizetype nl = data.indexOf('\n', pos);
        if (nl < 0)
            break;  // the torn tail
        LineInfo info{pos, nl + 1 - pos, 0, 0};
        const QByteArrayView line = data.sliced(pos, nl - pos);
        if ((line.startsWith("S\t") || line.startsWith("E\t"))) {
            const qsizetype tab = line.indexOf('\t', 2);
            info.id = ParseId(line.sliced(2, (tab < 0 ? line.size() : tab) - 2));
            if (info.id != 0) {
                info.kind = line[0];
                // Sums the start and end lines, so that an attempt is kept or left out as a whole.
                if (maxBytes >= 0)
                    bytesOf[info.id] += info.size;
                // A dropped id never enters starts, and so not kept either, which removes its end
                // line too.
                if (info.kind == 'S' && !drop.contains(info.id))
                    starts.append(info.id);
            }
        }
        lines.append(info);
        pos = nl + 1;
    }
    qsizetype first = 0;  // the first kept start among starts
    // With 5 starts and keep 3, first is 2 and the starts at 2, 3 and 4 stay.
    if (keep >= 0 && starts.size() > keep)
        first = starts.size() - keep;
    else if (keep == 0)
        first = starts.size();
    if (maxBytes >= 0) {
        // The newest attempts that fit, besides the count.
        qsizetype total = out.size();
        // Walks back from the newest and stops at the first that does not fit, so no gap arises.
        // With the 18-byte first line, attempts of 100, 200 and 150 bytes and maxBytes 400, the
        // total goes 168, then 368; 468 would be too much, so first becomes 1.
        qsizetype fit = starts.size();
        while (fit > first && total + bytesOf.value(starts[fit - 1]) <= maxBytes)
            total += bytesOf.value(starts[--fit]);
        first = fit;
        // No attempt is left to keep, so this acts like keep 0 and lines of unknown kind go as
        // well.
        if (first == starts.size())
            keep = 0;
    }
    const QSet<qint64> kept(starts.cbegin() + first, starts.cend());
    // Lines of unknown kind before the first kept start go with the old records.
    qsizetype firstLine = 0;
    if (keep == 0 || (first > 0 && first == starts.size())) {
        firstLine = lines.size();
    } else if (first > 0) {
        const qint64 firstId = starts[first];
        while (firstLine < lines.size() && !(lines[firstLine].kind == 'S' && lines[firstLine].id == firstId))
            ++firstLine;
    }
    out.reserve(data.size() + out.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const LineInfo &line = lines[i];
        // Known lines are chosen by id wherever they stand, so an end whose start is gone is left
        // out; the others are chosen by position.
        const bool keepIt = line.kind ? kept.contains(line.id) : i >= firstLine;
        // Copied byte for byte, so escapes and any extra fields survive the rewrite.
        if (keepIt)
            out.append(data.sliced(line.begin, line.size));
    }
    return out;
}

}  // namespace telvoro
