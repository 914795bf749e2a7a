// DataFile on its own: the steps a new data file gets without a format of its
// own (the profile and the address book are tested through theirs).

#include "core/datafile.h"
#include "core/fileio.h"

#include "support/testfiles.h"

#include <QtTest>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

using namespace telvoro;

namespace {

// lockedFileIsNotWritten looks for this name inside the error text, so it has to be a word that
// the Russian messages do not contain by themselves.
const QString kName = QStringLiteral("journal");
const QString kMissing = QStringLiteral("Журнал не найден.");

}  // namespace

// Each call of file() makes a new DataFile, so one step of a test reaches the next through the
// disk and not through state kept in an object.
class TestDataFile : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and again before each data row, so rows cannot
    // see each other's files.
    void init();

    void pathAndFirstStartText();
    void append_data();
    void append();
    void refusedChangeWritesNothing();
    void saveIfUnchanged_data();
    void saveIfUnchanged();
    void createKeepsAnExistingFile();
    void lockedFileIsNotWritten();
    void namelessLockOfADeadHolder_data();
    void namelessLockOfADeadHolder();
    void unreadableFileIsNotReplaced();
    void lockedFileLocks();
    void lockedFileGivesWayToARewrite();
    void identityFollowsReplacement();

private:
    // Replacing the pointer in init() destroys the former QTemporaryDir, which removes its folder
    // and what the last test left there.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path() const { return m_dir->filePath(kName); }
    DataFile file() const { return DataFile(m_dir->path(), kName, kMissing); }
};

void TestDataFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestDataFile::pathAndFirstStartText()
{
    QCOMPARE(QFileInfo(file().path()).absoluteFilePath(), QFileInfo(path()).absoluteFilePath());
    QCOMPARE(file().firstStartText(), FirstStartText(kMissing, m_dir->path()));
}

// The exists column is needed because a missing and an empty file have the same before bytes, yet
// append() expects a null replaced stamp for the missing one.
void TestDataFile::append_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("missing file") << false << QByteArray() << QByteArray("new\r\n");
    QTest::newRow("empty file") << true << QByteArray() << QByteArray("new\r\n");
    // What the program does not understand stays byte for byte.
    QTest::newRow("odd bytes kept") << true << QByteArray("a\nb\r\x98\xFF\r\n")
                                    << QByteArray("a\nb\r\x98\xFF\r\nnew\r\n");
    // The added line must not run on from the old one: "last" first gets its CR LF, then "new"
    // follows, instead of "lastnew".
    QTest::newRow("no final line end") << true << QByteArray("last") << QByteArray("last\r\nnew\r\n");
}

void TestDataFile::append()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    if (exists)
        QVERIFY(WriteBytes(path(), before));

    // The text is passed without a line end; the CR LF after it in the expected bytes comes from
    // append() itself.
    const SaveResult saved = file().append("new");
    QVERIFY2(saved.ok(), qPrintable(saved.error));
    QCOMPARE(ReadBytes(path()), after);
    // The stamps let a reader follow the change.
    QCOMPARE(saved.replaced.isNull(), !exists);
    if (exists)
        QVERIFY(saved.replaced.sameContent(StampOf(before, 0)));
    QVERIFY(saved.written.sameContent(StampOf(after, 0)));
}

// The callback fills bytes with the old line plus "half" and then returns a text. A non-empty
// return refuses the change, whatever was put into bytes, and comes back as the error.
void TestDataFile::refusedChangeWritesNothing()
{
    QVERIFY(WriteBytes(path(), "old\r\n"));
    // Taken before the change so that a rewrite with the same bytes is noticed too: a safe save
    // puts another file in the place, which the content check alone would miss.
    const qint64 id = FileId(path());
    const SaveResult result = file().change([](FileReadResult &current, const FileStamp &, QByteArray &bytes) {
        bytes = current.data + "half";
        return QStringLiteral("refused");
    });
    QCOMPARE(result.error, QStringLiteral("refused"));
    // A refusal still reports what was on disk, so the caller can tell which content its change
    // was refused against.
    QVERIFY(result.replaced.sameContent(StampOf("old\r\n", 0)));
    QCOMPARE(ReadBytes(path()), QByteArray("old\r\n"));
    QCOMPARE(FileId(path()), id);
}

void TestDataFile::saveIfUnchanged_data()
{
    QTest::addColumn<QByteArray>("loaded");
    QTest::addColumn<QByteArray>("onDisk");
    QTest::addColumn<bool>("saved");
    QTest::newRow("unchanged") << QByteArray("one\r\n") << QByteArray("one\r\n") << true;
    QTest::newRow("changed meanwhile") << QByteArray("one\r\n") << QByteArray("one\r\ntwo\r\n") << false;
    // Both contents are 5 bytes long, three letters and CR LF, so a check of the size alone would
    // let the save through.
    QTest::newRow("same size, other bytes") << QByteArray("one\r\n") << QByteArray("two\r\n") << false;
}

void TestDataFile::saveIfUnchanged()
{
    QFETCH(QByteArray, loaded);
    QFETCH(QByteArray, onDisk);
    QFETCH(bool, saved);
    QVERIFY(WriteBytes(path(), loaded));
    const FileReadResult read = file().read();
    QCOMPARE(read.status, FileReadResult::Ok);
    const FileStamp stamp = DataFile::stampOf(read);
    // In the "unchanged" row this writes the same bytes again, and the save must still go through:
    // writing alone does not count as a change.
    QVERIFY(WriteBytes(path(), onDisk));

    const SaveResult result = file().saveIfUnchanged("mine\r\n", stamp, QStringLiteral("changed"));
    QCOMPARE(result.ok(), saved);
    QCOMPARE(ReadBytes(path()), saved ? QByteArray("mine\r\n") : onDisk);
    if (!saved)
        QCOMPARE(result.error, QStringLiteral("changed"));
}

// Finding the file already there counts as success: the second create() reports ok and leaves the
// other program's bytes in place of the default ones.
void TestDataFile::createKeepsAnExistingFile()
{
    const SaveResult created = file().create("default\r\n");
    QVERIFY2(created.ok(), qPrintable(created.error));
    QCOMPARE(ReadBytes(path()), QByteArray("default\r\n"));

    QVERIFY(WriteBytes(path(), "someone's\r\n"));
    const SaveResult again = file().create("default\r\n");
    QVERIFY2(again.ok(), qPrintable(again.error));
    QCOMPARE(ReadBytes(path()), QByteArray("someone's\r\n"));
}

void TestDataFile::lockedFileIsNotWritten()
{
    QVERIFY(WriteBytes(path(), "old\r\n"));
    // Held by someone else for longer than a change waits for it.
    const DataFileLock held(path());
    QVERIFY(held.isLocked());

    // Shows whether the callback ran. It must not, because without the lock the content it would
    // edit could be changing under it.
    bool edited = false;
    const SaveResult result = file().change([&](FileReadResult &, const FileStamp &, QByteArray &) {
        edited = true;
        return QString();
    });
    QVERIFY(!result.ok());
    QVERIFY2(result.error.contains(kName), qPrintable(result.error));
    QVERIFY(!edited);
    QCOMPARE(ReadBytes(path()), QByteArray("old\r\n"));
}

void TestDataFile::namelessLockOfADeadHolder_data()
{
    QTest::addColumn<int>("ageMs");       // how old the lock file is
    QTest::addColumn<bool>("held");       // a live process holds it (flock), not yet having written its name
    QTest::addColumn<bool>("takenOver");  // the save takes it over within its 5 s
    QTest::newRow("left by a killed holder") << 10000 << false << true;
    // Taken over as well, but later: the save honours the fresh lock for at least 1.5 s and still
    // finishes within its 5 s.
    QTest::newRow("just made: its holder may be writing") << 0 << false << true;
#ifdef Q_OS_UNIX
    QTest::newRow("held by a live process") << 10000 << true << false;
#endif
}

// A holder killed between creating its lock file and writing its process
// into it leaves an empty lock; QLockFile alone would honour it for the
// whole stale time (60 s), refusing every change meanwhile.
void TestDataFile::namelessLockOfADeadHolder()
{
    QFETCH(int, ageMs);
    QFETCH(bool, held);
    QFETCH(bool, takenOver);
    QVERIFY(WriteBytes(path(), "old\r\n"));
    const QString lockPath = LockFilePath(path());
    // Opening for writing creates the file; leaving it empty makes it nameless.
    QFile lock(lockPath);
    QVERIFY(lock.open(QIODevice::WriteOnly));
#ifdef Q_OS_UNIX
    // flock belongs to the open file, so the lock lasts through the save below. LOCK_NB makes an
    // unexpected holder fail the test instead of hanging it.
    if (held)
        QCOMPARE(::flock(lock.handle(), LOCK_EX | LOCK_NB), 0);
#endif
    // setFileTime needs an open file, so the age is set before the close below.
    if (ageMs > 0)
        QVERIFY(lock.setFileTime(QDateTime::currentDateTime().addMSecs(-ageMs), QFileDevice::FileModificationTime));
    // In the held row the file stays open, as closing it would drop the flock.
    if (!held)
        lock.close();

    QElapsedTimer timer;
    timer.start();
    const SaveResult saved = file().save("new\r\n");
    QCOMPARE(saved.ok(), takenOver);
    QCOMPARE(ReadBytes(path()), takenOver ? QByteArray("new\r\n") : QByteArray("old\r\n"));
    if (takenOver) {
        QVERIFY(!QFileInfo::exists(lockPath));
        // A fresh one is honoured for a while: a live holder writes its name
        // into it at once.
        if (ageMs == 0)
            QVERIFY2(timer.elapsed() >= 1500, qPrintable(QString::number(timer.elapsed())));
    } else {
        QVERIFY2(saved.error.contains(QStringLiteral("файл занят")), qPrintable(saved.error));
        // A live holder's lock file must stay, or a third program could make a new one and write
        // at the same time.
        QVERIFY(QFileInfo::exists(lockPath));
    }
}

void TestDataFile::unreadableFileIsNotReplaced()
{
    // A folder where the file should be: no read, no change, no save over it.
    QVERIFY(QDir(m_dir->path()).mkdir(kName));
    // Unreadable and not Missing: append() creates a missing file, while what stands here must be
    // left as it is.
    QCOMPARE(file().read().status, FileReadResult::Unreadable);
    bool edited = false;
    const SaveResult result = file().change([&](FileReadResult &, const FileStamp &, QByteArray &bytes) {
        edited = true;
        bytes = "x";
        return QString();
    });
    QVERIFY(!result.ok());
    QVERIFY(!edited);
    QVERIFY(QFileInfo(path()).isDir());
    QVERIFY(!file().append("x").ok());
    QVERIFY(!file().save("x").ok());
    QVERIFY(QFileInfo(path()).isDir());
}

void TestDataFile::lockedFileLocks()
{
    // The locks belong to each open file, so two in one process hold each other up as two programs would.
    constexpr std::chrono::milliseconds Short{100};
    QVERIFY(WriteBytes(path(), "line\n"));
    {
        LockedFile writer;
        QCOMPARE(writer.open(path(), LockedFile::Append, Short), LockedFile::Opened);
        QVERIFY(writer.isLocked());
        LockedFile other;
        QCOMPARE(other.open(path(), LockedFile::Append, Short), LockedFile::Failed);
        QVERIFY2(other.reason().contains(QStringLiteral("занят")), qPrintable(other.reason()));
        // A reader waits, then reads without the lock.
        LockedFile reader;
        QCOMPARE(reader.open(path(), LockedFile::Read, Short), LockedFile::Opened);
        QVERIFY(!reader.isLocked());
        QCOMPARE(reader.readAll().data, QByteArray("line\n"));
        writer.close();
        QCOMPARE(other.open(path(), LockedFile::Append, Short), LockedFile::Opened);
        QVERIFY(other.isLocked());
    }
    {
        // Readers share; a writer waits for all of them.
        LockedFile first;
        LockedFile second;
        QCOMPARE(first.open(path(), LockedFile::Read, Short), LockedFile::Opened);
        QCOMPARE(second.open(path(), LockedFile::Read, Short), LockedFile::Opened);
        QVERIFY(first.isLocked() && second.isLocked());
        LockedFile writer;
        QCOMPARE(writer.open(path(), LockedFile::Append, Short), LockedFile::Failed);
        first.close();
        // One remaining reader is enough to keep the writer out; it gets in after the second
        // close.
        QCOMPARE(writer.open(path(), LockedFile::Append, Short), LockedFile::Failed);
        second.close();
        QCOMPARE(writer.open(path(), LockedFile::Append, Short), LockedFile::Opened);
    }
    LockedFile missing;
    // Missing is kept apart from Failed, so a caller can tell an absent file from a busy one.
    QCOMPARE(missing.open(m_dir->filePath(QStringLiteral("nothing")), LockedFile::Append, Short), LockedFile::Missing);
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("folder")));
    LockedFile folder;
    QCOMPARE(folder.open(m_dir->filePath(QStringLiteral("folder")), LockedFile::Read, Short), LockedFile::Failed);
    QVERIFY2(folder.reason().contains(QStringLiteral("папка")), qPrintable(folder.reason()));
}

// Two locks work together here: DataFileLock announces a rewrite of the whole file, and LockedFile
// locks the open file itself. An appender has to respect both, since a line added to a file about
// to be replaced would be lost with it.
void TestDataFile::lockedFileGivesWayToARewrite()
{
    constexpr std::chrono::milliseconds Short{100};
    QVERIFY(WriteBytes(path(), "line\n"));
    {
        const DataFileLock rewrite(path());
        QVERIFY(rewrite.isLocked());
        LockedFile appender;
        QCOMPARE(appender.open(path(), LockedFile::Append, Short), LockedFile::Deferred);
        // A deferred open leaves no handle behind, so the appender does not stand in the rewrite's
        // way.
        QVERIFY(!appender.file().isOpen());
        // What the DataFileLock's holder opens itself.
        QCOMPARE(appender.open(path(), LockedFile::AppendUnderDataFileLock, Short), LockedFile::Opened);
        QVERIFY(appender.isLocked());
    }
    LockedFile appender;
    QCOMPARE(appender.open(path(), LockedFile::Append, Short), LockedFile::Opened);
    // A rewrite waits for the append under way.
    LockedFile rewrite;
    QCOMPARE(rewrite.open(path(), LockedFile::RewriteUnderDataFileLock, Short), LockedFile::Failed);
    appender.close();
    QCOMPARE(rewrite.open(path(), LockedFile::RewriteUnderDataFileLock, Short), LockedFile::Opened);
    QVERIFY(rewrite.isLocked());
    // Opening for a rewrite does not empty the file: the old bytes are still there to be read.
    QCOMPARE(rewrite.readAll().data, QByteArray("line\n"));
}

// An identity tells whether a path still leads to the file that was opened. Whoever holds a file
// open can compare the two and notice that a save has put another in its place.
void TestDataFile::identityFollowsReplacement()
{
    QVERIFY(WriteBytes(path(), "old\n"));
    FileIdentity old;
    {
        LockedFile file;
        QCOMPARE(file.open(path(), LockedFile::Read, std::chrono::milliseconds(100)), LockedFile::Opened);
        old = file.identity();
    }
    QVERIFY(old.known);
    QVERIFY(IdentityAt(CheckDataFile(path())) == old);
    {
        LockedFile again;
        QCOMPARE(again.open(path(), LockedFile::Append, std::chrono::milliseconds(100)), LockedFile::Opened);
        QVERIFY(again.identity() == old);
    }
    // The safe save puts another file in its place.
    QVERIFY(SaveWholeFile(path(), "new\n"));
    const FileIdentity replaced = IdentityAt(CheckDataFile(path()));
    QVERIFY(replaced.known);
    QVERIFY(replaced != old);
    LockedFile file;
    QCOMPARE(file.open(path(), LockedFile::Append, std::chrono::milliseconds(100)), LockedFile::Opened);
    QVERIFY(file.identity() == replaced);
}

// Starts the tests with a QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(TestDataFile)
#include "tst_datafile.moc"
