// The contact files of other programs, read and written without a window:
// each vCard and CSV dialect from a small hand-written file, the checks and
// duplicates of the preview, the import's append, bad input and the round
// trip through an export.

#include "addressbook/addressbookfile.h"
#include "contacts/contactfixtures.h"
#include "contacts/contacttext.h"
#include "contacts/csv.h"
#include "contacts/importplan.h"
#include "contacts/vcard.h"
#include "core/applicationfolder.h"
#include "core/cp1251.h"
#include "support/testfiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace telvoro;

namespace {

// Joins the four fields with bars, in the order Entry() takes them, so that a failed comparison
// prints the whole entry. Nothing is escaped: a bar inside a field looks like a boundary, as in
// the last entry of the CSV row with quoted separators, whose text has five parts.
QString Line(const AddressBookEntry &e)
{
    return e.FirstName + QLatin1Char('|') + e.LastName + QLatin1Char('|') + e.MobilePhone + QLatin1Char('|') + e.Email;
}

// Keeps the file's order, which the comparisons rely on. The note and the line number of a contact
// are not part of the text; tests that care about notes collect them separately.
QStringList Lines(const QList<ImportedContact> &contacts)
{
    QStringList lines;
    for (const ImportedContact &c : contacts)
        lines << Line(c.entry);
    return lines;
}

// The reverse of Line() for fields without a bar. QStringList::value() gives an empty string past
// the end, so "a|b" makes an entry without phone and e-mail, and parts after the fourth are
// dropped.
AddressBookEntry Entry(const QString &line)
{
    const QStringList f = line.split(QLatin1Char('|'));
    return {f.value(0), f.value(1), f.value(2), f.value(3)};
}

}  // namespace

// Qt Test runs the private slots in the order of their declaration. A slot with a matching _data
// slot runs once for each row that slot adds, and a failed QVERIFY or QCOMPARE ends that row
// alone, so rows must not depend on each other.
class TestContactFiles : public QObject
{
    Q_OBJECT

private:
    // One folder for the whole run, deleted with the test object. Tests that need an address book
    // make their own QTemporaryDir instead, so that no data file is left over for the next test.
    QTemporaryDir m_dir;

    // Gives the path of a fresh copy, or an empty string when the copy fails. An earlier copy is
    // replaced, which matters because v30.vcf and nesting.vcf are each used by two tests.
    QString fixture(const QString &name) { return CopyFixture(m_dir.path(), name); }

private slots:
    void vcard_data();
    void vcard();
    void vcardWarnings_data();
    void vcardWarnings();
    void csv_data();
    void csv();
    void badInput_data();
    void badInput();
    void checks_data();
    void checks();
    void duplicates();
    void editedField();
    void limit();
    void appendLimit();
    void faults_data();
    void faults();
    void roundTrip_data();
    void roundTrip();
    void exportRefusesDataFiles();
};

void TestContactFiles::vcard_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("entries");
    // One item for each expected entry, in the same order; an empty string means that the reader
    // had nothing to remark.
    QTest::addColumn<QStringList>("notes");

    // A card gives one entry for each mobile number: the second person has two and appears twice
    // under the same name.
    QTest::newRow("2.1 quoted-printable UTF-8, soft break, a home number left out")
        << "v21-qp-utf8.vcf"
        << QStringList{u"Анна|Петрова|+7 900 111-22-33|anna@example.test"_qs,
                       u"Иван Петрович|Сидоров|8(916)222-33-44|"_qs, u"Иван Петрович|Сидоров|8 926 333 44 55|"_qs}
        << QStringList{QString(), QString(), QString()};
    QTest::newRow("2.1 Windows-1251, raw and quoted-printable")
        << "v21-cp1251.vcf" << QStringList{u"Мария|Кузнецова|7333|"_qs, u"Пётр|Ёлкин|+79001234567|"_qs}
        << QStringList{QString(), QString()};
    // When a card has no mobile number, another one is taken and the note gives its type, here
    // WORK. A card with nothing but FN puts the full name into the first name and leaves the last
    // name empty.
    QTest::newRow("3.0 folded, escaped, grouped, two mobiles, preferred e-mail, FN only")
        << "v30.vcf"
        << QStringList{u"John|Smith, Jr.|+1 555 0100|john@example.test"_qs,
                       u"John|Smith, Jr.|+1 555 0101|john@example.test"_qs,
                       u"Екатерина|Долгорукова-Оболенская|+7 812 555 00 00|"_qs, u"Только Имя|||"_qs}
        << QStringList{QString(), QString(), u"номер не отмечен как мобильный (WORK)"_qs, QString()};
    QTest::newRow("4.0 tel: URIs, quoted types, a photo skipped")
        << "v40.vcf" << QStringList{u"Олег|Иванов|+7-903-555-01-02|oleg@example.test"_qs} << QStringList{QString()};
    QTest::newRow("nesting errors keep every card, not the agent's")
        << "nesting.vcf" << QStringList{u"Без|Первый|111|"_qs, u"С агентом|Второй|222|"_qs, u"Последний|Третий|333|"_qs}
        << QStringList{QString(), QString(), QString()};
}

void TestContactFiles::vcard()
{
    QFETCH(QString, file);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, notes);
    // Reading and parsing are separate steps with separate errors. The read settles the format, so
    // its result is checked before the parse uses it.
    const ContactFileRead read = ReadContactFile(fixture(file));
    QVERIFY2(read.ok(), qPrintable(read.error));
    QCOMPARE(read.format, ContactFormat::VCard);
    // ParseContacts() takes a layout for both formats, but it says something about CSV alone; this
    // test has no use for it afterwards.
    CsvLayout layout;
    const ContactParse parse = ParseContacts(read, layout);
    QVERIFY2(parse.ok(), qPrintable(parse.error));
    QCOMPARE(Lines(parse.contacts), entries);
    QStringList gotNotes;
    for (const ImportedContact &c : parse.contacts)
        gotNotes << c.note;
    QCOMPARE(gotNotes, notes);
}

// The texts are compared whole, line numbers and order included, so a change of wording in the
// reader must be repeated here. The clean row guards the other direction: a well-formed file must
// give no warning.
void TestContactFiles::vcardWarnings_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("warnings");
    QTest::newRow("clean") << "v30.vcf" << QStringList();
    QTest::newRow("nesting") << "nesting.vcf"
                             << QStringList{u"карточка со строки 1 не закрыта (нет END:VCARD) до строки 5"_qs,
                                            u"строка 16: END:VCARD без BEGIN:VCARD"_qs,
                                            u"карточка со строки 18 не закрыта: файл кончился раньше END:VCARD"_qs,
                                            u"строк вне карточек пропущено: 1"_qs};
}

void TestContactFiles::vcardWarnings()
{
    QFETCH(QString, file);
    QFETCH(QStringList, warnings);
    const ContactFileRead read = ReadContactFile(fixture(file));
    CsvLayout layout;
    QCOMPARE(ParseContacts(read, layout).warnings, warnings);
}

// Separator, encoding and header are what the parser must find out by itself; the test gives it no
// hint.
void TestContactFiles::csv_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<bool>("header");
    QTest::addColumn<QStringList>("entries");

    QTest::newRow("web mail, English header, quoted comma")
        << "webmail-en.csv"
        << ","
        << "UTF-8" << true
        << QStringList{u"Анна|Петрова|+7 900 111-22-33|anna@example.test"_qs, u"John|Smith|+1 555 0100|"_qs};
    QTest::newRow("web mail, Russian header, BOM, dashes")
        << "webmail-ru.csv"
        << ","
        << "UTF-8" << true << QStringList{u"Мария Ивановна|Кузнецова|+7 916 000-11-22|maria@example.test"_qs};
    QTest::newRow("mail program, English, every field quoted")
        << "mailprog-en.csv"
        << ","
        << "UTF-8" << true << QStringList{u"Oleg|Ivanov|+7 903 333|oleg@example.test"_qs};
    QTest::newRow("mail program, Russian, semicolons, Windows-1251")
        << "mailprog-ru.csv"
        << ";"
        << "Windows-1251" << true
        << QStringList{u"Пётр|Ёлкин|+7 926 555 66 77|petr@example.test"_qs, u"Наталья|Смирнова|8-903-000-00-01|"_qs};
    // Without a header the columns count by position: first name, last name, phone, e-mail.
    QTest::newRow("tabs, no header, BOM: by position")
        << "noheader-tab.txt"
        << "\t"
        << "UTF-8" << false
        << QStringList{u"Ольга|Новикова|+7 901 000 00 02|olga@example.test"_qs, u"Борис|Орлов|+7 901 000 00 03|"_qs};
    // The second row ends before the e-mail column, and the missing field is read as empty instead
    // of being an error.
    QTest::newRow("commas, no header, LF, a short row")
        << "noheader.csv"
        << ","
        << "UTF-8" << false
        << QStringList{u"Вера|Зайцева|89010000004|vera@example.test"_qs, u"Глеб|Волков|89010000005|"_qs};
    QTest::newRow("quoted separators, quotes, line breaks")
        << "quoted.csv"
        << ","
        << "UTF-8" << true
        << QStringList{u"Анна, Мария|Петрова \"Старшая\"|+7 900 1|a@example.test"_qs,
                       u"Две\r\nстроки|Иванов|+7 900 2|"_qs, u"a|b|Сидоров|+7 900 3|"_qs};
}

void TestContactFiles::csv()
{
    QFETCH(QString, file);
    QFETCH(QString, separator);
    QFETCH(QString, encoding);
    QFETCH(bool, header);
    QFETCH(QStringList, entries);
    const ContactFileRead read = ReadContactFile(fixture(file));
    QVERIFY2(read.ok(), qPrintable(read.error));
    QCOMPARE(read.format, ContactFormat::Csv);
    // Starts with default values and is filled in by ParseContacts(), so its fields mean something
    // only after that call.
    CsvLayout layout;
    const ContactParse parse = ParseContacts(read, layout);
    QVERIFY2(parse.ok(), qPrintable(parse.error));
    QCOMPARE(QString(layout.separator), separator);
    QCOMPARE(EncodingName(layout.encoding), encoding);
    QCOMPARE(layout.hasHeader, header);
    QCOMPARE(Lines(parse.contacts), entries);
}

// The kind does double duty: badInput() builds a file for the names it knows and takes the others
// as names of fixtures. The message is a fragment that the error must contain, not the full text.
void TestContactFiles::badInput_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");

    QTest::newRow("binary") << "binary" << u"в нём двоичные данные"_qs;
    QTest::newRow("empty") << "empty" << u"пуст"_qs;
    QTest::newRow("missing") << "missing" << u"не найден"_qs;
    QTest::newRow("2 GB sparse") << "sparse" << u"файл слишком велик (2048 МБ при пределе 64 МБ)"_qs;
    QTest::newRow("100 MB line") << "longline100" << u"файл слишком велик (100 МБ при пределе 64 МБ)"_qs;
    QTest::newRow("2 MB CSV record") << "longline2" << u"Запись со строки 2 файла длиннее 1 МБ"_qs;
    QTest::newRow("2 MB vCard line") << "longvcard" << u"Строка 3 файла длиннее 1 МБ"_qs;
#ifdef Q_OS_UNIX
    // The row exists under the same condition as the mkfifo() call in badInput(); elsewhere that
    // branch would create nothing.
    QTest::newRow("FIFO") << "fifo" << u"Не удалось прочитать файл"_qs;
#endif
    QTest::newRow("folder") << "folder" << u"Не удалось прочитать файл"_qs;
    QTest::newRow("CSV invalid UTF-8") << "broken-utf8.csv"
                                       << u"повреждён: в строке 7 есть байты, которые не являются текстом UTF-8"_qs;
    QTest::newRow("vCard CHARSET=UTF-8 not UTF-8")
        << "broken-utf8.vcf" << u"Карточка со строки 1 повреждена: свойство N в строке 3 не является текстом UTF-8"_qs;
    QTest::newRow("CSV quote never closed")
        << "unterminated.csv" << u"Кавычка, открытая в строке 2 файла, не закрыта"_qs;
    QTest::newRow("vCard without a contact") << "nocards" << u"нет ни одной карточки vCard"_qs;
    QTest::newRow("too many contacts") << "toomany" << u"больше 100"_qs;
}

void TestContactFiles::badInput()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QString path = m_dir.filePath(kind);
    QFile::remove(path);
    if (kind == QLatin1String("binary")) {
        // The bytes open like a vCard, so the test also shows that binary data is refused in spite
        // of a familiar first line.
        QByteArray bytes("BEGIN:VCARD\r\n");
        // The cast keeps the low eight bits. As 7 is odd, 256 steps pass through each byte value
        // once: 0, 7, 14 up to 252, then 259 becomes 3. The 4096 steps therefore repeat the full
        // set 16 times, zero bytes included.
        for (int i = 0; i < 4096; ++i)
            bytes.append(char(i * 7));
        QVERIFY(WriteBytes(path, bytes));
    } else if (kind == QLatin1String("empty")) {
        // White space and line ends alone count as an empty file too.
        QVERIFY(WriteBytes(path, "\r\n \r\n"));
    } else if (kind == QLatin1String("sparse")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Sets the length without writing data, so file systems with sparse files need hardly any
        // disk space. The product is 2147483648, one more than a 32-bit int can hold, hence the
        // qint64 in the first factor.
        QVERIFY(f.resize(qint64(2048) * 1024 * 1024));
    } else if (kind == QLatin1String("longline100") || kind == QLatin1String("longline2")) {
        const qint64 size = kind == QLatin1String("longline100") ? qint64(100) * 1024 * 1024 : 2 * 1024 * 1024;
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("Имя,Фамилия,Сотовый телефон,E-mail\r\n");
        // Written in pieces of 1 MiB, so the test never holds the 100 MiB line in memory. Both
        // sizes are multiples of the piece, giving exactly 100 or 2 writes.
        const QByteArray chunk(1024 * 1024, 'x');
        for (qint64 written = 0; written < size; written += chunk.size())
            f.write(chunk);
        f.write("\r\n");
    } else if (kind == QLatin1String("longvcard")) {
        // NOTE is the third line and its 2 MiB value exceeds the limit for one line, though the
        // card is otherwise complete.
        QVERIFY(WriteBytes(
            path, "BEGIN:VCARD\r\nVERSION:3.0\r\nNOTE:" + QByteArray(2 * 1024 * 1024, 'x') + "\r\nEND:VCARD\r\n"));
    } else if (kind == QLatin1String("fifo")) {
#ifdef Q_OS_UNIX
        // Opening a FIFO for reading normally blocks until someone opens it for writing, and
        // nobody does here. The reader has to turn it down without waiting, or the test would hang
        // instead of failing.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
#endif
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == QLatin1String("nocards")) {
        // A properly closed card, but without name, phone or e-mail, so there is no contact to
        // take from it.
        QVERIFY(WriteBytes(path, "BEGIN:VCARD\r\nVERSION:3.0\r\nNOTE:nothing\r\nEND:VCARD\r\n"));
    } else if (kind == QLatin1String("toomany")) {
        QByteArray bytes;
        // The loop includes the limit itself and so writes one row more than may be imported. Each
        // row has its own number as the first field.
        for (int i = 0; i <= MaxImportedContacts; ++i)
            bytes.append(QByteArray::number(i)).append(",,\n");
        // "missing" matches neither this branch nor the last one, so its path stays without a file
        // after the removal at the start.
        QVERIFY(WriteBytes(path, bytes));
    } else if (kind != QLatin1String("missing")) {
        path = fixture(kind);
    }
    // The result is deliberately not checked here. An error of the read must come through
    // ParseContacts() into parse.error, so the checks below serve failures of both steps.
    const ContactFileRead read = ReadContactFile(path);
    CsvLayout layout;
    const ContactParse parse = ParseContacts(read, layout);
    QVERIFY2(parse.error.contains(message), qPrintable(parse.error));
    // The user must learn that the address book is unchanged, whatever the cause. The empty
    // contact list backs this up: a file that fails halfway gives no partial result.
    QVERIFY2(parse.error.endsWith(u"Ничего не добавлено."_qs), qPrintable(parse.error));
    QVERIFY(parse.contacts.isEmpty());
    // Frees the disk space of the big files before the next row. A folder is not removed by this
    // call and goes with m_dir.
    QFile::remove(path);
}

// What the user typed, what the check proposes instead, and a fragment of the problem shown. The
// two entries are equal where a problem has no automatic remedy, as with a missing phone number.
void TestContactFiles::checks_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("fixed");
    QTest::addColumn<QString>("problem");

    QTest::newRow("storable") << u"Анна|Петрова|7333|a@b"_qs << u"Анна|Петрова|7333|a@b"_qs << QString();
    QTest::newRow("no phone") << u"Анна|Петрова||a@b"_qs << u"Анна|Петрова||a@b"_qs << u"нет номера телефона"_qs;
    // Letters that Windows-1251 lacks are replaced by their base letter where there is one, Ł
    // becoming L; signs without one are left out, as the next rows show.
    QTest::newRow("accented letters")
        << u"José|Müller-Łoś|7333|"_qs << u"Jose|Muller-Los|7333|"_qs
        << u"«Имя» содержит символ «é» (U+00E9), которого нет в кодировке Windows-1251"_qs;
    // What the removal leaves is trimmed at the ends and inside.
    QTest::newRow("emoji left out") << u"Аня 😀|Петрова|7333|"_qs << u"Аня|Петрова|7333|"_qs << u"U+1F600"_qs;
    // U+2764 is a single UTF-16 unit, while U+1F600 in the row before is a surrogate pair that
    // must be reported as one character. Here the spaces on both sides of the removed sign shrink
    // to one.
    QTest::newRow("heart left out") << u"❤ Мама|Петрова  ❤ Старшая|7333|"_qs << u"Мама|Петрова Старшая|7333|"_qs
                                    << u"U+2764"_qs;
    QTest::newRow("separator") << u"Анна|Петрова|7333|"_qs << u"Анна|Петрова|7333|"_qs << QString();
    // The pair of CR and LF becomes one space, not two.
    QTest::newRow("line break") << u"Две\r\nстроки|Иванов|1|"_qs << u"Две строки|Иванов|1|"_qs
                                << u"«Имя» содержит перевод строки"_qs;
}

void TestContactFiles::checks()
{
    QFETCH(QString, typed);
    QFETCH(QString, fixed);
    QFETCH(QString, problem);
    const EntryCheck check = CheckEntry(Entry(typed));
    QCOMPARE(Line(check.fixed), fixed);
    // An empty expectation is strict and allows no problem at all; otherwise the fragment has to
    // occur in the text.
    QVERIFY2(problem.isEmpty() ? check.problem.isEmpty() : check.problem.contains(problem), qPrintable(check.problem));
    // What the check proposes can always be stored.
    QByteArray line;
    // FormatAddressBookLine() returns an error text, so an empty string means success. The bytes
    // it writes are not looked at here.
    QCOMPARE(FormatAddressBookLine(check.fixed, line), QString());
}

void TestContactFiles::duplicates()
{
    // The second entry has no number, so a match with it has to rest on the other fields.
    AddressBookEntries book(
        QList<AddressBookEntry>{Entry(u"Анна|Петрова|+7 (900) 111-22-33|"_qs), Entry(u"Без|Номера||x@y"_qs)});
    QList<ImportedContact> contacts;
    int line = 1;
    for (const char *text : {"Аня|П|+79001112233|", "Иван|Иванов|8 926 333 44 55|", "Иван|Иванов|8-926-333-44-55|",
                             "Без|Номера||x@y", "Без|Номера||z@y", "a|b|c|d"}) {
        ImportedContact c;
        c.entry = Entry(QString::fromUtf8(text));
        // Numbered by hand as a parser would do it, since the remark about a duplicate within the
        // file quotes this line.
        c.line = line++;
        contacts << c;
    }
    const ImportPlan plan(contacts, book);
    QStringList flags;
    QList<bool> ticks;
    for (const ImportPlan::Row &row : plan.rows()) {
        flags << row.duplicateOf;
        ticks << row.ticked;
    }
    QCOMPARE(flags,
             (QStringList{u"уже есть в адресной книге (запись 1)"_qs, QString(), u"уже есть в этом файле (строка 2)"_qs,
                          u"уже есть в адресной книге (запись 2)"_qs, QString(), QString()}));
    // Without a number an entry cannot receive an SMS: not ticked unasked.
    QCOMPARE(ticks, (QList<bool>{false, true, false, false, false, true}));
    QCOMPARE(plan.countLine(), u"будет добавлено 2, пропущено 4"_qs);
    // The entries at indexes 1 and 5, in file order. This list is what would be handed to
    // AppendImportedEntries().
    QCOMPARE(plan.tickedEntries(), (QList<AddressBookEntry>{contacts[1].entry, contacts[5].entry}));
}

void TestContactFiles::editedField()
{
    ImportedContact c;
    c.entry = Entry(u"a|b|7|"_qs);
    ImportedContact d;
    d.entry = Entry(u"c|d|8|"_qs);
    ImportPlan plan({c, d}, AddressBookEntries());
    // An edit is checked like the file's text, and duplicates follow it.
    plan.setField(1, 0, u"x|y"_qs);
    // A bar separates the fields of the stored line, so it cannot stay in a value: the plan stores
    // a slash and reports the change.
    QCOMPARE(plan.row(1).entry.FirstName, u"x/y"_qs);
    QVERIFY(plan.row(1).problem.contains(u"«|»"_qs));
    // Column 2 is the phone. Row 1 now has the number of row 0 and is marked as a duplicate at
    // once, without building a new plan.
    plan.setField(1, 2, u"7"_qs);
    QCOMPARE(plan.row(1).duplicateOf, u"уже есть в этом файле (строка 0)"_qs);
    QCOMPARE(plan.tickedCount(), 2);  // ticks stay the user's
    plan.setTicked(0, false);
    QCOMPARE(plan.countLine(), u"будет добавлено 1, пропущено 1"_qs);
}

// With 32764 entries present and a limit of 32766 there is room for 2. Five are ticked, so the
// message asks for 5 - 2 = 3 to be unticked.
void TestContactFiles::limit()
{
    QList<AddressBookEntry> present;
    for (int i = 0; i < MaxAddressBookEntries - 2; ++i)
        present << AddressBookEntry{QString(), QString(), QString::number(i), QString()};
    QList<ImportedContact> contacts;
    for (int i = 0; i < 5; ++i) {
        ImportedContact c;
        // Each phone text differs from the others and from the plain numbers in the book, so no
        // row starts unticked as a duplicate.
        c.entry = AddressBookEntry{u"Новый"_qs, QString(), QStringLiteral("n%1").arg(i), QString()};
        contacts << c;
    }
    ImportPlan plan(contacts, AddressBookEntries(present));
    QCOMPARE(plan.room(), 2);
    QVERIFY(!plan.fits());
    QCOMPARE(plan.countLine(),
             u"будет добавлено 5, пропущено 0. В адресной книге 32764 записей, поместится ещё 2 "
             u"(всего не больше 32766): снимите отметку с 3"_qs);
    plan.setTicked(0, false);
    plan.setTicked(1, false);
    plan.setTicked(2, false);
    // Two rows remain for two places: filling the book exactly to its limit is allowed.
    QVERIFY(plan.fits());
}

void TestContactFiles::appendLimit()
{
    const QTemporaryDir folder;
    const QString file = DataFilePath(folder.path(), AddressBookFileName);
    QByteArray bytes;
    // Writes one line fewer than the limit; the line without an end, added after the loop, makes
    // the book exactly full. A last line therefore counts as an entry even without its line end.
    for (int i = 0; i < MaxAddressBookEntries - 1; ++i)
        bytes += "|||" + QByteArray::number(i) + "\r\n";
    bytes += "no line end|||";
    QVERIFY(WriteBytes(file, bytes));
    const QList<AddressBookEntry> two{Entry(u"Анна|П|1|"_qs), Entry(u"Иван|И|2|"_qs)};
    const SaveResult refused = AppendImportedEntries(folder.path(), two);
    QCOMPARE(refused.error,
             u"В адресной книге 32766 записей, а поместится не больше 32766: добавить можно ещё 0 из 2. "
             u"Ничего не добавлено."_qs);
    // A refusal must leave the file as it was to the last byte, without even completing the open
    // last line. Nor is part of the list added when some of it might fit.
    QCOMPARE(ReadBytes(file), bytes);

    // One fewer fits: both lines after the old last line, given its line end.
    bytes.chop(QByteArray("no line end|||").size());
    QVERIFY(WriteBytes(file, bytes));
    const SaveResult lastOne = AppendImportedEntries(folder.path(), two.mid(0, 1));
    QVERIFY2(lastOne.ok(), qPrintable(lastOne.error));
    // The old bytes stay untouched and the new line follows in Windows-1251 with CR and LF.
    QCOMPARE(ReadBytes(file), bytes + Cp1251::encode(u"Анна|П|1|\r\n"_qs).bytes);
    // The append must not leave its lock file behind.
    QVERIFY(!QFile::exists(LockFilePath(file)));
}

// Shapes that other programs' exports really take, each as the entries
// and remarks the preview shows: "First|Last|Phone|E-mail", the reader's
// note, and whether the row is ticked.
void TestContactFiles::faults_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("notes");
    QTest::addColumn<QList<bool>>("ticks");
    QTest::addColumn<QStringList>("warnings");
    // Unlike the fixtures of the other tests, these inputs stand in the table itself, so input and
    // expectation can be read together. Each row must supply its values in the order of these
    // columns.
    QTest::addColumn<QString>("problem");  // part of a row's check; empty: every row stored as read

    // Three colons separate several values in one cell. The first is used, the others go into the
    // note, the phone with the type from the neighbouring column.
    QTest::newRow("CSV: several values in one field")
        << QByteArray("Name,Given Name,Family Name,E-mail 1 - Type,E-mail 1 - Value,Phone 1 - Type,Phone 1 - Value\r\n"
                      "Ravi K,Ravi,K,* Home,a@example.test ::: b@example.test,Mobile,4844055334 ::: +919995433008\r\n")
        << QStringList{u"Ravi|K|4844055334|a@example.test"_qs}
        << QStringList{u"ещё номера: +919995433008 (Mobile); ещё адреса: b@example.test"_qs} << QList<bool>{true}
        << QStringList() << QString();
    // The type outweighs the position: a mobile number wins over a fax in front of it, and a work
    // number over a pager. Numbers not taken are listed in the note, so nothing is lost silently.
    QTest::newRow("CSV: typed phone columns, a fax first")
        << QByteArray("Given Name,Family Name,Phone 1 - Type,Phone 1 - Value,Phone 2 - Type,Phone 2 - Value\r\n"
                      "Ann,Lee,Work Fax,+1 555 0001,Mobile,+1 555 0002\r\n"
                      "Bob,Ray,Pager,+1 555 0003,Work,+1 555 0004\r\n")
        << QStringList{u"Ann|Lee|+1 555 0002|"_qs, u"Bob|Ray|+1 555 0004|"_qs}
        << QStringList{u"ещё номера: +1 555 0001 (Work Fax)"_qs,
                       u"номер не отмечен как мобильный (Work); ещё номера: +1 555 0003 (Pager)"_qs}
        << QList<bool>{true, true} << QStringList() << QString();
    // The type is taken from the column's own name here. An empty mobile cell does not count, so
    // the first person gets the home number and the fax goes into the note.
    QTest::newRow("CSV: columns named by type")
        << QByteArray("First Name,Last Name,Business Fax,Mobile Phone,Home Phone\r\nAnn,Lee,111,,333\r\n"
                      "Bob,Ray,444,555,\r\n")
        << QStringList{u"Ann|Lee|333|"_qs, u"Bob|Ray|555|"_qs}
        << QStringList{u"номер не отмечен как мобильный (Home); ещё номера: 111 (Business Fax)"_qs,
                       u"ещё номера: 444 (Business Fax)"_qs}
        << QList<bool>{true, true} << QStringList() << QString();
    QTest::newRow("CSV: Russian columns named by type")
        << (u"Имя;Фамилия;Факс;Мобильный телефон\r\nАнна;Ли;111;222\r\n"_qs).toUtf8() << QStringList{u"Анна|Ли|222|"_qs}
        << QStringList{u"ещё номера: 111 (Факс)"_qs} << QList<bool>{true} << QStringList() << QString();
    QTest::newRow("CSV: middle names") << QByteArray(
        "Given Name,Additional Name,Family Name,Phone 1 - Value\r\nJohn,Richter,Doe,1\r\n")
                                       << QStringList{u"John Richter|Doe|1|"_qs} << QStringList{QString()}
                                       << QList<bool>{true} << QStringList() << QString();
    QTest::newRow("CSV: Отчество")
        << (u"Фамилия,Имя,Отчество,Мобильный телефон\r\nИванов,Пётр,Сергеевич,1\r\n"_qs).toUtf8()
        << QStringList{u"Пётр Сергеевич|Иванов|1|"_qs} << QStringList{QString()} << QList<bool>{true} << QStringList()
        << QString();
    // Byte EB is ë in Windows-1252 but л in Windows-1251, so using the wrong table would show. The
    // address book cannot store ë: the entry already holds the replacement e, and the problem
    // names the original letter.
    QTest::newRow("CHARSET=windows-1252")
        << QByteArray("BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=windows-1252;ENCODING=QUOTED-PRINTABLE:Do=EB;John\r\n"
                      "TEL;CELL:1\r\nEND:VCARD\r\n")
        << QStringList{u"John|Doe|1|"_qs} << QStringList{QString()} << QList<bool>{true} << QStringList()
        << u"«Фамилия» содержит символ «ë»"_qs;
    // The character set belongs to the property, not to the file: the same capital П is F0 in the
    // first card and BF in the second.
    QTest::newRow("CHARSET=KOI8-R, ISO-8859-5")
        << QByteArray("BEGIN:VCARD\nVERSION:2.1\nN;CHARSET=KOI8-R;ENCODING=QUOTED-PRINTABLE:=F0=C5=D4=D2=CF=D7;"
                      "=E9=D7=C1=CE\nTEL:1\nEND:VCARD\nBEGIN:VCARD\nVERSION:2.1\n"
                      "N;CHARSET=ISO-8859-5;ENCODING=QUOTED-PRINTABLE:=BF=D5=E2=E0=DE=D2=D0;=B0=DD=DD=D0\nTEL:2\n"
                      "END:VCARD\n")
        << QStringList{u"Иван|Петров|1|"_qs, u"Анна|Петрова|2|"_qs} << QStringList{QString(), QString()}
        << QList<bool>{true, true} << QStringList() << QString();
    // The bytes are shown as Windows-1251 would read them, which gives nonsense. The row has a
    // phone number and would otherwise be ticked; it stays unticked so that such a name is not
    // imported unasked.
    QTest::newRow("CHARSET=SHIFT_JIS: flagged, unticked")
        << QByteArray("BEGIN:VCARD\nVERSION:2.1\nN;CHARSET=SHIFT_JIS;ENCODING=QUOTED-PRINTABLE:=93=63=92=86;=91=BE\n"
                      "TEL:1\nEND:VCARD\n")
        << QStringList{u"‘ѕ|“c’†|1|"_qs} << QStringList{u"кодировка SHIFT_JIS не поддерживается"_qs}
        << QList<bool>{false} << QStringList() << QString();
    // Without a stated character set the reader has to choose one. Here a single high byte stands
    // among Latin letters and is read as ñ; in the next row the words consist of high bytes
    // throughout and are read as Cyrillic. The note tells the user about the choice.
    QTest::newRow("quoted-printable without CHARSET: Windows-1252")
        << QByteArray("BEGIN:VCARD\r\nVERSION:2.1\r\nN;ENCODING=QUOTED-PRINTABLE:Iksi=F1ski;Jan\r\nTEL:1\r\n"
                      "END:VCARD\r\n")
        << QStringList{u"Jan|Iksinski|1|"_qs} << QStringList{u"кодировка не указана, прочитано как Windows-1252"_qs}
        << QList<bool>{true} << QStringList() << u"«Фамилия» содержит символ «ñ»"_qs;
    QTest::newRow("quoted-printable without CHARSET: Windows-1251")
        << QByteArray("BEGIN:VCARD\r\nVERSION:2.1\r\nN;ENCODING=QUOTED-PRINTABLE:=CF=E5=F2=F0=EE=E2;=C8=E2=E0=ED\r\n"
                      "TEL:1\r\nEND:VCARD\r\n")
        << QStringList{u"Иван|Петров|1|"_qs} << QStringList{u"кодировка не указана, прочитано как Windows-1251"_qs}
        << QList<bool>{true} << QStringList() << QString();
    // The escaped comma belongs to the name, while the semicolon ends it, so the department is
    // dropped. Both remarks share one note, joined by a semicolon.
    QTest::newRow("an organisation's card")
        << QByteArray("BEGIN:VCARD\nVERSION:3.0\nORG:Acme\\, Inc.;Sales\nTEL;TYPE=WORK:+1 555 0100\nEND:VCARD\n")
        << QStringList{u"Acme, Inc.||+1 555 0100|"_qs}
        << QStringList{u"номер не отмечен как мобильный (WORK); имени нет, взято название организации (ORG)"_qs}
        << QList<bool>{true} << QStringList() << QString();
    QTest::newRow("no phone: unticked") << QByteArray(
        "BEGIN:VCARD\nVERSION:3.0\nN:Doe;Jane;;;\nEMAIL:jane@example.test\nEND:VCARD\n")
                                        << QStringList{u"Jane|Doe||jane@example.test"_qs} << QStringList{QString()}
                                        << QList<bool>{false} << QStringList() << u"нет номера телефона"_qs;
    // The letter о is D0 BE, and the fold falls between the two bytes. Lines must be joined as
    // bytes before they are decoded; decoding each line first would break the letter.
    QTest::newRow("a fold inside a UTF-8 character")
        << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nN:\xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\r\n \xBE\xD0\xB2;"
                      "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD;;;\r\nTEL:+7 900 1\r\nEND:VCARD\r\n")
        << QStringList{u"Иван|Петров|+7 900 1|"_qs} << QStringList{QString()} << QList<bool>{true} << QStringList()
        << QString();
    // The number with the empty parameter counts as untyped and needs no remark, and it is
    // preferred to the one marked HOME.
    QTest::newRow("TEL;: an empty parameter is none")
        << QByteArray("BEGIN:VCARD\nVERSION:2.1\nN:Doe;John\nTEL;:+1 555 0100\nTEL;HOME:+1 555 0199\nEND:VCARD\n")
        << QStringList{u"John|Doe|+1 555 0100|"_qs} << QStringList{QString()} << QList<bool>{true} << QStringList()
        << QString();
    // The lowest PREF wins wherever it stands: the third address beats the one with PREF=2 and the
    // one without PREF. For phones it lifts a home number over a work number.
    QTest::newRow("PREF=1 on TEL and EMAIL")
        << QByteArray("BEGIN:VCARD\nVERSION:4.0\nN:Doe;Jane;;;\nTEL;TYPE=work:+1 555 0001\n"
                      "TEL;TYPE=home;PREF=1:+1 555 0002\nEMAIL:a@example.test\nEMAIL;PREF=2:b@example.test\n"
                      "EMAIL;PREF=1:c@example.test\nEND:VCARD\n")
        << QStringList{u"Jane|Doe|+1 555 0002|c@example.test"_qs}
        << QStringList{u"номер не отмечен как мобильный (HOME)"_qs} << QList<bool>{true} << QStringList() << QString();
    QTest::newRow("PREF=1 puts the preferred mobile first")
        << QByteArray("BEGIN:VCARD\nVERSION:4.0\nN:Doe;Jane;;;\nTEL;TYPE=cell:1\nTEL;TYPE=cell;PREF=1:2\nEND:VCARD\n")
        << QStringList{u"Jane|Doe|2|"_qs, u"Jane|Doe|1|"_qs} << QStringList{QString(), QString()}
        << QList<bool>{true, true} << QStringList() << QString();
    // The card is accepted with a warning instead of being thrown away, and the complete card
    // after it is read as usual.
    QTest::newRow("a vCard without BEGIN")
        << QByteArray("VERSION:3.0\r\nFN:Frank Dawson\r\nN:Dawson;Frank;;;\r\nTEL;TYPE=CELL:+1 555 0123\r\n"
                      "END:VCARD\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nN:Howes;Tim;;;\r\nTEL:+1 555 0124\r\nEND:VCARD\r\n")
        << QStringList{u"Frank|Dawson|+1 555 0123|"_qs, u"Tim|Howes|+1 555 0124|"_qs}
        << QStringList{QString(), QString()} << QList<bool>{true, true}
        << QStringList{u"строка 1: карточка без BEGIN:VCARD"_qs} << QString();
    // An unescaped comma separates several values of one part of the name, which are joined with
    // spaces. An escaped one, as in the organisation's card above, stays a comma.
    QTest::newRow("list commas in N") << QByteArray(
        "BEGIN:VCARD\nVERSION:3.0\nN:Doe;John;Richter,James;;\nTEL:1\nEND:VCARD\n")
                                      << QStringList{u"John Richter James|Doe|1|"_qs} << QStringList{QString()}
                                      << QList<bool>{true} << QStringList() << QString();
    // Windows-1251 has Ё and й but no combining marks. Without composing them first, the check
    // would report letters that can in fact be stored.
    QTest::newRow("decomposed letters composed")
        << (u"BEGIN:VCARD\nVERSION:3.0\nN:Е\u0308лкин;Андреи\u0306;;;\nTEL:1\nEND:VCARD\n"_qs).toUtf8()
        << QStringList{u"Андрей|Ёлкин|1|"_qs} << QStringList{QString()} << QList<bool>{true} << QStringList()
        << QString();
}

void TestContactFiles::faults()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, notes);
    QFETCH(QList<bool>, ticks);
    QFETCH(QStringList, warnings);
    QFETCH(QString, problem);
    // The name has no extension, so the format must be recognised from the bytes.
    const ContactFileRead read = RecogniseContactFile(bytes, u"contacts"_qs);
    QVERIFY2(read.ok(), qPrintable(read.error));
    CsvLayout layout;
    ContactParse parse = ParseContacts(read, layout);
    QVERIFY2(parse.ok(), qPrintable(parse.error));
    QCOMPARE(parse.warnings, warnings);
    // The plan takes over the contacts, so parse.contacts must not be used after this; the
    // warnings were compared before. The empty book keeps duplicates with stored entries out of
    // this test.
    const ImportPlan plan(std::move(parse.contacts), AddressBookEntries());
    QStringList gotEntries;
    QStringList gotNotes;
    QList<bool> gotTicks;
    QStringList problems;
    for (const ImportPlan::Row &row : plan.rows()) {
        // The row's entry is the one corrected by the check, while its source keeps what the
        // reader delivered, the note included.
        gotEntries << Line(row.entry);
        gotNotes << row.source.note;
        gotTicks << row.ticked;
        problems << row.problem;
    }
    if (problem.isEmpty())
        QCOMPARE(problems.join(QString()), QString());
    else
        QVERIFY2(problems.join(u' ').contains(problem), qPrintable(problems.join(u' ')));
    QCOMPARE(gotEntries, entries);
    QCOMPARE(gotNotes, notes);
    QCOMPARE(gotTicks, ticks);
}

void TestContactFiles::roundTrip_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("vCard 3.0") << int(ContactFormat::VCard);
    QTest::newRow("CSV") << int(ContactFormat::Csv);
}

void TestContactFiles::roundTrip()
{
    QFETCH(int, format);
    // Two folders, so that the import starts without an address book and its result can be
    // compared with the original byte for byte.
    const QTemporaryDir from;
    const QTemporaryDir to;
    // Cyrillic, no e-mail, no number, separators and quotes of the formats,
    // spaces at the ends, a long name that a vCard folds.
    const QByteArray book = Cp1251::encode(u"Анна|Петрова|7333|\r\n"
                                           u"Ёжик| в тумане |+7 (900) 000-00-00|ezhik@example.test\r\n"
                                           u"Без|Номера||no.number@example.test\r\n"
                                           u"Только|Имя||\r\n"
                                           u"a,b;c\\d|\"quoted\" name|8 800|x@y\r\n"
                                           u"Долгорукова-Оболенская-Нарышкина-Романова-Трубецкая|Фамилия|1|\r\n"
                                           u"=1+2|-минус|+7 900 000|@mail\r\n"
                                           u"'=в кавычке|''+два|-7 (900) 1.2|'обычная\r\n"_qs)
                                .bytes;
    QVERIFY(WriteBytes(DataFilePath(from.path(), AddressBookFileName), book));
    const QString exported = from.filePath(format == int(ContactFormat::VCard) ? u"book.vcf"_qs : u"book.csv"_qs);
    const SaveResult saved = ExportAddressBook(from.path(), exported, ContactFormat(format));
    QVERIFY2(saved.ok(), qPrintable(saved.error));
    if (format == int(ContactFormat::Csv)) {
        // An apostrophe goes before text that a spreadsheet would take for a formula, but not
        // before phone numbers such as +7 900 000. Text that already has apostrophes before such a
        // sign gets one more, so '= becomes ''= and removing one on import restores it. A plain
        // 'word needs none.
        QVERIFY(ReadBytes(exported).startsWith("\xEF\xBB\xBFИмя,Фамилия,Сотовый телефон,E-mail\r\n"));
        // No field a spreadsheet would run; numbers as they are.
        QVERIFY2(ReadBytes(exported).contains(u"'=1+2,'-минус,+7 900 000,'@mail\r\n"
                                              u"''=в кавычке,'''+два,-7 (900) 1.2,'обычная\r\n"_qs.toUtf8()),
                 ReadBytes(exported).constData());
    } else
        QVERIFY(ReadBytes(exported).startsWith("BEGIN:VCARD\r\nVERSION:3.0\r\n"));

    const ContactFileRead read = ReadContactFile(exported);
    QVERIFY2(read.ok(), qPrintable(read.error));
    CsvLayout layout;
    ContactParse parse = ParseContacts(read, layout);
    QVERIFY2(parse.ok(), qPrintable(parse.error));
    // The program must read its own export without a remark.
    QVERIFY(parse.warnings.isEmpty());
    ImportPlan plan(std::move(parse.contacts), AddressBookEntries());
    // The two without a number are ticked by hand.
    QCOMPARE(plan.tickedCount(), 6);
    // Duplicates and missing numbers affect only the initial ticks; a row ticked by hand is
    // imported all the same.
    for (qsizetype i = 0; i < plan.size(); ++i)
        plan.setTicked(i, true);
    QCOMPARE(plan.tickedCount(), 8);
    const SaveResult added = AppendImportedEntries(to.path(), plan.tickedEntries());
    QVERIFY2(added.ok(), qPrintable(added.error));
    // Covers the order of the entries, the spaces at the ends of a name, the long folded name and
    // the line ends in one comparison.
    QCOMPARE(ReadBytes(DataFilePath(to.path(), AddressBookFileName)), book);
}

void TestContactFiles::exportRefusesDataFiles()
{
    const QTemporaryDir folder;
    const QString file = DataFilePath(folder.path(), AddressBookFileName);
    QVERIFY(WriteBytes(file, "a|b|c|d\r\n"));
    // The target is the address book itself, and writing the export there would replace the data
    // it is made from. The bytes are compared afterwards because a refusal that came after opening
    // the file for writing could already have emptied it.
    const SaveResult refused = ExportAddressBook(folder.path(), file, ContactFormat::Csv);
    QVERIFY(refused.error.contains(u"файл данных программы"_qs));
    QCOMPARE(ReadBytes(file), QByteArray("a|b|c|d\r\n"));
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestContactFiles)
#include "tst_contactfiles.moc"
