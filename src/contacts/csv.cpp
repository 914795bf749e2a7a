#include "contacts/csv.h"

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
    CsvReader(QByteArrayView bytes, char separator)
        : m_bytes(bytes)
        , m_separator(separator)
    {}

    bool atEnd() const { return m_pos >= m_bytes.size(); }
    qsizetype line() const { return m_line; }

    // False with error on a quote never closed or a record too long.
    bool next(QList<QByteArray> &fields, QString &error)
    {
        fields.clear();
        const qsizetype startPos = m_pos;
        const qsizetype startLine = m_line;
        QByteArray field;
        bool quoted = false;
        bool wasQuoted = false;
        const qsizetype size = m_bytes.size();
        while (m_pos < size) {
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
                    if (m_pos + 1 < size && m_bytes[m_pos + 1] == '"') {
                        field.append(c);
                        m_pos += 2;
                        continue;
                    }
                    quoted = false;
                    ++m_pos;
                    continue;
                }
                if (c == '\n' || (c == '\r' && !(m_pos + 1 < size && m_bytes[m_pos + 1] == '\n')))
                    ++m_line;
                field.append(c);
                ++m_pos;
                continue;
            }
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
        fields.append(field);
        return true;
    }

private:
    QByteArrayView m_bytes;
    char m_separator;
    qsizetype m_pos = 0;
    qsizetype m_line = 1;
};

QString Normalised(const QString &caption)
{
    QString s = caption.trimmed().toLower();
    s.replace(QChar(0x0451), QChar(0x0435));  // ё → е
    s.replace(QChar(0x2013), QLatin1Char('-'));
    s.replace(QChar(0x2014), QLatin1Char('-'));
    s.replace(QLatin1Char('_'), QLatin1Char(' '));
    return s.simplified();
}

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
    for (const Rule &rule : rules) {
        for (int i = 0; i < captions.size(); ++i) {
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

std::array<int, 4> MapHeader(const QStringList &header)
{
    QStringList captions;
    for (const QString &caption : header)
        captions.append(Normalised(caption));
    std::array<int, 4> mapping{CsvLayout::NoColumn, CsvLayout::NoColumn, CsvLayout::NoColumn, CsvLayout::NoColumn};
    QList<int> taken;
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
    if (tab > comma && tab > semicolon)
        return '\t';
    if (semicolon > comma)
        return ';';
    return ',';
}

}  // namespace

bool DetectCsvLayout(QByteArrayView bytes, TextEncoding encoding, CsvLayout &layout, QString &error)
{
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
    const bool header = std::any_of(mapping.begin(), mapping.end(), [](int c) { return c != CsvLayout::NoColumn; });
    layout.hasHeader = header;
    if (header) {
        layout.columns = first;
        layout.mapping = mapping;
    } else {
        for (int i = 0; i < first.size(); ++i)
            layout.columns.append(QStringLiteral("Столбец %1").arg(i + 1));
        for (int field = 0; field < 4; ++field)
            layout.mapping[field] = field < first.size() ? field : CsvLayout::NoColumn;
    }
    return true;
}

ContactParse ParseCsv(QByteArrayView bytes, const CsvLayout &layout)
{
    ContactParse result;
    CsvReader reader(bytes, char(layout.separator.unicode()));
    QList<QByteArray> fields;
    bool first = true;
    qsizetype wider = 0;
    while (!reader.atEnd()) {
        const qsizetype line = reader.line();
        if (!reader.next(fields, result.error)) {
            result.contacts.clear();
            return result;
        }
        if (first && layout.hasHeader) {
            first = false;
            continue;
        }
        first = false;
        if (std::all_of(fields.begin(), fields.end(), [](const QByteArray &f) { return f.isEmpty(); }))
            continue;
        if (fields.size() > layout.columns.size() && !layout.hasHeader)
            ++wider;
        ImportedContact contact;
        contact.line = line;
        QString *targets[4] = {&contact.entry.FirstName, &contact.entry.LastName, &contact.entry.MobilePhone,
                               &contact.entry.Email};
        for (int field = 0; field < 4; ++field) {
            const int column = layout.mapping[field];
            if (column < 0 || column >= fields.size())
                continue;
            QString why;
            if (!DecodeText(fields[column], layout.encoding, *targets[field], &why)) {
                result.contacts.clear();
                result.error = QStringLiteral("Файл повреждён: в строке %1 есть байты, которые не являются текстом "
                                              "%2. Выберите другую кодировку или другой файл. Ничего не добавлено.")
                                   .arg(line)
                                   .arg(EncodingName(layout.encoding));
                return result;
            }
        }
        const AddressBookEntry &e = contact.entry;
        if (e.FirstName.isEmpty() && e.LastName.isEmpty() && e.MobilePhone.isEmpty() && e.Email.isEmpty())
            continue;
        result.contacts.append(std::move(contact));
        if (result.contacts.size() > MaxImportedContacts) {
            result.contacts.clear();
            result.error = QStringLiteral("В файле больше %1 контактов: столько адресная книга не вместит. "
                                          "Ничего не добавлено.")
                               .arg(MaxImportedContacts);
            return result;
        }
    }
    if (wider > 0)
        result.warnings.append(QStringLiteral("строк, где столбцов больше, чем в первой: %1").arg(wider));
    return result;
}

namespace {

void AppendCsvField(QString &out, const QString &field)
{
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

QByteArray FormatCsv(const QList<AddressBookEntry> &entries)
{
    QString text = QStringLiteral("Имя,Фамилия,Сотовый телефон,E-mail\r\n");
    for (const AddressBookEntry &e : entries) {
        AppendCsvField(text, e.FirstName);
        text.append(QLatin1Char(','));
        AppendCsvField(text, e.LastName);
        text.append(QLatin1Char(','));
        AppendCsvField(text, e.MobilePhone);
        text.append(QLatin1Char(','));
        AppendCsvField(text, e.Email);
        text.append(QLatin1String("\r\n"));
    }
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

}  // namespace telvoro
