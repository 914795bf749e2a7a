/*
 * Checks the send journal and the setting that turns it on or off, against real files in temporary
 * folders. A test seeds a journal file by hand or through Journal, calls begin(), finish(),
 * remove() or clear(), then compares what read() returns with the records expected and often with
 * the raw bytes. begin() hands out the id that finish() needs, so an attempt is one start line
 * and, later, one end line. Cases that need a second program run the journalwriter executable on
 * the same folder, where the lock keeps the two writers apart.
 */
#include "core/applicationfolder.h"
#include "core/fileio.h"
#include "core/settings.h"
#include "journal/journal.h"
#include "support/testfiles.h"
#include "support/wine.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace telvoro;

// Registers the enum with Qt's meta-type system, through which addColumn() and QFETCH pass the
// outcomes of outcomes_data(). The macro has to stand at global scope, hence the full name.
Q_DECLARE_METATYPE(telvoro::SendOutcome)

namespace {

// The path as Journal forms it from the folder, for tests that put a file there before a Journal
// object exists or look at the bytes behind its back.
QString JournalPath(const QTemporaryDir &dir)
{
    return dir.filePath(JournalFileName);
}

// A journal of count whole attempts, written without the journal's own code.
QByteArray MadeJournal(int count, int firstNumber = 1)
{
    QByteArray data = JournalHeaderLine();
    // A fixed time and offset keep the bytes the same on any machine. Attempt i starts i seconds
    // after 10:00:00 and ends one second later, so attempt 3 runs from 10:00:03 to 10:00:04.
    const QDateTime time(QDate(2026, 12, 1), QTime(10, 0), Qt::OffsetFromUTC, 3 * 3600);
    // The number serves as the id and also appears in the text: id 20 has "текст 20". Tests rely
    // on this to tell from the texts which ids survived a trim or a remove().
    for (int i = firstNumber; i < firstNumber + count; ++i) {
        data += FormatStartLine(i, time.addSecs(i), QStringLiteral("+7%1").arg(i), QStringLiteral("Имя"),
                                QStringLiteral("текст %1").arg(i));
        data += FormatFinishLine(i, time.addSecs(i + 1), SendOutcome::Delivered, QStringLiteral("ok"));
    }
    return data;
}

// Runs the writer program to its end and returns its exit code, or -1 when it did not start,
// crashed or took more than 60 s. On a timeout errors stays untouched. The text is decoded as
// UTF-8 because the writer prints it so on every platform.
int RunWriter(const QStringList &args, QString *errors = nullptr)
{
    QProcess child;
    child.start(QStringLiteral(TELVORO_JOURNALWRITER), args);
    if (!child.waitForFinished(60000))
        return -1;
    if (errors)
        *errors = QString::fromUtf8(child.readAllStandardError());
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
}

// How many attempts each writer makes in the two-process cases. Under Wine
// an attempt takes some 20 ms alone and over 100 ms beside other suites
// (its one server serves every process's locks); a quarter still has the
// writers take turns and outlasts the rewrites.
int AttemptsPerWriter()
{
    // Both counts keep the two-process cases under the 12,000 records at which the journal trims
    // itself: two writers make at most 4,000. Those tests demand every single record back, so a
    // larger count here must stay below that limit.
    return RunningUnderWine() ? 500 : 2000;
}

// How long the second writer may take after this one is done: under Wine
// beside other suites its 2,000 attempts once took 250 s.
constexpr int SecondWriterWaitMs = 300000;

// Starts a second process appending count attempts (texts "дочерний <i>…")
// and returns once its first line is in, so that the two writers meet.
bool StartAppendingChild(QProcess &child, const QString &folder, int count)
{
    const QString path = DataFilePath(folder, JournalFileName);
    // Taken before the child starts, as any growth after that is its doing. A file that does not
    // exist yet has size 0, so this works for an empty folder and for a seeded journal alike.
    const qint64 before = QFileInfo(path).size();
    child.start(QStringLiteral(TELVORO_JOURNALWRITER),
                {folder, QStringLiteral("append"), QString::number(count), QStringLiteral("дочерний")});
    if (!child.waitForStarted())
        return false;
    const QDeadlineTimer deadline(30000);
    // A new QFileInfo on each turn, because one object may keep the size it saw first. The
    // deadline only ends the wait: if the child writes nothing in 30 s, the caller goes on and its
    // checks of the exit code and the records decide.
    while (QFileInfo(path).size() == before && !deadline.hasExpired())
        QThread::msleep(1);
    return true;
}

}  // namespace

// QtTest runs each private slot as a test, once for each row of the slot of the same name with
// _data where there is one. The class has no fields and every test makes its own QTemporaryDir, so
// no test depends on what another left behind.
class TestJournal : public QObject
{
    Q_OBJECT

private slots:
    void outcomes_data();
    void outcomes();
    void attemptEndedByTheProgramsEnd();
    void endNotWrittenSaysWhy();
    void escapesRoundTrip_data();
    void escapesRoundTrip();
    void brokenEscapes_data();
    void brokenEscapes();
    void tornLastLine_data();
    void tornLastLine();
    void trim_data();
    void trim();
    void removeAndClear();
    void otherWritersAreFollowed();
    void secondProcessWritesAtTheSameTime();
    void rewritesWhileAnotherProcessAppends();
    void lockHeldElsewhere();
    void hostileFiles_data();
    void hostileFiles();
    void longLine();
    void overSizeJournal_data();
    void overSizeJournal();
    void longFieldsAreCut_data();
    void longFieldsAreCut();
    void settings();
    void hostileSettings_data();
    void hostileSettings();
};

void TestJournal::outcomes_data()
{
    QTest::addColumn<SendOutcome>("outcome");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("text");
    // Surrounded by tabs, the token matches only as a whole field of the end line. It is checked
    // apart from the Russian text since files already written must stay readable when the wording
    // shown to users changes.
    QTest::addColumn<QByteArray>("token");  // as the file stores it, whatever the windows say
    QTest::newRow("delivered") << SendOutcome::Delivered << "Шлюз ответил: 200 OK"
                               << "принято шлюзом" << QByteArray("\tdelivered\t");
    QTest::newRow("not sent") << SendOutcome::NotSent << "Шлюз ответил: 500 Internal Server Error"
                              << "не отправлено" << QByteArray("\tnotsent\t");
    QTest::newRow("unknown") << SendOutcome::Unknown << "Нет ответа от шлюза за 60 с"
                             << "исход неизвестен" << QByteArray("\tunknown\t");
    // An end without a reason still has its last field, only empty, and must read back as a
    // completed record.
    QTest::newRow("empty reason") << SendOutcome::Delivered << ""
                                  << "принято шлюзом" << QByteArray("\tdelivered\t");
}

// Follows one attempt through its whole life: begun, seen as running, finished, then read back by
// a second Journal object that can know it only from the file.
void TestJournal::outcomes()
{
    QFETCH(SendOutcome, outcome);
    QFETCH(QString, reason);
    QFETCH(QString, text);
    QTemporaryDir dir;
    Journal journal(dir.path());
    QString error;
    const QDateTime before = QDateTime::currentDateTime();
    const std::optional<qint64> id = journal.begin(
        {QStringLiteral("+79001234567"), QStringLiteral("Иван"), QStringLiteral("Привет")}, &error);
    // begin() returns an empty optional when the start could not be written, and error then says
    // why. The id is needed later, so nothing below makes sense without it.
    QVERIFY2(id, qPrintable(error));
    QVERIFY(*id > 0);

    // Started, not ended: still running in this program, whose senders share
    // this one journal.
    Journal::ReadResult running = journal.read();
    QCOMPARE(running.records.size(), 1);
    QCOMPARE(running.records[0].completed, false);
    // The outcome is Unknown both while an attempt runs and after its program died. Only the
    // reason tells the two apart: here the running text, in attemptEndedByTheProgramsEnd() the
    // interrupted one.
    QCOMPARE(running.records[0].outcome, SendOutcome::Unknown);
    QCOMPARE(running.records[0].reason, JournalRunningText());

    QVERIFY2(journal.finish(*id, outcome, reason, &error), qPrintable(error));
    const Journal::ReadResult read = Journal(dir.path()).read();
    QCOMPARE(read.error, QString());
    QCOMPARE(read.warning, QString());
    QCOMPARE(read.records.size(), 1);
    const JournalRecord &record = read.records[0];
    QCOMPARE(record.id, *id);
    QCOMPARE(record.phone, QStringLiteral("+79001234567"));
    QCOMPARE(record.name, QStringLiteral("Иван"));
    QCOMPARE(record.text, QStringLiteral("Привет"));
    QCOMPARE(record.outcome, outcome);
    QCOMPARE(OutcomeText(record.outcome), text);
    QFETCH(QByteArray, token);
    QFile file(journal.path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY2(file.readAll().contains(token), token.constData());
    QCOMPARE(record.reason, reason);
    QVERIFY(record.completed);
    // Local time with its offset, to the millisecond.
    QCOMPARE(record.time.offsetFromUtc(), before.offsetFromUtc());
    // Ten seconds of slack for a slow machine. The comparison is by instant, so the offset needs
    // its own check above.
    QVERIFY(qAbs(record.time.msecsTo(before)) < 10000);
    QVERIFY(record.finished >= record.time);

    // The file: the first line, a start and an end.
    const QList<QByteArray> lines = ReadBytes(journal.path()).split('\n');
    // Three lines that each end in a line feed split into four parts, the last one empty. A
    // missing final line feed or an extra line would change the count.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0], QByteArray("Telvoro journal\t1"));
    QVERIFY(lines[1].startsWith("S\t" + QByteArray::number(*id) + '\t'));
    QVERIFY(lines[2].startsWith("E\t" + QByteArray::number(*id) + '\t'));
    QCOMPARE(lines[3], QByteArray());
}

// The child begins an attempt and exits normally without finish(), leaving a start line with no
// end. This process never began that id, so its journal has to report the attempt as interrupted
// rather than running.
void TestJournal::attemptEndedByTheProgramsEnd()
{
    QTemporaryDir dir;
    QString errors;
    QCOMPARE(RunWriter({dir.path(), QStringLiteral("begin"), QStringLiteral("ушло или нет")}, &errors), 0);
    const Journal::ReadResult read = Journal(dir.path()).read();
    QCOMPARE(read.error, QString());
    QCOMPARE(read.warning, QString());
    QCOMPARE(read.records.size(), 1);
    QCOMPARE(read.records[0].text, QStringLiteral("ушло или нет"));
    QCOMPARE(read.records[0].completed, false);
    QCOMPARE(read.records[0].outcome, SendOutcome::Unknown);
    QCOMPARE(read.records[0].reason, JournalInterruptedText());
    QCOMPARE(OutcomeText(read.records[0].outcome), QStringLiteral("исход неизвестен"));
}

// The disk fills during a send: the end cannot be written, and while this
// program runs its record says so, not that the program ended.
void TestJournal::endNotWrittenSaysWhy()
{
#ifndef Q_OS_UNIX
    QSKIP("a file-size limit stands in for the full disk on POSIX");
#else
    QTemporaryDir dir;
    Journal journal(dir.path());
    const auto id = journal.begin({QStringLiteral("+71"), QStringLiteral("a"), QStringLiteral("текст")});
    QVERIFY(id);
    // The bytes with the start line in place. They give the size for the limit below and the
    // content the file must still have after the failed write.
    const QByteArray before = ReadBytes(JournalPath(dir));
    struct rlimit oldLimit;
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
    // Growing a file past RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process.
    // Ignored, the signal gives way to a failed write with an error code, which is what finish()
    // has to handle.
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = oldLimit;
    // With the soft limit at the file's present size, the first byte appended is already too many.
    // The hard limit stays as it was, so that the old soft limit can be set again afterwards.
    limit.rlim_cur = rlim_t(before.size());
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    QString error;
    const bool written = journal.finish(*id, SendOutcome::Delivered, QStringLiteral("ok"), &error);
    ::setrlimit(RLIMIT_FSIZE, &oldLimit);
    ::signal(SIGXFSZ, oldHandler);
    // Checked only after the limit and the handler are back: a failing QVERIFY returns from the
    // function at once and would leave both in force for the tests that follow.
    QVERIFY(!written);
    QVERIFY2(error.contains(QStringLiteral("ошибка записи")), qPrintable(error));
    // A failed append leaves no part of the end line behind, so the file still ends in a whole
    // start line.
    QCOMPARE(ReadBytes(JournalPath(dir)), before);
    // The program's journal knows its own attempts, and so do its siblings.
    Journal::ReadResult read = journal.read();
    QCOMPARE(read.records.size(), 1);
    QVERIFY(!read.records[0].completed);
    QCOMPARE(read.records[0].reason, JournalUnsavedText(error));
    // A sibling is another object that shares what this program knows of its own attempts. A
    // separate program could see only a start without an end.
    read = journal.sibling()->read();
    QCOMPARE(read.records[0].reason, JournalUnsavedText(error));
    QVERIFY(read.records[0].reason.startsWith(QStringLiteral("запись об итоге не сохранена: ")));
#endif
}

void TestJournal::escapesRoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("cyrillic") << QStringLiteral("Съешь же ещё этих мягких французских булок, да выпей чаю. ЁЖ");
    QTest::newRow("tabs") << QStringLiteral("\tодин\tдва\t\t");
    QTest::newRow("line breaks") << QStringLiteral("первая\r\nвторая\nтретья\rчетвёртая\r\n");
    // In memory these are plain backslashes followed by letters, such as a backslash and an n.
    // They must come back as two characters and not turn into the line feed or tab that the same
    // pair stands for in the file.
    QTest::newRow("backslashes") << QStringLiteral("C:\\путь\\n не перевод \\\\ \\t \\x41 \\");
    // Includes a NUL, which would end the text early if it passed through a C string anywhere on
    // the way.
    QTest::newRow("controls") << QString(QChar(1)) + QStringLiteral("a") + QChar(0x7f) + QChar(0x1b) + QChar(0);
    QTest::newRow("empty") << QString();
    QTest::newRow("emoji and spaces") << QStringLiteral("  😀 привет  ");
}

void TestJournal::escapesRoundTrip()
{
    QFETCH(QString, text);
    QTemporaryDir dir;
    Journal journal(dir.path());
    // The reason gets a tab, a backslash and a line break of its own in front, so it is put to the
    // test even in the row where the text is empty.
    const QString reason = QStringLiteral("причина\tс\\табом\r\n") + text;
    const auto id = journal.begin({text, text, text});
    QVERIFY(id);
    QVERIFY(journal.finish(*id, SendOutcome::NotSent, reason));
    const Journal::ReadResult read = journal.read();
    QCOMPARE(read.warning, QString());
    QCOMPARE(read.records.size(), 1);
    QCOMPARE(read.records[0].phone, text);
    QCOMPARE(read.records[0].name, text);
    QCOMPARE(read.records[0].text, text);
    QCOMPARE(read.records[0].reason, reason);
    // One line per event, fields apart by tabs alone, valid UTF-8.
    const QByteArray bytes = ReadBytes(journal.path());
    // One line feed each for the header, the start and the end. The breaks inside the texts are
    // stored escaped and add none.
    QCOMPARE(bytes.count('\n'), 3);
    QVERIFY(!bytes.contains('\r'));
    const QList<QByteArray> lines = bytes.split('\n');
    // A start has six fields: kind, id, time, phone, name and text, thus five tabs. An end has
    // five: kind, id, time, outcome and reason, thus four. A raw tab left in a text would raise
    // these numbers.
    QCOMPARE(lines[1].count('\t'), 5);
    QCOMPARE(lines[2].count('\t'), 4);
    QVERIFY(QStringDecoder(QStringDecoder::Utf8).decode(bytes).operator QString().size() > 0);
    for (const char c : bytes)
        QVERIFY(uchar(c) >= 0x20 || c == '\t' || c == '\n');
}

// Fields that no escaping could have produced: a backslash with nothing after it, one before an
// unknown letter, and hex escapes with a digit missing or with letters that are not digits.
void TestJournal::brokenEscapes_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::newRow("trailing backslash") << QByteArray("abc\\");
    QTest::newRow("unknown escape") << QByteArray("a\\qb");
    QTest::newRow("short hex") << QByteArray("a\\x4");
    QTest::newRow("bad hex") << QByteArray("a\\xZZ");
}

void TestJournal::brokenEscapes()
{
    QFETCH(QByteArray, field);
    QTemporaryDir dir;
    QByteArray data = MadeJournal(2);
    // A well-formed start line but for its last field. The whole line has to be dropped and
    // counted in the warning, not taken over half decoded, while the two attempts before it stay
    // readable.
    data += "S\t77\t2026-12-01T10:00:00.000+03:00\t+7\tимя\t" + field + '\n';
    QVERIFY(WriteBytes(JournalPath(dir), data));
    const Journal::ReadResult read = Journal(dir.path()).read();
    QCOMPARE(read.records.size(), 2);
    QVERIFY2(read.warning.contains(QStringLiteral("не удалось прочитать: 1")), qPrintable(read.warning));
}

void TestJournal::tornLastLine_data()
{
    QTest::addColumn<int>("cut");  // bytes cut off the end of the file
    QTest::addColumn<int>("records");
    QTest::addColumn<bool>("lastCompleted");
    // Without its line feed the end is torn even though its fields are all there, as nothing
    // proves that the reason was written in full. The third record therefore counts as not
    // completed.
    QTest::newRow("the end's line end") << 1 << 3 << false;
    // The last five bytes are the "d" of "delivered", a tab, "ok" and the line feed, so the
    // outcome itself is cut short.
    QTest::newRow("inside the end") << 5 << 3 << false;
    // A negative cut is a marker and no length: the test then leaves just the first byte of the
    // last line, its "E".
    QTest::newRow("the whole end but its kind") << -1 << 3 << false;
}

void TestJournal::tornLastLine()
{
    QFETCH(int, cut);
    QFETCH(int, records);
    QFETCH(bool, lastCompleted);
    QTemporaryDir dir;
    QByteArray data = MadeJournal(3);
    // The search starts at size - 2 to step over the line feed that ends the file, and so finds
    // the one before the last line. One further is that line's first byte.
    const qsizetype lastLine = data.lastIndexOf('\n', data.size() - 2) + 1;
    data.truncate(cut < 0 ? lastLine + 1 : data.size() - cut);
    QVERIFY(WriteBytes(JournalPath(dir), data));

    Journal journal(dir.path());
    const Journal::ReadResult read = journal.read();
    QCOMPARE(read.error, QString());
    QCOMPARE(read.records.size(), records);
    // Only the end of the last attempt was torn. Its start is a whole line, so the record stays
    // and merely loses its completion.
    QCOMPARE(read.records.last().completed, lastCompleted);
    QVERIFY(read.records.first().completed);
    QVERIFY2(read.warning.contains(QStringLiteral("оборвана")), qPrintable(read.warning));
    QCOMPARE(read.warning.count(QStringLiteral("оборвана")), 1);
    QVERIFY(ReadBytes(journal.path()) == data);  // a read changes nothing

    // The next write drops the torn line instead of gluing onto it: said once.
    const auto id = journal.begin({QStringLiteral("+7"), QStringLiteral("Н"), QStringLiteral("после обрыва")});
    QVERIFY(id);
    const Journal::ReadResult after = journal.read();
    QCOMPARE(after.warning, QString());
    // The torn end is gone from the file, but the attempt it belonged to remains, not completed:
    // three old records and the new one.
    QCOMPARE(after.records.size(), records + 1);
    QCOMPARE(after.records.last().text, QStringLiteral("после обрыва"));
    QVERIFY(ReadBytes(journal.path()).endsWith('\n'));
}

void TestJournal::trim_data()
{
    // existing made records, besides one never ended at the very start
    QTest::addColumn<int>("existing");
    QTest::addColumn<int>("after");
    QTest::addColumn<QString>("first");  // the oldest text left
    // 11,998 made records, the never-ended one and the one the test begins come to exactly 12,000,
    // which the journal still keeps.
    QTest::newRow("just at the limit") << 11998 << 12000 << "oldest, never ended";
    // One more makes 12,001, and the journal is cut to its newest 10,000. The new record takes one
    // place, leaving 9,999 for made ones: numbers 2001 to 11999.
    QTest::newRow("past the limit") << 11999 << 10000 << "текст 2001";
}

void TestJournal::trim()
{
    QFETCH(int, existing);
    QFETCH(int, after);
    QFETCH(QString, first);
    QTemporaryDir dir;
    QByteArray data = MadeJournal(existing);
    // Put right after the header with a high id and the present time. It counts as the oldest all
    // the same, because age goes by position in the file and not by id or time.
    data.insert(JournalHeaderLine().size(),
                FormatStartLine(999999, QDateTime::currentDateTime(), u"+1", u"old", u"oldest, never ended"));
    // An end left behind by a removed record.
    data += FormatFinishLine(888888, QDateTime::currentDateTime(), SendOutcome::Delivered, u"orphan");
    QVERIFY(WriteBytes(JournalPath(dir), data));

    Journal journal(dir.path());
    const auto id = journal.begin({QStringLiteral("+7new"), QStringLiteral("Новый"), QStringLiteral("новый")});
    QVERIFY(id);
    QVERIFY(journal.finish(*id, SendOutcome::Delivered, QStringLiteral("ok")));
    const Journal::ReadResult read = journal.read();
    QCOMPARE(read.warning, QString());
    QCOMPARE(read.records.size(), after);
    QCOMPARE(read.records.first().text, first);
    QCOMPARE(read.records.last().text, QStringLiteral("новый"));
    // The start and its end are separate appends, and in the second row begin() has replaced the
    // file in between. The end must land in the new file to complete the record.
    QVERIFY(read.records.last().completed);
    QCOMPARE(read.records[read.records.size() - 2].text, QStringLiteral("текст %1").arg(existing));
    QVERIFY(read.records[read.records.size() - 2].completed);
    const QByteArray bytes = ReadBytes(journal.path());
    QVERIFY(bytes.startsWith(JournalHeaderLine()));
    // A journal that was not trimmed keeps the stray end as it is, and read() passes over it
    // without a warning. The rewrite of a trim drops it, since no record that is kept owns it.
    QCOMPARE(bytes.contains("orphan"), after == 12000);
}

void TestJournal::removeAndClear()
{
    QTemporaryDir dir;
    Journal journal(dir.path());
    QList<qint64> ids;
    for (int i = 0; i < 5; ++i) {
        const auto id = journal.begin(
            {QStringLiteral("+7%1").arg(i), QStringLiteral("Имя"), QStringLiteral("т%1").arg(i)});
        QVERIFY(id);
        QVERIFY(journal.finish(*id, SendOutcome::Delivered, QString()));
        ids << *id;
    }
    QString error;
    // Takes out the second and fourth of five attempts, which leaves gaps on both sides of a kept
    // one. The end lines have to go or stay along with their starts.
    QVERIFY2(journal.remove({ids[1], ids[3]}, &error), qPrintable(error));
    Journal::ReadResult read = Journal(dir.path()).read();
    QCOMPARE(read.records.size(), 3);
    QCOMPARE(read.records[0].text, QStringLiteral("т0"));
    QCOMPARE(read.records[1].text, QStringLiteral("т2"));
    QCOMPARE(read.records[2].text, QStringLiteral("т4"));
    QVERIFY(read.records[1].completed);

    // Appends after a rewrite go on from the new file.
    const auto more = journal.begin({QStringLiteral("+7"), QString(), QStringLiteral("ещё")});
    // Left unfinished on purpose, so that clear() below removes the start of an attempt that is
    // still running.
    QVERIFY(more);
    QCOMPARE(journal.read().records.size(), 4);

    QVERIFY2(journal.clear(&error), qPrintable(error));
    read = journal.read();
    QCOMPARE(read.records.size(), 0);
    QCOMPARE(read.warning, QString());
    QCOMPARE(ReadBytes(journal.path()), JournalHeaderLine());
    // The end of the attempt running while the journal was cleared is no record.
    QVERIFY(journal.finish(*more, SendOutcome::Delivered, QString()));
    QCOMPARE(journal.read().records.size(), 0);
    QCOMPARE(journal.read().warning, QString());
}

void TestJournal::otherWritersAreFollowed()
{
    // Two journal objects (as two programs) on one file: each append sees what
    // the other wrote, and the trim counts both.
    QTemporaryDir dir;
    // Ten records short of the limit. Each object adds ten, so one that counted only its own would
    // arrive at 12,000 and never trim, leaving 12,010. Counting both, the eleventh begin() makes
    // 12,001 and trims to 10,000, and nine more give 10,009.
    QVERIFY(WriteBytes(JournalPath(dir), MadeJournal(11990)));
    Journal first(dir.path());
    Journal second(dir.path());
    for (int i = 0; i < 10; ++i) {
        QVERIFY(first.begin({u"+1"_qs, u"a"_qs, QStringLiteral("первый %1").arg(i)}));
        QVERIFY(second.begin({u"+2"_qs, u"b"_qs, QStringLiteral("второй %1").arg(i)}));
    }
    const Journal::ReadResult read = first.read();
    QCOMPARE(read.warning, QString());
    // 12,010 would have been past the limit: trimmed once on the way.
    QVERIFY2(read.records.size() <= 12000 && read.records.size() >= 10000,
             qPrintable(QString::number(read.records.size())));
    // The order of the last two shows that the appends of both objects went into the same file in
    // turn, also after the trim had replaced it.
    QCOMPARE(read.records.last().text, QStringLiteral("второй 9"));
    QCOMPARE(read.records[read.records.size() - 2].text, QStringLiteral("первый 9"));

    // A rewrite by the other puts a new file in place: the next append goes
    // there, not into the file this one had open before.
    QVERIFY(second.remove({read.records.last().id}));
    QVERIFY(first.begin({u"+1"_qs, u"a"_qs, QStringLiteral("после удаления")}));
    QVERIFY(second.clear());
    QVERIFY(first.begin({u"+1"_qs, u"a"_qs, QStringLiteral("после очистки")}));
    const Journal::ReadResult after = second.read();
    QCOMPARE(after.warning, QString());
    QCOMPARE(after.records.size(), 1);
    QCOMPARE(after.records.last().text, QStringLiteral("после очистки"));
}

// Two processes append whole attempts to one journal at once. No line may be lost, mixed with
// another or written twice.
void TestJournal::secondProcessWritesAtTheSameTime()
{
    QTemporaryDir dir;
    const int Count = AttemptsPerWriter();
    QProcess child;
    QVERIFY(StartAppendingChild(child, dir.path(), Count));
    Journal journal(dir.path());
    for (int i = 0; i < Count; ++i) {
        QString error;
        const auto id = journal.begin({QStringLiteral("+8%1").arg(i), QStringLiteral("тест"),
                                       QStringLiteral("тест %1\tс табуляцией\r\nи строкой").arg(i)},
                                      &error);
        QVERIFY2(id, qPrintable(error));
        QVERIFY2(journal.finish(*id, SendOutcome::NotSent, QStringLiteral("Соединение со шлюзом разорвано"), &error),
                 qPrintable(error));
    }
    QVERIFY(child.waitForFinished(SecondWriterWaitMs));
    QCOMPARE(child.exitCode(), 0);

    const Journal::ReadResult read = journal.read();
    QCOMPARE(read.error, QString());
    QCOMPARE(read.warning, QString());
    // Together with the look-ups below this also rules out duplicates: there are as many records
    // as different texts expected, and each of those texts has to be found.
    QCOMPARE(read.records.size(), 2 * Count);
    QSet<QString> texts;
    int turns = 0;  // how often the writer changes from one record to the next
    for (qsizetype i = 0; i < read.records.size(); ++i) {
        QVERIFY(read.records[i].completed);
        texts.insert(read.records[i].text);
        // The name tells the writers apart, as this one signs "тест" and the child "дочерний". The
        // first record has none before it to compare with.
        turns += i > 0 && read.records[i].name != read.records[i - 1].name;
    }
    // Two changes mean that one writer's records lie between the other's. With a single change the
    // two would merely have run one after the other.
    QVERIFY2(turns >= 2, "the two writers took turns");
    qInfo("the writer changed %d times", turns);
    for (int i = 0; i < Count; ++i) {
        QVERIFY(texts.contains(QStringLiteral("тест %1\tс табуляцией\r\nи строкой").arg(i)));
        QVERIFY(texts.contains(QStringLiteral("дочерний %1\tс табуляцией\r\nи строкой").arg(i)));
    }
    // Both writers are done, so the lock file must be gone too and not stay behind in the user's
    // folder.
    QVERIFY(!QFileInfo::exists(LockFilePath(journal.path())));
}

void TestJournal::rewritesWhileAnotherProcessAppends()
{
    // Each remove() replaces the file with a new one while a second process
    // appends: every line it wrote must be in the file that ends up there.
    QTemporaryDir dir;
    constexpr int Seeded = 400;
    const int Count = AttemptsPerWriter();
    QVERIFY(WriteBytes(JournalPath(dir), MadeJournal(Seeded)));
    QProcess child;
    QVERIFY(StartAppendingChild(child, dir.path(), Count));
    Journal journal(dir.path());
    int whileRunning = 0;
    QList<qint64> kept;
    // Twenty rounds over the seeded ids 1 to 400. The first removes 1 to 19 and keeps 20, the next
    // removes 21 to 39 and keeps 40, and the last keeps 400.
    for (qint64 id = 1; id <= Seeded; id += 20) {
        QList<qint64> ids;
        for (qint64 i = id; i < id + 19; ++i)
            ids << i;
        kept << id + 19;
        QString error;
        QVERIFY2(journal.remove(ids, &error), qPrintable(error));
        whileRunning += child.state() == QProcess::Running;
        // An append of this process right after its own rewrite, while the child may be writing
        // too. The text carries the first id of the round, 1, 21 and so on.
        const auto mine = journal.begin({u"+9"_qs, u"тест"_qs, QStringLiteral("свой %1").arg(id)}, &error);
        QVERIFY2(mine, qPrintable(error));
        QVERIFY2(journal.finish(*mine, SendOutcome::Delivered, QString(), &error), qPrintable(error));
    }
    QVERIFY(child.waitForFinished(SecondWriterWaitMs));
    QCOMPARE(child.exitCode(), 0);
    qInfo("%d of %d rewrites while the other process appended", whileRunning, int(kept.size()));
    QVERIFY2(whileRunning >= 2, "the rewrites met the appends");

    const Journal::ReadResult read = journal.read();
    QCOMPARE(read.error, QString());
    QCOMPARE(read.warning, QString());
    // The child's attempts, plus for each of the twenty rounds one seeded record kept and one of
    // this process's own: 2,040 for a Count of 2,000.
    QCOMPARE(read.records.size(), Count + 2 * kept.size());
    QSet<QString> texts;
    for (const JournalRecord &record : read.records) {
        QVERIFY(record.completed);
        texts.insert(record.text);
    }
    for (int i = 0; i < Count; ++i)
        QVERIFY2(texts.contains(QStringLiteral("дочерний %1\tс табуляцией\r\nи строкой").arg(i)),
                 qPrintable(QString::number(i)));
    for (const qint64 id : std::as_const(kept)) {
        QVERIFY(texts.contains(QStringLiteral("текст %1").arg(id)));
        // kept holds the last id of a round and the text names its first, 19 lower: 20 belongs to
        // "свой 1".
        QVERIFY(texts.contains(QStringLiteral("свой %1").arg(id - 19)));
    }
    QVERIFY(!texts.contains(QStringLiteral("текст 1")));
    QVERIFY(!QFileInfo::exists(LockFilePath(journal.path())));
}

void TestJournal::lockHeldElsewhere()
{
    QTemporaryDir dir;
    QVERIFY(WriteBytes(JournalPath(dir), MadeJournal(2)));
    const QByteArray before = ReadBytes(JournalPath(dir));
    Journal journal(dir.path());
    // Held until the test returns, so the child meets the lock for as long as it tries.
    // RunWriter() would report -1 if it waited beyond 60 s instead of giving up.
    const DataFileLock held(journal.path());
    QVERIFY(held.isLocked());
    QString errors;
    // A second program finds the journal busy and writes nothing.
    QCOMPARE(RunWriter({dir.path(), QStringLiteral("append"), QStringLiteral("1"), QStringLiteral("x")}, &errors), 1);
    QVERIFY2(errors.contains(QStringLiteral("занят")), qPrintable(errors));
    QCOMPARE(ReadBytes(JournalPath(dir)), before);
}

// Things that may lie where the journal belongs and are not one. Each must be refused with an
// error that names the reason, be left as it is, and not hold the program up.
void TestJournal::hostileFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("errorPart");
    QTest::newRow("binary") << "binary"
                            << "не является журналом";
    QTest::newRow("another format") << "abooks"
                                    << "не является журналом";
    QTest::newRow("newer version") << "newer"
                                   << "более новой версией";
    QTest::newRow("folder") << "folder"
                            << "папка";
#ifdef Q_OS_UNIX
    QTest::newRow("fifo") << "fifo"
                          << "FIFO";
    QTest::newRow("dangling link") << "dangling"
                                   << "ссылка";
    QTest::newRow("link to a folder") << "linkfolder"
                                      << "ссылка";
#endif
}

void TestJournal::hostileFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, errorPart);
    QTemporaryDir dir;
    const QString path = JournalPath(dir);
    if (kind == "binary") {
        QByteArray bytes;
        // The factor is odd, so 256 steps in a row give every byte value once, among them NUL, tab
        // and line feed.
        for (int i = 0; i < 100000; ++i)
            bytes.append(char((i * 7919) & 0xff));
        QVERIFY(WriteBytes(path, bytes));
    } else if (kind == "abooks") {
        QVERIFY(WriteBytes(path, "Анна|Петрова|7333|\r\n"));
    } else if (kind == "newer") {
        // The right name but version 2 where this program writes 1. The file has to be refused as
        // a whole, as lines of an unknown kind may carry data that a rewrite would lose.
        QVERIFY(WriteBytes(path, "Telvoro journal\t2\nX\tsomething new\n"));
    } else if (kind == "folder") {
        QVERIFY(QDir(dir.path()).mkdir(JournalFileName));
    }
#ifdef Q_OS_UNIX
    else if (kind == "fifo") {
        // Opening a FIFO for reading normally waits until someone opens it for writing, which
        // nobody does here. A plain open would hang, and the time check below is there for this
        // case above all.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == "dangling") {
        // The target does not exist. An open for writing would follow the link and create it, so
        // the folder is compared before and after.
        QVERIFY(QFile::link(dir.filePath("nowhere"), path));
    } else if (kind == "linkfolder") {
        QVERIFY(QDir(dir.path()).mkdir("sub"));
        QVERIFY(QFile::link(dir.filePath("sub"), path));
    }
#endif
    const QMap<QString, QByteArray> before = DescribeFolder(dir.path());
    Journal journal(dir.path());
    QElapsedTimer clock;
    clock.start();
    const Journal::ReadResult read = journal.read();
    QVERIFY2(read.error.contains(errorPart), qPrintable(read.error));
    QVERIFY(read.records.isEmpty());
    QString error;
    QVERIFY(!journal.begin({QStringLiteral("+7"), QStringLiteral("И"), QStringLiteral("т")}, &error));
    QVERIFY2(error.contains(errorPart), qPrintable(error));
    QVERIFY(!journal.remove({1}, &error));
    // Even clear(), which needs nothing of the old content, must not replace something that is no
    // journal.
    QVERIFY(!journal.clear(&error));
    QVERIFY2(clock.elapsed() < 20000, "nothing blocks");
    QCOMPARE(DescribeFolder(dir.path()), before);
}

void TestJournal::longLine()
{
    // A line of 100 MB (from before fields were cut): read whole, and the
    // next append trims the journal by size, the long record going first.
    QTemporaryDir dir;
    QByteArray data = MadeJournal(1);
    // The long record gets no end line, so it also has to read as interrupted.
    const QByteArray text(100 * 1024 * 1024, 'a');
    data += "S\t5\t2026-12-01T10:00:00.000+03:00\t+7\tимя\t" + text + '\n';
    QVERIFY(WriteBytes(JournalPath(dir), data));
    data.clear();
    Journal journal(dir.path());
    {
        // In a block of its own, so that the 100 MB text is freed before the next begin() and
        // read() need memory.
        const Journal::ReadResult read = journal.read();
        QCOMPARE(read.error, QString());
        QCOMPARE(read.records.size(), 2);
        QCOMPARE(read.records[1].text.size(), text.size());
        QCOMPARE(read.records[1].reason, JournalInterruptedText());
    }
    QVERIFY(journal.begin({QStringLiteral("+7"), QStringLiteral("И"), QStringLiteral("после")}));
    const Journal::ReadResult read = journal.read();
    // The newest that fit, in order: the long one and all before it go.
    QCOMPARE(read.records.size(), 1);
    // The short first record would fit by size, but the journal keeps an unbroken run of the
    // newest. Keeping it without the long one after it would leave a hole in the history.
    QCOMPARE(read.records[0].text, QStringLiteral("после"));
    QVERIFY(QFileInfo(JournalPath(dir)).size() < Journal::KeepBytes);
}

// A journal grown past what a read takes in (before its size was bounded):
// read from its end, cleared and trimmed without a read of the whole file.
void TestJournal::overSizeJournal_data()
{
    QTest::addColumn<QString>("step");
    QTest::newRow("read") << "read";
    QTest::newRow("clear") << "clear";
    QTest::newRow("next record trims it") << "begin";
}

void TestJournal::overSizeJournal()
{
    QFETCH(QString, step);
    QTemporaryDir dir;
    const QString path = JournalPath(dir);
    {
        // Sparse: the old records' room, then the newest records at the end.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.write(JournalHeaderLine()) > 0);
        // Growing the file by resize() leaves a stretch that reads as zero bytes, and on file
        // systems with sparse files takes hardly any disk space. The size is past the reading
        // limit before the real records are added.
        QVERIFY(f.resize(MaxDataFileSize + 4096));
        QVERIFY(f.seek(f.size()));
        // The leading line feed ends the stretch of zeros, so that the first start line stands on
        // a line of its own. mid() takes off the header, which the file already has at its top.
        QVERIFY(f.write("\n" + MadeJournal(3).mid(JournalHeaderLine().size())) > 0);
    }
    const qint64 size = QFileInfo(path).size();
    Journal journal(dir.path());
    if (step == "read") {
        const Journal::ReadResult read = journal.read();
        QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
        QCOMPARE(read.records.size(), 3);
        QCOMPARE(read.records[2].text, QStringLiteral("текст 3"));
        QVERIFY2(read.warning.contains(QStringLiteral("показаны только последние записи")), qPrintable(read.warning));
        // Showing only the newest records is a matter of the read. The older part stays in the
        // file until something is written.
        QCOMPARE(QFileInfo(path).size(), size);
    } else if (step == "clear") {
        QString error;
        QVERIFY2(journal.clear(&error), qPrintable(error));
        QCOMPARE(ReadBytes(path), JournalHeaderLine());
    } else {
        QString error;
        QVERIFY2(journal.begin({QStringLiteral("+7"), QStringLiteral("И"), QStringLiteral("новое")}, &error),
                 qPrintable(error));
        QVERIFY(QFileInfo(path).size() <= Journal::KeepBytes);
        const Journal::ReadResult read = journal.read();
        // The three records from the end of the file and the new one: the trim found them without
        // their neighbours in the zero-filled part.
        QCOMPARE(read.records.size(), 4);
        QCOMPARE(read.records[3].text, QStringLiteral("новое"));
    }
}

// A field is kept to 4 KB, cut between characters and marked, so that no
// record can make the journal outgrow its reads.
void TestJournal::longFieldsAreCut_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("cut");
    // This row and the next mark the exact edge: a field of the full length stays whole and
    // unmarked, one byte more is cut.
    QTest::newRow("just fits") << QString(int(MaxJournalFieldBytes), u'a') << false;
    QTest::newRow("one too many") << QString(int(MaxJournalFieldBytes) + 1, u'a') << true;
    // The limit applies to the field as stored, and a control character takes several bytes there
    // once it is escaped.
    QTest::newRow("control characters") << QString(131 * 1024, QChar(1)) << true;
    // Two bytes a letter in UTF-8, so 5,000 letters are 10,000 bytes. A limit counted in
    // characters would let through twice as much.
    QTest::newRow("cyrillic") << QString(5000, u'ж') << true;
    // Each emoji is one pair of UTF-16 units and four bytes in UTF-8. A cut at a fixed number of
    // either could fall inside one.
    QTest::newRow("surrogate pairs") << QString::fromUtf8("😀").repeated(3000) << true;
}

void TestJournal::longFieldsAreCut()
{
    QFETCH(QString, text);
    QFETCH(bool, cut);
    QTemporaryDir dir;
    Journal journal(dir.path());
    const auto id = journal.begin({text, text, text});
    QVERIFY(id);
    QVERIFY(journal.finish(*id, SendOutcome::Delivered, text));
    const QByteArray bytes = ReadBytes(JournalPath(dir));
    // The raw fields are measured, with escapes and the cut mark included, since their size in the
    // file is what has to stay bounded.
    for (const QByteArray &line : bytes.split('\n')) {
        for (const QByteArray &field : line.split('\t'))
            QVERIFY(field.size() <= MaxJournalFieldBytes);
    }
    const Journal::ReadResult read = journal.read();
    QCOMPARE(read.records.size(), 1);
    const JournalRecord &record = read.records[0];
    for (const QString &field : {record.phone, record.name, record.text, record.reason}) {
        if (!cut) {
            QCOMPARE(field, text);
            continue;
        }
        QVERIFY(field.endsWith(JournalCutMark));
        const QString kept = field.chopped(JournalCutMark.size());
        QVERIFY(kept.size() > 0);
        QVERIFY(text.startsWith(kept));  // whole characters, no half of a pair
        // startsWith() compares single UTF-16 units and would accept a text that ends in the first
        // half of a pair, so this is checked separately.
        QVERIFY(!kept.back().isHighSurrogate());
    }
}

// Changes the setting in turn through the free functions, through the shared object and by writing
// the file directly. After each change the readers must agree, as the object may not go on with a
// value it read before.
void TestJournal::settings()
{
    QTemporaryDir dir;
    // The object the senders share, which reads the file only as it changes,
    // says what a fresh read says at every step.
    Settings shared(dir.path());
    QVERIFY(shared.journalEnabled());
    QVERIFY(JournalEnabled(dir.path()));  // no file: on
    // Asking for the setting does not create the file; only a change does.
    QVERIFY(!QFileInfo::exists(dir.filePath(SettingsFileName)));
    QString error;
    QVERIFY2(SetJournalEnabled(dir.path(), false, &error), qPrintable(error));
    QVERIFY(!JournalEnabled(dir.path()));
    QVERIFY(!shared.journalEnabled());
    const QByteArray written = ReadBytes(dir.filePath(SettingsFileName));
    QVERIFY2(written.contains("[journal]") && written.contains("enabled=false"), written.constData());
    QVERIFY(shared.setJournalEnabled(true));
    QVERIFY(JournalEnabled(dir.path()));
    QVERIFY(shared.journalEnabled());

    // Written by another copy of the program meanwhile: seen at the next look.
    QVERIFY(WriteBytes(dir.filePath(SettingsFileName), "[journal]\nenabled=false\n"));
    QVERIFY(!JournalEnabled(dir.path()));
    QVERIFY(!shared.journalEnabled());
    QVERIFY(QFile::remove(dir.filePath(SettingsFileName)));
    QVERIFY(shared.journalEnabled());  // gone: on again
    // Other settings in the file survive a change.
    QVERIFY(WriteBytes(dir.filePath(SettingsFileName), "[other]\nkey=значение\n[journal]\nenabled=false\n"));
    QVERIFY(SetJournalEnabled(dir.path(), true));
    QVERIFY(JournalEnabled(dir.path()));
    // Read with QSettings itself, where "other/key" is the key in the section [other]. The Russian
    // value also shows that the encoding came through the rewrite.
    QVERIFY(QSettings(dir.filePath(SettingsFileName), QSettings::IniFormat).value("other/key").toString()
            == QStringLiteral("значение"));
}

void TestJournal::hostileSettings_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("folder") << "folder";
    QTest::newRow("huge") << "huge";
#ifdef Q_OS_UNIX
    QTest::newRow("fifo") << "fifo";
    QTest::newRow("dangling link") << "dangling";
#endif
    QTest::newRow("garbage") << "garbage";
}

// Whatever lies in place of the settings file, reading it must come back soon with the journal on.
// Where the file cannot be taken for settings at all, a change is refused and the folder stays as
// it was.
void TestJournal::hostileSettings()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString path = dir.filePath(SettingsFileName);
    bool refused = true;
    if (kind == "folder") {
        QVERIFY(QDir(dir.path()).mkdir(SettingsFileName));
    } else if (kind == "huge") {
        // A valid "off" followed by a megabyte of filler. The answer expected below is still on,
        // so the file is turned down for its size before its content counts.
        QVERIFY(WriteBytes(path, "[journal]\nenabled=false\n" + QByteArray(1024 * 1024, '#')));
    } else if (kind == "garbage") {
        QByteArray bytes;
        for (int i = 0; i < 2000; ++i)
            bytes.append(char((i * 131) & 0xff));
        QVERIFY(WriteBytes(path, bytes));
        // Small and an ordinary file, so unlike the others it is not expected to be refused. Only
        // the reading is checked for it: no "enabled" key is found and the default holds.
        refused = false;
    }
#ifdef Q_OS_UNIX
    else if (kind == "fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == "dangling") {
        QVERIFY(QFile::link(dir.filePath("nowhere"), path));
    }
#endif
    const QMap<QString, QByteArray> before = DescribeFolder(dir.path());
    QElapsedTimer clock;
    clock.start();
    QVERIFY(JournalEnabled(dir.path()));  // on, as without a file
    QString error;
    if (refused) {
        QVERIFY(!SetJournalEnabled(dir.path(), false, &error));
        // The message has to say that the settings file is the trouble, so that it makes sense to
        // a user who only switched the journal off.
        QVERIFY2(error.contains(QStringLiteral("файл настроек")), qPrintable(error));
        QCOMPARE(DescribeFolder(dir.path()), before);
    }
    QVERIFY2(clock.elapsed() < 10000, "nothing blocks");
}

// Supplies a main() with a QCoreApplication, so the suite runs without a display. The moc output
// is included below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestJournal)
#include "tst_journal.moc"
