/*
 * Reads contact lists from CSV bytes and writes the address book as CSV. DetectCsvLayout looks at
 * the first record alone: it guesses the separator, decides whether the record is a header and
 * maps columns to the name, phone and e-mail fields. ParseCsv then goes through the bytes again
 * with that layout, whose mapping may differ by then from the one detected, and builds the
 * entries. Both split records with the same CsvReader and decode just the fields they need.
 * FormatCsv goes the other way, and its captions, group separator and formula guard have to stay
 * in step with what the two readers recognise and undo.
 */
#include "contacts/csv.h"

#include <QVarLengthArray>

#include <algorithm>

namespace telvoro {

namespace {

// Reads one record after another from the file's bytes; fields keep every
// byte, spaces included. Separators, quotes and line ends are ASCII, the
// same bytes in UTF-8 and Windows-1251, so only the fields taken need
// decoding: the file is never held as text in full.
class CsvReader
{
public:
    // Keeps a view and no copy, so the bytes must outlive the reader.
    CsvReader(QByteArrayView bytes, char separator)
        : m_bytes(bytes)
        , m_separator(separator)
    {}

    // True right after the last line end, so a file that ends with one gives no extra empty
    // record.
    bool atEnd() const { return m_pos >= m_bytes.size(); }
    qsizetype line() const { return m_line; }

    // False with error on a quote never closed or a record too long.
    bool next(QList<QByteArray> &fields, QString &error)
    {
        fields.clear();
        // Kept for the length check and the messages: m_pos and m_line move on while a record with
        // line breaks inside quotes is read.
        const qsizetype startPos = m_pos;
        const qsizetype startLine = m_line;
        QByteArray field;
        bool quoted = false;
        bool wasQuoted = false;
        const qsizetype size = m_bytes.size();
        while (m_pos < size) {
            // Checked at each step, so a stray quote that swallows the following rows stops after
            // about MaxContactLine bytes instead of collecting the rest of the file.
            if (m_pos - startPos > MaxContactLine) {
                error = QStringLiteral("Запись со строки %1 файла длиннее %2 МБ: это не похоже на список контактов. "
                                       "Ничего не добавлено.")
                            .arg(startLine)
                            .arg(MaxContactLine / (1024 * 1024));
                return false;
            }
            const char c = m_bytes[m_pos];
            if (quoted) {
                if (c == '"') {
                    // Inside quotes a doubled quote stands for one: "a""b" gives a"b. A single one
                    // closes the quoted part, and text after it up to the separator is still added
                    // to the field.
                    if (m_pos + 1 < size && m_bytes[m_pos + 1] == '"') {
                        field.append(c);
                        m_pos += 2;
                        continue;
                    }
                    quoted = false;
                    ++m_pos;
                    continue;
                }
                // A CR directly before an LF is not counted, because the LF that follows is. A
                // CRLF inside quotes thus counts as one line, and both of its bytes stay in the
                // field.
                if (c == '\n' || (c == '\r' && !(m_pos + 1 < size && m_bytes[m_pos + 1] == '\n')))
                    ++m_line;
                field.append(c);
                ++m_pos;
                continue;
            }
            // A quote opens a quoted part only at the very start of a field. In 5" pipe it is an
            // ordinary character and is kept.
            if (c == '"' && field.isEmpty() && !wasQuoted) {
                quoted = wasQuoted = true;
                ++m_pos;
                continue;
            }
            if (c == m_separator) {
                fields.append(field);
                field.clear();
                wasQuoted = false;
                ++m_pos;
                continue;
            }
            // The field in progress is added even when empty: "a," gives two fields and a blank
            // line gives one empty field, which ParseCsv skips.
            if (c == '\r' || c == '\n') {
                ++m_pos;
                if (c == '\r' && m_pos < size && m_bytes[m_pos] == '\n')
                    ++m_pos;
                ++m_line;
                fields.append(field);
                return true;
            }
            field.append(c);
            ++m_pos;
        }
        if (quoted) {
            error = QStringLiteral("Кавычка, открытая в строке %1 файла, не закрыта до его конца: файл повреждён. "
                                   "Ничего не добавлено.")
                        .arg(startLine);
            return false;
        }
        // The last record of a file without a final line end. For empty input this also gives one
        // empty field and success.
        fields.append(field);
        return true;
    }

private:
    QByteArrayView m_bytes;
    char m_separator;
    qsizetype m_pos = 0;
    // Between calls, the 1-based line on which the next record starts.
    qsizetype m_line = 1;
};

// Brings a caption to the form in which the rules below are written: " First_Name" becomes "first
// name", and long dashes become "-". Words added to the rules must be in this form too, or an
// exact match can never succeed.
QString Normalised(const QString &caption)
{
    QString s = caption.trimmed().toLower();
    s.replace(QChar(0x0451), QChar(0x0435));  // ё → е
    s.replace(QChar(0x2013), QLatin1Char('-'));
    s.replace(QChar(0x2014), QLatin1Char('-'));
    s.replace(QLatin1Char('_'), QLatin1Char(' '));
    return s.simplified();
}

// One step of a column search: exact compares the whole caption with each word, otherwise the
// caption only has to contain one.
struct Rule
{
    bool exact;
    QStringList words;
};

// The captions the exporters write, best first: a mail program's "Mobile
// Phone", a web mail service's "Phone 1 - Value", their Russian versions,
// and this program's own export.
int FindColumn(const QStringList &captions, const QList<Rule> &rules, const QList<int> &taken)
{
    // Rules are the outer loop, so a better rule wins over an earlier column: with "phone" and
    // "mobile phone", the exact rule for mobile captions picks the second. Within one rule the
    // leftmost matching column wins, whatever the order of the words.
    for (const Rule &rule : rules) {
        for (int i = 0; i < captions.size(); ++i) {
            // A column already given to one field is passed over, so that two fields never share
            // it.
            if (taken.contains(i))
                continue;
            const QString &caption = captions[i];
            // "Phone 1 - Type" names the kind of a number, not the number.
            if (!rule.exact && (caption.contains(QLatin1String("type")) || caption.contains(QStringLiteral("тип"))))
                continue;
            for (const QString &word : rule.words) {
                if (rule.exact ? caption == word : caption.contains(word))
                    return i;
            }
        }
    }
    return CsvLayout::NoColumn;
}

// Used for captions as well as for the types in a type column, hence the search for a part of the
// text in any case.
bool NamesFaxOrPager(const QString &type)
{
    constexpr auto ci = Qt::CaseInsensitive;
    return type.contains(QLatin1String("fax"), ci) || type.contains(QLatin1String("pager"), ci)
        || type.contains(u"факс", ci) || type.contains(u"пейджер", ci) || type.contains(QLatin1String("modem"), ci);
}

bool NamesMobile(const QString &type)
{
    constexpr auto ci = Qt::CaseInsensitive;
    return type.contains(QLatin1String("mobile"), ci) || type.contains(QLatin1String("cell"), ci)
        || type.contains(u"мобильн", ci) || type.contains(u"сотов", ci);
}

// The type a phone column's caption names: "Business Fax" and "Mobile
// Phone" do, "Phone" and "Телефон" do not.
QString CaptionType(const QString &caption)
{
    QString type = caption;
    for (const char16_t *word : {u"phone", u"телефон", u"number", u"номер"})
        type.remove(QString::fromUtf16(word), Qt::CaseInsensitive);
    // The removed words can leave spaces behind: "Home Phone Number" becomes "Home" once these are
    // cleaned up, and "Phone" becomes empty, which ChoosePhone treats as untyped.
    return type.simplified();
}

// "phone 3 - value" → 3; 0 when caption is not of that form.
int NumberedPhone(const QString &caption, const QString &what)
{
    for (const QString &prefix : {u"phone "_qs, u"телефон "_qs}) {
        if (!caption.startsWith(prefix))
            continue;
        const QString rest = caption.sliced(prefix.size());
        // For "phone 3 - value" the rest is "3 - value": the dash is found at 1, the text from 4
        // on is "value", and the part before the dash gives 3.
        const qsizetype dash = rest.indexOf(QLatin1String(" - "));
        if (dash <= 0 || rest.sliced(dash + 3) != what)
            continue;
        bool ok = false;
        const int n = rest.first(dash).toInt(&ok);
        return ok ? n : 0;
    }
    return 0;
}

// captions: normalised; header: as the file has them.
void FindPhones(const QStringList &captions, const QStringList &header, CsvLayout &layout)
{
    for (int i = 0; i < captions.size(); ++i) {
        const QString &caption = captions[i];
        // Zero means that the caption has no such number, and the column then goes on to the
        // looser tests below. The English form is tried first, then the Russian one.
        if (const int n = NumberedPhone(caption, u"value"_qs) ? NumberedPhone(caption, u"value"_qs)
                                                              : NumberedPhone(caption, u"значение"_qs)) {
            CsvLayout::PhoneColumn phone;
            phone.value = i;
            // Pairs the number with the type column of the same n, wherever it stands in the
            // header. Other captions give 0 here and cannot match, since n is not zero.
            for (int j = 0; j < captions.size(); ++j) {
                if (NumberedPhone(captions[j], u"type"_qs) == n || NumberedPhone(captions[j], u"тип"_qs) == n)
                    phone.type = j;
            }
            layout.phones.append(phone);
            continue;
        }
        if (caption.contains(QLatin1String("type")) || caption.contains(u"тип"))
            continue;
        const bool phoneLike = caption.contains(QLatin1String("phone")) || caption.contains(u"телефон")
            || caption == QLatin1String("mobile") || caption == u"мобильный" || caption == u"сотовый"
            || NamesFaxOrPager(caption);
        // Without a type column the caption itself gives the type. It is taken from the header as
        // written, because ChoosePhone shows it in the notes.
        if (phoneLike)
            layout.phones.append({i, CsvLayout::NoColumn, CaptionType(header[i].simplified())});
    }
}

// Gives the column of each field in a fixed order: 0 first name, 1 last name, 2 mobile phone, 3
// e-mail. ParseCsv reads the mapping by the same indexes.
std::array<int, 4> MapHeader(const QStringList &header)
{
    QStringList captions;
    for (const QString &caption : header)
        captions.append(Normalised(caption));
    std::array<int, 4> mapping{CsvLayout::NoColumn, CsvLayout::NoColumn, CsvLayout::NoColumn, CsvLayout::NoColumn};
    QList<int> taken;
    // Each call marks its column as taken, so the order of the calls decides who gets a column
    // that two fields could use.
    auto take = [&](int field, const QList<Rule> &rules) {
        mapping[field] = FindColumn(captions, rules, taken);
        if (mapping[field] != CsvLayout::NoColumn)
            taken.append(mapping[field]);
    };
    const auto s = [](const char *text) { return QString::fromUtf8(text); };
    take(0,
         {{true,
           {s("first name"), s("given name"), s("firstname"), s("givenname"), s("имя"), s("first"),
            s("name (first)")}}});
    take(1,
         {{true,
           {s("last name"), s("family name"), s("surname"), s("lastname"), s("familyname"), s("фамилия"), s("last")}}});
    // Goes from sure to doubtful: exact mobile captions, captions that contain a mobile word, then
    // the first numbered or plain phone, and last anything with "phone" in it. A "Home Phone"
    // column is thus used only when nothing better exists.
    take(2,
         {{true,
           {s("mobile phone"), s("mobile"), s("cell phone"), s("cellphone"), s("mobile number"), s("мобильный телефон"),
            s("сотовый телефон"), s("мобильный"), s("сотовый"), s("телефон мобильный")}},
          {false, {s("mobile"), s("cell"), s("мобильн"), s("сотов")}},
          {true, {s("phone 1 - value"), s("телефон 1 - значение"), s("phone"), s("телефон")}},
          {false, {s("phone"), s("телефон")}}});
    take(3,
         {{true,
           {s("e-mail address"), s("email address"), s("e-mail 1 - value"), s("email 1 - value"), s("e-mail"),
            s("email"), s("e-mail адрес"), s("адрес эл. почты"), s("электронная почта"), s("адрес электронной почты"),
            s("эл. почта 1 - значение"), s("электронная почта 1 - значение")}},
          {false, {s("e-mail"), s("email"), s("почт")}}});
    // A column with the whole name serves as the first name only when there is no separate one.
    // The name is not split, so "Name" with "Ivan Petrov" puts both words into the first name.
    if (mapping[0] == CsvLayout::NoColumn) {
        take(0,
             {{true,
               {s("name"), s("display name"), s("full name"), s("полное имя"), s("имя и фамилия"),
                s("отображаемое имя"), s("фио")}}});
    }
    return mapping;
}

char GuessSeparator(QByteArrayView bytes)
{
    // Counted on the first line, outside quotes.
    int comma = 0, semicolon = 0, tab = 0;
    // A doubled quote flips this twice and so changes nothing. A line break inside quotes does not
    // end the count, because the check for it comes after the skip.
    bool quoted = false;
    for (const char c : bytes) {
        if (c == '"')
            quoted = !quoted;
        if (quoted)
            continue;
        if (c == '\n' || c == '\r')
            break;
        if (c == ',')
            ++comma;
        else if (c == ';')
            ++semicolon;
        else if (c == '\t')
            ++tab;
    }
    // A tab must outnumber both others and a semicolon must outnumber the comma. On a tie, or with
    // no separator at all, the comma is taken: "a;b,c" has one of each and is split at the comma.
    if (tab > comma && tab > semicolon)
        return '\t';
    if (semicolon > comma)
        return ';';
    return ',';
}

}  // namespace

bool DetectCsvLayout(QByteArrayView bytes, TextEncoding encoding, CsvLayout &layout, QString &error)
{
    // Starts from a fresh layout, so nothing from an earlier detection remains when the function
    // is called again with another encoding.
    layout = CsvLayout();
    layout.encoding = encoding;
    const char separator = GuessSeparator(bytes);
    layout.separator = QLatin1Char(separator);
    CsvReader reader(bytes, separator);
    QList<QByteArray> raw;
    if (!reader.next(raw, error))
        return false;
    if (raw.size() > MaxCsvColumns) {
        error = QStringLiteral("В первой строке файла больше %1 столбцов: это не похоже на список контактов. "
                               "Ничего не добавлено.")
                    .arg(MaxCsvColumns);
        return false;
    }
    // Undecodable bytes show as U+FFFD in the captions; the parse says what is wrong.
    QStringList first;
    for (const QByteArray &field : std::as_const(raw)) {
        QString caption;
        DecodeText(field, encoding, caption);
        first.append(caption);
    }
    const std::array<int, 4> mapping = MapHeader(first);
    // One recognised caption is enough to make the first record a header. With none it counts as
    // data, and ParseCsv imports it as a contact.
    const bool header = std::any_of(mapping.begin(), mapping.end(), [](int c) { return c != CsvLayout::NoColumn; });
    layout.hasHeader = header;
    if (header) {
        layout.columns = first;
        layout.mapping = mapping;
        // A second copy of the detected mapping. ParseCsv compares mapping with it to see whether
        // a field still uses the column found here, so a later change of mapping must leave this
        // one alone.
        layout.found = mapping;
        QStringList captions;
        for (const QString &caption : first)
            captions.append(Normalised(caption));
        // The words are tried in this order and the first one present wins, even if a column with
        // a later word stands further left.
        for (const char16_t *middle : {u"additional name", u"middle name", u"second name", u"отчество"}) {
            const int column = int(captions.indexOf(QString::fromUtf16(middle)));
            if (column >= 0 && layout.middleColumn == CsvLayout::NoColumn)
                layout.middleColumn = column;
        }
        FindPhones(captions, first, layout);
        for (int i = 0; i < first.size(); ++i) {
            const QString caption = Normalised(first[i]);
            if (caption == QStringLiteral("группы") || caption == QLatin1String("groups")) {
                layout.groupsColumn = i;
                break;
            }
        }
    } else {
        // Without captions the columns get numbers as names and are assumed to be in field order.
        // A file with two columns maps them to first and last name and leaves phone and e-mail
        // without a column.
        for (int i = 0; i < first.size(); ++i)
            layout.columns.append(QStringLiteral("Столбец %1").arg(i + 1));
        for (int field = 0; field < 4; ++field)
            layout.mapping[field] = field < first.size() ? field : CsvLayout::NoColumn;
    }
    return true;
}

namespace {

// The field before GuardFormula: the leading "'" a spreadsheet-safe export
// puts before "=", "+", "-", "@", a tab or a CR is removed.
QString UnguardFormula(const QString &field)
{
    if (!field.startsWith(QLatin1Char('\'')))
        return field;
    // Looks past all leading apostrophes to the character that decides. "'+7 900" becomes "+7 900"
    // and "''=A" becomes "'=A", while "'abc" keeps its apostrophe because no formula character
    // follows.
    qsizetype i = 0;
    while (i < field.size() && field[i] == QLatin1Char('\''))
        ++i;
    if (i == field.size()
        || !(field[i] == QLatin1Char('=') || field[i] == QLatin1Char('+') || field[i] == QLatin1Char('-')
             || field[i] == QLatin1Char('@') || field[i] == QLatin1Char('\t') || field[i] == QLatin1Char('\r')))
        return field;
    return field.sliced(1);
}

// A web mail service joins a contact's several numbers or addresses into
// one field: "4844055334 ::: +919995433008".
QStringList Values(const QString &field)
{
    // A field without the joiner is returned untouched, spaces included. A joined one is split,
    // its parts are trimmed and blank parts are dropped, so the list can be empty even for a field
    // that is not.
    if (!field.contains(QLatin1String(" ::: ")))
        return field.isEmpty() ? QStringList() : QStringList{field};
    QStringList values;
    for (const QString &value : field.split(QLatin1String(" ::: "))) {
        if (!value.trimmed().isEmpty())
            values.append(value.trimmed());
    }
    return values;
}

// The row's number among every phone column: a mobile or untyped one
// first, then one not marked fax or pager (said in the note); the rest
// are named in the note with their types.
template<class Text>
void ChoosePhone(const CsvLayout &layout, Text &text, QString &number, QStringList &notes)
{
    struct Candidate
    {
        QString number;
        QString type;
    };
    // Collects the filled phone columns of the row in header order, with a joined field giving one
    // candidate per number, all of the same type.
    QVarLengthArray<Candidate, 8> candidates;
    for (const CsvLayout::PhoneColumn &phone : layout.phones) {
        const QString value = text(phone.value);
        if (value.isEmpty())
            continue;
        QString type = phone.type == CsvLayout::NoColumn ? phone.captionType : text(phone.type);
        if (!type.isEmpty() && (type.front().isSpace() || type.back().isSpace()))
            type = type.trimmed();
        // Some exports mark a type with a leading "* ": "* Mobile" is shown as "Mobile" in the
        // notes.
        if (type.startsWith(QLatin1String("* ")))
            type = type.sliced(2);
        if (!value.contains(QLatin1String(" ::: "))) {
            candidates.append({value, type});
            continue;
        }
        for (const QString &one : Values(value))
            candidates.append({one, type});
    }
    // The first pass takes the first number that is mobile or has no type, and needs no note. The
    // second runs on only if that found nothing.
    qsizetype chosen = -1;
    for (qsizetype i = 0; i < candidates.size() && chosen < 0; ++i) {
        if (candidates[i].type.isEmpty() || NamesMobile(candidates[i].type))
            chosen = i;
    }
    // With "111" typed Work and "222" typed Fax, this takes 111, notes that it is not marked as
    // mobile, and leaves "222 (Fax)" for the list below. If every number is a fax or pager, chosen
    // stays -1, the field stays empty and all of them are listed.
    for (qsizetype i = 0; i < candidates.size() && chosen < 0; ++i) {
        if (!NamesFaxOrPager(candidates[i].type)) {
            chosen = i;
            notes << QStringLiteral("номер не отмечен как мобильный (%1)").arg(candidates[i].type);
        }
    }
    QStringList others;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        if (i == chosen)
            continue;
        others << (candidates[i].type.isEmpty()
                       ? candidates[i].number
                       : QStringLiteral("%1 (%2)").arg(candidates[i].number, candidates[i].type));
    }
    if (chosen >= 0)
        number = candidates[chosen].number;
    if (!others.isEmpty())
        notes << QStringLiteral("ещё номера: %1").arg(others.join(QLatin1String(", ")));
}

}  // namespace

ContactParse ParseCsv(QByteArrayView bytes, const CsvLayout &layout)
{
    ContactParse result;
    CsvReader reader(bytes, char(layout.separator.unicode()));
    QList<QByteArray> fields;
    bool first = true;
    qsizetype wider = 0;
    while (!reader.atEnd()) {
        // Taken before next(), which moves the reader past the record. Otherwise messages and the
        // preview would name the line after it.
        const qsizetype line = reader.line();
        if (!reader.next(fields, result.error)) {
            // An error stops the import, so the contacts read so far are dropped and a result with
            // an error never carries a partial list.
            result.contacts.clear();
            return result;
        }
        if (first && layout.hasHeader) {
            first = false;
            continue;
        }
        first = false;
        // Skips blank lines and rows made of separators alone, such as ",,,".
        if (std::all_of(fields.begin(), fields.end(), [](const QByteArray &f) { return f.isEmpty(); }))
            continue;
        if (fields.size() > layout.columns.size() && !layout.hasHeader)
            ++wider;
        ImportedContact contact;
        contact.line = line;
        bool decoded = true;
        // Gives an empty string for NoColumn and for rows shorter than the header. A decoding
        // failure only sets the flag, which is checked once after all the mapped fields have been
        // read.
        auto text = [&](int column) {
            QString out;
            if (column >= 0 && column < fields.size() && !DecodeText(fields[column], layout.encoding, out))
                decoded = false;
            return UnguardFormula(out);
        };
        QStringList notes;
        contact.entry.FirstName = text(layout.mapping[0]);
        // The middle name is added only while the first name comes from the detected column. If
        // another column was chosen for it, that column is used as it is.
        if (layout.mapping[0] != CsvLayout::NoColumn && layout.mapping[0] == layout.found[0]) {
            const QString middle = text(layout.middleColumn);
            if (!middle.isEmpty())
                contact.entry.FirstName += contact.entry.FirstName.isEmpty() ? middle : QLatin1Char(' ') + middle;
        }
        contact.entry.LastName = text(layout.mapping[1]);
        // The choice among all phone columns is likewise made only for the detected column. A
        // phone column chosen in its place is read alone, and just the numbers joined in that one
        // field are split.
        if (layout.mapping[2] != CsvLayout::NoColumn && layout.mapping[2] == layout.found[2]
            && !layout.phones.isEmpty()) {
            ChoosePhone(layout, text, contact.entry.MobilePhone, notes);
        } else {
            contact.entry.MobilePhone = text(layout.mapping[2]);
            if (contact.entry.MobilePhone.contains(QLatin1String(" ::: "))) {
                const QStringList numbers = Values(contact.entry.MobilePhone);
                // value(0) gives an empty string when the list is empty, which happens if the
                // field held nothing but joiners and spaces.
                contact.entry.MobilePhone = numbers.value(0);
                if (numbers.size() > 1)
                    notes << QStringLiteral("ещё номера: %1").arg(numbers.sliced(1).join(QLatin1String(", ")));
            }
        }
        contact.entry.Email = text(layout.mapping[3]);
        if (contact.entry.Email.contains(QLatin1String(" ::: "))) {
            const QStringList emails = Values(contact.entry.Email);
            contact.entry.Email = emails.value(0);
            if (emails.size() > 1)
                notes << QStringLiteral("ещё адреса: %1").arg(emails.sliced(1).join(QLatin1String(", ")));
        }
        contact.note = notes.join(QLatin1String("; "));
        // One undecodable mapped field fails the whole file rather than its row, since it suggests
        // that the chosen encoding is wrong. Bad bytes in unmapped columns go unnoticed, as those
        // are never decoded.
        if (!decoded) {
            result.contacts.clear();
            result.error = QStringLiteral("Файл повреждён: в строке %1 есть байты, которые не являются текстом "
                                          "%2. Выберите другую кодировку или другой файл. Ничего не добавлено.")
                               .arg(line)
                               .arg(EncodingName(layout.encoding));
            return result;
        }
        if (layout.groupsColumn >= 0 && layout.groupsColumn < fields.size()) {
            QString names;
            // Names the file cannot spell are left out with the bytes.
            if (DecodeText(fields[layout.groupsColumn], layout.encoding, names)) {
                // Undoes the join in FormatCsv: "Work; Home;Work" gives Work and Home, with blanks
                // and repeats dropped.
                for (const QString &name : names.split(QLatin1Char(';'))) {
                    const QString trimmed = name.trimmed();
                    if (!trimmed.isEmpty() && !contact.groups.contains(trimmed))
                        contact.groups.append(trimmed);
                }
            }
        }
        // The row had some text, but none in the mapped columns, so there is nothing to import
        // from it.
        const AddressBookEntry &e = contact.entry;
        if (e.FirstName.isEmpty() && e.LastName.isEmpty() && e.MobilePhone.isEmpty() && e.Email.isEmpty())
            continue;
        result.contacts.append(std::move(contact));
        // Tested after the append, so exactly MaxImportedContacts entries are accepted and the
        // next one fails the file.
        if (result.contacts.size() > MaxImportedContacts) {
            result.contacts.clear();
            result.error = QStringLiteral("В файле больше %1 контактов: столько адресная книга не вместит. "
                                          "Ничего не добавлено.")
                               .arg(MaxImportedContacts);
            return result;
        }
    }
    ComposeFields(result.contacts);
    if (wider > 0)
        result.warnings.append(QStringLiteral("строк, где столбцов больше, чем в первой: %1").arg(wider));
    return result;
}

namespace {

// The same characters that UnguardFormula looks for. The two lists must change together, or an
// exported field would not come back as it was.
bool StartsFormula(QChar c)
{
    return c == QLatin1Char('=') || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('@')
        || c == QLatin1Char('\t') || c == QLatin1Char('\r');
}

// A phone number as written: digits, spaces, "+", "-", brackets and dots.
// A spreadsheet reads it as a number or as text, never as a formula that
// runs anything, and it is the common case that must come back as it was.
bool PhoneLike(const QString &field)
{
    // At least one ASCII digit is required, so a lone "+" or "-" does not pass as a phone and gets
    // the guard. "+7 (900) 123-45-67" passes and is written unchanged.
    bool digit = false;
    for (const QChar c : field) {
        if (c.isDigit() && c.unicode() < 0x80)
            digit = true;
        else if (!(c == QLatin1Char(' ') || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('(')
                   || c == QLatin1Char(')') || c == QLatin1Char('.')))
            return false;
    }
    return digit;
}

// A field a spreadsheet would take for a formula ("=HYPERLINK(…)",
// "@SUM(…)", "-2+3+cmd|…") gets a leading "'", which spreadsheets show as
// text; fields that already start with quotes before such a character get
// one more, so that the import's removal of one gives back every field.
QString GuardFormula(const QString &field)
{
    qsizetype i = 0;
    while (i < field.size() && field[i] == QLatin1Char('\''))
        ++i;
    // "=A1" is written as "'=A1", and "'=A1" as "''=A1"; the reader takes one apostrophe off each
    // and both come back exact. Without the extra one, the second would lose its own apostrophe on
    // import.
    if (i == field.size() || !StartsFormula(field[i]) || (i == 0 && PhoneLike(field)))
        return field;
    return QLatin1Char('\'') + field;
}

void AppendCsvField(QString &out, const QString &field_)
{
    // The guard goes on before the quoting, so the apostrophe lands inside the quotes and is the
    // first character of the field once it is read back.
    const QString field = GuardFormula(field_);
    // Only the comma, the quote and line breaks need quoting, because the file is always written
    // with commas. Each quote inside is doubled, which CsvReader turns back into one.
    const bool quote = field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('"'))
        || field.contains(QLatin1Char('\n')) || field.contains(QLatin1Char('\r'));
    if (!quote) {
        out.append(field);
        return;
    }
    out.append(QLatin1Char('"'));
    for (const QChar c : field) {
        if (c == QLatin1Char('"'))
            out.append(QLatin1Char('"'));
        out.append(c);
    }
    out.append(QLatin1Char('"'));
}

}  // namespace

// groups runs parallel to entries by index, and an empty list leaves the whole column out. The
// captions are ones that MapHeader and the search for the groups column recognise, so an exported
// file maps itself on import.
QByteArray FormatCsv(const QList<AddressBookEntry> &entries, const QList<QStringList> &groups)
{
    const bool withGroups = !groups.isEmpty();
    QString text = withGroups ? QStringLiteral("Имя,Фамилия,Сотовый телефон,E-mail,Группы\r\n")
                              : QStringLiteral("Имя,Фамилия,Сотовый телефон,E-mail\r\n");
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const AddressBookEntry &e = entries.at(i);
        AppendCsvField(text, e.FirstName);
        text.append(QLatin1Char(','));
        AppendCsvField(text, e.LastName);
        text.append(QLatin1Char(','));
        AppendCsvField(text, e.MobilePhone);
        text.append(QLatin1Char(','));
        AppendCsvField(text, e.Email);
        if (withGroups) {
            text.append(QLatin1Char(','));
            // value(i) gives an empty list where groups is shorter than entries, so every row
            // still has its fifth field.
            AppendCsvField(text, groups.value(i).join(QLatin1Char(';')));
        }
        text.append(QLatin1String("\r\n"));
    }
    // The UTF-8 byte order mark lets spreadsheet programs recognise the encoding, so that Cyrillic
    // text is not read in a system code page.
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

}  // namespace telvoro
