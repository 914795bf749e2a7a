// The outbox through the real program as a child: a kill in the middle of
// a scheduled send, a restart after it, and the system's end while
// messages wait.

#include "journal/journal.h"
#include "outbox/outboxfile.h"
#include "support/childprocess.h"
#include "support/testfiles.h"
#include "support/testserver.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>

using namespace telvoro;

namespace {

#ifdef Q_OS_WIN
const QString kEndRequest = QStringLiteral("session end");
const QString kChildPlatform = QStringLiteral("windows");
#else
const QString kEndRequest = QStringLiteral("SIGTERM");
const QString kChildPlatform = QStringLiteral("offscreen");
#endif

constexpr qint64 Minute = 60'000;

OutboxItem Item(const QString &text, qint64 due)
{
    OutboxItem item;
    item.phone = QStringLiteral("7333");
    item.name = QStringLiteral("Ivan");
    item.text = text;
    item.due = due;
    return item;
}

}  // namespace

class TestOutboxProcess : public QObject
{
    Q_OBJECT
private slots:
    void killedDuringAScheduledSend();
    void systemEndNeverAsks();
    void closeBoxAsksWhileMessagesWait();
};

// Killed (kill -9) while the gateway holds a scheduled item's request: the
// item stays claimed, its journal record open; the next start marks it
// unknown and never sends it again.
void TestOutboxProcess::killedDuringAScheduledSend()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TestServer server;
    server.setMode(TestServer::Mode::Hang);
    QVERIFY(WriteBytes(dir.filePath("profile.tvo"), "Ivan\r\n\r\n\r\n\r\n\r\n"));
    // Due a minute ago: within the ten minutes, it goes at the start.
    QVERIFY(OutboxFile(dir.path()).add({Item(QStringLiteral("в пути"), QDateTime::currentMSecsSinceEpoch() - Minute)}));
    const QProcessEnvironment env = ChildEnvironment(server.baseUrl().toString(), kChildPlatform);
    ChildProgram child;
    QVERIFY(child.copyInto(dir.path()));
    child.start(env, dir.path());
    QVERIFY(child.started());
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount("POST"), 1, 30000);
    child.process().kill();
    QVERIFY(child.finished(30000));

    OutboxRead read = OutboxFile(dir.path()).read();
    QCOMPARE(read.items.size(), 1);
    QCOMPARE(read.items[0].state, OutboxItem::State::Sending);
    QVERIFY(read.items[0].journalId.has_value());
    const Journal::ReadResult journal = Journal(dir.path()).read();
    QCOMPARE(journal.records.size(), 1);
    QCOMPARE(journal.records[0].id, *read.items[0].journalId);
    QVERIFY(!journal.records[0].completed);

    // The next start: unknown, and no second request.
    server.setMode(TestServer::Mode::Ok);
    ChildProgram again;
    QVERIFY(again.useCopyIn(dir.path()));
    again.start(env, dir.path());
    QVERIFY(again.started());
    QVERIFY2(again.waitFor("first-paint"), again.errors().constData());
    QTRY_COMPARE_WITH_TIMEOUT(OutboxFile(dir.path()).read().items.value(0).state, OutboxItem::State::Unknown, 10000);
    QTest::qWait(1500);
    QCOMPARE(server.requestCount("POST"), 1);
    QVERIFY(again.requestEnd(kEndRequest));
    QVERIFY(again.finished(30000));
    QCOMPARE(OutboxFile(dir.path()).read().items.size(), 1);
}

// A signal (or the session's end) ends the program at once even while
// messages wait: nothing is asked.
void TestOutboxProcess::systemEndNeverAsks()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TestServer server;
    server.setPage("/content.html", "<html><body>info</body></html>");
    QVERIFY(WriteBytes(dir.filePath("profile.tvo"), "Ivan\r\n\r\n\r\n\r\n\r\n"));
    QVERIFY(
        OutboxFile(dir.path()).add({Item(QStringLiteral("позже"), QDateTime::currentMSecsSinceEpoch() + 60 * Minute)}));
    QProcessEnvironment env = ChildEnvironment(server.baseUrl().toString(), kChildPlatform);
    env.insert("TELVORO_TEST_ANSWER_BOXES", "1");
    ChildProgram child;
    QVERIFY(child.copyInto(dir.path()));
    child.start(env, dir.path());
    QVERIFY(child.started());
    QVERIFY2(child.waitFor("first-paint"), child.errors().constData());
    QTest::qWait(500);
    QVERIFY(child.requestEnd(kEndRequest));
    QVERIFY2(child.finished(10000), child.output().constData());
    QCOMPARE(child.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.process().exitCode(), 0);
    const QByteArray out = child.output();
    QVERIFY2(!out.contains("choice "), out.constData());
    QCOMPARE(OutboxFile(dir.path()).read().items.size(), 1);
    QCOMPARE(server.requestCount("POST"), 0);
}

// "Выход" while a message waits asks; "Выйти" ends the program.
void TestOutboxProcess::closeBoxAsksWhileMessagesWait()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TestServer server;
    server.setPage("/content.html", "<html><body>info</body></html>");
    QVERIFY(WriteBytes(dir.filePath("profile.tvo"), "Ivan\r\n\r\n\r\n\r\n\r\n"));
    QVERIFY(
        OutboxFile(dir.path()).add({Item(QStringLiteral("позже"), QDateTime::currentMSecsSinceEpoch() + 60 * Minute)}));
    QProcessEnvironment env = ChildEnvironment(server.baseUrl().toString(), kChildPlatform);
    env.insert("TELVORO_TEST_ANSWER_BOXES", "1");
    env.insert("TELVORO_TEST_CHOICE", "1");
    env.insert("TELVORO_TEST_ACTION", "exit");
    ChildProgram child;
    QVERIFY(child.copyInto(dir.path()));
    child.start(env, dir.path());
    QVERIFY(child.started());
    QVERIFY2(child.finished(30000), child.output().constData());
    const QByteArray out = child.output();
    QVERIFY2(out.contains(QStringLiteral("choice Отправка SMS-сообщений|В очереди 1 сообщение; пока программа "
                                         "закрыта, оно не будет отправлено. Следующее — ")
                              .toUtf8()),
             out.constData());
    QVERIFY(out.contains(QStringLiteral("|Свернуть в трей/Выйти/Отмена").toUtf8()));
    QCOMPARE(child.process().exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestOutboxProcess)
#include "tst_outbox_process.moc"
