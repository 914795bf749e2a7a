// The CSV export's "Группы" column and its way back in.

#include "addressbook/addressbookfile.h"
#include "contacts/csv.h"
#include "contacts/importplan.h"
#include "groups/groupsfile.h"
#include "support/testfiles.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace telvoro;
using namespace Qt::StringLiterals;

namespace {

const QList<AddressBookEntry> kBook = {
    {u"Иван"_s, u"Петров"_s, u"+7 (900) 111-22-33"_s, u"i@example.org"_s},
    {u"Мария"_s, QString(), u"+79004445566"_s, QString()},
    {u"Пётр, мл."_s, u"Сидоров"_s, u"7333"_s, QString()},
};

ContactParse Parse(const QByteArray &bytes, CsvLayout *layoutOut = nullptr)
{
    CsvLayout layout;
    QString error;
    // The export's BOM is the reader's to skip, as a file opened for import.
    const QByteArray body = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    if (!DetectCsvLayout(body, TextEncoding::Utf8, layout, error)) {
        ContactParse failed;
        failed.error = error;
        return failed;
    }
    if (layoutOut)
        *layoutOut = layout;
    return ParseCsv(body, layout);
}

}  // namespace

class TestGroupsCsv : public QObject
{
    Q_OBJECT

private slots:
    void withoutGroupsTheFileIsAsBefore();
    void roundTrip();
    void columnReadFromOtherSeparators_data();
    void columnReadFromOtherSeparators();
    void importPlanGivesTheGroups();
    void importPlanGivesTheGroupsOfRowsInTheBook();
};

void TestGroupsCsv::withoutGroupsTheFileIsAsBefore()
{
    const QByteArray plain = FormatCsv(kBook);
    QCOMPARE(plain,
             QByteArray("\xEF\xBB\xBF")
                 + u"Имя,Фамилия,Сотовый телефон,E-mail\r\n"
                   u"Иван,Петров,+7 (900) 111-22-33,i@example.org\r\n"
                   u"Мария,,+79004445566,\r\n"
                   u"\"Пётр, мл.\",Сидоров,7333,\r\n"_s.toUtf8());
    QCOMPARE(FormatCsv(kBook, {}), plain);
    // Exported with groups that none of the entries is in: no column.
    QTemporaryDir dir;
    QVERIFY(AppendAddressBookEntries(dir.path(), kBook));
    const QString path = dir.filePath(u"out.csv"_s);
    QVERIFY(
        ExportAddressBook(dir.path(), path, ContactFormat::Csv, [](const QString &) { return QStringList(); }).ok());
    QCOMPARE(ReadBytes(path), plain);
    // Read back and written again: byte for byte.
    const ContactParse parse = Parse(plain);
    QVERIFY(parse.ok());
    QList<AddressBookEntry> entries;
    for (const ImportedContact &contact : parse.contacts) {
        QVERIFY(contact.groups.isEmpty());
        entries.append(contact.entry);
    }
    QCOMPARE(FormatCsv(entries), plain);
}

void TestGroupsCsv::roundTrip()
{
    QTemporaryDir dir;
    QVERIFY(AppendAddressBookEntries(dir.path(), kBook));
    const GroupsFile groups(dir.path());
    QVERIFY(groups.create(u"Родители 5А"_s).ok());
    QVERIFY(groups.create(u"Клиенты, постоянные"_s).ok());
    QVERIFY(groups.changeMembers(u"Родители 5А"_s, {u"+79001112233"_s, u"7333"_s}, {}).ok());
    QVERIFY(groups.changeMembers(u"Клиенты, постоянные"_s, {u"+79001112233"_s}, {}).ok());
    const QList<ContactGroup> all = groups.read().groups;
    const QString path = dir.filePath(u"out.csv"_s);
    QVERIFY(ExportAddressBook(dir.path(), path, ContactFormat::Csv, [&all](const QString &phone) {
                return GroupsOf(all, phone);
            }).ok());
    const QByteArray bytes = ReadBytes(path);
    QCOMPARE(bytes,
             QByteArray("\xEF\xBB\xBF")
                 + u"Имя,Фамилия,Сотовый телефон,E-mail,Группы\r\n"
                   u"Иван,Петров,+7 (900) 111-22-33,i@example.org,"
                   u"\"Родители 5А;Клиенты, постоянные\"\r\n"
                   u"Мария,,+79004445566,,\r\n"
                   u"\"Пётр, мл.\",Сидоров,7333,,Родители 5А\r\n"_s.toUtf8());
    CsvLayout layout;
    const ContactParse parse = Parse(bytes, &layout);
    QVERIFY2(parse.ok(), qPrintable(parse.error));
    QCOMPARE(layout.groupsColumn, 4);
    QCOMPARE(parse.contacts.size(), 3);
    QCOMPARE(parse.contacts[0].groups, (QStringList{u"Родители 5А"_s, u"Клиенты, постоянные"_s}));
    QVERIFY(parse.contacts[1].groups.isEmpty());
    QCOMPARE(parse.contacts[2].groups, QStringList{u"Родители 5А"_s});
    QList<AddressBookEntry> entries;
    QList<QStringList> names;
    for (const ImportedContact &contact : parse.contacts) {
        entries.append(contact.entry);
        names.append(contact.groups);
    }
    QCOMPARE(entries, kBook);
    QCOMPARE(FormatCsv(entries, names), bytes);
}

void TestGroupsCsv::columnReadFromOtherSeparators_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("groups");
    QTest::newRow("semicolons, quoted") << u"Имя;Телефон;Группы\r\nАнна;7333;\"А;Б\"\r\n"_s.toUtf8()
                                        << QStringList{u"А"_s, u"Б"_s};
    QTest::newRow("tabs, spaces and a repeat")
        << u"Name\tPhone\tGroups\nАнна\t7333\t А ; ;А;Б \n"_s.toUtf8() << QStringList{u"А"_s, u"Б"_s};
    QTest::newRow("no such column") << u"Имя,Телефон,Заметки\r\nАнна,7333,А;Б\r\n"_s.toUtf8() << QStringList();
}

void TestGroupsCsv::columnReadFromOtherSeparators()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, groups);
    const ContactParse parse = Parse(bytes);
    QVERIFY2(parse.ok(), qPrintable(parse.error));
    QCOMPARE(parse.contacts.size(), 1);
    QCOMPARE(parse.contacts.first().entry.MobilePhone, u"7333"_s);
    QCOMPARE(parse.contacts.first().groups, groups);
}

void TestGroupsCsv::importPlanGivesTheGroups()
{
    const ContactParse parse = Parse(
        u"Имя,Телефон,Группы\r\nАнна,+7 (333) 1,А;Б\r\nБорис,7333-2,Б\r\nВера,,А\r\n"_s.toUtf8());
    QVERIFY(parse.ok());
    ImportPlan plan(parse.contacts, AddressBookEntries());
    const QHash<QString, QStringList> groups = plan.tickedGroups();
    QCOMPARE(groups.value(u"А"_s), QStringList{u"+73331"_s});  // Вера has no number to be a member by
    QCOMPARE(groups.value(u"Б"_s), (QStringList{u"+73331"_s, u"73332"_s}));
}

// Rows already in the book are not added again, but still name their
// groups; a row repeating an earlier one of the file is left out.
void TestGroupsCsv::importPlanGivesTheGroupsOfRowsInTheBook()
{
    const ContactParse parse = Parse(u"Имя,Телефон,Группы\r\nИван,+79001112233,А\r\nАнна,7333-1,А;Б\r\n"
                                     u"Вера,7333 1,В\r\nМария,+7 900 444-55-66,\r\n"_s.toUtf8());
    QVERIFY(parse.ok());
    AddressBookEntries book;
    for (const AddressBookEntry &entry : kBook)
        book.append(entry);
    ImportPlan plan(parse.contacts, book);
    QCOMPARE(plan.tickedCount(), 1);
    QCOMPARE(plan.tickedGroups(), (QHash<QString, QStringList>{{u"А"_s, {u"73331"_s}}, {u"Б"_s, {u"73331"_s}}}));
    QCOMPARE(plan.groupsWithBookRows(),
             (QHash<QString, QStringList>{{u"А"_s, {u"+79001112233"_s, u"73331"_s}}, {u"Б"_s, {u"73331"_s}}}));
    // Unticked, a new row names nothing; ticked again, a row of the book is
    // named once.
    plan.setTicked(1, false);
    plan.setTicked(0, true);
    QCOMPARE(plan.groupsWithBookRows(), (QHash<QString, QStringList>{{u"А"_s, {u"+79001112233"_s}}}));
}

QTEST_GUILESS_MAIN(TestGroupsCsv)
#include "tst_groupscsv.moc"
