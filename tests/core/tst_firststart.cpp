/*
 * Runs the loads of the profile and of the address book through the same four situations: file
 * missing, file present, shutdown begun during the notice, and a folder that does not exist. A
 * table entry for each file holds its name, bytes and expected texts, plus an adapter that turns
 * the file's own result type into one common struct, so a single test body serves both. For each
 * row the body prepares a temporary folder, calls the load with a recording notice callback,
 * clears the shutdown state, and then compares notices, status, content and what is left on disk.
 */
#include "addressbook/addressbookfile.h"
#include "core/firststart.h"
#include "core/lifetime.h"
#include "profile/profilefile.h"
#include "support/addressbooklist.h"
#include "support/testfiles.h"

#include <QtTest>

using namespace telvoro;

// The load of both data files shares one first-start recovery: announce a
// missing file once, create it with its default content, read it again.
// Each row runs against both files.

namespace {

// What a load gave, the same for both files.
struct Loaded
{
    QString status;
    QString content;  // the fields read, "|" between fields, "/" after each entry
    QString error;
    bool usable = false;
};

// Turns the status enums of two unrelated result types into the same words, so that one comparison
// fits both files. Result must be named at the call, since it cannot be deduced from a nested type
// such as Result::Status.
template<class Result>
QString statusName(typename Result::Status status)
{
    if (status == Result::Ok)
        return QStringLiteral("Ok");
    if (status == Result::Missing)
        return QStringLiteral("Missing");
    if (status == Result::Unreadable)
        return QStringLiteral("Unreadable");
    if (status == Result::RecoveryFailed)
        return QStringLiteral("RecoveryFailed");
    // No row expects this word, so a status not listed above fails the comparison instead of
    // passing as one of the known ones.
    return QStringLiteral("other");
}

struct DataFileKind
{
    QString fileName;
    QString noticeText;
    QByteArray defaultBytes;  // what a first start creates
    QString defaultContent;   // ... and reads back
    QByteArray presentBytes;  // a file already there
    QString presentContent;   // ... and what a load reads of it
    // A plain function pointer, so an adapter must be a free function or a lambda without
    // captures.
    Loaded (*load)(const QString &folder, const NoticeCallback &notice);
};

Loaded loadProfile(const QString &folder, const NoticeCallback &notice)
{
    const ProfileReadResult r = LoadProfile(folder, notice);
    const UserProfile &p = r.profile;
    return {statusName<ProfileReadResult>(r.status),
            QStringList{p.FirstName, p.LastName, p.Patronymic, p.Email, p.MobilePhone}.join(u'|'), r.error, r.usable()};
}

// The "/" after each entry keeps an empty book apart from a book with one blank entry: the first
// gives "", the second "|||/".
Loaded loadAddressBook(const QString &folder, const NoticeCallback &notice)
{
    const AddressBookList r = LoadAddressBookList(folder, notice);
    QString content;
    for (const AddressBookEntry &e : r.entries)
        content += QStringList{e.FirstName, e.LastName, e.MobilePhone, e.Email}.join(u'|') + u'/';
    return {statusName<AddressBookReadResult>(r.status), content, r.error, r.usable()};
}

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. The index is not checked and must be 0 for the profile or 1 for the address book.
const DataFileKind &dataFile(int which)
{
    // The initialisers follow the member order of DataFileKind. The profile's default of five line
    // ends reads back as five empty fields, which join to the four bars in "||||"; the address
    // book's default is a file of no bytes and no entries.
    static const DataFileKind files[] = {
        {ProfileFileName,
         QStringLiteral("Файл профайла не найден.\r\nПрограмма создаст вышеуказанный файл "
                        "по умолчанию в Вашу рабочую директорию."),
         QByteArray("\r\n\r\n\r\n\r\n\r\n"), QStringLiteral("||||"), QByteArray("\xC8\xE2\xE0\xED\r\n\r\n\r\n\r\n\r\n"),
         QStringLiteral("Иван||||"), loadProfile},
        {AddressBookFileName,
         QStringLiteral("Файл адресной книги не найден.\r\nПрограмма создаст вышеуказанный "
                        "файл по умолчанию в Вашу рабочую директорию."),
         QByteArray(), QString(), QByteArray("a|b|1|e\r\n"), QStringLiteral("a|b|1|e/"), loadAddressBook},
    };
    return files[which];
}

}  // namespace

class TestFirstStart : public QObject
{
    Q_OBJECT
private slots:
    void load_data();
    void load();
};

void TestFirstStart::load_data()
{
    QTest::addColumn<int>("file");
    QTest::addColumn<QString>("situation");

    for (int file : {0, 1}) {
        const char *name = file == 0 ? "profile" : "address book";
        for (const char *situation : {"missing", "present", "program ends during the notice", "folder cannot take it"})
            QTest::addRow("%s: %s", name, situation) << file << QString::fromLatin1(situation);
    }
}

void TestFirstStart::load()
{
    QFETCH(int, file);
    QFETCH(QString, situation);
    const DataFileKind &df = dataFile(file);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString folder = dir.path();
    // This subfolder of the temporary one is never created, so the file can be neither found nor
    // written there.
    if (situation == u"folder cannot take it")
        folder = dir.filePath(QStringLiteral("no such folder"));
    const QString path = QDir(folder).filePath(df.fileName);
    if (situation == u"present")
        QVERIFY(WriteBytes(path, df.presentBytes));

    QStringList notices;
    bool fileBeforeNotice = false;
    const Loaded load = df.load(folder, [&](const QString &title, const QString &text) {
        // Looked up inside the callback, because after the load the file may exist anyway. When no
        // notice comes, the flag keeps its initial false and the check below passes.
        fileBeforeNotice = QFileInfo::exists(path);
        notices << title << text;
        if (situation == u"program ends during the notice")
            AppLifetime::beginShutdown();
    });
    // Comes before the first check: a failing QVERIFY or QCOMPARE returns from the function at
    // once, and the shutdown state would otherwise leak into the rows that follow.
    AppLifetime::resetForTesting();
    QVERIFY2(!fileBeforeNotice, "the notice comes before the file");

    // The last line names the folder the file goes into.
    const QStringList oneNotice{QStringLiteral("Первая загрузка Telvoro"),
                                df.noticeText + QStringLiteral("\r\nРабочая директория: ")
                                    + QDir::toNativeSeparators(folder)};
    if (situation == u"missing") {
        QCOMPARE(notices, oneNotice);
        // The status is that of the second read, after the file was created, so a recovered load
        // reports Ok and not Missing.
        QCOMPARE(load.status, u"Ok");
        QVERIFY(load.usable);
        QCOMPARE(load.content, df.defaultContent);
        QCOMPARE(ReadBytes(path), df.defaultBytes);
        // Hidden entries are listed too, so a temporary file left behind by the write would also
        // fail the comparison.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{df.fileName});
    } else if (situation == u"present") {
        QCOMPARE(notices, QStringList());
        QCOMPARE(load.status, u"Ok");
        QCOMPARE(load.content, df.presentContent);
        QCOMPARE(ReadBytes(path), df.presentBytes);
    } else if (situation == u"program ends during the notice") {
        // Nothing is written once the program is ending.
        QCOMPARE(notices, oneNotice);
        QCOMPARE(load.status, u"Missing");
        QVERIFY(!QFileInfo::exists(path));
    } else {
        // One notice, one attempt to create, then the error naming the file.
        QCOMPARE(notices, oneNotice);
        QCOMPARE(load.status, u"RecoveryFailed");
        QVERIFY(!load.usable);
        QVERIFY2(load.error.contains(QDir::toNativeSeparators(path)), qPrintable(load.error));
        // The failed attempt must not have created the missing folder either.
        QVERIFY(!QFileInfo::exists(folder));
    }
}

QTEST_GUILESS_MAIN(TestFirstStart)
#include "tst_firststart.moc"
