#include "contacts/importplan.h"

#include "contacts/csv.h"
#include "contacts/vcard.h"
#include "core/applicationfolder.h"
#include "core/cp1251.h"
#include "core/fileio.h"
#include "core/linefile.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <array>

namespace telvoro {

namespace {

// The order gives the fields their numbers 0 to 3, which setField, AddressBookFieldCaption and the
// columns of ImportModel share; change it in one place and captions and values no longer belong
// together.
constexpr std::array<QString AddressBookEntry::*, 4> kFields = {
    &AddressBookEntry::FirstName,
    &AddressBookEntry::LastName,
    &AddressBookEntry::MobilePhone,
    &AddressBookEntry::Email,
};

bool Encodable(char32_t cp)
{
    // The bar separates the fields of a stored entry and a line end closes it, so neither may
    // appear within a field, although Windows-1251 has them.
    return cp != '|' && cp != '\r' && cp != '\n' && Cp1251::encodeCodePoint(cp).has_value();
}

// The nearest form in Windows-1251 of a character it lacks: its
// decomposition without accents ("é" is "e", "ﬁ" is "fi"), the Latin letter
// it is written as where it has none ("ł" is "l"), or nothing.
QString NearestForm(char32_t cp)
{
    static const QHash<char32_t, QString> plain = {
        {U'Ł', u"L"_qs},  {U'ł', u"l"_qs},  {U'Ø', u"O"_qs},  {U'ø', u"o"_qs},  {U'Đ', u"D"_qs},
        {U'đ', u"d"_qs},  {U'ß', u"ss"_qs}, {U'Æ', u"AE"_qs}, {U'æ', u"ae"_qs}, {U'Œ', u"OE"_qs},
        {U'œ', u"oe"_qs}, {U'ı', u"i"_qs},  {U'Ħ', u"H"_qs},  {U'ħ', u"h"_qs},
    };
    if (const auto it = plain.constFind(cp); it != plain.constEnd())
        return *it;
    const QString decomposed = QString::fromUcs4(&cp, 1).normalized(QString::NormalizationForm_KD);
    QString out;
    for (const char32_t c : decomposed.toUcs4()) {
        if (QChar::category(c) == QChar::Mark_NonSpacing)
            continue;
        // One part that cannot be stored drops the whole character: "½" splits into 1, U+2044 and
        // 2, and without the middle part it would read as 12. A full-width bar comes apart into
        // '|' and is dropped too, so no separator slips in this way.
        if (!Encodable(c))
            return QString();
        out.append(QString::fromUcs4(&c, 1));
    }
    return out;
}

QString FixedField(const QString &text)
{
    QString out;
    out.reserve(text.size());
    const QList<uint> points = text.toUcs4();
    for (qsizetype i = 0; i < points.size(); ++i) {
        const char32_t cp = points[i];
        if (cp == '|') {
            out.append(QLatin1Char('/'));
        } else if (cp == '\r' || cp == '\n' || cp == 0x2028 || cp == 0x2029) {
            if (cp == '\r' && i + 1 < points.size() && points[i + 1] == '\n')
                ++i;
            out.append(QLatin1Char(' '));
        } else if (Encodable(cp)) {
            out.append(QString::fromUcs4(&cp, 1));
        } else {
            out.append(NearestForm(cp));
        }
    }
    // "❤ Мама" without its heart: no space left at an end or doubled.
    return out.simplified();
}

QString EntryKey(const AddressBookEntry &entry)
{
    // The number alone decides when there is one: two entries with the same number are duplicates
    // even under different names. The prefixes keep the two kinds of key apart, and U+001F keeps
    // "ab" + "c" from equalling "a" + "bc".
    const QString phone = PhoneKey(entry.MobilePhone);
    if (!phone.isEmpty())
        return QLatin1String("p:") + phone;
    // Without a number only an entry the same in every field is the same.
    return QLatin1String("e:") + entry.FirstName + QChar(0x1F) + entry.LastName + QChar(0x1F) + entry.Email;
}

}  // namespace

ContactParse ParseContacts(const ContactFileRead &file, CsvLayout &layout)
{
    if (!file.ok()) {
        ContactParse failed;
        failed.error = file.error;
        return failed;
    }
    // A vCard names its own fields, so layout is left as the caller passed it.
    if (file.format == ContactFormat::VCard)
        return ParseVCards(file.bytes, file.encoding);
    ContactParse parse;
    if (!DetectCsvLayout(file.bytes, file.encoding, layout, parse.error))
        return parse;
    parse = ParseCsv(file.bytes, layout);
    if (parse.ok() && parse.contacts.isEmpty())
        parse.error = QStringLiteral("В файле нет ни одного контакта. Ничего не добавлено.");
    return parse;
}

EntryCheck CheckEntry(const AddressBookEntry &entry)
{
    EntryCheck check;
    check.fixed = entry;
    QStringList problems;
    for (int i = 0; i < 4; ++i) {
        const QString &field = entry.*kFields[i];
        QByteArray scratch;
        // Called for its answer only: an empty reason means the field can be stored as it is, and
        // the bytes in scratch are thrown away.
        const QString why = AppendField(field, scratch, '|');
        if (why.isEmpty())
            continue;
        check.fixed.*kFields[i] = FixedField(field);
        problems.append(QStringLiteral("«%1» %2").arg(AddressBookFieldCaption(i), why));
    }
    // Reported but not corrected; such an entry can still be ticked and added.
    if (entry.MobilePhone.isEmpty())
        problems.append(QStringLiteral("нет номера телефона"));
    check.problem = problems.join(QLatin1String("; "));
    return check;
}

ImportPlan::ImportPlan(QList<ImportedContact> contacts, const AddressBookEntries &book)
    : m_bookSize(book.size())
{
    book.forEach([this](qsizetype i, const AddressBookEntries::Fieldviews &f) {
        const AddressBookEntry entry{f[0].toString(), f[1].toString(), f[2].toString(), f[3].toString()};
        m_bookKeys.insert(EntryKey(entry), i + 1);
        return true;
    });
    m_rows.reserve(contacts.size());
    for (ImportedContact &contact : contacts) {
        Row &row = m_rows.emplace_back();
        row.source = std::move(contact);
        applyCheck(row, row.source.entry);
    }
    findDuplicates();
    m_ticked = 0;
    for (Row &row : m_rows) {
        // A misread text is not added unasked.
        // A contact without a number cannot receive an SMS: the user may
        // tick it, but it is not added unasked. Nor is a misread text.
        const QString &phone = row.entry.MobilePhone;
        const bool number = !phone.isEmpty()
            && (!phone.front().isSpace()
                || std::any_of(phone.cbegin(), phone.cend(), [](QChar c) { return !c.isSpace(); }));
        row.ticked = row.duplicateOf.isEmpty() && !row.source.unsure && number;
        m_ticked += row.ticked;
    }
}

void ImportPlan::applyCheck(Row &row, const AddressBookEntry &typed)
{
    EntryCheck check = CheckEntry(typed);
    row.entry = std::move(check.fixed);
    row.problem = std::move(check.problem);
}

void ImportPlan::findDuplicates()
{
    QHash<QString, qsizetype> seen;  // key → 0-based row
    seen.reserve(m_rows.size());
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        Row &row = m_rows[i];
        const QString key = EntryKey(row.entry);
        row.inBook = false;
        if (const auto book = m_bookKeys.constFind(key); book != m_bookKeys.constEnd()) {
            row.inBook = true;
            row.duplicateOf = QStringLiteral("уже есть в адресной книге (запись %1)").arg(*book);
            continue;
        }
        if (const auto earlier = seen.constFind(key); earlier != seen.constEnd()) {
            row.duplicateOf = QStringLiteral("уже есть в этом файле (строка %1)").arg(m_rows[*earlier].source.line);
            continue;
        }
        row.duplicateOf.clear();
        seen.insert(key, i);
    }
}

void ImportPlan::setTicked(qsizetype i, bool ticked)
{
    Row &row = m_rows[i];
    // The count moves by one only on a real change; ticking a ticked row again must not raise it.
    if (row.ticked == ticked)
        return;
    row.ticked = ticked;
    m_ticked += ticked ? 1 : -1;
}

void ImportPlan::setField(qsizetype i, int field, const QString &text)
{
    if (field < 0 || field >= 4)
        return;
    Row &row = m_rows[i];
    // Starts from the corrected entry, so the other three fields keep their stored form. The tick
    // stays as it was, even if the row becomes a duplicate or stops being one.
    AddressBookEntry typed = row.entry;
    typed.*kFields[field] = text;
    applyCheck(row, typed);
    findDuplicates();
}

QString ImportPlan::countLine() const
{
    QString line = QStringLiteral("будет добавлено %1, пропущено %2").arg(tickedCount()).arg(skippedCount());
    if (!fits()) {
        // With 13 ticked and room for 10 the line asks to clear 3 ticks.
        line += QStringLiteral(". В адресной книге %1 записей, поместится ещё %2 (всего не больше %3): "
                               "снимите отметку с %4")
                    .arg(m_bookSize)
                    .arg(room())
                    .arg(MaxAddressBookEntries)
                    .arg(tickedCount() - room());
    }
    return line;
}

QList<AddressBookEntry> ImportPlan::tickedEntries() const
{
    QList<AddressBookEntry> entries;
    entries.reserve(m_ticked);
    for (const Row &row : m_rows) {
        if (row.ticked)
            entries.append(row.entry);
    }
    return entries;
}

QHash<QString, QStringList> ImportPlan::tickedGroups() const
{
    return groupsOfRows(false);
}

QHash<QString, QStringList> ImportPlan::groupsWithBookRows() const
{
    return groupsOfRows(true);
}

QHash<QString, QStringList> ImportPlan::groupsOfRows(bool withBookRows) const
{
    QHash<QString, QStringList> groups;
    for (const Row &row : m_rows) {
        if (!(row.ticked || (withBookRows && row.inBook)) || row.source.groups.isEmpty())
            continue;
        const QString key = PhoneKey(row.entry.MobilePhone);
        if (key.isEmpty())
            continue;
        for (const QString &name : row.source.groups)
            groups[name].append(key);
    }
    return groups;
}

SaveResult AppendImportedEntries(const QString &folder, const QList<AddressBookEntry> &entries)
{
    return AppendAddressBookEntries(folder, entries, MaxAddressBookEntries);
}

SaveResult ExportAddressBook(const QString &folder, const QString &path, ContactFormat format,
                             const std::function<QStringList(const QString &phone)> &groupsOf)
{
    const QString target = QFileInfo(path).absoluteFilePath();
    // The data files themselves are never an export's target.
    for (const QString &name : {AddressBookFileName, QStringLiteral("profile.tvo")}) {
        const QFileInfo data(DataFilePath(folder, name));
        const QFileInfo chosen(target);
        const bool same = chosen.exists() && data.exists()
            ? chosen.canonicalFilePath() == data.canonicalFilePath()
            : target.compare(data.absoluteFilePath(), Qt::CaseInsensitive) == 0;
        if (same) {
            return {QStringLiteral("Файл «%1» — файл данных программы, экспорт в него заменил бы его. "
                                   "Выберите другое имя файла.")
                        .arg(QDir::toNativeSeparators(target))};
        }
    }
    const AddressBookReadResult book = ReadAddressBook(folder);
    if (book.status == AddressBookReadResult::Unreadable)
        return {book.error};
    if (book.book.isEmpty())
        return {QStringLiteral("Адресная книга пуста: экспортировать нечего.")};
    const QList<AddressBookEntry> entries = book.book.toList();
    QList<QStringList> groups;
    if (format == ContactFormat::Csv && groupsOf) {
        groups.reserve(entries.size());
        bool any = false;
        for (const AddressBookEntry &entry : entries) {
            groups.append(groupsOf(entry.MobilePhone));
            any = any || !groups.last().isEmpty();
        }
        if (!any)
            groups.clear();
    }
    const QByteArray bytes = format == ContactFormat::VCard ? FormatVCards(entries) : FormatCsv(entries, groups);
    return SaveWholeFile(target, bytes);
}

}  // namespace telvoro
