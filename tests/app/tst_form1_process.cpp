// The real program as a child process (offscreen): where it keeps its files
// and how it ends when the session or the user stops it mid-wait.

#include "core/cp1251.h"
#include "support/childprocess.h"
#include "support/testfiles.h"
#include "support/testserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// Signs of a sanitizer report or a crash on the child's standard error.
bool looksLikeCrash(const QByteArray &err)
{
    return err.contains("AddressSanitizer") || err.contains("runtime error:") || err.contains("Segmentation")
        || err.contains("Aborted");
}

}  // namespace

class TestForm1Process : public QObject
{
    Q_OBJECT

private slots:
    void startedFromAnotherDirectory_data();
    void startedFromAnotherDirectory();
    void endsAtOnce_data();
    void endsAtOnce();
};

void TestForm1Process::startedFromAnotherDirectory_data()
{
    QTest::addColumn<QByteArray>("stored");  // null: first start
    QTest::addColumn<QByteArray>("nameMarker");

    QTest::newRow("first start") << QByteArray() << QByteArray("txtName []");
    QTest::newRow("profile present") << Cp1251::encode(QStringLiteral(" Борис \r\n\r\n\r\n\r\n\r\n")).bytes
                                     << QStringLiteral("txtName [ Борис ]").toUtf8();
}

void TestForm1Process::startedFromAnotherDirectory()
{
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, nameMarker);

    QTemporaryDir programDir;
    QTemporaryDir currentDir;
    QVERIFY(programDir.isValid() && currentDir.isValid());
    TestServer server;
    server.setPage("/content.html", "<html><body>info</body></html>");
    const QString profile = programDir.filePath("profile.tvo");
    if (!stored.isNull())
        QVERIFY(WriteBytes(profile, stored));

    ChildProgram child;
    QVERIFY(child.copyInto(programDir.path()));
    child.start(ChildEnvironment(server.baseUrl().toString()), currentDir.path());
    QVERIFY(child.started());
    QVERIFY2(child.waitFor("first-paint"), child.errors().constData());
    QVERIFY2(child.output().contains(nameMarker), child.output().constData());

    const bool firstStart = stored.isNull();
    QCOMPARE(child.output().contains(
                 QStringLiteral("box information Первая загрузка Telvoro|Файл профайла не найден.").toUtf8()),
             firstStart);
    // Beside the executable, not in the current directory.
    QCOMPARE(ReadBytes(profile), firstStart ? QByteArray("\r\n\r\n\r\n\r\n\r\n") : stored);
    QVERIFY(QDir(currentDir.path()).isEmpty());

    // The page comes from the gateway's server.
    QVERIFY2(child.waitFor("page-loaded ok"), child.output().constData());
    QCOMPARE(server.getCount("/content.html"), 1);

    child.signal(SIGTERM);
    QVERIFY(child.finished(30000));
    QCOMPARE(child.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.process().exitCode(), 0);
    // Only the profile was written.
    QCOMPARE(QDir(programDir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot),
             (QStringList{"profile.tvo", "telvoro-testbuild"}));
}

void TestForm1Process::endsAtOnce_data()
{
    QTest::addColumn<QString>("action");  // what the program is doing: idle, send, send-pause, pause, reload, notice
    QTest::addColumn<int>("signalNumber");

    QTest::newRow("idle, SIGTERM") << "idle" << SIGTERM;
    QTest::newRow("idle, SIGHUP") << "idle" << SIGHUP;
    QTest::newRow("idle, SIGINT") << "idle" << SIGINT;
    QTest::newRow("send waiting for a hanging gateway, SIGTERM") << "send" << SIGTERM;
    QTest::newRow("send waiting for a hanging gateway, SIGHUP") << "send" << SIGHUP;
    QTest::newRow("send waiting for a hanging gateway, SIGINT") << "send" << SIGINT;
    QTest::newRow("pause after delivery, SIGTERM") << "send-pause" << SIGTERM;
    QTest::newRow("long pause, SIGTERM") << "pause" << SIGTERM;
    QTest::newRow("reload, SIGTERM") << "reload" << SIGTERM;
    QTest::newRow("first-start notice up, SIGTERM") << "notice" << SIGTERM;
}

void TestForm1Process::endsAtOnce()
{
    QFETCH(QString, action);
    QFETCH(int, signalNumber);

    QTemporaryDir programDir;
    QVERIFY(programDir.isValid());
    TestServer server;
    server.setPage("/content.html", "<html><body>info</body></html>");
    if (action == "send")
        server.setMode(TestServer::Mode::Hang);
    const QString profile = programDir.filePath("profile.tvo");
    const QByteArray stored = "Ivan\r\n\r\n\r\n\r\n\r\n";
    if (action != "notice")
        QVERIFY(WriteBytes(profile, stored));

    QProcessEnvironment env = ChildEnvironment(server.baseUrl().toString());
    const QString hookAction = action == "send-pause" ? QStringLiteral("send") : action;
    if (action == "notice")
        env.insert("TELVORO_TEST_ANSWER_BOXES", "hold");
    else if (action != "idle")
        env.insert("TELVORO_TEST_ACTION", hookAction);

    ChildProgram child;
    QVERIFY(child.copyInto(programDir.path()));
    child.start(env, programDir.path());
    QVERIFY(child.started());

    if (action == "notice") {
        QVERIFY2(child.waitFor("box information"), child.errors().constData());
    } else {
        QVERIFY2(child.waitFor("first-paint"), child.errors().constData());
        if (action != "idle")
            QVERIFY(child.waitFor("action-started " + hookAction.toUtf8()));
    }
    if (action == "send" || action == "send-pause")
        QTRY_COMPARE_WITH_TIMEOUT(server.requestCount("POST"), 1, 30000);
    // Inside the wait: the delivery's pause lasts 3 s, the reload's 2 s.
    if (action == "send-pause" || action == "reload" || action == "pause")
        QTest::qWait(300);

    child.signal(signalNumber);
    // The send's own time-out is 60 s and the long pause an hour: only an
    // abandoned wait ends the program within this.
    QVERIFY2(child.finished(40000), child.output().constData());
    QCOMPARE(child.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.process().exitCode(), 0);
    QVERIFY2(!looksLikeCrash(child.errors()), child.errors().constData());

    const QByteArray out = child.output();
    // The waiting handler returned (it was not cut off by a default signal
    // action) and did not carry on with its work.
    if (action != "idle" && action != "notice")
        QVERIFY2(out.contains("action-returned " + hookAction.toUtf8()), out.constData());
    QVERIFY(!out.contains("pause-completed"));
    // Nothing is written: the stored profile stays, and a first start ended
    // while its notice was up does not create one.
    if (action == "notice") {
        QVERIFY2(!out.contains("first-paint"), "the window must never appear");
        QVERIFY(!QFileInfo::exists(profile));
    } else {
        QCOMPARE(ReadBytes(profile), stored);
    }
    QCOMPARE(server.requestCount("POST"), (action == "send" || action == "send-pause") ? 1 : 0);
}

QTEST_GUILESS_MAIN(TestForm1Process)

#include "tst_form1_process.moc"
