/*
 * Holds an address book as one marked UTF-16 string and looks entries up by number. Text enters
 * through parse, which decodes the file's bytes in one pass, or through append; both note in
 * m_starts where each block of Stride entries begins. fields finds an entry and split cuts it into
 * views, which the getters returning strings copy. A change must keep m_text, m_count and m_starts
 * in step and forget the entry looked up last.
 */
#include "addressbook/addressbookentries.h"

#include "addressbook/addressbookfile.h"
#include "core/cp1251.h"

namespace telvoro {

// A plus, letters and other signs stay: "+7 (333) 555-00-11" gives "+73335550011".
QString PhoneKey(const QString &phone)
{
    QString key;
    key.reserve(phone.size());
    for (const QChar c : phone) {
        if (c.isSpace() || c == QLatin1Char('-') || c == QLatin1Char('(') || c == QLatin1Char(')') || c == QChar(0x2010)
            || c == QChar(0x2011) || c == QChar(0x2012) || c == QChar(0x2013) || c == QChar(0x2014)
            || c == QChar(0x2212))
            continue;
        key.append(c);
    }
    return key;
}

namespace {

// The bytes that end a run of a field's text: the separator and the line ends.
constexpr std::array<bool, 256> StopBytes = [] {
    std::array<bool, 256> stops{};
    stops['|'] = stops['\r'] = stops['\n'] = true;
    return stops;
}();

bool isStop(uchar byte)
{
    return StopBytes[byte];
}

}  // namespace

AddressBookEntries::AddressBookEntries(const QList<AddressBookEntry> &entries)
{
    for (const AddressBookEntry &entry : entries)
        append(entry);
}

// Writes through a raw pointer, which holds because no byte yields more than one character and
// only a last line without a line end needs one extra: "a|b" is 3 bytes and 4 characters with its
// end mark.
AddressBookEntries AddressBookEntries::parse(QByteArrayView data, qsizetype *incompleteLines,
                                             qsizetype *extraPieceLines)
{
    AddressBookEntries book;
    qsizetype incomplete = 0;
    qsizetype extra = 0;
    // One character per byte at most: a line end becomes the entry's mark.
    // Reserved first: a plain resize would round up to a power of two.
    book.m_text.reserve(data.size() + 1);
    book.m_text.resize(data.size() + 1);
    char16_t *const begin = reinterpret_cast<char16_t *>(book.m_text.data());
    char16_t *out = begin;
    const uchar *p = reinterpret_cast<const uchar *>(data.data());
    const uchar *const end = p + data.size();
    const std::array<char16_t, 256> &decoded = Cp1251::decodeTable();
    // The line rules of SplitLines, without a list of the lines.
    while (p < end) {
        if (book.m_count % Stride == 0)
            book.m_starts.append(out - begin);
        int pieces = 1;
        for (;;) {
            // Most bytes are text: one test for the three that are not.
            while (p < end && !isStop(*p))
                *out++ = decoded[*p++];
            if (p == end || *p != '|')
                break;
            ++p;
            // The fourth separator already makes pieces 5, so "a|b|c|d|" counts as a line with
            // extra pieces though nothing follows; no mark is written for it.
            if (++pieces > Fields) {
                // The pieces after the fourth are dropped; only their being
                // there counts.
                while (p < end && *p != '\r' && *p != '\n')
                    ++p;
                break;
            }
            *out++ = FieldMark;
        }
        *out++ = EntryMark;
        ++book.m_count;
        // A blank line has one piece, so it becomes an entry and counts as incomplete.
        if (pieces < Fields)
            ++incomplete;
        else if (pieces > Fields)
            ++extra;
        // The last line needs no line end; when it has one, the outer loop stops at end and adds
        // no blank entry.
        if (p == end)
            break;
        if (*p == '\r' && p + 1 < end && p[1] == '\n')
            ++p;
        ++p;
    }
    book.m_text.truncate(out - begin);
    book.m_starts.squeeze();  // small beside the text, but grown by doubling
    if (incompleteLines)
        *incompleteLines = incomplete;
    if (extraPieceLines)
        *extraPieceLines = extra;
    return book;
}

// Expects the entry without its end mark. Fields after the last separator stay null views, so a
// short line reads as having empty fields.
AddressBookEntries::Fieldviews AddressBookEntries::split(QStringView entry)
{
    Fieldviews fields;
    qsizetype pos = 0;
    for (int f = 0; f < Fields; ++f) {
        const qsizetype mark = entry.indexOf(QChar(FieldMark), pos);
        if (mark < 0) {
            fields[f] = entry.mid(pos);
            break;
        }
        fields[f] = entry.mid(pos, mark - pos);
        pos = mark + 1;
    }
    return fields;
}

// Needs i from 0 to m_count - 1. For entry 130 it starts at m_starts[2], the start of entry 128,
// and steps over two end marks.
qsizetype AddressBookEntries::startOf(qsizetype i) const
{
    const QStringView text(m_text);
    qsizetype pos = m_starts.at(i / Stride);
    for (qsizetype j = i % Stride; j > 0; --j)
        pos = text.indexOf(QChar(EntryMark), pos) + 1;
    return pos;
}

AddressBookEntries::Fieldviews AddressBookEntries::fields(qsizetype i) const
{
    if (i < 0 || i >= m_count)
        return {};
    if (i != m_lastEntry) {
        // The next entry begins right after the remembered mark. Testing m_lastEntry >= 0 keeps
        // entry 0 from using a stale m_lastEnd after a reset to -1.
        m_lastStart = i == m_lastEntry + 1 && m_lastEntry >= 0 ? m_lastEnd + 1 : startOf(i);
        m_lastEnd = QStringView(m_text).indexOf(QChar(EntryMark), m_lastStart);
        m_lastEntry = i;
    }
    return split(QStringView(m_text).mid(m_lastStart, m_lastEnd - m_lastStart));
}

QString AddressBookEntries::field(qsizetype i, int field) const
{
    if (field < 0 || field >= Fields)
        return QString();
    return fields(i)[field].toString();
}

AddressBookEntry AddressBookEntries::at(qsizetype i) const
{
    const Fieldviews f = fields(i);
    return {f[0].toString(), f[1].toString(), f[2].toString(), f[3].toString()};
}

QList<AddressBookEntry> AddressBookEntries::toList() const
{
    QList<AddressBookEntry> list;
    list.reserve(m_count);
    forEach([&](qsizetype, const Fieldviews &f) {
        list.append({f[0].toString(), f[1].toString(), f[2].toString(), f[3].toString()});
        return true;
    });
    return list;
}

void AddressBookEntries::append(const AddressBookEntry &entry)
{
    m_lastEntry = -1;
    if (m_count % Stride == 0)
        m_starts.append(m_text.size());
    const QString *fields[Fields] = {&entry.FirstName, &entry.LastName, &entry.MobilePhone, &entry.Email};
    for (int f = 0; f < Fields; ++f) {
        if (f > 0)
            m_text.append(QChar(FieldMark));
        const qsizetype from = m_text.size();
        m_text.append(*fields[f]);
        for (qsizetype k = from; k < m_text.size(); ++k) {
            if (m_text.at(k) == QChar(FieldMark) || m_text.at(k) == QChar(EntryMark))
                m_text[k] = QChar::ReplacementCharacter;
        }
    }
    m_text.append(QChar(EntryMark));
    ++m_count;
}

// The start is looked up while text and index still agree, and m_count is lowered before
// reindexFrom, which walks up to it.
void AddressBookEntries::removeAt(qsizetype i)
{
    if (i < 0 || i >= m_count)
        return;
    m_lastEntry = -1;
    const qsizetype start = startOf(i);
    const qsizetype end = QStringView(m_text).indexOf(QChar(EntryMark), start) + 1;
    m_text.remove(start, end - start);
    --m_count;
    reindexFrom(i / Stride);
}

// The start of the block itself still holds, since the entry was removed at or after it; later
// starts are found again by walking the text to its end.
void AddressBookEntries::reindexFrom(qsizetype block)
{
    // The blocks after the one that changed start one entry later.
    m_starts.resize(qMin<qsizetype>(m_starts.size(), block + 1));
    if (m_count == 0) {
        m_starts.clear();
        return;
    }
    const QStringView text(m_text);
    qsizetype pos = m_starts.at(block);
    for (qsizetype i = block * Stride; i < m_count; ++i) {
        if (i % Stride == 0 && i / Stride > block)
            m_starts.append(pos);
        pos = text.indexOf(QChar(EntryMark), pos) + 1;
    }
    // The block lost its only entry: with 65 entries, removing entry 64 leaves 64, and a start
    // kept for block 1 would be doubled by the next append.
    if (block * Stride >= m_count)
        m_starts.resize(block);
}

qsizetype AddressBookEntries::memoryBytes() const
{
    return m_text.capacity() * qsizetype(sizeof(QChar)) + m_starts.capacity() * qsizetype(sizeof(qsizetype));
}

}  // namespace telvoro
