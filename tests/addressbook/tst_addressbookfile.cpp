/*
 * Checks the address book's file format and its save rules by putting raw bytes into a temporary
 * folder, calling the read, save and append functions on that folder and comparing the bytes
 * afterwards. init() gives each test and data row a folder of its own, and path() names the book
 * in it, so nothing carries over. The plain list (AddressBookList) serves as the yardstick: the
 * compactForm tests hold AddressBookEntries against it for parsing, formatting and editing, so a
 * change to one form must be made in the other too.
 */
#include "addressbook/addressbookfile.h"
#include "support/addressbooklist.h"

#include "support/testfiles.h"

#include <QtTest>

using namespace telvoro;

namespace {

// Arguments follow the order of the pieces in a line: Entry("a", "b", "1", "e") stands for
// a|b|1|e. A {} gives a null QString, which QString's == treats as equal to an empty one.
AddressBookEntry Entry(const QString &first, const QString &last, const QString &phone, const QString &email)
{
    AddressBookEntry e;
    e.FirstName = first;
    e.LastName = last;
    e.MobilePhone = phone;
    e.Email = email;
    return e;
}

using Entries = QList<AddressBookEntry>;

}  // namespace

// QTest finds the tests through the meta-object, so each must stay a private slot. A slot whose
// name ends in _data fills the table for the slot named before the suffix; a misspelt pair would
// leave the test without its rows.
class TestAddressBookFile : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void writeBytes_data();
    void writeBytes();
    void roundTrip_data();
    void roundTrip();
    void read_data();
    void read();
    void saveAfterReadKeepsFourPiecesAndAddsLineEnd();
    void manyEntries();
    void saveSeesAForeignChange_data();
    void saveSeesAForeignChange();

    void readMissingCreatesNothing();

    void appendToMissingFileCreatesIt();
    void appendTwiceKeepsOrder();
    void append_data();
    void append();

    void refusals_data();
    void refusals();
    void folderInPlaceOfFile();
    void danglingLinkIsNotMissing();

    void compactFormReadsAndWritesTheSame_data();
    void compactFormReadsAndWritesTheSame();
    void compactFormEditsLikeAList();
    void compactFormIsSmall();

private:
    // Usable only once init() has made m_dir.
    QString path() const { return m_dir->filePath(AddressBookFileName); }
    // Owns the folder: when the pointer is replaced or destroyed, QTemporaryDir removes the folder
    // with all that the test left in it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// QTest calls this before each test function and again before each data row. If the check fails,
// QTest does not run the test body, so no test works on a folder that could not be made.
void TestAddressBookFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestAddressBookFile::writeBytes_data()
{
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<QByteArray>("bytes");

    // Given in hex, so the row does not depend on how this source file is encoded. The
    // "windows-1251" row of read_data() takes the same bytes in the other direction.
    QTest::newRow("Анна Петрова 7333, no e-mail")
        << Entries{Entry(QStringLiteral("Анна"), QStringLiteral("Петрова"), "7333", {})}
        << QByteArray::fromHex("C0EDEDE07CCFE5F2F0EEE2E07C373333337C0D0A");
    // No entry and an entry with nothing in it must stay distinct: the first is 0 bytes, the
    // second, in the next row, 5 bytes (three separators, CR, LF).
    QTest::newRow("empty list is an empty file") << Entries{} << QByteArray();
    QTest::newRow("all fields empty") << Entries{AddressBookEntry()} << QByteArray("|||\r\n");
    QTest::newRow("two entries in order")
        << Entries{Entry("a", "b", "1", "x@y"), Entry("c", "d", "2", "")} << QByteArray("a|b|1|x@y\r\nc|d|2|\r\n");
}

void TestAddressBookFile::writeBytes()
{
    QFETCH(Entries, entries);
    QFETCH(QByteArray, bytes);
    const SaveResult saved = WriteAddressBook(m_dir->path(), entries);
    QVERIFY2(saved.ok(), qPrintable(saved.error));
    // Compared as bytes and not read back: a mistake that the writer and the reader share would
    // cancel out in a round trip.
    QCOMPARE(ReadBytes(path()), bytes);
}

void TestAddressBookFile::roundTrip_data()
{
    QTest::addColumn<Entries>("entries");

    // Outer spaces belong to the field; neither the writer nor the reader may trim them, not even
    // in a field of spaces alone.
    QTest::newRow("spaces") << Entries{
        Entry(QStringLiteral(" Анна "), QStringLiteral("  "), QStringLiteral("+7 900 "), QStringLiteral(" a@b "))};
    QTest::newRow("empty fields") << Entries{AddressBookEntry(), Entry({}, "b", {}, {}), Entry({}, {}, {}, "d")};
    QTest::newRow("cyrillic") << Entries{Entry(QStringLiteral("Ёжик"), QStringLiteral("Щукин-Жуков"),
                                               QStringLiteral("№7"), QStringLiteral("ёж@почта.рф"))};
    // Two equal entries stay two; neither side may merge them.
    QTest::newRow("duplicates") << Entries{Entry("a", "b", "1", "e"), Entry("a", "b", "1", "e")};
}

void TestAddressBookFile::roundTrip()
{
    QFETCH(Entries, entries);
    const SaveResult saved = WriteAddressBook(m_dir->path(), entries);
    QVERIFY2(saved.ok(), qPrintable(saved.error));
    const AddressBookList read = ReadAddressBookList(m_dir->path());
    QCOMPARE(read.status, AddressBookReadResult::Ok);
    QCOMPARE(read.entries, entries);
    // A written line has exactly four pieces even when its fields are empty, so a file the program
    // wrote itself must never count as odd.
    QCOMPARE(read.incompleteLines, 0);
    QCOMPARE(read.extraPieceLines, 0);
}

void TestAddressBookFile::read_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<int>("incomplete");
    QTest::addColumn<int>("extra");

    // Shared by the line-end rows: the same two entries must come out whichever line end is used.
    // CR LF has to be taken as one; counted as two it would put an empty entry between them.
    const Entries two{Entry("a", "b", "1", "e"), Entry("c", "d", "2", "f")};
    QTest::newRow("crlf") << QByteArray("a|b|1|e\r\nc|d|2|f\r\n") << two << 0 << 0;
    QTest::newRow("lone cr") << QByteArray("a|b|1|e\rc|d|2|f\r") << two << 0 << 0;
    QTest::newRow("lone lf") << QByteArray("a|b|1|e\nc|d|2|f\n") << two << 0 << 0;
    // The final line end closes a line and does not open another, so with or without it there are
    // two entries, not three.
    QTest::newRow("no final line end") << QByteArray("a|b|1|e\r\nc|d|2|f") << two << 0 << 0;
    QTest::newRow("empty file") << QByteArray() << Entries{} << 0 << 0;
    QTest::newRow("empty e-mail") << QByteArray("a|b|1|\r\n") << Entries{Entry("a", "b", "1", "")} << 0 << 0;
    QTest::newRow("three separators") << QByteArray("|||\r\n") << Entries{AddressBookEntry()} << 0 << 0;
    // The fifth piece is dropped and the line is counted once as having extra pieces.
    QTest::newRow("five pieces: first four") << QByteArray("a|b|1|e|lost\r\nc|d|2|f\r\n") << two << 0 << 1;
    // Eight separators make nine pieces, five too many, yet extra is 1: the counter counts lines,
    // not surplus pieces.
    QTest::newRow("many pieces") << QByteArray("a|b|1|e||||x|\r\n") << Entries{two[0]} << 0 << 1;
    // Two separators make three pieces; the missing e-mail becomes empty and the line counts as
    // incomplete. "a|b|1|" in the row "empty e-mail" gives the same entry but has its third
    // separator, so it is complete.
    QTest::newRow("three pieces") << QByteArray("a|b|1\r\n") << Entries{Entry("a", "b", "1", "")} << 1 << 0;
    QTest::newRow("one piece") << QByteArray("a\r\nc|d|2|f\r\n") << Entries{Entry("a", {}, {}, {}), two[1]} << 1 << 0;
    // A blank line is not skipped. It has one piece, an empty one, so it becomes an entry with
    // four empty fields and counts as incomplete.
    QTest::newRow("empty line") << QByteArray("a|b|1|e\r\n\r\nc|d|2|f\r\n")
                                << Entries{two[0], AddressBookEntry(), two[1]} << 1 << 0;
    QTest::newRow("windows-1251") << QByteArray::fromHex("C0EDEDE07CCFE5F2F0EEE2E07C373333337C0D0A")
                                  << Entries{Entry(QStringLiteral("Анна"), QStringLiteral("Петрова"), "7333", {})} << 0
                                  << 0;
}

void TestAddressBookFile::read()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Entries, entries);
    QFETCH(int, incomplete);
    QFETCH(int, extra);

    QVERIFY(WriteBytes(path(), bytes));
    const AddressBookList read = ReadAddressBookList(m_dir->path());
    QCOMPARE(read.status, AddressBookReadResult::Ok);
    QVERIFY(read.usable());
    QCOMPARE(read.entries, entries);
    QCOMPARE(read.incompleteLines, incomplete);
    QCOMPARE(read.extraPieceLines, extra);
    QCOMPARE(ReadBytes(path()), bytes);  // nothing is written at a read
}

// A save writes what the list holds, so the fifth piece is gone for good, the lone LF turns into
// CR LF and the last line gets the line end it lacked. An append, tested further down, leaves all
// of that as it was.
void TestAddressBookFile::saveAfterReadKeepsFourPiecesAndAddsLineEnd()
{
    QVERIFY(WriteBytes(path(), "a|b|1|e|lost\nc|d|2|f"));
    const AddressBookList read = ReadAddressBookList(m_dir->path());
    QVERIFY(WriteAddressBook(m_dir->path(), read.entries).ok());
    QCOMPARE(ReadBytes(path()), QByteArray("a|b|1|e\r\nc|d|2|f\r\n"));
}

// No limit of 32,766 entries.
void TestAddressBookFile::manyEntries()
{
    Entries entries;
    // Beyond 65,535 too, so a 16-bit count or index, signed or not, would show.
    const int count = 100000;
    entries.reserve(count);
    // The phones run from 79000000000 to 79000099999, past the range of a 32-bit int, so the sum
    // has to be done in 64 bits.
    for (int i = 0; i < count; ++i)
        entries.append(
            Entry(QStringLiteral("Имя%1").arg(i), QStringLiteral("Фамилия"), QString::number(79000000000LL + i), {}));
    QVERIFY(WriteAddressBook(m_dir->path(), entries).ok());
    const AddressBookList read = ReadAddressBookList(m_dir->path());
    QCOMPARE(read.entries.size(), count);
    QCOMPARE(read.entries, entries);
    QVERIFY(AppendAddressBookEntry(m_dir->path(), Entry("last", "", "1", "")).ok());
    const AddressBookList again = ReadAddressBookList(m_dir->path());
    QCOMPARE(again.entries.size(), count + 1);
    QCOMPARE(again.entries.last().FirstName, QStringLiteral("last"));
}

void TestAddressBookFile::saveSeesAForeignChange_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("small book") << 3;
    // Large enough for the read to take its stamp on a thread of its own.
    QTest::newRow("large book") << 20000;
}

// A save refuses to overwrite a file changed since the read, even when only
// one byte in the middle differs and the size is the same.
void TestAddressBookFile::saveSeesAForeignChange()
{
    QFETCH(int, count);
    QByteArray bytes;
    // The lines are already as the writer makes them, four pieces and CR LF at the end. Only then
    // can an unchanged save be expected to give back the same bytes.
    for (int i = 0; i < count; ++i)
        bytes += "name" + QByteArray::number(i) + "|surname|+7 900 " + QByteArray::number(1000000 + i) + "|\r\n";
    QVERIFY(WriteBytes(path(), bytes));
    const AddressBookReadResult read = ReadAddressBook(m_dir->path());
    QVERIFY(read.usable());
    QCOMPARE(read.book.size(), count);
    QCOMPARE(read.stamp.size, bytes.size());
    // The stamp taken during the read must agree with one computed here from the bytes, whichever
    // way the read came to it.
    QVERIFY(read.stamp.sameContent(StampOf(bytes, 0)));

    // Unchanged: the save goes through and writes the same bytes.
    const SaveResult same = WriteAddressBookIfUnchanged(m_dir->path(), read.book, read.stamp);
    QVERIFY2(same.ok(), qPrintable(same.error));
    QCOMPARE(ReadBytes(path()), bytes);

    // Read anew because the save has just written the file. The stamp must fit the file as it is
    // now; otherwise the refusal below could come from that save instead of the changed byte.
    const AddressBookReadResult again = ReadAddressBook(m_dir->path());
    QByteArray changed = bytes;
    // Writing '7' would change nothing if the middle byte were a '7' already, so in that case it
    // becomes '8'.
    changed[changed.size() / 2] = changed[changed.size() / 2] == '7' ? '8' : '7';
    QVERIFY(WriteBytes(path(), changed));
    const SaveResult refused = WriteAddressBookIfUnchanged(m_dir->path(), again.book, again.stamp);
    QVERIFY(!refused.ok());
    QCOMPARE(refused.error, AddressBookChangedText(m_dir->path()));
    // The other writer's bytes must survive the refusal.
    QCOMPARE(ReadBytes(path()), changed);
}

// Missing is a status of its own, apart from Unreadable, and neither is usable(). A plain read
// only reports it; making the file is left to other calls.
void TestAddressBookFile::readMissingCreatesNothing()
{
    const AddressBookList read = ReadAddressBookList(m_dir->path());
    QCOMPARE(read.status, AddressBookReadResult::Missing);
    QVERIFY(!read.usable());
    QVERIFY(!QFileInfo::exists(path()));
}

// For an append a missing file is an empty book: the result has the same bytes as the first row of
// writeBytes_data().
void TestAddressBookFile::appendToMissingFileCreatesIt()
{
    const SaveResult added = AppendAddressBookEntry(
        m_dir->path(), Entry(QStringLiteral("Анна"), QStringLiteral("Петрова"), "7333", {}));
    QVERIFY2(added.ok(), qPrintable(added.error));
    QCOMPARE(ReadBytes(path()), QByteArray::fromHex("C0EDEDE07CCFE5F2F0EEE2E07C373333337C0D0A"));
}

void TestAddressBookFile::appendTwiceKeepsOrder()
{
    QVERIFY(AppendAddressBookEntry(m_dir->path(), Entry("a", "b", "1", "")).ok());
    QVERIFY(AppendAddressBookEntry(m_dir->path(), Entry("c", "d", "2", "")).ok());
    QCOMPARE(ReadAddressBookList(m_dir->path()).entries, (Entries{Entry("a", "b", "1", ""), Entry("c", "d", "2", "")}));
}

// The existing bytes survive as they are, whatever they hold.
void TestAddressBookFile::append_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("empty file") << QByteArray() << QByteArray("n|l|9|m\r\n");
    // Without the added CR LF the two lines would run together as "a|b|1|en|l|9|m".
    QTest::newRow("last line without line end gets one")
        << QByteArray("a|b|1|e") << QByteArray("a|b|1|e\r\nn|l|9|m\r\n");
    // Five pieces, a single piece, a lone LF, a lone CR and the byte 0x98, which Windows-1251
    // leaves unassigned: reading the book and writing it back would alter this content, so an
    // append must not take that way.
    QTest::newRow("lines it does not understand survive")
        << QByteArray("a|b|1|e|extra\nshort\r\x98\xFF||\r\n")
        << QByteArray("a|b|1|e|extra\nshort\r\x98\xFF||\r\nn|l|9|m\r\n");
    // A lone CR is a line end already. Adding CR LF after it would create a blank line, which
    // reads as an empty entry.
    QTest::newRow("final lone cr kept") << QByteArray("a|b|1|e\r") << QByteArray("a|b|1|e\rn|l|9|m\r\n");
}

void TestAddressBookFile::append()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QVERIFY(WriteBytes(path(), before));
    const SaveResult added = AppendAddressBookEntry(m_dir->path(), Entry("n", "l", "9", "m"));
    QVERIFY2(added.ok(), qPrintable(added.error));
    QCOMPARE(ReadBytes(path()), after);
    // Shows that the new line is read as an entry of its own and not as the tail of the old last
    // line.
    QCOMPARE(ReadAddressBookList(m_dir->path()).entries.last(), Entry("n", "l", "9", "m"));
}

void TestAddressBookFile::refusals_data()
{
    QTest::addColumn<bool>("append");
    // Index into the array of field pointers in refusals(): 0 first name, 1 last name, 2 phone, 3
    // e-mail.
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");

    // A save names the entry by its place in the list, counted from 1; an append has just one
    // entry, so its message carries no number.
    QTest::newRow("pipe in first name, save")
        << false << 0 << QStringLiteral("a|b") << QStringLiteral("Запись 2: поле «Имя» содержит символ «|»");
    QTest::newRow("pipe in e-mail, add") << true << 3 << QStringLiteral("x|y")
                                         << QStringLiteral("Поле «E-mail адрес» содержит символ «|»");
    // U+1F600 takes two UTF-16 units in a QString. The message has to show the whole character and
    // its one code point, not half of the pair.
    QTest::newRow("emoji in last name, save")
        << false << 1 << QStringLiteral("\U0001F600")
        << QStringLiteral("Запись 2: поле «Фамилия» содержит символ «\U0001F600» (U+1F600)");
    QTest::newRow("emoji in phone, add") << true << 2 << QStringLiteral("7\U0001F600")
                                         << QStringLiteral(
                                                "Поле «Сотовый телефон» содержит символ «\U0001F600» (U+1F600)");
    QTest::newRow("lf in phone, save") << false << 2 << QStringLiteral("1\n2")
                                       << QStringLiteral("Запись 2: поле «Сотовый телефон» содержит перевод строки");
    QTest::newRow("cr in first name, add")
        << true << 0 << QStringLiteral("\r") << QStringLiteral("Поле «Имя» содержит перевод строки");
    QTest::newRow("line separator, add") << true << 1 << QStringLiteral("a\u2028")
                                         << QStringLiteral("Поле «Фамилия» содержит разрыв строки (U+2028)");
}

void TestAddressBookFile::refusals()
{
    QFETCH(bool, append);
    QFETCH(int, field);
    QFETCH(QString, value);
    QFETCH(QString, message);

    const QByteArray before("old|entry|1|\r\n");
    QVERIFY(WriteBytes(path(), before));
    AddressBookEntry bad = Entry("a", "b", "1", "e");
    QString *fields[] = {&bad.FirstName, &bad.LastName, &bad.MobilePhone, &bad.Email};
    *fields[field] = value;

    // The bad entry stands second between two good ones, which is where "Запись 2" in the expected
    // messages comes from.
    const SaveResult saved = append
        ? AppendAddressBookEntry(m_dir->path(), bad)
        : WriteAddressBook(m_dir->path(), Entries{Entry("ok", "", "", ""), bad, Entry("z", "", "", "")});
    QVERIFY(!saved.ok());
    // Only the beginning is fixed; the error may go on after it.
    QVERIFY2(saved.error.startsWith(message), qPrintable(saved.error));
    QCOMPARE(ReadBytes(path()), before);
    // Hidden files are listed as well, so a temporary or lock file left behind by the refusal
    // would be found.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{AddressBookFileName});
}

void TestAddressBookFile::folderInPlaceOfFile()
{
    // The folder gets one inside it, so it is not empty and a plain directory removal could not
    // clear it away. The last check of the test looks for that inner folder.
    QVERIFY(QDir(m_dir->path()).mkpath(AddressBookFileName + QStringLiteral("/inside")));
    const QString native = QDir::toNativeSeparators(path());

    const AddressBookList read = ReadAddressBookList(m_dir->path());
    QCOMPARE(read.status, AddressBookReadResult::Unreadable);
    QVERIFY2(read.error.contains(native), qPrintable(read.error));

    int notices = 0;
    const AddressBookList load = LoadAddressBookList(m_dir->path(),
                                                     [&](const QString &, const QString &) { ++notices; });
    // The callback stays unused: something is there, though not a readable file, so this is no
    // case for a notice.
    QCOMPARE(notices, 0);
    QCOMPARE(load.status, AddressBookReadResult::Unreadable);

    const SaveResult added = AppendAddressBookEntry(m_dir->path(), Entry("a", "b", "1", ""));
    QVERIFY(!added.ok());
    QVERIFY2(added.error.contains(native), qPrintable(added.error));
    // An empty list has no field to refuse, so this failure can come only from the folder in the
    // way.
    const SaveResult saved = WriteAddressBook(m_dir->path(), {});
    QVERIFY(!saved.ok());
    QVERIFY(QFileInfo(path() + QStringLiteral("/inside")).isDir());
}

// A link to a file that is gone is reported, not "recovered" by writing
// through it to wherever it points.
void TestAddressBookFile::danglingLinkIsNotMissing()
{
#ifndef Q_OS_UNIX
    QSKIP("symbolic links need privileges on Windows");
#else
    const QString target = m_dir->filePath(QStringLiteral("gone.tvo"));
    // QFileInfo::exists() follows links and returns false here, so a check with it alone would
    // take the book for missing.
    QVERIFY(QFile::link(target, path()));
    int notices = 0;
    const AddressBookList load = LoadAddressBookList(m_dir->path(),
                                                     [&](const QString &, const QString &) { ++notices; });
    QCOMPARE(notices, 0);
    QCOMPARE(load.status, AddressBookReadResult::Unreadable);
    QVERIFY2(load.error.contains(QDir::toNativeSeparators(path())), qPrintable(load.error));
    QVERIFY(!QFileInfo::exists(target));
    // The link itself must still be there, not replaced by a new file.
    QVERIFY(QFileInfo(path()).isSymLink());
#endif
}

void TestAddressBookFile::compactFormReadsAndWritesTheSame_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    // Splits into CR LF, LF, CR, CR LF, LF: five blank lines.
    QTest::newRow("blank lines of every kind") << QByteArray("\r\n\n\r\r\n\n");
    QTest::newRow("four pieces, no final line end") << QByteArray("a|b|c|d\r\ne|f|g|h");
    // The lines have 1, 2, 4, 6 and 7 pieces, so two are incomplete and two have extra pieces.
    QTest::newRow("too few and too many pieces") << QByteArray("a\r\nb|c\r\n|||\r\nx|y|z|w|v|u\r\n||||||\r\n");
    // Bytes 1 to 255 less the three left out make 252 per piece. The first line has two such
    // pieces and the second one, without a line end.
    QTest::newRow("every byte but the line ends and the separator") << [] {
        QByteArray line;
        for (int b = 1; b < 256; ++b) {
            if (b != '\r' && b != '\n' && b != '|')
                line.append(char(b));
        }
        return line + "|" + line + "\r\n" + line;
    }();
    // Each line whose number divides by 3 holds the number alone and ends in LF: 100 incomplete
    // lines among 200 complete ones.
    QTest::newRow("more lines than one block of the index") << [] {
        QByteArray bytes;
        for (int i = 0; i < 300; ++i)
            bytes += QByteArray::number(i) + (i % 3 ? "|x|1|\r\n" : "\n");
        return bytes;
    }();
}

void TestAddressBookFile::compactFormReadsAndWritesTheSame()
{
    QFETCH(QByteArray, bytes);
    const AddressBookList list = ParseAddressBookList(bytes);
    const AddressBookReadResult compact = ParseAddressBook(bytes);
    QCOMPARE(compact.book.size(), list.entries.size());
    QCOMPARE(compact.book.toList(), list.entries);
    // Access by position is checked apart from toList(), because an error in the index could show
    // in one and not in the other.
    for (qsizetype i = 0; i < list.entries.size(); ++i)
        QCOMPARE(compact.book.at(i), list.entries.at(i));
    QCOMPARE(compact.incompleteLines, list.incompleteLines);
    QCOMPARE(compact.extraPieceLines, list.extraPieceLines);
    QByteArray fromList;
    QByteArray fromCompact;
    // FormatAddressBook() returns the error text, empty on success, and puts the bytes into its
    // second argument.
    QVERIFY(FormatAddressBook(list.entries, fromList).isEmpty());
    QVERIFY(FormatAddressBook(compact.book, fromCompact).isEmpty());
    QCOMPARE(fromCompact, fromList);
}

// Deletes and adds anywhere, across the blocks of its index, against a list.
void TestAddressBookFile::compactFormEditsLikeAList()
{
    Entries list;
    for (int i = 0; i < 500; ++i)
        list.append(Entry(QString::number(i), i % 2 ? QStringLiteral("Фамилия") : QString(), QString(), QString()));
    AddressBookEntries book(list);
    // The fixed seed gives the same steps on each run, so a failure can be repeated.
    QRandomGenerator random(9);
    for (int step = 0; step < 600; ++step) {
        // Two steps in three remove, on average 400 of the 600, so the book shrinks from 500
        // entries to about 300 while adds keep coming in between.
        if (!list.isEmpty() && random.bounded(3) != 0) {
            const qsizetype at = random.bounded(int(list.size()));
            list.removeAt(at);
            book.removeAt(at);
        } else {
            const AddressBookEntry e = Entry(QStringLiteral("new %1").arg(step), QString(), QStringLiteral("7"), "m");
            list.append(e);
            book.append(e);
        }
        QCOMPARE(book.size(), list.size());
        // The size is compared at each step, the contents only at each 50th and when fewer than
        // three entries are left, which keeps the test quick.
        if (step % 50 == 0 || list.size() < 3) {
            QCOMPARE(book.toList(), list);
            for (qsizetype i = 0; i < list.size(); ++i)
                QCOMPARE(book.at(i), list.at(i));
        }
    }
    QCOMPARE(book.toList(), list);
    // Emptied from the end, then filled again: an index left in a bad state by the last removal
    // would show in the append that follows.
    while (!list.isEmpty()) {
        list.removeLast();
        book.removeAt(book.size() - 1);
    }
    QVERIFY(book.isEmpty());
    book.append(Entry("a", "b", "1", ""));
    QCOMPARE(book.toList(), Entries{Entry("a", "b", "1", "")});

    // The two marks cannot hide in a field: the save refuses what stands for them.
    AddressBookEntries marked;
    // U+FDD0 and U+FDD1 are the marks. append() stores U+FFFD in place of U+FDD0, so the entry
    // stays one entry, and FormatAddressBook() then names the first name, as Windows-1251 has no
    // U+FFFD.
    marked.append(Entry(QString(QChar(0xFDD0)), QString(QChar(0xFDD1)), "1", ""));
    QCOMPARE(marked.size(), 1);
    QCOMPARE(marked.at(0).FirstName, QString(QChar::ReplacementCharacter));
    QByteArray bytes;
    QVERIFY(FormatAddressBook(marked, bytes).contains(QStringLiteral("Имя")));
}

// A blank line costs 2 bytes (its mark) and a little of the index.
void TestAddressBookFile::compactFormIsSmall()
{
    const QByteArray blank(1000000, '\n');
    const AddressBookReadResult compact = ParseAddressBook(blank);
    QCOMPARE(compact.book.size(), 1000000);
    // A million marks take 2,000,000 bytes, which leaves 200,000 for the index, a fifth of a byte
    // per entry. A single 4-byte offset per entry would already break the limit.
    QVERIFY2(compact.book.memoryBytes() < 2200000, qPrintable(QString::number(compact.book.memoryBytes())));
}

// Needs no widgets, so the tests run under a QCoreApplication. The moc file has to be included
// because the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestAddressBookFile)
#include "tst_addressbookfile.moc"
