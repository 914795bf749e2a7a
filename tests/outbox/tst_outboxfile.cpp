/*
 * Tests OutboxFile on real files in temporary folders: what is written comes back the same, with
 * the right permissions, within the item limit and with several writers at once. The other half is
 * about refusal: when the file cannot be read as an outbox, is full or is locked, add() must give
 * an error and leave what is on the disk as it was. Failures are provoked by placing a file,
 * folder, link or lock by hand before the calls.
 */
#include "outbox/outboxfile.h"

#include "core/fileio.h"
#include "support/testfiles.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace telvoro;

namespace {

// The default due time is a fixed moment in milliseconds since the epoch, so the tests don't
// depend on the clock. The id is left empty for add() to fill.
OutboxItem Item(const QString &phone, const QString &text, qint64 due = 1'800'000'000'000)
{
    OutboxItem item;
    item.phone = phone;
    item.name = QStringLiteral("Анна");
    item.text = text;
    item.due = due;
    return item;
}

// For tests that put something in the outbox's place before an OutboxFile has touched it.
QString OutboxPath(const QTemporaryDir &dir)
{
    return dir.filePath(OutboxFile::FileName);
}

}  // namespace

class TestOutboxFile : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void createdForTheUserAlone();
    void limit();
    void otherWritersKept();
    void hostileFiles_data();
    void hostileFiles();
    void lockHeldElsewhere();
};

void TestOutboxFile::roundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << QStringLiteral("Привет");
    QTest::newRow("line breaks") << QStringLiteral("одна\r\nдве\rтри\nчетыре");
    // Holds a real tab and also a backslash followed by the letter t. A reader that undoes escapes
    // carelessly would turn the second into a tab as well.
    QTest::newRow("tabs and backslashes") << QStringLiteral("a\tb\\c\\t\\\\");
    // The emoji takes two UTF-16 units in a QString and four bytes in UTF-8.
    QTest::newRow("beyond Windows-1251") << QStringLiteral("😀 ∑ 中文");
    QTest::newRow("empty") << QString();
}

void TestOutboxFile::roundTrip()
{
    QFETCH(QString, text);
    QTemporaryDir dir;
    const OutboxFile file(dir.path());
    OutboxItem item = Item(QStringLiteral("+7 333 123"), text);
    // The same text goes through a second field, so both free texts are tested with each row.
    item.reason = text;
    QList<OutboxItem> after;
    QVERIFY(file.add({item}, &after));
    QCOMPARE(after.size(), 1);
    // The id was empty when the item was passed in; add() gave it one, and "after" shows the list
    // with it.
    QCOMPARE(after[0].id.size(), 32);
    QVERIFY(file.change([&](QList<OutboxItem> &items) {
        items[0].state = OutboxItem::State::Sending;
        items[0].journalId = 42;
        // The token has spaces in it, which must not be taken for the end of a field.
        items[0].owner = OutboxOwnerToken();
        items[0].claimed = 7;
        items[0].attempts = 2;
        items[0].notBefore = 9;
        return QString();
    }));
    const OutboxRead read = file.read();
    QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
    QCOMPARE(read.items.size(), 1);
    const OutboxItem &back = read.items[0];
    QCOMPARE(back.text, text);
    QCOMPARE(back.reason, text);
    QCOMPARE(back.phone, item.phone);
    QCOMPARE(back.name, item.name);
    QCOMPARE(back.due, item.due);
    QCOMPARE(back.state, OutboxItem::State::Sending);
    QCOMPARE(back.journalId, std::optional<qint64>(42));
    QCOMPARE(back.owner, OutboxOwnerToken());
    QCOMPARE(back.attempts, 2);
    QCOMPARE(back.notBefore, qint64(9));
    // One item, one line: a line break in the text never splits it.
    QCOMPARE(ReadBytes(file.path()).count("\r\n"), 2);
}

void TestOutboxFile::createdForTheUserAlone()
{
#ifdef Q_OS_UNIX
    QTemporaryDir dir;
    // With no umask the mode seen below is what the code itself asked for. Under a umask of 077
    // even a file created with 0666 would come out as 0600 and the test would prove nothing.
    const mode_t old = ::umask(0);
    const OutboxFile file(dir.path());
    // Kept in a variable, because a failing QVERIFY returns at once and would leave the whole
    // process with a umask of 0.
    const bool added = file.add({Item(QStringLiteral("1"), QStringLiteral("t"))}).ok();
    ::umask(old);
    QVERIFY(added);
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(file.path()).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
    // A later save keeps it so.
    QVERIFY(file.add({Item(QStringLiteral("2"), QStringLiteral("t"))}));
    QCOMPARE(::stat(QFile::encodeName(file.path()).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
#else
    QSKIP("modes are POSIX");
#endif
}

void TestOutboxFile::limit()
{
    QTemporaryDir dir;
    const OutboxFile file(dir.path());
    QList<OutboxItem> many;
    // One short of the limit: two more would pass it by one, while a single one fits exactly.
    for (int i = 0; i < OutboxFile::MaxItems - 1; ++i)
        many.append(Item(QString::number(i), QStringLiteral("текст сообщения номер %1").arg(i)));
    QVERIFY(file.add(many));
    const QByteArray before = ReadBytes(file.path());
    // Two more do not fit: refused as a whole, the file as it was.
    const SaveResult refused = file.add(
        {Item(QStringLiteral("a"), QStringLiteral("a")), Item(QStringLiteral("b"), QStringLiteral("b"))});
    QVERIFY(!refused.ok());
    // The thousands are separated by a no-break space, so a plain space here would not match.
    QVERIFY2(refused.error.contains(QStringLiteral("10\u00a0000")), qPrintable(refused.error));
    QCOMPARE(ReadBytes(file.path()), before);
    // The limit itself is allowed, and the refusal before has not spoiled the file for later adds.
    QVERIFY(file.add({Item(QStringLiteral("a"), QStringLiteral("a"))}));
    QCOMPARE(file.read().items.size(), OutboxFile::MaxItems);
}

void TestOutboxFile::otherWritersKept()
{
    // Writers on threads of their own, each with its own lock: every item
    // of every writer is in the file at the end.
    QTemporaryDir dir;
    constexpr int Writers = 4;
    constexpr int Each = 25;
    QList<QThread *> threads;
    for (int w = 0; w < Writers; ++w) {
        // The path and w are captured by value, since w changes while the threads run.
        threads.append(QThread::create([path = dir.path(), w] {
            const OutboxFile file(path);
            for (int i = 0; i < Each; ++i) {
                // A failed add is only logged here, because QVERIFY belongs on the test's thread;
                // the missing item then shows in the count below.
                if (!file.add({Item(QString::number(w), QStringLiteral("%1-%2").arg(w).arg(i))}))
                    qWarning("add failed");
            }
        }));
        threads.last()->start();
    }
    for (QThread *thread : threads) {
        QVERIFY(thread->wait(60000));
        delete thread;
    }
    const OutboxRead read = OutboxFile(dir.path()).read();
    QCOMPARE(read.items.size(), Writers * Each);
    QSet<QString> texts;
    for (const OutboxItem &item : read.items)
        texts.insert(item.text);
    // 100 items with 100 different texts: none was lost and made up for by another saved twice.
    QCOMPARE(texts.size(), Writers * Each);
}

void TestOutboxFile::hostileFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("errorPart");
    QTest::newRow("binary") << "binary"
                            << "не файл отложенных сообщений";
    QTest::newRow("another data file") << "abooks"
                                       << "не файл отложенных сообщений";
    QTest::newRow("newer version") << "newer"
                                   << "более новой версией";
    QTest::newRow("torn last line") << "torn"
                                    << "оборвана";
    QTest::newRow("damaged line") << "damaged"
                                  << "строка 3";
    QTest::newRow("same id twice") << "twice"
                                   << "строка 3";
    QTest::newRow("broken UTF-8") << "utf8"
                                  << "строка 2";
    QTest::newRow("folder") << "folder"
                            << "папка";
#ifdef Q_OS_UNIX
    QTest::newRow("fifo") << "fifo"
                          << "FIFO";
    QTest::newRow("dangling link") << "dangling"
                                   << "ссылка";
#endif
    QTest::newRow("huge") << "huge"
                          << "слишком велик";
}

void TestOutboxFile::hostileFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, errorPart);
    QTemporaryDir dir;
    const QString path = OutboxPath(dir);
    // A valid outbox of one item, which most of the damaged kinds start from. Its id is fixed and
    // not empty, since nothing here goes through add().
    const QByteArray good = SerializeOutbox({[] {
        OutboxItem item = Item(QStringLiteral("1"), QStringLiteral("один"));
        item.id = QStringLiteral("0123456789abcdef0123456789abcdef");
        return item;
    }()});
    if (kind == "binary") {
        QByteArray bytes;
        for (int i = 0; i < 100000; ++i)
            bytes.append(char((i * 7919) & 0xff));
        QVERIFY(WriteBytes(path, bytes));
    } else if (kind == "abooks") {
        QVERIFY(WriteBytes(path, "Анна|Петрова|7333|\r\n"));
    } else if (kind == "newer") {
        QVERIFY(WriteBytes(path, "Telvoro outbox 2\r\nsomething new\r\n"));
    } else if (kind == "torn") {
        // The first 20 bytes of the item's line once more, without a line end, as a write cut
        // short would leave them. The id alone has 32 characters, so the cut falls inside it.
        QVERIFY(WriteBytes(path, good + good.mid(good.indexOf('\n') + 1, 20)));
    } else if (kind == "damaged") {
        QVERIFY(WriteBytes(path, good + "0123\tnot an item\r\n"));
    } else if (kind == "twice") {
        // The item's whole line again: well formed in itself, and wrong only because its id is
        // already there.
        QVERIFY(WriteBytes(path, good + good.mid(good.indexOf('\n') + 1)));
    } else if (kind == "utf8") {
        QByteArray bytes = good;
        // The bytes FF and FE don't occur in UTF-8. Only the text is replaced, so the line's
        // fields stay in place.
        bytes.replace(QStringLiteral("один").toUtf8(), "\xff\xfe");
        QVERIFY(WriteBytes(path, bytes));
    } else if (kind == "folder") {
        QVERIFY(QDir(dir.path()).mkdir(OutboxFile::FileName));
    } else if (kind == "huge") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(good);
        // The file begins as a valid outbox, and its size is 4096 bytes over the limit.
        QVERIFY(f.resize(OutboxFile::MaxFileSize + 4096));  // sparse
    }
#ifdef Q_OS_UNIX
    else if (kind == "fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == "dangling") {
        QVERIFY(QFile::link(dir.filePath("nowhere"), path));
    }
#endif
    // Taken before the first call, so the comparison at the end also shows a file left behind or
    // one created through the dangling link.
    const QMap<QString, QByteArray> before = DescribeFolder(dir.path());
    const OutboxFile file(dir.path());
    QElapsedTimer clock;
    clock.start();
    const OutboxRead read = file.read();
    QVERIFY2(read.error.contains(errorPart), qPrintable(read.error));
    const SaveResult added = file.add({Item(QStringLiteral("2"), QStringLiteral("два"))});
    QVERIFY(!added.ok());
    QVERIFY2(added.error.contains(errorPart), qPrintable(added.error));
    // The dangerous case: if an unreadable file were taken for an empty list, this change would be
    // saved over the user's data.
    QVERIFY(!file.change([](QList<OutboxItem> &items) {
                     items.clear();
                     return QString();
                 })
                 .ok());
    // Opening a FIFO for reading normally waits for a writer, and there is none here.
    QVERIFY2(clock.elapsed() < 20000, "nothing blocks");
    QCOMPARE(DescribeFolder(dir.path()), before);
}

void TestOutboxFile::lockHeldElsewhere()
{
    QTemporaryDir dir;
    const OutboxFile file(dir.path());
    QVERIFY(file.add({Item(QStringLiteral("1"), QStringLiteral("t"))}));
    const QByteArray before = ReadBytes(file.path());
    // Held until the test returns, so the other thread cannot get the lock at any time.
    const DataFileLock held(file.path());
    QVERIFY(held.isLocked());
    // Another thread stands for another program: it waits, then gives up.
    SaveResult result;
    std::unique_ptr<QThread> other(
        QThread::create([&] { result = file.add({Item(QStringLiteral("2"), QStringLiteral("t"))}); }));
    other->start();
    // The result is written by the other thread and may be read only once wait() has returned
    // true.
    QVERIFY(other->wait(30000));
    QVERIFY(!result.ok());
    QVERIFY2(!result.error.isEmpty(), "names why");
    QCOMPARE(ReadBytes(file.path()), before);
}

QTEST_GUILESS_MAIN(TestOutboxFile)
#include "tst_outboxfile.moc"
