// The real program as a child process (offscreen; on Windows on its display):
// where it keeps its files and how it ends when the session or the user
// stops it mid-wait.

#include "core/cp1251.h"
#include "journal/journal.h"
#include "support/childprocess.h"
#include "support/readonlyfolders.h"
#include "support/testfiles.h"
#include "support/testserver.h"
#include "support/wine.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace telvoro;

namespace {

// How the system asks a program to end from outside its windows.
#ifdef Q_OS_WIN
const QString kEndRequest = QStringLiteral("session end");
const QStringList kAllEndRequests{kEndRequest, QStringLiteral("Ctrl+Break")};
// The logoff messages go to windows: on Windows the program runs on the
// windows platform (under Wine on its Xvfb display).
const QString kChildPlatform = QStringLiteral("windows");
#else
const QString kEndRequest = QStringLiteral("SIGTERM");
const QStringList kAllEndRequests{kEndRequest, QStringLiteral("SIGHUP"), QStringLiteral("SIGINT")};
const QString kChildPlatform = QStringLiteral("offscreen");
#endif

#ifdef Q_OS_LINUX
// Every process below pid, from /proc (the web engine's helpers).
QList<qint64> descendants(qint64 pid)
{
    QMultiHash<qint64, qint64> children;
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const qint64 child = entry.toLongLong(&ok);
        QFile stat("/proc/" + entry + "/stat");
        if (!ok || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            children.insert(fields[1].toLongLong(), child);
    }
    QList<qint64> all{pid};
    for (qsizetype i = 0; i < all.size(); ++i)
        all += children.values(all[i]);
    all.removeFirst();
    return all;
}

bool running(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    return !line.mid(line.lastIndexOf(')') + 2).startsWith('Z');
}

// How many of helpers still run after up to ms.
qsizetype helpersLeft(const QList<qint64> &helpers, int ms)
{
    QDeadlineTimer deadline(ms);
    auto left = [&helpers] {
        return std::count_if(helpers.cbegin(), helpers.cend(), [](qint64 pid) { return running(pid); });
    };
    while (left() > 0 && !deadline.hasExpired())
        QTest::qWait(50);
    return left();
}
#endif

// Asks the child to end and waits up to 2 s; took: how long it ran on.
bool endsWithinTwoSeconds(ChildProgram &child, const QString &request, qint64 &took)
{
    QElapsedTimer clock;
    clock.start();
    const bool ended = child.requestEnd(request) && child.finished(2000);
    took = clock.elapsed();
    return ended;
}

// Starts the program in dir with env, and kills it (SIGKILL; TerminateProcess
// on Windows) once the gateway has had posts requests: as a crash or a pulled
// plug would end it in the middle of its work.
bool killedAfterPosts(ChildProgram &child, const QString &dir, const QProcessEnvironment &env, const TestServer &server,
                      int posts)
{
    if (!child.copyInto(dir))
        return false;
    child.start(env, dir);
    if (!child.started())
        return false;
    if (!QTest::qWaitFor([&] { return server.requestCount("POST") >= posts; }, 30000)
        || server.requestCount("POST") != posts)
        return false;
    child.process().kill();
    return child.finished(30000) && child.process().exitStatus() == QProcess::CrashExit;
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
    void endsWhenTheWindowIsStuck_data();
    void endsWhenTheWindowIsStuck();
    void killedDuringSendLeavesUnknownRecord();
    void killedDuringAMailing();
    void panelWithAndWithoutThePlugin_data();
    void panelWithAndWithoutThePlugin();
    void hostilePageEndsAtOnce_data();
    void hostilePageEndsAtOnce();
    void readOnlyProgramFolder_data();
    void readOnlyProgramFolder();
    void fifoInPlaceOfTheProfileDoesNotHang();
    void noDisplaySaysSoInRussian();
    void secondStartBringsTheFirstForward();
    void killedFirstCopyDoesNotBlockTheNext();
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
    child.start(ChildEnvironment(server.baseUrl().toString(), kChildPlatform), currentDir.path());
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

    QVERIFY(child.requestEnd(kEndRequest));
    QVERIFY(child.finished(30000));
    QCOMPARE(child.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.process().exitCode(), 0);
    // Only the profile was written.
    QCOMPARE(QDir(programDir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot),
             (QStringList{"profile.tvo", ChildProgram::fileName()}));
}

void TestForm1Process::endsAtOnce_data()
{
    QTest::addColumn<QString>("action");   // what the program is doing: idle, send, send-pause, reload, notice
    QTest::addColumn<QString>("request");  // see ChildProgram::requestEnd

    // Every request in the three states where the program waits; the rest
    // with the system's usual request.
    for (const QString &request : kAllEndRequests) {
        QTest::addRow("idle, %s", qPrintable(request)) << "idle" << request;
        QTest::addRow("send waiting for a hanging gateway, %s", qPrintable(request)) << "send" << request;
        QTest::addRow("reload, %s", qPrintable(request)) << "reload" << request;
    }
    QTest::addRow("pause after delivery, %s", qPrintable(kEndRequest)) << "send-pause" << kEndRequest;
#ifndef Q_OS_WIN
    // The test build holds the notice without a window, and the logoff
    // messages go to windows.
    QTest::addRow("first-start notice up, %s", qPrintable(kEndRequest)) << "notice" << kEndRequest;
#endif
}

void TestForm1Process::endsAtOnce()
{
    QFETCH(QString, action);
    QFETCH(QString, request);
    if (request == u"Ctrl+Break" && RunningUnderWine())
        QSKIP("Wine sends no console control event to another process (GenerateConsoleCtrlEvent fails)");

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

    QProcessEnvironment env = ChildEnvironment(server.baseUrl().toString(), kChildPlatform);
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
    if (action == "send-pause" || action == "reload")
        QTest::qWait(300);

    QVERIFY(child.requestEnd(request));
    // The send's own time-out is 60 s: only an abandoned wait ends the
    // program within this.
    QVERIFY2(child.finished(40000), child.output().constData());
    QCOMPARE(child.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.process().exitCode(), 0);
    QVERIFY2(!LooksLikeCrash(child.errors()), child.errors().constData());

    const QByteArray out = child.output();
    // The waiting handler returned (it was not cut off by a default signal
    // action) and did not carry on with its work.
    if (action != "idle" && action != "notice")
        QVERIFY2(out.contains("action-returned " + hookAction.toUtf8()), out.constData());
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

void TestForm1Process::endsWhenTheWindowIsStuck_data()
{
    QTest::addColumn<QString>("request");  // see ChildProgram::requestEnd
#ifdef Q_OS_WIN
    // The logoff messages go to the stuck window itself.
    QTest::newRow("Ctrl+Break") << QStringLiteral("Ctrl+Break");
#else
    for (const QString &request : kAllEndRequests)
        QTest::newRow(qPrintable(request)) << request;
#endif
}

// The window's thread never returns to its event loop: the request to end
// still ends the program within 2 s, and nothing stored is touched.
void TestForm1Process::endsWhenTheWindowIsStuck()
{
    QFETCH(QString, request);
    if (request == u"Ctrl+Break" && RunningUnderWine())
        QSKIP("Wine sends no console control event to another process (GenerateConsoleCtrlEvent fails)");

    QTemporaryDir programDir;
    QVERIFY(programDir.isValid());
    TestServer server;
    server.setPage("/content.html", "<html><body>info</body></html>");
    const QString profile = programDir.filePath("profile.tvo");
    const QByteArray stored = "Ivan\r\n\r\n\r\n\r\n\r\n";
    QVERIFY(WriteBytes(profile, stored));

    QProcessEnvironment env = ChildEnvironment(server.baseUrl().toString(), kChildPlatform);
    env.insert("TELVORO_TEST_ACTION", "stick");
    ChildProgram child;
    QVERIFY(child.copyInto(programDir.path()));
    child.start(env, programDir.path());
    QVERIFY(child.started());
    QVERIFY2(child.waitFor("action-started stick"), child.errors().constData());
    QTest::qWait(300);
#ifdef Q_OS_LINUX
    const QList<qint64> helpers = descendants(child.pid());
#endif

    qint64 took = 0;
    QVERIFY2(endsWithinTwoSeconds(child, request, took),
             qPrintable(QStringLiteral("still running after %1 ms").arg(took)));
    qInfo("ended %lld ms after the request", took);
    QVERIFY2(!LooksLikeCrash(child.errors()), child.errors().constData());
    // The message names the grace time the watchdog keeps.
    QVERIFY2(child.errors().contains("has not ended within 1.5 s of the request to end; ending at once"),
             child.errors().constData());
#ifdef Q_OS_UNIX
    // Ended by the signal, as a program without a handler is.
    QCOMPARE(child.process().exitStatus(), QProcess::CrashExit);
#endif
    QVERIFY(!child.output().contains("action-returned"));
    QCOMPARE(ReadBytes(profile), stored);
#ifdef Q_OS_LINUX
    QCOMPARE(helpersLeft(helpers, 2000), 0);
#endif
}

// The start of an attempt is on disk before its request goes out: a program
// killed while it waits for the gateway leaves a record whose outcome is
// unknown, and the journal stays readable.
void TestForm1Process::killedDuringSendLeavesUnknownRecord()
{
    QTemporaryDir programDir;
    QVERIFY(programDir.isValid());
    TestServer server;
    server.setMode(TestServer::Mode::Hang);
    QVERIFY(WriteBytes(programDir.filePath("profile.tvo"), "Ivan\r\n\r\n\r\n\r\n\r\n"));
    QProcessEnvironment env = ChildEnvironment(server.baseUrl().toString(), kChildPlatform);
    env.insert("TELVORO_TEST_ACTION", "send");
    ChildProgram child;
    QVERIFY(killedAfterPosts(child, programDir.path(), env, server, 1));

    const Journal::ReadResult read = Journal(programDir.path()).read();
    QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
    QVERIFY2(read.warning.isEmpty(), qPrintable(read.warning));
    QCOMPARE(read.records.size(), 1);
    const JournalRecord &r = read.records.first();
    QCOMPARE(r.phone, QStringLiteral("7333"));
    QCOMPARE(r.text, QStringLiteral("Привет"));
    QVERIFY(!r.completed);
    QCOMPARE(r.outcome, SendOutcome::Unknown);
    QCOMPARE(r.reason, JournalInterruptedText());
}

// Ended as kill -9 would in the middle of a mailing: the recipient in
// flight shows as unknown in the journal, those not reached have no record.
void TestForm1Process::killedDuringAMailing()
{
    QTemporaryDir programDir;
    QVERIFY(programDir.isValid());
    TestServer server;
    // The first two answered, the third never.
    server.setModeChooser([&server](const HttpRequest &) {
        return server.requestCount("POST") <= 2 ? TestServer::Mode::Ok : TestServer::Mode::Hang;
    });
    QVERIFY(WriteBytes(programDir.filePath("profile.tvo"), "Ivan\r\n\r\n\r\n\r\n\r\n"));
    QProcessEnvironment env = ChildEnvironment(server.baseUrl().toString(), kChildPlatform);
    env.insert("TELVORO_TEST_ACTION", "mailing");
    env.insert("TELVORO_TEST_MAILING", "7001,7002,7003,7004,7005");
    ChildProgram child;
    QVERIFY(killedAfterPosts(child, programDir.path(), env, server, 3));
    const QByteArray out = child.process().readAllStandardOutput();
    QVERIFY2(out.contains("mailing-row 1 принято шлюзом"), out.constData());

    const Journal::ReadResult read = Journal(programDir.path()).read();
    QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
    QVERIFY2(read.warning.isEmpty(), qPrintable(read.warning));
    QStringList phones;
    for (const JournalRecord &record : read.records)
        phones << record.phone;
    QCOMPARE(phones, (QStringList{"7001", "7002", "7003"}));
    QCOMPARE(read.records[0].outcome, SendOutcome::Delivered);
    QCOMPARE(read.records[1].outcome, SendOutcome::Delivered);
    QVERIFY(!read.records[2].completed);
    QCOMPARE(read.records[2].outcome, SendOutcome::Unknown);
    QCOMPARE(read.records[2].reason, JournalInterruptedText());
    QCOMPARE(read.records[2].text, QStringLiteral("Всем привет"));
    QCOMPARE(server.requestCount("POST"), 3);
}

void TestForm1Process::readOnlyProgramFolder_data()
{
    QTest::addColumn<bool>("profileBeside");  // a profile.tvo beside the executable
    QTest::newRow("no files beside it: the per-user folder, created") << false;
    QTest::newRow("a profile beside it: read there, as before") << true;
}

// Installed where it cannot write (/usr/bin), the program keeps its files in
// the per-user folder, and its first-start notice names that folder; files
// already beside the executable still win.
void TestForm1Process::readOnlyProgramFolder()
{
    QFETCH(bool, profileBeside);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString bin = root.filePath("bin");
    const QString dataHome = root.filePath("home/.local/share");
    const QString perUser = dataHome + "/telvoro";
    QVERIFY(QDir().mkpath(bin) && QDir().mkpath(root.filePath("home")));
    const QByteArray stored = Cp1251::encode(QStringLiteral("Борис\r\n\r\n\r\n\r\n\r\n")).bytes;
    if (profileBeside)
        QVERIFY(WriteBytes(bin + "/profile.tvo", stored));

    ChildProgram child;
    QVERIFY(child.copyInto(bin));
    const ReadOnlyFolders readOnly({bin});
    if (!readOnly.unavailable().isEmpty())
        QSKIP(qPrintable(readOnly.unavailable()));

    TestServer server;
    server.setPage("/content.html", "<html><body>info</body></html>");
    QProcessEnvironment env = ChildEnvironment(server.baseUrl().toString(), kChildPlatform);
    env.insert("HOME", root.filePath("home"));
    env.insert("XDG_DATA_HOME", dataHome);
    child.start(env, root.path(), [&](const QStringList &command) { return readOnly.wrap(command); });
    QVERIFY(child.started());
    if (!child.waitFor("first-paint") && child.process().exitCode() == 77)
        QSKIP(child.output().trimmed().constData());
    QVERIFY2(child.output().contains("first-paint"), (child.output() + child.errors()).constData());

    if (profileBeside) {
        QVERIFY2(child.output().contains(QStringLiteral("txtName [Борис]").toUtf8()), child.output().constData());
        QVERIFY2(!child.output().contains("box "), child.output().constData());
        QVERIFY(!QFileInfo::exists(perUser));
    } else {
        const QByteArray notice = QStringLiteral("box information Первая загрузка Telvoro|Файл профайла не найден.\\n"
                                                 "Программа создаст вышеуказанный файл по умолчанию в Вашу рабочую "
                                                 "директорию.\\nРабочая директория: %1\n")
                                      .arg(perUser)
                                      .toUtf8();
        QVERIFY2(child.output().contains(notice), child.output().constData());
        QCOMPARE(ReadBytes(perUser + "/profile.tvo"), QByteArray("\r\n\r\n\r\n\r\n\r\n"));
        QVERIFY2(!child.output().contains("box critical"), child.output().constData());
    }

    QVERIFY(child.requestEnd(kEndRequest));
    QVERIFY(child.finished(30000));
    QCOMPARE(child.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.process().exitCode(), 0);
    // Nothing was written beside the executable.
    QCOMPARE(QDir(bin).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             profileBeside ? QStringList({"profile.tvo", ChildProgram::fileName()})
                           : QStringList({ChildProgram::fileName()}));
    if (profileBeside)
        QCOMPARE(ReadBytes(bin + "/profile.tvo"), stored);
}

void TestForm1Process::fifoInPlaceOfTheProfileDoesNotHang()
{
#ifndef Q_OS_UNIX
    QSKIP("FIFOs are a Unix thing");
#else
    QTemporaryDir programDir;
    QVERIFY(programDir.isValid());
    TestServer server;
    server.setPage("/content.html", "<html><body>info</body></html>");
    const QString profile = programDir.filePath("profile.tvo");
    QCOMPARE(::mkfifo(QFile::encodeName(profile).constData(), 0644), 0);

    ChildProgram child;
    QVERIFY(child.copyInto(programDir.path()));
    child.start(ChildEnvironment(server.baseUrl().toString(), kChildPlatform), programDir.path());
    QVERIFY(child.started());
    // The window comes up, after a box that names the file and why.
    QVERIFY2(child.waitFor("first-paint"), child.output().constData());
    const QByteArray out = child.output();
    QVERIFY2(out.contains(QStringLiteral("box critical Ошибка чтения профайла|").toUtf8()), out.constData());
    QVERIFY2(out.contains(QStringLiteral("именованный канал (FIFO), а не обычный файл").toUtf8()), out.constData());
    QVERIFY2(out.contains("txtName []"), out.constData());

    QVERIFY(child.requestEnd(kEndRequest));
    QVERIFY(child.finished(30000));
    QCOMPARE(child.process().exitCode(), 0);
    QCOMPARE(DescribeEntry(profile).left(5), QByteArray("fifo "));
#endif
}

// Without a display Qt's plugin would abort (exit 134) with its own English
// "Reinstalling the application may fix this problem": the program says
// in Russian that there is none and ends with 1, before the plugin loads.
void TestForm1Process::noDisplaySaysSoInRussian()
{
#ifndef Q_OS_UNIX
    QSKIP("the desktop is always there on Windows");
#else
    QTemporaryDir programDir;
    QVERIFY(programDir.isValid());
    TestServer server;
    QProcessEnvironment env = ChildEnvironment(server.baseUrl().toString(), kChildPlatform);
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QLatin1String(name));
    ChildProgram child;
    QVERIFY(child.copyInto(programDir.path()));
    child.start(env, programDir.path());
    QVERIFY(child.started());
    QVERIFY(child.finished(30000));
    const QByteArray errors = child.errors();
    QCOMPARE(child.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.process().exitCode(), 1);
    QVERIFY2(errors.contains(QStringLiteral("Не найден дисплей").toUtf8()), errors.constData());
    QVERIFY2(!errors.contains("Reinstalling") && !errors.contains("qt.qpa"), errors.constData());
    // Nothing was made: no data file, no window.
    QVERIFY(!QFileInfo::exists(programDir.filePath("profile.tvo")));
    QVERIFY(!child.output().contains("first-paint"));
#endif
}

void TestForm1Process::secondStartBringsTheFirstForward()
{
    QTemporaryDir programDir;
    QVERIFY(programDir.isValid());
    TestServer server;
    server.setPage("/content.html", "<html><body>info</body></html>");
    const QByteArray stored = "Ivan\r\n\r\n\r\n\r\n\r\n";
    QVERIFY(WriteBytes(programDir.filePath("profile.tvo"), stored));
    QVERIFY(WriteBytes(programDir.filePath("abooks.tvo"), "a|b|1|\r\n"));

    QProcessEnvironment env = ChildEnvironment(server.baseUrl().toString(), kChildPlatform);
    env.insert("TELVORO_TEST_ACTION", "hide");
    ChildProgram first;
    QVERIFY(first.copyInto(programDir.path()));
    first.start(env, programDir.path());
    QVERIFY(first.started());
    QVERIFY2(first.waitFor("action-returned hide"), first.output().constData());
    QVERIFY(first.output().contains("window-hidden"));
    const QMap<QString, QByteArray> before = DescribeFolder(programDir.path());

    // The same program from the same folder, as a user starting it again.
    ChildProgram second;
    QVERIFY(second.copyInto(programDir.path()));
    QElapsedTimer timer;
    timer.start();
    second.start(ChildEnvironment(server.baseUrl().toString(), kChildPlatform), programDir.path());
    QVERIFY(second.started());
    QVERIFY2(second.finished(30000), second.output().constData());
    qInfo("the second start ended after %lld ms", timer.elapsed());
    QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.process().exitCode(), 0);
    QVERIFY2(!second.output().contains("first-paint"), second.output().constData());
    QVERIFY2(!LooksLikeCrash(second.errors()), second.errors().constData());

    // The first copy's window is back.
    QDeadlineTimer shown(5000);
    while (first.output().count("window-shown") < 2 && !shown.hasExpired())
        QTest::qWait(50);
    QVERIFY2(first.output().count("window-shown") == 2, first.output().constData());
    QVERIFY(first.output().lastIndexOf("window-shown") > first.output().lastIndexOf("window-hidden"));
    QCOMPARE(first.process().state(), QProcess::Running);
    // Nothing written by the second start (the copied binary is the same bytes).
    QCOMPARE(DescribeFolder(programDir.path()), before);

    QVERIFY(first.requestEnd(kEndRequest));
    QVERIFY(first.finished(30000));
    QCOMPARE(first.process().exitCode(), 0);
}

void TestForm1Process::killedFirstCopyDoesNotBlockTheNext()
{
    QTemporaryDir programDir;
    QVERIFY(programDir.isValid());
    TestServer server;
    server.setPage("/content.html", "<html><body>info</body></html>");
    QVERIFY(WriteBytes(programDir.filePath("profile.tvo"), "Ivan\r\n\r\n\r\n\r\n\r\n"));

    ChildProgram first;
    QVERIFY(first.copyInto(programDir.path()));
    first.start(ChildEnvironment(server.baseUrl().toString(), kChildPlatform), programDir.path());
    QVERIFY(first.started());
    QVERIFY2(first.waitFor("first-paint"), first.errors().constData());
    first.process().kill();  // SIGKILL; TerminateProcess on Windows
    QVERIFY(first.finished(10000));
    QCOMPARE(first.process().exitStatus(), QProcess::CrashExit);

    ChildProgram next;
    QVERIFY(next.copyInto(programDir.path()));
    next.start(ChildEnvironment(server.baseUrl().toString(), kChildPlatform), programDir.path());
    QVERIFY(next.started());
    QVERIFY2(next.waitFor("first-paint"), next.output().constData());
    QVERIFY2(next.output().contains("txtName [Ivan]"), next.output().constData());

    // And it answers the start after it in turn.
    ChildProgram third;
    QVERIFY(third.copyInto(programDir.path()));
    third.start(ChildEnvironment(server.baseUrl().toString(), kChildPlatform), programDir.path());
    QVERIFY(third.started());
    QVERIFY2(third.finished(30000), third.output().constData());
    QCOMPARE(third.process().exitCode(), 0);
    QVERIFY(!third.output().contains("first-paint"));

    QVERIFY(next.requestEnd(kEndRequest));
    QVERIFY(next.finished(30000));
    QCOMPARE(next.process().exitCode(), 0);
}

void TestForm1Process::panelWithAndWithoutThePlugin_data()
{
    QTest::addColumn<bool>("pluginFound");
    QTest::addColumn<QByteArray>("panel");
#ifdef TELVORO_WEB_ENGINE
    QTest::newRow("the build's plugin") << true << QByteArray("WebPanelHost");
#endif
    // A broken installation still shows the page, in the light panel.
    QTest::newRow("no plugin found") << false << QByteArray("TextInfoPanel");
}

void TestForm1Process::panelWithAndWithoutThePlugin()
{
    QFETCH(bool, pluginFound);
    QFETCH(QByteArray, panel);
    QTemporaryDir programDir, emptyDir;
    QVERIFY(programDir.isValid() && emptyDir.isValid());
    TestServer server;
    server.setPage("/content.html", "<html><body><p>Полезная информация</p></body></html>");
    QVERIFY(WriteBytes(programDir.filePath("profile.tvo"), "Ivan\r\n\r\n\r\n\r\n\r\n"));

    ChildProgram child;
    QVERIFY(child.copyInto(programDir.path()));
    QProcessEnvironment env = ChildEnvironment(server.baseUrl().toString(), kChildPlatform);
    if (!pluginFound)
        env.insert(QStringLiteral("TELVORO_PLUGIN_PATH"), emptyDir.path());
    child.start(env, programDir.path());
    QVERIFY(child.started());
    QVERIFY2(child.waitFor("panel " + panel), child.output().constData());
    QVERIFY2(child.waitFor("page-loaded ok"), child.output().constData());
#ifdef TELVORO_WEB_ENGINE
    QCOMPARE(child.errors().contains("The web panel could not be loaded"), !pluginFound);
#endif
    QVERIFY(child.requestEnd(kEndRequest));
    QVERIFY(child.finished(10000));
    QCOMPARE(child.process().exitCode(), 0);
}

void TestForm1Process::hostilePageEndsAtOnce_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::newRow("alert loop") << QByteArray(
        "<p>Сообщения</p><script>setTimeout(() => { for (;;) alert(1); }, 300);</script>");
    QTest::newRow("prompt") << QByteArray(
        "<script>setTimeout(() => prompt('Введите пароль от вашей почты:'), 300);</script>");
    // Once loaded: the test waits for the load before it asks the end.
    QTest::newRow("busy loop") << QByteArray(
        "<script>addEventListener('load', () => setTimeout(() => { for (;;) {} }, 300));</script>");
}

// Whatever the page does, a close request ends the program at once.
void TestForm1Process::hostilePageEndsAtOnce()
{
    QFETCH(QByteArray, page);
    QTemporaryDir programDir;
    QVERIFY(programDir.isValid());
    TestServer server;
    server.setPage("/content.html", "<html><head><meta charset='utf-8'></head><body>" + page + "</body></html>");
    QVERIFY(WriteBytes(programDir.filePath("profile.tvo"), "Ivan\r\n\r\n\r\n\r\n\r\n"));

    ChildProgram child;
    QVERIFY(child.copyInto(programDir.path()));
    child.start(ChildEnvironment(server.baseUrl().toString(), kChildPlatform), programDir.path());
    QVERIFY(child.started());
    QVERIFY2(child.waitFor("page-loaded"), child.errors().constData());
    // The page is at work.
    QTest::qWait(1000);
#ifdef Q_OS_LINUX
    const QList<qint64> helpers = descendants(child.pid());
#endif

    qint64 took = 0;
    QVERIFY2(endsWithinTwoSeconds(child, kEndRequest, took),
             qPrintable(QStringLiteral("still running after %1 ms").arg(took)));
    qInfo("ended %lld ms after the close request", took);
    QCOMPARE(child.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.process().exitCode(), 0);
    QVERIFY2(!LooksLikeCrash(child.errors()), child.errors().constData());
#ifdef Q_OS_LINUX
    // Nor does any helper process outlive it.
    QCOMPARE(helpersLeft(helpers, 2000), 0);
#endif
    // No box of the page's reached the program's own message boxes either.
    QVERIFY2(!child.output().contains("box "), child.output().constData());
}

QTEST_GUILESS_MAIN(TestForm1Process)

#include "tst_form1_process.moc"
