// What the program creates is its user's alone: the data folder 0700, every
// data file 0600, whatever the umask; what exists keeps its mode, and a file
// others can read is named once.

#include "addressbook/addressbookfile.h"
#include "core/applicationfolder.h"
#include "core/datafile.h"
#include "core/fileio.h"
#include "core/settings.h"
#include "journal/journal.h"
#include "platform/privatefiles.h"
#include "profile/profilefile.h"

#include "support/testfiles.h"

#include <QtTest>

#include <functional>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace telvoro;

namespace {

#ifdef Q_OS_UNIX
// Checks the permission bits of files and folders the program creates or finds on Unix; elsewhere
// each test skips itself. A test works in temporary folders, sets a umask or chmods a path to fix
// the starting point, calls the code under test and reads the result back through ModeOf. Modes
// are compared as octal text, so a failure prints 644 and not 420. ModeOf gives -1 when the path
// cannot be examined, which matches no expected mode.
int ModeOf(const QString &path)
{
    struct stat st;
    // lstat reports on a symbolic link itself, not on its target.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits: a
    // regular file's 0100600 becomes 0600.
    return int(st.st_mode & 07777);
}

// The umask a user may well have, and the one that would let a plain
// create give everyone everything.
class Umask
{
public:
    // Sets the process-wide umask and keeps the previous one, which ::umask returns. The
    // destructor puts it back, so a QVERIFY or QCOMPARE that returns early from a test cannot leak
    // the mask into the next one.
    explicit Umask(mode_t mask)
        : m_old(::umask(mask))
    {}
    ~Umask() { ::umask(m_old); }

private:
    mode_t m_old;
};
#endif

using Create = std::function<bool(const QString &folder)>;

}  // namespace

// Lets QtTest store a Create in a data column and QFETCH take it out again. The macro specialises
// a Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Create)

class TestPrivateFiles : public QObject
{
    Q_OBJECT
private slots:
    void newFilesAreTheUsersAlone_data();
    void newFilesAreTheUsersAlone();
    void existingFilesKeepTheirMode();
    void perUserFolderIsTheUsersAlone();
    void existingFolderKeepsItsMode();
    void readableByOthersIsSaidOnce();
};

void TestPrivateFiles::newFilesAreTheUsersAlone_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Create>("create");
    QTest::addColumn<int>("umask");
    // A plain create asking for 0666 ends as 0644 under umask 022 and as 0666 under 0. Neither is
    // 0600, so a row passes only if the creating code restricts the mode itself.
    for (const int mask : {022, 0}) {
        const QByteArray suffix = mask == 0 ? " (umask 0)" : " (umask 022)";
        QTest::newRow("profile at first start" + suffix)
            << QStringLiteral("profile.tvo")
            << Create([](const QString &folder) { return CreateDefaultProfile(folder).ok(); }) << mask;
        QTest::newRow("address book at first start" + suffix)
            << QStringLiteral("abooks.tvo")
            << Create([](const QString &folder) { return CreateEmptyAddressBook(folder).ok(); }) << mask;
        QTest::newRow("journal's first record" + suffix) << JournalFileName << Create([](const QString &folder) {
            return Journal(folder).begin({QStringLiteral("+7"), QStringLiteral("Я"), QStringLiteral("т")}).has_value();
        }) << mask;
        QTest::newRow("settings" + suffix)
            << SettingsFileName << Create([](const QString &folder) { return SetJournalEnabled(folder, false); })
            << mask;
        QTest::newRow("any new data file" + suffix)
            << QStringLiteral("outbox.tvo") << Create([](const QString &folder) {
                   // No file exists before the first call, so this append has to create it.
                   return DataFile(folder, QStringLiteral("outbox.tvo"), QString()).append("line").ok();
               })
            << mask;
        QTest::newRow("a file made another way" + suffix)
            << QStringLiteral("other") << Create([](const QString &folder) {
                   return CreatePrivateFile(QDir(folder).filePath(QStringLiteral("other")));
               })
            << mask;
    }
}

void TestPrivateFiles::newFilesAreTheUsersAlone()
{
#ifndef Q_OS_UNIX
    QSKIP("Windows: the folder's ACL decides, the mode bits say nothing");
#else
    QFETCH(QString, name);
    QFETCH(Create, create);
    QFETCH(int, umask);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Declared before the first create and alive to the end of the function, so both saves run
    // under the row's mask. The braces matter: with parentheses the line would declare a function
    // and set no mask.
    const Umask mask{mode_t(umask)};
    QVERIFY(create(dir.path()));
    const QString path = dir.filePath(name);
    QVERIFY(QFileInfo::exists(path));
    QCOMPARE(QString::number(ModeOf(path), 8), QStringLiteral("600"));
    // A second save replaces the file and keeps the mode.
    if (name != QLatin1String("other")) {
        // The "other" row stays out because CreatePrivateFile leaves an existing file alone, so a
        // second call would save nothing.
        QVERIFY(create(dir.path()));
        QCOMPARE(QString::number(ModeOf(path), 8), QStringLiteral("600"));
    }
#endif
}

void TestPrivateFiles::existingFilesKeepTheirMode()
{
#ifndef Q_OS_UNIX
    QSKIP("Windows: the folder's ACL decides, the mode bits say nothing");
#else
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("profile.tvo"));
    QVERIFY(WriteBytes(path, DataFileBytes({QString(), QString(), QString(), QString(), QString()})));
    // Set explicitly so the starting mode does not depend on the umask of whoever runs the tests.
    // 0644 differs from the 0600 given to new files, which shows whether the save kept the old
    // mode or applied the default.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    QVERIFY(WriteProfile(dir.path(), UserProfile{}).ok());
    QCOMPARE(QString::number(ModeOf(path), 8), QStringLiteral("644"));
    // CreatePrivateFile leaves a file that is there alone, bytes and mode.
    QVERIFY(WriteBytes(path, "kept"));
    // A file that is already there counts as success, not as an error.
    QVERIFY(CreatePrivateFile(path));
    QCOMPARE(ReadBytes(path), QByteArray("kept"));
    QCOMPARE(QString::number(ModeOf(path), 8), QStringLiteral("644"));
#endif
}

void TestPrivateFiles::perUserFolderIsTheUsersAlone()
{
#ifndef Q_OS_UNIX
    QSKIP("Windows: %APPDATA%'s ACL decides, the mode bits say nothing");
#else
    QTemporaryDir exe;
    QTemporaryDir home;
    QVERIFY(exe.isValid() && home.isValid());
    // An installed program: its folder is not the user's to write.
    QVERIFY(WriteBytes(exe.filePath(InstalledMarkerName()), "x"));
    // With no mask a plain mkdir asking for 0777 would get all of it, so 700 below can only come
    // from an explicit mode.
    const Umask mask{0};
    // The "share" level does not exist yet either, so the missing parent has to be created on the
    // way.
    const QString perUser = home.filePath(QStringLiteral("share/telvoro"));
    const DataFolderChoice choice = ChooseDataFolder(exe.path(), perUser);
    QVERIFY2(choice.error.isEmpty(), qPrintable(choice.error));
    QVERIFY(choice.perUser);
    QCOMPARE(QString::number(ModeOf(perUser), 8), QStringLiteral("700"));
#endif
}

void TestPrivateFiles::existingFolderKeepsItsMode()
{
#ifndef Q_OS_UNIX
    QSKIP("Windows: the folder's ACL decides, the mode bits say nothing");
#else
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString folder = home.filePath(QStringLiteral("telvoro"));
    QVERIFY(QDir().mkdir(folder));
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    // An existing folder is a success too, and its 0755 is not tightened to 0700.
    QVERIFY(CreatePrivateFolder(folder));
    QCOMPARE(QString::number(ModeOf(folder), 8), QStringLiteral("755"));
    // A file in the folder's place is no folder.
    const QString file = home.filePath(QStringLiteral("file"));
    QVERIFY(WriteBytes(file, "x"));
    QVERIFY(!CreatePrivateFolder(file));
#endif
}

void TestPrivateFiles::readableByOthersIsSaidOnce()
{
#ifndef Q_OS_UNIX
    QSKIP("Windows: the folder's ACL decides, the mode bits say nothing");
#else
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString open = dir.filePath(QStringLiteral("open"));
    const QString closed = dir.filePath(QStringLiteral("closed"));
    QVERIFY(WriteBytes(open, "x") && WriteBytes(closed, "x"));
    QCOMPARE(::chmod(QFile::encodeName(open).constData(), 0644), 0);
    QCOMPARE(::chmod(QFile::encodeName(closed).constData(), 0600), 0);
    // QTemporaryDir creates its folder for the owner alone, which would hide the open file from
    // others whatever its own mode. The folder has to be opened before the first check.
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    QVERIFY(ReadableByOthers(open));
    QVERIFY(!ReadableByOthers(closed));
    // A missing file is reported as not readable, not as a failure.
    QVERIFY(!ReadableByOthers(dir.filePath(QStringLiteral("missing"))));
    // Behind a folder only its owner may pass, nobody else reaches it.
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0700), 0);
    // The file is still 0644; only the folder's mode has changed, so the answer must take the
    // folder into account.
    QVERIFY(!ReadableByOthers(open));
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    QVERIFY(ReadableByOthers(open));
    QVERIFY(!WarnIfReadableByOthers(closed));
    // The first call for the open file returns true and the second false. The earlier
    // ReadableByOthers calls do not use up that one warning, and neither does the call on the
    // closed file.
    QVERIFY(WarnIfReadableByOthers(open));
    QVERIFY(!WarnIfReadableByOthers(open));
    QVERIFY(ReadableByOthersText(open).contains(QDir::toNativeSeparators(open)));
#endif
}

QTEST_GUILESS_MAIN(TestPrivateFiles)
#include "tst_privatefiles.moc"
