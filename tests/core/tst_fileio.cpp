/*
 * Checks reading and saving of whole data files and reading of their first lines, then makes
 * operations fail for real and checks what is left on disk. The plain tests call the functions in
 * this process. The fault tests run a separate program, because a size limit or a mount would stay
 * with the test process: runFileOp makes the fault, through runInNamespace where a mount is
 * needed, and hands back an exit code and the output. initTestCase first probes what the machine
 * allows, and its flags decide which fault rows are skipped.
 */
#include "core/fileio.h"
#include "core/linefile.h"

#include "support/testfiles.h"

#include <QtTest>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using namespace telvoro;

namespace {

// Every entry of a folder, with the bytes of its files; "<dir>" for folders.
QMap<QString, QByteArray> Snapshot(const QString &folder)
{
    // Keyed by the path relative to the folder, so a snapshot of "data" can be compared with one
    // of its copy in "out".
    QMap<QString, QByteArray> result;
    // Hidden and system entries are included, or a temporary file with a dot name left by a failed
    // save would go unnoticed.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QDir(folder).relativeFilePath(path);
        // Neither belongs to the seeded files: mkfs.ext4 makes lost+found in the loop image, and
        // .filler is what fills the disk for FullDisk.
        if (name == QLatin1String("lost+found") || name.startsWith(QLatin1String("lost+found/"))
            || name == QLatin1String(".filler"))
            continue;
        result.insert(name, QFileInfo(path).isDir() ? QByteArray("<dir>") : ReadBytes(path));
    }
    return result;
}

// The ways of making a save fail for real. Root ignores permissions, so none
// of them is a chmod.
enum Technique {
    Immutable,      // chattr +i on the data files
    ReadOnlyMount,  // the folder bind-mounted read-only in a private mount namespace
    FullDisk,       // a tmpfs filled up to its last page
    SmallDisk,      // a tmpfs far smaller than the file being written
    FileSizeLimit,  // RLIMIT_FSIZE with SIGXFSZ ignored
    FolderInPlace,  // a folder where the file should be
};

// 16 bytes: 6 for the name and 5 times CR LF. It stays below the 60 bytes of FileSizeLimit, so
// that the new content meets the limit and not the old.
const QByteArray kProfile("\xD1\xF2\xE0\xF0\xFB\xE9\r\n\r\n\r\n\r\n\r\n");  // "Старый" and four empty lines
// 47 bytes, also below that limit. Mixed line ends, uneven numbers of fields and odd bytes would
// show a save that had tidied the old content.
const QByteArray kBook("old|entry|1|\r\nodd line\nsix|pieces|x|y|z|w\r\x98\xFF|||");  // no final line end

}  // namespace

// The m_ fields are set once in initTestCase and only read afterwards. Tests that need files make
// their own temporary folder, so they do not depend on their order.
class TestFileIo : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void readMissing();
    void readContent_data();
    void readContent();
    void readFolderInPlace();
    void readTooLarge();
    void readFileOfUnknownSize();
    void saveCreatesAndReplaces_data();
    void saveCreatesAndReplaces();
    void saveIntoMissingFolder();
    void readLinesStopsAfterThem_data();
    void readLinesStopsAfterThem();

    void faults_data();
    void faults();
    void faultReasons_data();
    void faultReasons();

private:
    // Result of one run of the helper program. An exitCode of -1 stands for a crash or a namespace
    // run that timed out, and 77 for a set-up this machine refuses; otherwise it is what the
    // program or the script around it returned.
    struct Run
    {
        int exitCode = -1;
        QString output;
    };
    Run runFileOp(Technique technique, const QString &root, const QStringList &args);
    Run runInNamespace(const QString &script, const QStringList &env, const QStringList &args);

    bool m_namespaces = false;
    QString m_namespaceReason;
    bool m_directChattr = false;
    // Tried when m_directChattr is false; if this is false as well, m_chattrReason holds the text
    // for the skip.
    bool m_loopImage = false;
    QString m_chattrReason;
};

// Runs once before the tests. Away from Linux it probes nothing, the flags stay false, and the
// rows that need Linux tools skip themselves.
void TestFileIo::initTestCase()
{
#ifdef Q_OS_LINUX
    QVERIFY2(QFileInfo(QStringLiteral(TELVORO_FILEOP)).isExecutable(), TELVORO_FILEOP);
    if (geteuid() != 0) {
        m_namespaceReason = QStringLiteral("not root: mounts in a private namespace need root");
    } else {
        // Being root is not enough, since a container may forbid new namespaces, so one is made
        // for a trial. A negative code, when unshare cannot even be started, counts as a failure
        // too.
        const int rc = QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("true")});
        m_namespaces = rc == 0;
        if (!m_namespaces)
            m_namespaceReason =
                QStringLiteral("\"unshare -m true\" failed (exit %1): no private mount namespaces here").arg(rc);
    }

    // chattr works only on file systems that know the flag (ext4, xfs, btrfs;
    // not tmpfs or overlayfs), and only with CAP_LINUX_IMMUTABLE.
    QTemporaryDir probeDir;
    const QString probe = probeDir.filePath(QStringLiteral("probe"));
    QVERIFY(WriteBytes(probe, "x"));
    m_directChattr = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), probe}) == 0;
    if (m_directChattr) {
        // The flag has to go again, or QTemporaryDir could not delete the probe.
        QCOMPARE(QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), probe}), 0);
    } else if (m_namespaces && !QStandardPaths::findExecutable(QStringLiteral("mkfs.ext4")).isEmpty()) {
        m_loopImage = true;  // an ext4 image, loop-mounted in a private namespace
    } else {
        m_chattrReason = QStringLiteral("chattr +i does not work in %1 and no ext4 image can be mounted (%2)")
                             .arg(probeDir.path(),
                                  m_namespaces ? QStringLiteral("mkfs.ext4 missing") : m_namespaceReason);
    }
    qInfo("immutable files: %s; mount namespaces: %s",
          m_directChattr    ? "chattr in the temporary folder"
              : m_loopImage ? "chattr in a loop-mounted ext4 image"
                            : qPrintable(m_chattrReason),
          m_namespaces ? "yes" : qPrintable(m_namespaceReason));
#endif
}

void TestFileIo::readMissing()
{
    QTemporaryDir dir;
    const FileReadResult r = ReadWholeFile(dir.filePath(QStringLiteral("none.tvo")));
    QCOMPARE(r.status, FileReadResult::Missing);
    QVERIFY(r.error.isEmpty());
    QVERIFY(r.data.isEmpty());
}

void TestFileIo::readContent_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("text") << QByteArray("a|b\r\n\xC0\xFF");
    // The length is given because the text starts with a zero byte, at which a constructor without
    // it would stop.
    QTest::newRow("nul bytes") << QByteArray("\0\0x\0", 4);
    // 3 MiB and 7 bytes, 3145735 in all, so a reader that takes round pieces ends on a partial
    // one.
    QTest::newRow("larger than a read buffer") << QByteArray(3 * 1024 * 1024 + 7, 'z');
}

void TestFileIo::readContent()
{
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.tvo"));
    QVERIFY(WriteBytes(path, bytes));
    const FileReadResult r = ReadWholeFile(path);
    QCOMPARE(r.status, FileReadResult::Ok);
    QCOMPARE(r.data, bytes);
}

void TestFileIo::readFolderInPlace()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.tvo"));
    QVERIFY(QDir().mkdir(path));
    const FileReadResult r = ReadWholeFile(path);
    // Not Missing, or a load would take the folder for a first start and try to create the file.
    QCOMPARE(r.status, FileReadResult::Unreadable);
    QVERIFY2(r.error.startsWith(QStringLiteral("Не удалось прочитать файл «%1»").arg(QDir::toNativeSeparators(path))),
             qPrintable(r.error));
}

// A file far beyond any real address book is refused, not read into memory.
void TestFileIo::readTooLarge()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.tvo"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(qint64(300) * 1024 * 1024));  // sparse where the file system can
    }
    const FileReadResult r = ReadWholeFile(path);
    QCOMPARE(r.status, FileReadResult::Unreadable);
    QVERIFY(r.data.isEmpty());
    QVERIFY2(r.error.contains(QStringLiteral("слишком велик (300 МБ при пределе 256 МБ)")), qPrintable(r.error));
    QCOMPARE(QFileInfo(path).size(), qint64(300) * 1024 * 1024);

    // Just above the limit, the size still says it is above.
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // One byte above the limit is about 256,000001 МБ. Rounded to the nearest tenth it would
        // read as the limit itself, so the size in the message is rounded up, to 256,1.
        QVERIFY(f.resize(MaxDataFileSize + 1));
    }
    const FileReadResult just = ReadWholeFile(path);
    QVERIFY2(just.error.contains(QStringLiteral("слишком велик (256,1 МБ при пределе 256 МБ)")),
             qPrintable(just.error));
}

// Files whose size says 0 (/proc) are read to their end all the same.
void TestFileIo::readFileOfUnknownSize()
{
#ifndef Q_OS_LINUX
    QSKIP("needs /proc");
#else
    const QString path = QStringLiteral("/proc/self/environ");
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray expected = f.readAll();
    // The premise of the test: if the size were not 0 here, reading by size would work too and
    // nothing would be proved.
    QCOMPARE(QFileInfo(path).size(), 0);
    const FileReadResult r = ReadWholeFile(path);
    QCOMPARE(r.status, FileReadResult::Ok);
    QCOMPARE(r.data, expected);
    QVERIFY(!r.data.isEmpty());
#endif
}

void TestFileIo::saveCreatesAndReplaces_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("new file") << false << QByteArray("new\r\n");
    QTest::newRow("new empty file") << false << QByteArray();
    // A save that wrote over the old file without cutting it would leave the end of the old text
    // after the "x".
    QTest::newRow("replace with shorter") << true << QByteArray("x");
    QTest::newRow("replace with empty") << true << QByteArray();
    QTest::newRow("replace with larger") << true << QByteArray(200000, '\xE0');
}

void TestFileIo::saveCreatesAndReplaces()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.tvo"));
    if (exists)
        QVERIFY(WriteBytes(path, "old content that is long\r\n"));
    const SaveResult saved = SaveWholeFile(path, bytes);
    QVERIFY2(saved.ok(), qPrintable(saved.error));
    QVERIFY(QFileInfo(path).isFile());
    QCOMPARE(ReadBytes(path), bytes);
    // No temporary file is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"f.tvo"});
}

// The save fails and does not make the folder, so a folder that has vanished does not come back as
// a new one with a single file.
void TestFileIo::saveIntoMissingFolder()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("no such folder/f.tvo"));
    const SaveResult saved = SaveWholeFile(path, "x");
    QVERIFY(!saved.ok());
    QVERIFY2(
        saved.error.startsWith(QStringLiteral("Не удалось сохранить файл «%1»: ").arg(QDir::toNativeSeparators(path))),
        qPrintable(saved.error));
#ifdef Q_OS_WIN
    // Windows users read paths with backslashes, drive letter first.
    const QString named = saved.error.section(u'«', 1).section(u'»', 0, 0);
    QVERIFY2(!named.contains(u'/') && named.contains(u'\\') && named.at(1) == u':', qPrintable(named));
#endif
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("no such folder"))));
}

void TestFileIo::readLinesStopsAfterThem_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("lines");

    QTest::newRow("five CR LF lines and more") << QByteArray("a\r\nb\r\nc\r\nd\r\ne\r\nf\r\n") << 5;
    QTest::newRow("lone CRs and LFs") << QByteArray("a\rb\nc\r\rd\n\ne") << 5;
    // Two lines for five asked: reaching the end of the file is no error, and the last line counts
    // without a line end.
    QTest::newRow("fewer lines than asked") << QByteArray("a\r\nb") << 5;
    QTest::newRow("empty") << QByteArray() << 5;
    // A CR LF split between two reads counts once.
    QTest::newRow("CR LF across the first read") << QByteArray(64 * 1024 - 1, 'x') + "\r\n\r\n\r\n\r\n\r\nrest" << 5;
    QTest::newRow("one line longer than a read") << QByteArray(300 * 1000, 'x') + "\r\n\r\n\r\n\r\n\r\n" << 5;
    // The beginning alone holds far more line ends than the five asked for, so the surplus must
    // not appear in the result.
    QTest::newRow("only CRs, many") << QByteArray(200 * 1000, '\r') << 5;
    QTest::newRow("one line asked") << QByteArray("first\r\nsecond\r\n") << 1;
    // A fixed seed gives the same 40 rows at each run, so a failing row can be run again by its
    // name.
    QRandomGenerator random(7);
    for (int i = 0; i < 40; ++i) {
        QByteArray bytes(int(random.bounded(150000)), Qt::Uninitialized);
        for (char &c : bytes) {
            const quint32 r = random.bounded(100000);
            // One byte in 100000 becomes a CR and one an LF. At an average length of about 75000
            // that makes some 1.5 line ends a row, so lines often run across reads and many rows
            // have fewer lines than asked.
            c = r == 0 ? '\r' : r == 1 ? '\n' : 'x';
        }
        QTest::addRow("random %d", i) << bytes << int(1 + random.bounded(6));
    }
}

void TestFileIo::readLinesStopsAfterThem()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, lines);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.tvo"));
    QVERIFY(WriteBytes(path, bytes));
    const FileReadResult r = ReadFileLines(path, lines);
    QCOMPARE(r.status, FileReadResult::Ok);
    // The same first lines as the whole file's, and no more than they need.
    QCOMPARE(SplitLines(r.data).mid(0, lines), SplitLines(bytes).mid(0, lines));
    QVERIFY(bytes.startsWith(r.data));
    // Reading on past the last line asked for would give more lines here, though the comparison
    // above, which looks at the first lines alone, would still pass.
    QVERIFY(SplitLines(r.data).size() <= lines);
}

// Each row runs one operation under one fault. The notices column is 0 throughout: no row gets as
// far as creating a file, so no first-start notice may be shown.
void TestFileIo::faults_data()
{
    QTest::addColumn<int>("technique");
    QTest::addColumn<QStringList>("args");  // operation and argument; the folder goes between them
    QTest::addColumn<QString>("missing");   // a data file absent beforehand
    QTest::addColumn<int>("notices");       // first-start notices expected
    QTest::addColumn<QString>("expect");    // part of the output

    // 300 letters, so the new profile is longer than the 60 bytes of FileSizeLimit whatever the
    // encoding.
    const QString longName(300, QChar(0x0416));
    const QString saveError = QStringLiteral("error: Не удалось сохранить файл «");
    const QStringList saveProfile{"save-profile", longName};
    // At some 40 bytes an entry this makes about 800 KB, against the 64 KB of SmallDisk.
    const QStringList saveBook{"save-book", "20000"};
    // The old 47 bytes and the new entry's 4 + 5 + 4 = 13 characters of names and number make 60;
    // the separators and line ends take the file past FileSizeLimit.
    const QStringList appendBook{"append-book", QStringLiteral("Вера")};

    QTest::newRow("immutable: save profile") << int(Immutable) << saveProfile << QString() << 0 << saveError;
    QTest::newRow("immutable: save address book") << int(Immutable) << saveBook << QString() << 0 << saveError;
    QTest::newRow("immutable: append") << int(Immutable) << appendBook << QString() << 0 << saveError;

    QTest::newRow("read-only mount: save profile") << int(ReadOnlyMount) << saveProfile << QString() << 0 << saveError;
    QTest::newRow("read-only mount: append") << int(ReadOnlyMount) << appendBook << QString() << 0 << saveError;
    QTest::newRow("read-only mount: append to no file")
        << int(ReadOnlyMount) << appendBook << QStringLiteral("abooks.tvo") << 0 << saveError;
    // The status is the loader's own enum printed as a number, so the same fault gives 4 for the
    // profile here and 3 for the address book below.
    QTest::newRow("read-only mount: profile recovery fails once")
        << int(ReadOnlyMount) << QStringList{"load-profile"} << QStringLiteral("profile.tvo") << 0
        << QStringLiteral("status: 4\nerror: Не удалось создать файл «");
    QTest::newRow("read-only mount: address-book recovery fails once")
        << int(ReadOnlyMount) << QStringList{"load-book"} << QStringLiteral("abooks.tvo") << 0
        << QStringLiteral("status: 3\nerror: Не удалось создать файл «");

    // A filled disk fails at the flush (the data fit in Qt's buffer), a
    // small one in the middle of the write.
    QTest::newRow("full disk: save profile") << int(FullDisk) << saveProfile << QString() << 0 << saveError;
    QTest::newRow("full disk: append") << int(FullDisk) << appendBook << QString() << 0 << saveError;
    QTest::newRow("full disk: create profile")
        << int(FullDisk) << QStringList{"create-profile"} << QString() << 0 << saveError;
    QTest::newRow("small disk: save address book") << int(SmallDisk) << saveBook << QString() << 0 << saveError;

    QTest::newRow("file-size limit: save profile") << int(FileSizeLimit) << saveProfile << QString() << 0 << saveError;
    QTest::newRow("file-size limit: save address book")
        << int(FileSizeLimit) << saveBook << QString() << 0 << saveError;
    QTest::newRow("file-size limit: append") << int(FileSizeLimit) << appendBook << QString() << 0 << saveError;

    QTest::newRow("folder in place: save profile") << int(FolderInPlace) << saveProfile << QString() << 0 << saveError;
    // An append reads the old content first, so it fails with the reading error and does not get
    // to saving.
    QTest::newRow("folder in place: append")
        << int(FolderInPlace) << appendBook << QString() << 0 << QStringLiteral("error: Не удалось прочитать файл «");
    QTest::newRow("folder in place: load profile, no notice")
        << int(FolderInPlace) << QStringList{"load-profile"} << QString() << 0
        << QStringLiteral("status: 3\nerror: Не удалось прочитать файл «");
    QTest::newRow("folder in place: load address book, no notice")
        << int(FolderInPlace) << QStringList{"load-book"} << QString() << 0
        << QStringLiteral("status: 2\nerror: Не удалось прочитать файл «");
}

// Each fault leaves the stored files byte for byte as they were, with no
// temporary file beside them, and the operation reports the error.
void TestFileIo::faults()
{
    QFETCH(int, technique);
    QFETCH(QStringList, args);
    QFETCH(QString, missing);
    QFETCH(int, notices);
    QFETCH(QString, expect);

    // The first three need a file system mounted over the folder, and Immutable does when the
    // temporary folder's own file system does not take the flag.
    const bool needsNamespace = technique == ReadOnlyMount || technique == FullDisk || technique == SmallDisk
        || (technique == Immutable && !m_directChattr);
#ifndef Q_OS_LINUX
    if (technique != FolderInPlace)
        QSKIP("this fault is made with Linux tools (chattr, mount namespaces, RLIMIT_FSIZE)");
#endif
    if (technique == Immutable && !m_directChattr && !m_loopImage)
        QSKIP(qPrintable(m_chattrReason));
    if (needsNamespace && !m_namespaces)
        QSKIP(qPrintable(m_namespaceReason));

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString data = root.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(data));
    // Both folders hold something, so a save that removed or replaced one would show in the
    // snapshot and not just in its error.
    if (technique == FolderInPlace) {
        QVERIFY(QDir().mkpath(data + QStringLiteral("/profile.tvo/kept")));
        QVERIFY(QDir().mkpath(data + QStringLiteral("/abooks.tvo")));
        QVERIFY(WriteBytes(data + QStringLiteral("/abooks.tvo/kept.txt"), kBook));
    } else {
        QVERIFY(WriteBytes(data + QStringLiteral("/profile.tvo"), kProfile));
        QVERIFY(WriteBytes(data + QStringLiteral("/abooks.tvo"), kBook));
    }
    if (!missing.isEmpty())
        QVERIFY(QFile::remove(data + QLatin1Char('/') + missing));
    // Taken after the removal, so in rows with a missing file a new one, even empty, counts as a
    // difference.
    const QMap<QString, QByteArray> before = Snapshot(data);

    Run run = runFileOp(Technique(technique), root.path(), args);
#ifdef Q_OS_WIN
    run.output.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));  // its standard output's text mode
#endif
    if (run.exitCode == 77)
        QSKIP(qPrintable(run.output.trimmed()));
    qInfo().noquote() << run.output.trimmed();

    // 1 is an error the program reported itself. A crash gives -1 and a wrong call 2, so neither
    // can pass for the expected failure.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.output.contains(expect), qPrintable(run.output));
    QCOMPARE(run.output.count(QStringLiteral("notice: ")), notices);
    // The namespace techniques copy what the folder held at the end into "out".
    const QString after = needsNamespace && technique != ReadOnlyMount ? root.filePath(QStringLiteral("out")) : data;
    // The tmpfs and the ext4 image only covered "data", whose own files lie untouched below them;
    // comparing those would prove nothing, hence the copy in "out". A read-only bind mount shows
    // the same files, so "data" itself will do.
    QCOMPARE(Snapshot(after), before);
}

void TestFileIo::faultReasons_data()
{
    QTest::addColumn<int>("technique");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("missing");
    QTest::addColumn<QString>("reason");  // the system's reason as it is shown
    QTest::addColumn<bool>("kept");       // "the old content is unchanged" is said

    const QStringList saveProfile{"save-profile", QStringLiteral("Иван")};
    QTest::newRow("read-only file system, file there")
        << int(ReadOnlyMount) << saveProfile << QString()
        << QStringLiteral("(файловая система доступна только для чтения)") << true;
    QTest::newRow("read-only file system, first start")
        << int(ReadOnlyMount) << QStringList{"load-profile"} << QStringLiteral("profile.tvo")
        << QStringLiteral("(файловая система доступна только для чтения)") << false;
    QTest::newRow("read-only file system, append to no file")
        << int(ReadOnlyMount) << QStringList{"append-book", QStringLiteral("Вера")} << QStringLiteral("abooks.tvo")
        << QStringLiteral("(файловая система доступна только для чтения)") << false;
    QTest::newRow("no space") << int(FullDisk) << saveProfile << QString()
                              << QStringLiteral("(на диске нет свободного места)") << true;
    QTest::newRow("no space, first start")
        << int(FullDisk) << QStringList{"create-profile"} << QStringLiteral("profile.tvo")
        << QStringLiteral("(на диске нет свободного места)") << false;
    // Changing an immutable file fails with EPERM even for root, so the text is that of an
    // operation not permitted, not of a missing access right.
    QTest::newRow("immutable file") << int(Immutable) << saveProfile << QString()
                                    << QStringLiteral("(операция не разрешена)") << true;
}

// The reason is given in Russian words, and the old content is mentioned
// only where there was a file.
void TestFileIo::faultReasons()
{
#ifndef Q_OS_LINUX
    QSKIP("the faults are injected with Linux tools");
#else
    QFETCH(int, technique);
    QFETCH(QStringList, args);
    QFETCH(QString, missing);
    QFETCH(QString, reason);
    QFETCH(bool, kept);
    if (technique == Immutable && !m_directChattr && !m_loopImage)
        QSKIP(qPrintable(m_chattrReason));
    if ((technique != Immutable || !m_directChattr) && !m_namespaces)
        QSKIP(qPrintable(m_namespaceReason));

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString data = root.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(data));
    QVERIFY(WriteBytes(data + QStringLiteral("/profile.tvo"), kProfile));
    QVERIFY(WriteBytes(data + QStringLiteral("/abooks.tvo"), kBook));
    if (!missing.isEmpty())
        QVERIFY(QFile::remove(data + QLatin1Char('/') + missing));

    const Run run = runFileOp(Technique(technique), root.path(), args);
    if (run.exitCode == 77)
        QSKIP(qPrintable(run.output.trimmed()));
    QCOMPARE(run.exitCode, 1);
    // From the first "error: " to the end of that line, since a load prints more lines after it.
    // Without such a line the result is empty and the next check fails.
    const QString error = run.output.section(QStringLiteral("error: "), 1).section(QLatin1Char('\n'), 0, 0);
    // A load that finds no file and cannot make one says so; a write that
    // fails says it could not save.
    const bool load = args.first().startsWith(QLatin1String("load-"));
    QVERIFY2(error.startsWith(load ? QStringLiteral("Не удалось создать файл «")
                                   : QStringLiteral("Не удалось сохранить файл «")),
             qPrintable(run.output));
    QVERIFY2(error.contains(reason), qPrintable(error));
    // Checked both ways: the sentence must be there for an existing file and must be absent where
    // there was none.
    QCOMPARE(error.contains(QStringLiteral("Прежнее содержимое файла не изменено.")), kept);
#endif
}

// Runs the helper on the "data" folder under root with the fault made around it. The seeds must
// already lie there; the techniques that mount a new file system copy them into it and leave the
// end state in "out" for the caller.
TestFileIo::Run TestFileIo::runFileOp(Technique technique, const QString &root, const QStringList &args)
{
    const QString data = root + QStringLiteral("/data");
    // The folder goes in between: {"append-book", "Вера"} becomes program, append-book, folder,
    // Вера.
    QStringList fileop{QStringLiteral(TELVORO_FILEOP), args.first(), data};
    fileop += args.mid(1);
    const QStringList env{QStringLiteral("DATA=") + data, QStringLiteral("OUT=") + root + QStringLiteral("/out"),
                          QStringLiteral("STAGE=") + root + QStringLiteral("/stage"),
                          QStringLiteral("IMG=") + root + QStringLiteral("/ext4.img")};

    // Copies the seeded folder aside, mounts a file system over it, copies
    // the seed in, runs the operation, copies the result out. A set-up that
    // this machine does not allow exits with 77 and the reason: a skip.
    const QString stageIn = QStringLiteral("set -e\n"
                                           "mkdir -p \"$STAGE\" \"$OUT\"\n"
                                           "cp -a \"$DATA\"/. \"$STAGE\"/\n");
    // The operation is meant to fail and the copying must still follow, hence set +e. Its exit
    // code is kept in rc and returned last; a failed copy gives 3, which the tests do not take for
    // the expected 1. Complaints of chattr are dropped, as the mounted file system may not know
    // the flag.
    const QString runAndCopyOut = QStringLiteral("set +e\n"
                                                 "\"$@\"; rc=$?\n"
                                                 "rm -f \"$DATA/.filler\"\n"
                                                 "chattr -i \"$DATA\"/*.tvo 2>/dev/null\n"
                                                 "cp -a \"$DATA\"/. \"$OUT\"/ || exit 3\n"
                                                 "exit $rc\n");

    switch (technique) {
    case Immutable: {
        // An ext4 image gives a file system that knows the flag. The seeds are copied in before
        // chattr +i, as afterwards they could not be written; the set -e from stageIn is still in
        // force and ends the script if a step fails.
        if (!m_directChattr) {
            return runInNamespace(
                stageIn
                    + QStringLiteral(
                        "truncate -s 8M \"$IMG\"\n"
                        "mkfs.ext4 -q -F \"$IMG\" || { echo 'mkfs.ext4 failed'; exit 77; }\n"
                        "mount -o loop \"$IMG\" \"$DATA\" || { echo 'cannot loop-mount an ext4 image'; exit 77; }\n"
                        "cp -a \"$STAGE\"/. \"$DATA\"/\n"
                        "chattr +i \"$DATA\"/*.tvo\n")
                    + runAndCopyOut,
                env, fileop);
        }
        const QStringList files = QDir(data).entryList({QStringLiteral("*.tvo")}, QDir::Files);
        QStringList paths;
        for (const QString &f : files)
            paths << data + QLatin1Char('/') + f;
        if (QProcess::execute(QStringLiteral("chattr"), QStringList{QStringLiteral("+i")} + paths) != 0)
            return {77, QStringLiteral("chattr +i failed")};
        QProcess p;
        p.start(fileop.first(), fileop.mid(1));
        p.waitForFinished(120000);
        // Always undone, or the temporary folder could not be removed.
        QProcess::execute(QStringLiteral("chattr"), QStringList{QStringLiteral("-i")} + paths);
        // exitCode() has a meaning only after a normal exit, so a crash becomes -1.
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
    }
    case ReadOnlyMount:
        // The folder is bind-mounted on itself first, so that the remount makes just this mount
        // read-only and not the file system below. exec puts the operation in the shell's place,
        // so its exit code is the script's.
        return runInNamespace(
            QStringLiteral("set -e\n"
                           "mount --bind \"$DATA\" \"$DATA\" || { echo 'cannot bind-mount'; exit 77; }\n"
                           "mount -o remount,bind,ro \"$DATA\" || { echo 'cannot remount read-only'; exit 77; }\n"
                           "exec \"$@\"\n"),
            env, fileop);
    case FullDisk:
        // The seeds go in first, then 16 MB of zeros aimed at 256 KB of space: head fails when the
        // disk is full, and "|| true" keeps set -e from ending the script over it.
        return runInNamespace(
            stageIn
                + QStringLiteral(
                    "mount -t tmpfs -o size=256k tmpfs \"$DATA\" || { echo 'cannot mount a tmpfs'; exit 77; }\n"
                    "cp -a \"$STAGE\"/. \"$DATA\"/\n"
                    "head -c 16M /dev/zero > \"$DATA/.filler\" 2>/dev/null || true\n")
                + runAndCopyOut,
            env, fileop);
    case SmallDisk:
        // Room for the two small seeds, but not for the address book that the row writes.
        return runInNamespace(
            stageIn
                + QStringLiteral(
                    "mount -t tmpfs -o size=64k tmpfs \"$DATA\" || { echo 'cannot mount a tmpfs'; exit 77; }\n"
                    "cp -a \"$STAGE\"/. \"$DATA\"/\n")
                + runAndCopyOut,
            env, fileop);
    case FileSizeLimit:
    case FolderInPlace: {
        QStringList command = fileop;
        // The option must come before the operation: program, --fsize, 60, operation, folder,
        // argument. The program sets the limit on itself, so the test process keeps none.
        if (technique == FileSizeLimit)
            command.insert(1, QStringLiteral("--fsize")),
                command.insert(2, QStringLiteral("60"));  // above the seeds, below what is written
        QProcess p;
        p.start(command.first(), command.mid(1));
        p.waitForFinished(120000);
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
    }
    }
    return {};
}

// Runs a shell script in a mount namespace of its own. The "sh" after the script becomes $0, so
// args arrive as "$@" with their spaces intact. Private propagation keeps the mounts from showing
// up outside.
TestFileIo::Run TestFileIo::runInNamespace(const QString &script, const QStringList &env, const QStringList &args)
{
    QProcess p;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Split at the first '=' alone: DATA=/tmp/a=b gives the name DATA and the value /tmp/a=b.
    for (const QString &e : env)
        environment.insert(e.section(QLatin1Char('='), 0, 0), e.section(QLatin1Char('='), 1));
    p.setProcessEnvironment(environment);
    // Error texts of mount and mkfs.ext4 come on standard error; merged, they appear in the output
    // next to the script's own reason for a skip.
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The mounts vanish with the namespace when the shell ends.
    p.start(QStringLiteral("unshare"),
            QStringList{QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"),
                        QStringLiteral("sh"), QStringLiteral("-c"), script, QStringLiteral("sh")}
                + args);
    // Reported as -1 and not 77, so a hanging run fails the row instead of skipping it.
    if (!p.waitForFinished(120000))
        return {-1, QStringLiteral("timed out: ") + QString::fromUtf8(p.readAll())};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

QTEST_GUILESS_MAIN(TestFileIo)
#include "tst_fileio.moc"
