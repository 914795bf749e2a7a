#include "addressbook/addressbookfile.h"
#include "core/applicationfolder.h"
#include "profile/profilefile.h"

#include "support/readonlyfolders.h"
#include "support/testfiles.h"

#include <QtTest>

using namespace telvoro;

namespace {

struct Choice
{
    QString folder;
    bool perUser = false;
    QString error;
};

// The layout of one case, under a temporary root: "bin" is the executable's
// folder, "home/.local/share/telvoro" the per-user folder.
enum Setup {
    Nothing = 0,
    ProfileBesideExe = 1,
    BookBesideExe = 2,
    ExeReadOnly = 4,
    PerUserHasProfile = 8,
    FileInPlaceOfShare = 16,  // "home/.local/share" is a file
    LocalReadOnly = 32,       // "home/.local" exists and is read-only
    NoPerUserFolder = 64,     // no per-user folder is known
    Installed = 128,          // the setup program's uninstaller beside the exe
};

}  // namespace

class TestApplicationFolder : public QObject
{
    Q_OBJECT
private slots:
    void dataFileNames();
    void choice_data();
    void choice();
    void relativeExeFolder();

private:
    Choice run(const QStringList &readOnly, const QString &exe, const QString &perUser, QString *skip);
};

// The names the choice looks for are the ones the files are saved under.
void TestApplicationFolder::dataFileNames()
{
    QCOMPARE(DataFileNames(), (QStringList{ProfileFileName, AddressBookFileName}));
}

void TestApplicationFolder::choice_data()
{
    QTest::addColumn<int>("setup");
    QTest::addColumn<QString>("expected");  // "bin" or "per-user"
    QTest::addColumn<QString>("error");     // a part of the error; empty: none

    QTest::newRow("profile beside the exe") << int(ProfileBesideExe) << "bin" << QString();
    QTest::newRow("address book beside the exe") << int(BookBesideExe) << "bin" << QString();
    QTest::newRow("writable, empty") << int(Nothing) << "bin" << QString();
    QTest::newRow("writable, per-user folder has files: the exe's folder still")
        << int(PerUserHasProfile) << "bin" << QString();
    QTest::newRow("read-only without files: per-user, created") << int(ExeReadOnly) << "per-user" << QString();
    QTest::newRow("read-only without files, per-user folder has files")
        << int(ExeReadOnly | PerUserHasProfile) << "per-user" << QString();
    QTest::newRow("read-only with a profile: files beside the exe win")
        << int(ExeReadOnly | ProfileBesideExe | PerUserHasProfile) << "bin" << QString();
    QTest::newRow("read-only with an address book only") << int(ExeReadOnly | BookBesideExe) << "bin" << QString();
    QTest::newRow("per-user folder not creatable: a file in the way")
        << int(ExeReadOnly | FileInPlaceOfShare) << "per-user" << QStringLiteral("это файл, а не папка");
    QTest::newRow("per-user folder not creatable: read-only parent")
        << int(ExeReadOnly | LocalReadOnly) << "per-user" << QStringLiteral("Нет права записи в папку");
    // A folder the setup program manages is never the data folder, writable
    // (only for me) or not (Program Files); files already there still win.
    QTest::newRow("installed, writable: per-user") << int(Installed) << "per-user" << QString();
    QTest::newRow("installed, read-only: per-user") << int(Installed | ExeReadOnly) << "per-user" << QString();
    QTest::newRow("installed, a profile beside the exe") << int(Installed | ProfileBesideExe) << "bin" << QString();
    QTest::newRow("no per-user folder known")
        << int(ExeReadOnly | NoPerUserFolder) << "bin" << QStringLiteral("папка для файлов пользователя не определена");
}

void TestApplicationFolder::choice()
{
    QFETCH(int, setup);
    QFETCH(QString, expected);
    QFETCH(QString, error);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString bin = root.filePath(QStringLiteral("bin"));
    const QString local = root.filePath(QStringLiteral("home/.local"));
    const QString share = local + QStringLiteral("/share");
    const QString perUser = share + QStringLiteral("/telvoro");
    QVERIFY(QDir().mkpath(bin));
    QVERIFY(QDir().mkpath(local));
    const QByteArray profile("Борис\r\n\r\n\r\n\r\n\r\n");
    if (setup & ProfileBesideExe)
        QVERIFY(WriteBytes(bin + QStringLiteral("/profile.tvo"), profile));
    if (setup & BookBesideExe)
        QVERIFY(WriteBytes(bin + QStringLiteral("/abooks.tvo"), QByteArray()));
    if (setup & PerUserHasProfile) {
        QVERIFY(QDir().mkpath(perUser));
        QVERIFY(WriteBytes(perUser + QStringLiteral("/profile.tvo"), profile));
    }
    if (setup & FileInPlaceOfShare)
        QVERIFY(WriteBytes(share, "not a folder"));
    if (setup & Installed)
        QVERIFY(WriteBytes(bin + QLatin1Char('/') + InstalledMarkerName(), "MZ"));

    QStringList readOnly;
    if (setup & ExeReadOnly)
        readOnly << bin;
    if (setup & LocalReadOnly)
        readOnly << local;
    const QStringList binBefore = QDir(bin).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

    QString skip;
    const Choice choice = run(readOnly, bin, (setup & NoPerUserFolder) ? QString() : perUser, &skip);
    if (!skip.isEmpty())
        QSKIP(qPrintable(skip));

    QCOMPARE(choice.folder, expected == QLatin1String("bin") ? bin : perUser);
    QCOMPARE(choice.perUser, expected != QLatin1String("bin"));
    if (error.isEmpty()) {
        QCOMPARE(choice.error, QString());
    } else {
        QVERIFY2(choice.error.contains(error), qPrintable(choice.error));
        // The error names the folder the program meant to use.
        QVERIFY2(choice.error.contains(QDir::toNativeSeparators(choice.folder)), qPrintable(choice.error));
    }
    // The folder chosen is there to be written to, unless that failed.
    if (expected != QLatin1String("bin"))
        QCOMPARE(QFileInfo(perUser).isDir(), error.isEmpty());
    else if (!(setup & PerUserHasProfile))
        QVERIFY(!QFileInfo::exists(perUser));
    // Whatever it looks at, the choice leaves the executable's folder as it was.
    QCOMPARE(QDir(bin).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), binBefore);
    if (setup & PerUserHasProfile)
        QCOMPARE(ReadBytes(perUser + QStringLiteral("/profile.tvo")), profile);
}

// A relative folder is made absolute: the files must not follow the
// current directory.
void TestApplicationFolder::relativeExeFolder()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(root.path()));
    const DataFolderChoice choice = ChooseDataFolder(QStringLiteral("."), QString());
    QVERIFY(QDir::setCurrent(before));
    QCOMPARE(choice.folder, QDir(root.path()).canonicalPath());
    QVERIFY(QDir::isAbsolutePath(choice.folder));
}

Choice TestApplicationFolder::run(const QStringList &readOnly, const QString &exe, const QString &perUser,
                                  QString *skip)
{
    Choice result;
    if (readOnly.isEmpty()) {
        const DataFolderChoice choice = ChooseDataFolder(exe, perUser);
        return {choice.folder, choice.perUser, choice.error};
    }
    // Read-only folders need a child: a mount namespace cannot be left.
    const ReadOnlyFolders folders(readOnly);
    if (!folders.unavailable().isEmpty()) {
        *skip = folders.unavailable();
        return result;
    }
    const QStringList command = folders.wrap({QStringLiteral(TELVORO_FOLDERCHOICE), exe, perUser});
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(command.first(), command.mid(1));
    if (!p.waitForFinished(60000)) {
        *skip = QString();
        result.error = QStringLiteral("<timed out>");
        return result;
    }
    const QString out = QString::fromUtf8(p.readAll());
    if (p.exitCode() == 77) {
        *skip = out.trimmed();
        return result;
    }
    if (p.exitCode() != 0) {
        result.error = QStringLiteral("<exit %1: %2>").arg(p.exitCode()).arg(out);
        return result;
    }
    for (const QString &line : out.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("folder: ")))
            result.folder = line.mid(8);
        else if (line.startsWith(QLatin1String("per-user: ")))
            result.perUser = line.mid(10) == QLatin1String("1");
        else if (line.startsWith(QLatin1String("error: ")))
            result.error = line.mid(7);
    }
    return result;
}

QTEST_GUILESS_MAIN(TestApplicationFolder)
#include "tst_applicationfolder.moc"
