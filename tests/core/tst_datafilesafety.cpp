// The data files among hostile folder contents and other writers. Every load
// and save runs through the program's own file operations in a helper
// process (telvoro-fileop), so that a hang is a failed time-out rather than
// a hung test, and so that it can run as another user.

#include "addressbook/addressbookfile.h"
#include "core/cp1251.h"
#include "core/fileio.h"
#include "profile/profilefile.h"
#include "support/addressbooklist.h"
#include "support/testfiles.h"

#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

using namespace telvoro;

namespace {

// The refusal texts in hostileFolder_data() spell this number out, so the two have to change
// together.
constexpr unsigned kNobody = 65534;  // owners are Unix things: the rows that use them skip on Windows

// What one helper process left behind. When finished is false the process was killed at the
// time-out, so exitCode says nothing about the operation, while output still holds what was
// printed until then.
struct Run
{
    bool finished = false;
    int exitCode = -1;
    QString output;
};

// The first line is the first name, which the load check looks for as "first name: Старый". The
// text is encoded because the file holds code page 1251 bytes; the address book line below is
// plain ASCII and needs no encoding.
const QByteArray kOldProfile = Cp1251::encode(QStringLiteral("Старый\r\n\r\n\r\n\r\n\r\n")).bytes;
const QByteArray kOldBook = "old|entry|1|\r\n";

[[maybe_unused]] QByteArray ProfileBytes(const QString &firstName, const QString &lastName)
{
    QByteArray bytes;
    UserProfile profile;
    profile.FirstName = firstName;
    profile.LastName = lastName;
    // A non-empty return is a refusal. The marker then stands in for the bytes, so the later
    // comparison fails with a readable value instead of an empty one.
    if (!FormatProfile(profile, bytes).isEmpty())
        return QByteArray("<refused>");
    return bytes;
}

// The entries the helper's "save-book COUNT" writes.
[[maybe_unused]] QByteArray SavedBookBytes(int count)
{
    // These entries must match the helper's one for one. For a count of 2 they are "Абонент 0"
    // with 79000000000 and "Абонент 1" with 79000000001; the numbers do not fit in 32 bits, hence
    // the LL.
    QList<AddressBookEntry> entries;
    for (int i = 0; i < count; ++i)
        entries.append({QStringLiteral("Абонент %1").arg(i), QStringLiteral("Новый"),
                        QString::number(79000000000LL + i), QString()});
    QByteArray bytes;
    if (!FormatAddressBook(entries, bytes).isEmpty())
        return QByteArray("<refused>");
    return bytes;
}

// "file uid:gid mode <bytes>" with other bytes.
[[maybe_unused]] QByteArray WithBytes(const QByteArray &description, const QByteArray &bytes)
{
    // The file's own bytes may contain spaces and are split too, but only the first three parts
    // are used, so "file 0:0 MODE a b" with the new bytes "c" becomes "file 0:0 MODE c".
    const QList<QByteArray> parts = description.split(' ');
    if (parts.size() < 3 || parts[0] != "file")
        return "<not a file: " + description + '>';
    return parts[0] + ' ' + parts[1] + ' ' + parts[2] + ' ' + bytes;
}

// Gives the path to uid and to the group of the same number. With link set it changes the symbolic
// link itself; without it, chown follows the link and changes the target. Returns false on
// failure, and on systems other than Unix.
[[maybe_unused]] bool Chown(const QString &path, unsigned uid, bool link = false)
{
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    return (link ? ::lchown(name.constData(), uid_t(uid), gid_t(uid))
                 : ::chown(name.constData(), uid_t(uid), gid_t(uid)))
        == 0;
#else
    Q_UNUSED(path);
    Q_UNUSED(uid);
    Q_UNUSED(link);
    return false;
#endif
}

}  // namespace

// initTestCase() prepares the helper, and fileOp() runs it for the load and save steps. The test
// process itself only sets up the folder, then compares what is on disk before and after.
class TestDataFileSafety : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void hostileFolder_data();
    void hostileFolder();

    void concurrentAddsLoseNothing();
    void heldLockRefusesAndWritesNothing_data();
    void heldLockRefusesAndWritesNothing();
    void killedHolderDoesNotBlock();

private:
    // Any non-empty user runs the helper as kNobody; the name itself is not looked up. A negative
    // outcome is returned in Run rather than failing the test, so callers have to check finished
    // before they trust the exit code.
    Run fileOp(const QStringList &args, const QString &user = QString(), int timeoutMs = 20000);

    QTemporaryDir m_helperDir;  // a copy of the helper another user can run
    QString m_helper;
    bool m_root = false;
    bool m_setpriv = false;
};

void TestDataFileSafety::initTestCase()
{
#ifndef Q_OS_UNIX
    // The locks are tested here too; the hostile folders are Unix things.
    m_helper = QStringLiteral(TELVORO_FILEOP);
#else
    // Only root may give files away or switch to another user, so the rows that need this are
    // skipped when m_root is false.
    m_root = ::geteuid() == 0;
    m_setpriv = !QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty();
    QVERIFY(m_helperDir.isValid());
    // QTemporaryDir makes its folder accessible to its owner alone. Without read and execute
    // rights for others, the helper could not be started as nobody.
    QVERIFY(QFile::setPermissions(m_helperDir.path(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                      | QFile::ExeOther));
    m_helper = m_helperDir.filePath(QStringLiteral("telvoro-fileop"));
    QVERIFY(QFile::copy(QStringLiteral(TELVORO_FILEOP), m_helper));
    QVERIFY(QFile::setPermissions(
        m_helper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
#endif
}

Run TestDataFileSafety::fileOp(const QStringList &args, const QString &user, int timeoutMs)
{
    QProcess process;
    // Messages on the error stream end up in output as well, where the refusal texts are searched
    // for.
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (user.isEmpty()) {
        process.start(m_helper, args);
    } else {
        // Besides the user and group, the supplementary groups are dropped; otherwise the helper
        // could keep access through a group of the user who runs the tests.
        process.start(QStringLiteral("setpriv"),
                      QStringList{QStringLiteral("--reuid=%1").arg(kNobody), QStringLiteral("--regid=%1").arg(kNobody),
                                  QStringLiteral("--clear-groups"), m_helper}
                          + args);
    }
    Run run;
    run.finished = process.waitForFinished(timeoutMs);
    // The second wait makes sure the killed helper is gone before the caller looks at the folder
    // or removes it, and before its output is collected.
    if (!run.finished) {
        process.kill();
        process.waitForFinished();
    }
    run.exitCode = process.exitCode();
    run.output = QString::fromUtf8(process.readAll());
    return run;
}

void TestDataFileSafety::hostileFolder_data()
{
    QTest::addColumn<QString>("file");     // profile or book
    QTest::addColumn<QString>("setup");    // what stands at the data file's name
    QTest::addColumn<QString>("user");     // empty: this user; nobody: run the helper as nobody (needs root)
    QTest::addColumn<QString>("refusal");  // empty: load and save work; else part of the reason

    struct Row
    {
        const char *setup;
        const char *user;
        QString refusal;
    };
    // The setup text is both the row's name and the key that hostileFolder() compares, so renaming
    // one here changes the branch it takes there; a text that no branch knows is treated as a link
    // to the target file. Each of the 13 rows runs for the profile and for the address book, 26
    // cases in all.
    const QList<Row> rows = {
        {"fifo", "", QStringLiteral("именованный канал (FIFO), а не обычный файл")},
        {"link to /dev/zero", "", QStringLiteral("«/dev/zero», а там устройство")},
        {"folder", "", QStringLiteral("на месте файла находится папка")},
        {"socket", "", QStringLiteral("сокет, а не обычный файл")},
        {"dangling own link", "", QStringLiteral("ссылка на несуществующий файл")},
        {"foreign-owned link", "", QStringLiteral("ссылка, созданная другим пользователем (владелец 65534)")},
        {"own link to a foreign-owned file", "", QStringLiteral("файл другого пользователя (владелец 65534)")},
        {"own link to an own file", "", QString()},
        {"foreign-owned file", "", QString()},
        {"own file 0640", "", QString()},
        {"root's link, run as nobody", "nobody", QStringLiteral("созданная другим пользователем (владелец 0)")},
        {"own link to root's file, run as nobody", "nobody", QStringLiteral("файл другого пользователя (владелец 0)")},
        {"own link to an own file, run as nobody", "nobody", QString()},
    };
    for (const char *file : {"profile", "book"}) {
        for (const Row &row : rows)
            QTest::addRow("%s: %s", file, row.setup) << file << row.setup << row.user << row.refusal;
    }
}

void TestDataFileSafety::hostileFolder()
{
#ifndef Q_OS_UNIX
    QSKIP("FIFOs, devices, sockets and owners are Unix things");
#else
    QFETCH(QString, file);
    QFETCH(QString, setup);
    QFETCH(QString, user);
    QFETCH(QString, refusal);

    // The word "foreign" in the setup text is what marks a row that changes an owner.
    const bool needsRoot = !user.isEmpty() || setup.contains(QLatin1String("foreign"));
    if (needsRoot && !m_root)
        QSKIP("giving a file or link another owner, or running as another user, needs root");
    if (!user.isEmpty() && !m_setpriv)
        QSKIP("setpriv is not installed");

    const bool profile = file == QLatin1String("profile");
    const QString name = profile ? ProfileFileName : AddressBookFileName;
    const QByteArray old = profile ? kOldProfile : kOldBook;

    QTemporaryDir root;
    QVERIFY(root.isValid());
    // The helper running as nobody has to pass through this folder to reach the two below it.
    QVERIFY(QFile::setPermissions(
        root.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    const QString folder = root.filePath(QStringLiteral("data"));
    const QString outside = root.filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkdir(folder) && QDir().mkdir(outside));
    const QString path = QDir(folder).filePath(name);
    const QString target = QDir(outside).filePath(QStringLiteral("target.tvo"));
    const QByteArray pathName = QFile::encodeName(path);
    // The owner that counts as "own" for the user the helper runs as.
    const unsigned self = user.isEmpty() ? unsigned(::geteuid()) : kNobody;
    if (!user.isEmpty()) {
        // As owner of both folders, nobody can create files in them, so a refusal comes from what
        // stands at the data file's name and not from a lack of rights on the folder.
        QVERIFY(Chown(folder, kNobody) && Chown(outside, kNobody));
    }

    // The file whose bytes a working save changes.
    QString written;
    // The branches for things that cannot be saved to leave written empty; the key derived from it
    // is used only in rows without a refusal.
    if (setup == QLatin1String("fifo")) {
        // Opening a FIFO for reading normally blocks until a writer appears, which is the kind of
        // hang the helper's time-out catches.
        QCOMPARE(::mkfifo(pathName.constData(), 0644), 0);
    } else if (setup == QLatin1String("link to /dev/zero")) {
        // Reading this device never reaches an end, so a load that followed the link and read
        // everything would not return.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else if (setup == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(path));
    } else if (setup == QLatin1String("socket")) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Strictly less, so that one byte is left for the terminating zero that the
        // zero-initialised address supplies.
        QVERIFY(size_t(pathName.size()) < sizeof(address.sun_path));
        std::memcpy(address.sun_path, pathName.constData(), size_t(pathName.size()));
        // bind() creates the entry in the folder, and it stays there after the descriptor is
        // closed.
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
        ::close(fd);
    } else if (setup == QLatin1String("dangling own link")) {
        // none.tvo is never created, so the link points to nothing.
        QVERIFY(QFile::link(QDir(outside).filePath(QStringLiteral("none.tvo")), path));
    } else if (setup == QLatin1String("foreign-owned file") || setup == QLatin1String("own file 0640")) {
        QVERIFY(WriteBytes(path, old));
        // An unusual mode on purpose: if a save made a new file with default permissions, the
        // comparison of the folder states would show it.
        QCOMPARE(::chmod(pathName.constData(), 0640), 0);
        if (setup.startsWith(QLatin1String("foreign")))
            QVERIFY(Chown(path, kNobody));
        written = path;
    } else {
        // A link to target, with owners as the row says.
        QVERIFY(WriteBytes(target, old));
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0640), 0);
        QVERIFY(QFile::link(target, path));
        const bool foreignLink = setup == QLatin1String("foreign-owned link")
            || setup == QLatin1String("root's link, run as nobody");
        const bool foreignTarget = setup == QLatin1String("own link to a foreign-owned file")
            || setup == QLatin1String("own link to root's file, run as nobody");
        // Who owns what: as root, "foreign" is nobody; as nobody, it is root.
        const unsigned other = user.isEmpty() ? kNobody : 0;
        // The last argument makes this apply to the link; the target gets its owner separately, in
        // the next line.
        QVERIFY(Chown(path, foreignLink ? other : self, true));
        QVERIFY(Chown(target, foreignTarget ? other : self));
        // With 0640 the load would fail for lack of read permission. Opening the file to everyone
        // leaves its owner as the only ground for the refusal that the row expects.
        if (foreignTarget && !user.isEmpty())
            QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0644), 0);  // nobody could read it
        written = target;
    }

    // Takes a picture of both folders, with keys such as "data/..." and "outside/target.tvo" so
    // that equal names cannot collide. The device is included because a save that followed the
    // link could change or replace it.
    auto state = [&] {
        QMap<QString, QByteArray> all;
        const QMap<QString, QByteArray> data = DescribeFolder(folder);
        for (auto it = data.cbegin(); it != data.cend(); ++it)
            all.insert(QStringLiteral("data/") + it.key(), it.value());
        const QMap<QString, QByteArray> out = DescribeFolder(outside);
        for (auto it = out.cbegin(); it != out.cend(); ++it)
            all.insert(QStringLiteral("outside/") + it.key(), it.value());
        all.insert(QStringLiteral("/dev/zero"), DescribeEntry(QStringLiteral("/dev/zero")));
        return all;
    };
    // Taken after the whole setup and before the first helper run; every later state is measured
    // against it.
    const QMap<QString, QByteArray> before = state();
    const QString writtenKey = written.isEmpty() ? QString()
        : written == path                        ? QStringLiteral("data/") + name
                                                 : QStringLiteral("outside/target.tvo");

    // The load: never blocks, and writes nothing.
    const Run load = fileOp({profile ? QStringLiteral("load-profile") : QStringLiteral("load-book"), folder}, user);
    QVERIFY2(load.finished, qPrintable(load.output));
    QCOMPARE(state(), before);
    if (refusal.isEmpty()) {
        QCOMPARE(load.exitCode, 0);
        QVERIFY2(load.output.contains(profile ? QStringLiteral("first name: Старый") : QStringLiteral("entries: 1")),
                 qPrintable(load.output));
    } else {
        QCOMPARE(load.exitCode, 1);
        // The helper prints the status as a number, so the enum value is converted to match.
        QVERIFY2(load.output.contains(
                     QStringLiteral("status: %1")
                         .arg(profile ? int(ProfileReadResult::Unreadable) : int(AddressBookReadResult::Unreadable))),
                 qPrintable(load.output));
        QVERIFY2(load.output.contains(QStringLiteral("Не удалось прочитать файл «%1»: ").arg(path)),
                 qPrintable(load.output));
        QVERIFY2(load.output.contains(refusal), qPrintable(load.output));
    }

    // The saves: a whole-file save, and for the address book an add (a read
    // and a save) too.
    QList<QPair<QStringList, QByteArray>> saves;
    if (profile) {
        saves.append({{QStringLiteral("save-profile"), folder, QStringLiteral("Новое")},
                      ProfileBytes(QStringLiteral("Новое"), QStringLiteral("Новая"))});
    } else {
        // The order matters: the append expects the old bytes with one line added, and the
        // whole-file save after it replaces everything, so its expected bytes contain neither the
        // old entry nor the appended one.
        saves.append({{QStringLiteral("append-book"), folder, QStringLiteral("Новый")},
                      old + Cp1251::encode(QStringLiteral("Новый|Новый|7333|\r\n")).bytes});
        saves.append({{QStringLiteral("save-book"), folder, QStringLiteral("2")}, SavedBookBytes(2)});
    }
    for (const auto &save : std::as_const(saves)) {
        const Run run = fileOp(save.first, user);
        QVERIFY2(run.finished, qPrintable(run.output));
        if (!refusal.isEmpty()) {
            QCOMPARE(run.exitCode, 1);
            QVERIFY2(run.output.contains(path), qPrintable(run.output));
            QVERIFY2(run.output.contains(refusal), qPrintable(run.output));
            // A refused save must leave the same picture as a refused load, including the odd
            // entry itself, which may not be replaced by a regular file.
            QCOMPARE(state(), before);
            continue;
        }
        QVERIFY2(run.exitCode == 0, qPrintable(run.output));
        // Only the bytes of the file changed: the link is still the same
        // link, the file keeps its owner and permissions, no lock or
        // temporary file is left.
        QMap<QString, QByteArray> expected = before;
        // Owner and mode are carried over from the first picture and only the bytes are swapped,
        // so a save that lost either one fails the comparison.
        expected[writtenKey] = WithBytes(before.value(writtenKey), save.second);
        QCOMPARE(state(), expected);
    }
#endif
}

// Two helpers add 300 entries each to one address book at the same time. If an add read the file
// outside the lock, it would write back a copy without the other's latest line, and that entry
// would be missing at the end.
void TestDataFileSafety::concurrentAddsLoseNothing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(AddressBookFileName);
    QVERIFY(WriteBytes(path, kOldBook));

    constexpr int kEach = 300;
    QList<QProcess *> writers;
    for (const char *prefix : {"A", "B"}) {
        // The test object is the parent, so the process is still cleaned up when a failed check
        // leaves the function before the delete below.
        auto *process = new QProcess(this);
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(
            m_helper, {QStringLiteral("append-many"), dir.path(), QString::number(kEach), QString::fromLatin1(prefix)});
        writers.append(process);
    }
    // Both processes were started before the first wait, so their work can overlap.
    for (QProcess *process : std::as_const(writers)) {
        QVERIFY(process->waitForFinished(240000));
        const QByteArray out = process->readAll();
        QVERIFY2(process->exitCode() == 0, out.constData());
        QVERIFY2(out.trimmed() == "ok", out.constData());
        delete process;
    }

    const AddressBookList book = ReadAddressBookList(dir.path());
    QCOMPARE(book.status, AddressBookReadResult::Ok);
    // The old entry plus 2 * 300 makes 601. The count alone would miss a lost entry balanced by a
    // doubled one, so the names "A-0" to "A-299" and "B-0" to "B-299" are looked up as well.
    QCOMPARE(book.entries.size(), 1 + 2 * kEach);
    QCOMPARE(book.entries.first().FirstName, QStringLiteral("old"));
    QSet<QString> names;
    for (const AddressBookEntry &entry : book.entries)
        names.insert(entry.FirstName);
    for (const char *prefix : {"A", "B"}) {
        for (int i = 0; i < kEach; ++i)
            QVERIFY(names.contains(QStringLiteral("%1-%2").arg(QLatin1String(prefix)).arg(i)));
    }
    QVERIFY(!QFileInfo::exists(LockFilePath(path)));
}

void TestDataFileSafety::heldLockRefusesAndWritesNothing_data()
{
    QTest::addColumn<QStringList>("operation");  // the folder goes after the first
    QTest::addColumn<QString>("file");

    QTest::newRow("add") << QStringList{"append-book", "Новый"} << AddressBookFileName;
    QTest::newRow("address-book save") << QStringList{"save-book", "3"} << AddressBookFileName;
    QTest::newRow("profile save") << QStringList{"save-profile", "Новое"} << ProfileFileName;
}

void TestDataFileSafety::heldLockRefusesAndWritesNothing()
{
    QFETCH(QStringList, operation);
    QFETCH(QString, file);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(file);
    const QByteArray old = file == ProfileFileName ? kOldProfile : kOldBook;
    QVERIFY(WriteBytes(path, old));

    // Another process (another copy of the program) is in the middle of a change.
    QProcess holder;
    holder.start(m_helper, {QStringLiteral("hold-lock"), dir.path(), file});
    // The helper prints "locked" once it has the lock; without this wait the save could run first
    // and succeed.
    QVERIFY(holder.waitForReadyRead(10000));
    QCOMPARE(holder.readAll().trimmed(), QByteArray("locked"));

    QElapsedTimer timer;
    timer.start();
    // Puts the folder after the command word: {"save-book", "3"} becomes {"save-book", folder,
    // "3"}.
    const Run run = fileOp(QStringList{operation[0], dir.path()} + operation.mid(1));
    QVERIFY2(run.finished, qPrintable(run.output));
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.output.contains(QStringLiteral("Не удалось сохранить файл «%1»: файл занят другой программой")
                                     .arg(QDir::toNativeSeparators(path))),
             qPrintable(run.output));
    // The save must have waited its full time before giving up, not refused at once; the 100 ms
    // allow for inexact timing.
    QVERIFY(timer.elapsed() >= DataFileLock::DefaultWait.count() - 100);
    QCOMPARE(ReadBytes(path), old);
    // The holder's lock file is expected beside the data file, and nothing else: the refused save
    // may leave no temporary file. The list is sorted by name, so the data file comes first.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList({file, file + QStringLiteral(".lock")}));

    holder.kill();
    holder.waitForFinished();
}

void TestDataFileSafety::killedHolderDoesNotBlock()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(AddressBookFileName);
    QVERIFY(WriteBytes(path, kOldBook));

    QProcess holder;
    holder.start(m_helper, {QStringLiteral("hold-lock"), dir.path(), AddressBookFileName});
    QVERIFY(holder.waitForReadyRead(10000));
    // The kill gives the holder no chance to tidy up, unlike a normal exit.
    holder.kill();  // SIGKILL; TerminateProcess on Windows
    QVERIFY(holder.waitForFinished(10000));
    // Makes sure the case is really set up; with no lock file left, the rest would pass without
    // testing anything.
    QVERIFY(QFileInfo::exists(LockFilePath(path)));  // left behind by the dead holder

    QElapsedTimer timer;
    timer.start();
    const Run run = fileOp({QStringLiteral("append-book"), dir.path(), QStringLiteral("Новый")});
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.output));
    // Succeeding is not enough: a lock whose holder is dead has to be recognised as such rather
    // than waited out, so the add must end in less than half the default wait.
    QVERIFY2(timer.elapsed() < DataFileLock::DefaultWait.count() / 2, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(ReadBytes(path), kOldBook + Cp1251::encode(QStringLiteral("Новый|Новый|7333|\r\n")).bytes);
    // The add that took over the abandoned lock also removes its file when done.
    QVERIFY(!QFileInfo::exists(LockFilePath(path)));
}

QTEST_GUILESS_MAIN(TestDataFileSafety)

#include "tst_datafilesafety.moc"
