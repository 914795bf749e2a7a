// The groups file: its format, the data files' rules (hostile files,
// another writer, the lock), the limits, and a book changed outside.

#include "addressbook/addressbookfile.h"
#include "core/applicationfolder.h"
#include "core/fileio.h"
#include "groups/groupsfile.h"
#include "support/testfiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace telvoro;

namespace {

const QByteArray kHeader = "Telvoro groups\t1\n";

}  // namespace

class TestGroupsFile : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip();
    void parse_data();
    void parse();
    void nameRule_data();
    void nameRule();
    void createRenameRemove();
    void membersAsDeltas();
    void anotherWriterIsKept();
    void hostileFileIsNeverChanged_data();
    void hostileFileIsNeverChanged();
    void limits();
    void importAddsToGroups();
    void bookChangedOutsideLosesNoGroup();
    void heldLockWritesNothing();
    void createdPrivate();
};

void TestGroupsFile::roundTrip()
{
    const QList<ContactGroup> groups{{QStringLiteral("Родители 5А"), {"+79001112233", "7333"}},
                                     {QStringLiteral("tab\tand\\slash"), {}},
                                     {QStringLiteral("Постоянные 😀"), {"+78120000000"}}};
    const QByteArray bytes = FormatGroups(groups);
    QVERIFY(bytes.startsWith(kHeader));
    const GroupsParse parse = ParseGroups(bytes);
    QCOMPARE(parse.status, GroupsParse::Ok);
    QCOMPARE(parse.groups, groups);
    QCOMPARE(FormatGroups(parse.groups), bytes);
}

void TestGroupsFile::parse_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("badLine");

    QTest::newRow("empty") << QByteArray() << int(GroupsParse::Empty) << 0 << 0;
    QTest::newRow("header only") << kHeader << int(GroupsParse::Ok) << 0 << 0;
    QTest::newRow("group and members") << kHeader + "G\tа\nM\t7333\nM\t+7900\nG\tб\n" << int(GroupsParse::Ok) << 2 << 0;
    QTest::newRow("later fields ignored") << kHeader + "G\tа\tx\nM\t1\ty\n" << int(GroupsParse::Ok) << 1 << 0;
    QTest::newRow("address book") << QByteArray("Иван|Петров|+7900|\r\n") << int(GroupsParse::NotGroups) << 0 << 0;
    QTest::newRow("templates") << QByteArray("Telvoro templates\t1\n") << int(GroupsParse::NotGroups) << 0 << 0;
    QTest::newRow("newer") << QByteArray("Telvoro groups\t2\n") << int(GroupsParse::NewerVersion) << 0 << 0;
    QTest::newRow("torn") << kHeader + "G\tа\nM\t73" << int(GroupsParse::Damaged) << 1 << 3;
    QTest::newRow("member before a group") << kHeader + "M\t7333\n" << int(GroupsParse::Damaged) << 0 << 2;
    QTest::newRow("member with spaces") << kHeader + "G\tа\nM\t7 333\n" << int(GroupsParse::Damaged) << 1 << 3;
    QTest::newRow("member twice") << kHeader + "G\tа\nM\t1\nM\t1\n" << int(GroupsParse::Damaged) << 1 << 4;
    QTest::newRow("same name twice") << kHeader + "G\tа\nG\tа\n" << int(GroupsParse::Damaged) << 1 << 3;
    QTest::newRow("name with ;") << kHeader + "G\tа;б\n" << int(GroupsParse::Damaged) << 0 << 2;
    QTest::newRow("unknown kind") << kHeader + "G\tа\nX\tb\n" << int(GroupsParse::Damaged) << 1 << 3;
    QTest::newRow("broken UTF-8") << kHeader + "G\t\xff\n" << int(GroupsParse::Damaged) << 0 << 2;
}

void TestGroupsFile::parse()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, status);
    QFETCH(int, count);
    QFETCH(int, badLine);
    const GroupsParse parse = ParseGroups(bytes);
    QCOMPARE(int(parse.status), status);
    QCOMPARE(parse.groups.size(), count);
    QCOMPARE(parse.badLine, badLine);
}

void TestGroupsFile::nameRule_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("word") << QStringLiteral("Родители") << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("spaces") << QStringLiteral("  ") << false;
    QTest::newRow("semicolon") << QStringLiteral("a;b") << false;
    QTest::newRow("line break") << QStringLiteral("a\nb") << false;
    QTest::newRow("100") << QString(100, u'я') << true;
    QTest::newRow("101") << QString(101, u'я') << false;
}

void TestGroupsFile::nameRule()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    QCOMPARE(CheckGroupName(name).isEmpty(), accepted);
}

void TestGroupsFile::createRenameRemove()
{
    QTemporaryDir dir;
    const GroupsFile file(dir.path());
    QCOMPARE(file.read().status, GroupsRead::Missing);
    QVERIFY(file.create(QStringLiteral("А")).ok());
    QVERIFY(file.create(QStringLiteral("Б")).ok());
    QVERIFY(!file.create(QStringLiteral("А")).ok());
    QVERIFY(!file.create(QStringLiteral("a;b")).ok());
    QVERIFY(file.changeMembers(QStringLiteral("А"), {"7333"}, {}).ok());
    QVERIFY(file.rename(QStringLiteral("А"), QStringLiteral("В")).ok());
    QVERIFY(!file.rename(QStringLiteral("А"), QStringLiteral("Г")).ok());
    QVERIFY(!file.rename(QStringLiteral("В"), QStringLiteral("Б")).ok());
    QVERIFY(file.remove(QStringLiteral("Б")).ok());
    QVERIFY(!file.remove(QStringLiteral("Б")).ok());
    QCOMPARE(file.read().groups, (QList<ContactGroup>{{QStringLiteral("В"), {"7333"}}}));
    QCOMPARE(ReadBytes(file.path()), kHeader + "G\tВ\nM\t7333\n");
}

void TestGroupsFile::membersAsDeltas()
{
    QTemporaryDir dir;
    const GroupsFile file(dir.path());
    QVERIFY(file.create(QStringLiteral("г")).ok());
    QVERIFY(file.changeMembers(QStringLiteral("г"), {"1", "2", "3", "2", ""}, {}).ok());
    QVERIFY(file.changeMembers(QStringLiteral("г"), {"4"}, {"2"}).ok());
    QCOMPARE(file.read().groups.first().members, (QStringList{"1", "3", "4"}));
    QVERIFY(!file.changeMembers(QStringLiteral("нет такой"), {"1"}, {}).ok());
}

void TestGroupsFile::anotherWriterIsKept()
{
    QTemporaryDir dir;
    const GroupsFile first(dir.path()), second(dir.path());
    QVERIFY(first.create(QStringLiteral("г")).ok());
    // Each window ticks its own member: both stay.
    QVERIFY(first.changeMembers(QStringLiteral("г"), {"1"}, {}).ok());
    QVERIFY(second.changeMembers(QStringLiteral("г"), {"2"}, {}).ok());
    QVERIFY(second.create(QStringLiteral("другая")).ok());
    QVERIFY(first.changeMembers(QStringLiteral("г"), {}, {"1"}).ok());
    const GroupsRead read = first.read();
    QCOMPARE(read.groups, (QList<ContactGroup>{{QStringLiteral("г"), {"2"}}, {QStringLiteral("другая"), {}}}));
    // A group the other copy renamed: refused, nothing written.
    QVERIFY(second.rename(QStringLiteral("г"), QStringLiteral("г2")).ok());
    const QByteArray before = ReadBytes(first.path());
    const SaveResult gone = first.changeMembers(QStringLiteral("г"), {"3"}, {});
    QVERIFY(!gone.ok());
    QVERIFY2(gone.error.contains(QStringLiteral("«г»")), qPrintable(gone.error));
    QCOMPARE(ReadBytes(first.path()), before);
}

void TestGroupsFile::hostileFileIsNeverChanged_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("says");
    QTest::newRow("address book") << QByteArray("Иван|Петров|+7900|\r\n") << QStringLiteral("не файл групп");
    QTest::newRow("newer") << QByteArray("Telvoro groups\t3\nZ\n") << QStringLiteral("формат 3");
    QTest::newRow("torn") << kHeader + "G\tа\nM\t1\nM\t2" << QStringLiteral("повреждён (строка 4)");
    QTest::newRow("binary") << QByteArray("\x00\x01\xff", 3) << QStringLiteral("не файл групп");
}

void TestGroupsFile::hostileFileIsNeverChanged()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, says);
    QTemporaryDir dir;
    const GroupsFile file(dir.path());
    QVERIFY(WriteBytes(file.path(), bytes));
    const GroupsRead read = file.read();
    QCOMPARE(read.status, GroupsRead::Ok);
    QVERIFY(!read.writable());
    QVERIFY2(read.error.contains(says), qPrintable(read.error));
    QVERIFY(!file.create(QStringLiteral("новая")).ok());
    QVERIFY(!file.changeMembers(QStringLiteral("а"), {"3"}, {}).ok());
    QVERIFY(!file.addToGroups({{QStringLiteral("новая"), {"3"}}}, true).ok());
    QCOMPARE(ReadBytes(file.path()), bytes);

    // A folder in its place: unreadable, nothing written through it.
    QVERIFY(QFile::remove(file.path()));
    QVERIFY(QDir(dir.path()).mkdir(GroupsFileName));
    QCOMPARE(file.read().status, GroupsRead::Unreadable);
    QVERIFY(!file.create(QStringLiteral("новая")).ok());
    QVERIFY(QFileInfo(file.path()).isDir());
}

void TestGroupsFile::limits()
{
    QTemporaryDir dir;
    const GroupsFile file(dir.path());
    QList<ContactGroup> groups;
    for (int i = 0; i < MaxGroups; ++i)
        groups.append({QStringLiteral("группа %1").arg(i), {}});
    QStringList full;
    for (int i = 0; i < MaxGroupMembers; ++i)
        full.append(QString::number(70000000000LL + i));
    groups[0].members = full;
    const QByteArray bytes = FormatGroups(groups);
    QVERIFY(WriteBytes(file.path(), bytes));
    QCOMPARE(file.read().groups.size(), MaxGroups);
    QVERIFY(file.read().writable());
    QVERIFY(!file.create(QStringLiteral("ещё")).ok());
    const SaveResult over = file.changeMembers(QStringLiteral("группа 0"), {"1"}, {});
    QVERIFY(!over.ok());
    QVERIFY2(over.error.contains(QStringLiteral("32766")), qPrintable(over.error));
    QCOMPARE(ReadBytes(file.path()), bytes);
    // One dropped, one added: fits again.
    QVERIFY(file.changeMembers(QStringLiteral("группа 0"), {"1"}, {full.first()}).ok());
    QCOMPARE(file.read().groups.first().members.size(), MaxGroupMembers);
}

void TestGroupsFile::importAddsToGroups()
{
    QTemporaryDir dir;
    const GroupsFile file(dir.path());
    QVERIFY(file.create(QStringLiteral("есть")).ok());
    QVERIFY(file.changeMembers(QStringLiteral("есть"), {"1"}, {}).ok());
    const QHash<QString, QStringList> byGroup{{QStringLiteral("есть"), {"1", "2"}}, {QStringLiteral("новая"), {"3"}}};
    QVERIFY(file.addToGroups(byGroup, false).ok());
    QCOMPARE(file.read().groups, (QList<ContactGroup>{{QStringLiteral("есть"), {"1", "2"}}}));
    QVERIFY(file.addToGroups(byGroup, true).ok());
    QCOMPARE(file.read().groups,
             (QList<ContactGroup>{{QStringLiteral("есть"), {"1", "2"}}, {QStringLiteral("новая"), {"3"}}}));
    QCOMPARE(GroupsOf(file.read().groups, QStringLiteral("(2)")), QStringList{QStringLiteral("есть")});
}

void TestGroupsFile::bookChangedOutsideLosesNoGroup()
{
    QTemporaryDir dir;
    QVERIFY(AppendAddressBookEntries(dir.path(),
                                     {{QStringLiteral("Анна"), QString(), QStringLiteral("+7 900 1"), QString()},
                                      {QStringLiteral("Пётр"), QString(), QStringLiteral("7333"), QString()}}));
    const GroupsFile file(dir.path());
    QVERIFY(file.create(QStringLiteral("г")).ok());
    QVERIFY(file.changeMembers(QStringLiteral("г"), {"+79001", "7333"}, {}).ok());
    const QByteArray groups = ReadBytes(file.path());
    const QString book = DataFilePath(dir.path(), AddressBookFileName);
    // Another program rewrites the book: one entry gone, the other's number
    // written otherwise.
    QVERIFY(WriteBytes(book, "Petr||(7333)|\r\n"));
    QCOMPARE(ReadBytes(file.path()), groups);
    QCOMPARE(file.read().groups.first().members, (QStringList{"+79001", "7333"}));
    // Group changes never write the book.
    QVERIFY(file.changeMembers(QStringLiteral("г"), {"5"}, {}).ok());
    QVERIFY(file.rename(QStringLiteral("г"), QStringLiteral("г2")).ok());
    QCOMPARE(ReadBytes(book), QByteArray("Petr||(7333)|\r\n"));
}

void TestGroupsFile::heldLockWritesNothing()
{
    QTemporaryDir dir;
    const GroupsFile file(dir.path());
    QVERIFY(file.create(QStringLiteral("г")).ok());
    const QByteArray before = ReadBytes(file.path());
    DataFileLock held(file.path());
    QVERIFY(held.isLocked());
    QVERIFY(!file.changeMembers(QStringLiteral("г"), {"1"}, {}).ok());
    QCOMPARE(ReadBytes(file.path()), before);
}

void TestGroupsFile::createdPrivate()
{
#ifdef Q_OS_UNIX
    QTemporaryDir dir;
    const mode_t old = ::umask(0022);
    const SaveResult created = GroupsFile(dir.path()).create(QStringLiteral("г"));
    ::umask(old);
    QVERIFY(created.ok());
    struct stat st
    {};
    QCOMPARE(::stat(QFile::encodeName(GroupsFile(dir.path()).path()).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
#else
    QSKIP("file modes are POSIX");
#endif
}

QTEST_GUILESS_MAIN(TestGroupsFile)
#include "tst_groupsfile.moc"
