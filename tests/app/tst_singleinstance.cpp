// Starts of the real program among what another local user planted where
// the copies of the program meet: a socket that answers in a running copy's
// place, a FIFO or a link where the lock goes, folders that are not private.
// The plants are made by telvoro-plant as that user (setpriv); the program
// must start all the same, and say on standard error what it passed over.

#include "platform/singleinstance.h"
#include "support/childprocess.h"
#include "support/testfiles.h"
#include "support/testserver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace telvoro;

namespace {

constexpr unsigned kNobody = 65534;

// How an entry stands: "socket uid mode", "folder uid mode", "missing", ...
[[maybe_unused]] QString Describe(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat info = {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("missing");
    const QString kind = S_ISSOCK(info.st_mode) ? QStringLiteral("socket")
        : S_ISDIR(info.st_mode)                 ? QStringLiteral("folder")
        : S_ISFIFO(info.st_mode)                ? QStringLiteral("fifo")
        : S_ISLNK(info.st_mode)                 ? QStringLiteral("link")
                                                : QStringLiteral("file");
    return QStringLiteral("%1 %2 %3").arg(kind).arg(info.st_uid).arg(info.st_mode & 07777, 0, 8);
#else
    Q_UNUSED(path);
    return {};
#endif
}

}  // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void plants_data();
    void plants();
    void startsAtOnceMakeOneWindow();

private:
    // Runs telvoro-plant with args, as nobody or as this user; "listen"
    // keeps running until the test ends.
    bool plant(const QStringList &args, bool asNobody);

    QString m_cannotPlant;  // why the plants cannot be made here
    QTemporaryDir m_helperDir;
    QString m_plant;
    std::vector<std::unique_ptr<QProcess>> m_listeners;
};

void TestSingleInstance::initTestCase()
{
#ifndef Q_OS_UNIX
    m_cannotPlant = QStringLiteral("owners, modes, FIFOs and other users' sockets are Unix things");
#else
    if (::geteuid() != 0)
        m_cannotPlant = QStringLiteral("planting as another user, and giving files another owner, needs root");
    else if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        m_cannotPlant = QStringLiteral("setpriv is not installed");
    if (!m_cannotPlant.isEmpty())
        return;
    // A copy of the helper that nobody may run.
    QVERIFY(m_helperDir.isValid());
    QVERIFY(QFile::setPermissions(m_helperDir.path(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                      | QFile::ExeOther));
    m_plant = m_helperDir.filePath(QStringLiteral("telvoro-plant"));
    QVERIFY(QFile::copy(QStringLiteral(TELVORO_PLANT), m_plant));
    QVERIFY(QFile::setPermissions(
        m_plant, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
#endif
}

bool TestSingleInstance::plant(const QStringList &args, bool asNobody)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (asNobody) {
        process->start(QStringLiteral("setpriv"),
                       QStringList{QStringLiteral("--reuid=%1").arg(kNobody), QStringLiteral("--regid=%1").arg(kNobody),
                                   QStringLiteral("--clear-groups"), m_plant}
                           + args);
    } else {
        process->start(m_plant, args);
    }
    if (!process->waitForStarted(10000))
        return false;
    if (args.first() == QLatin1String("listen")) {
        while (!process->readAllStandardOutput().contains("listening")) {
            if (!process->waitForReadyRead(10000))
                return false;
        }
        m_listeners.push_back(std::move(process));
        return true;
    }
    return process->waitForFinished(10000) && process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
}

void TestSingleInstance::plants_data()
{
    // Each plant: "who what path..." with paths under the test's folder:
    // tmp (TMPDIR, 1777), cache (XDG_CACHE_HOME, 1777), run
    // (XDG_RUNTIME_DIR when a plant names it), NAME the instance's name.
    QTest::addColumn<QStringList>("plants");
    QTest::addColumn<bool>("asNobody");       // the program runs as nobody, its peer as root
    QTest::addColumn<QByteArray>("warning");  // on standard error; empty: none
    QTest::addColumn<QString>("socketIn");    // where the copies meet; empty: nowhere

    // Qt's runtime folder in the temporary folder, taken by another user
    // first: the program used to meet its copies in the shared folder.
    const QStringList sharedTemp{"nobody folder tmp/runtime-root 700"};
    QTest::newRow("another user's socket in the shared temporary folder")
        << (sharedTemp + QStringList{"nobody listen tmp/NAME"}) << false << QByteArray() << "cache/telvoro";
    QTest::newRow("another user's FIFO as the lock in the shared temporary folder")
        << (sharedTemp + QStringList{"nobody fifo tmp/NAME.lock"}) << false << QByteArray() << "cache/telvoro";
    QTest::newRow("another user's runtime folder, a socket in it")
        << QStringList{"nobody folder run 755", "nobody listen run/NAME"} << false
        << QByteArray("the runtime folder is not private: ") << "cache/telvoro";
    QTest::newRow("another user's cache folder, and sockets everywhere")
        << (sharedTemp
            + QStringList{"nobody listen tmp/NAME", "nobody folder cache/telvoro 777",
                          "nobody listen cache/telvoro/NAME"})
        << false
        << QByteArray("telvoro belongs to another user (owner 65534); starting as if no other copy were running")
        << QString();
    QTest::newRow("own cache folder open to others: made private")
        << QStringList{"self folder cache/telvoro 777"} << false << QByteArray() << "cache/telvoro";
    QTest::newRow("own runtime folder open to others: passed over")
        << QStringList{"self folder run 755"} << false << QByteArray("run has mode 755, not 0700") << "cache/telvoro";
    QTest::newRow("own private runtime folder") << QStringList{"self folder run 700"} << false << QByteArray() << "run";
    QTest::newRow("FIFO as the lock") << QStringList{"self folder run 700", "self fifo run/NAME.lock"} << false
                                      << QByteArray("NAME.lock is not a regular file") << "run";
    QTest::newRow("link to a FIFO as the lock")
        << QStringList{"self folder run 700", "self fifo run/fifo", "self link fifo run/NAME.lock"} << false
        << QByteArray("NAME.lock: a link, not a regular file") << "run";
    QTest::newRow("dangling link as the lock: nothing made at its end")
        << QStringList{"self folder run 700", "self link elsewhere run/NAME.lock"} << false
        << QByteArray("NAME.lock: a link, not a regular file") << "run";
    QTest::newRow("another user answers at the socket")
        << QStringList{"nobody folder run 700", "self listen run/NAME"} << true
        << QByteArray("runs as another user; starting as if no other copy were running") << "run";
}

void TestSingleInstance::plants()
{
    if (!m_cannotPlant.isEmpty())
        QSKIP(qPrintable(m_cannotPlant));
#ifdef Q_OS_UNIX
    QFETCH(QStringList, plants);
    QFETCH(bool, asNobody);
    QFETCH(QByteArray, warning);
    QFETCH(QString, socketIn);
    const uid_t user = asNobody ? kNobody : ::geteuid();

    QTemporaryDir base;
    QVERIFY(base.isValid());
    QDir dir(base.path());
    // Others may make their plants here, as in a temporary folder.
    QCOMPARE(::chmod(QFile::encodeName(base.path()).constData(), 01777), 0);
    for (const char *shared : {"tmp", "cache"}) {
        QVERIFY(dir.mkdir(shared));
        QCOMPARE(::chmod(QFile::encodeName(dir.filePath(shared)).constData(), 01777), 0);
    }
    const QString program = dir.filePath("prog");
    const QString home = dir.filePath("home");
    QVERIFY(dir.mkdir("prog") && dir.mkdir("home"));
    ChildProgram child;
    QVERIFY(child.copyInto(program));
    for (const QString &own : {program, home})
        QCOMPARE(::chown(QFile::encodeName(own).constData(), user, user), 0);
    const QString name = SingleInstance::instanceName(program);

    bool runtimeSet = false;
    for (QString line : plants) {
        line.replace(QLatin1String("NAME"), name);
        QStringList args = line.split(u' ');
        const bool byNobody = args.takeFirst() == u"nobody";
        // Paths (not a link's target) are the test folder's.
        const qsizetype pathArg = args.first() == u"link" ? 2 : 1;
        runtimeSet = runtimeSet || args[pathArg].startsWith(u"run");
        args[pathArg] = dir.filePath(args[pathArg]);
        QVERIFY2(plant(args, byNobody), qPrintable(line));
    }
    const QString runtimeBefore = Describe(dir.filePath("run"));

    TestServer server;
    server.setPage("/content.html", "<html><body>info</body></html>");
    QProcessEnvironment env = ChildEnvironment(server.baseUrl().toString());
    env.insert("TMPDIR", dir.filePath("tmp"));
    env.insert("XDG_CACHE_HOME", dir.filePath("cache"));
    env.insert("TELVORO_PLUGIN_PATH", home);  // no web engine: the light panel is enough
    env.remove("XDG_RUNTIME_DIR");
    if (runtimeSet)
        env.insert("XDG_RUNTIME_DIR", dir.filePath("run"));
    if (asNobody)
        env.insert("HOME", home);
    const auto wrap = [asNobody](const QStringList &command) {
        if (!asNobody)
            return command;
        return QStringList{"setpriv", QStringLiteral("--reuid=%1").arg(kNobody),
                           QStringLiteral("--regid=%1").arg(kNobody), "--clear-groups"}
        + command;
    };

    child.start(env, program, wrap);
    QVERIFY(child.started());
    QVERIFY2(child.waitFor("first-paint", 30000), child.errors().constData());
    warning.replace("NAME", name.toUtf8());
    if (warning.isEmpty())
        QVERIFY2(!child.errors().contains("telvoro: "), child.errors().constData());
    else
        QVERIFY2(child.errors().contains(warning), child.errors().constData());

    // The copies meet in a private folder, and the socket there is the program's own.
    if (!socketIn.isEmpty()) {
        QCOMPARE(Describe(dir.filePath(socketIn)), QStringLiteral("folder %1 700").arg(user));
        QVERIFY(Describe(dir.filePath(socketIn + "/" + name)).startsWith(QStringLiteral("socket %1 ").arg(user)));

        // And a second start hands over to it there.
        ChildProgram second;
        QVERIFY(second.copyInto(program));
        second.start(env, program, wrap);
        QVERIFY(second.started());
        QVERIFY2(second.finished(10000), second.output().constData());
        QCOMPARE(second.process().exitCode(), 0);
        QVERIFY2(!second.output().contains("first-paint"), second.errors().constData());
    }
    QCOMPARE(Describe(dir.filePath("run/elsewhere")), QStringLiteral("missing"));
    // A runtime folder passed over is left as it was.
    if (socketIn != u"run")
        QCOMPARE(Describe(dir.filePath("run")), runtimeBefore);

    QVERIFY(child.requestEnd(QStringLiteral("SIGTERM")));
    QVERIFY(child.finished(30000));
    QCOMPARE(child.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.process().exitCode(), 0);
    for (auto &listener : m_listeners) {
        listener->kill();
        listener->waitForFinished();
    }
    m_listeners.clear();
#endif
}

// Several starts at the same moment, as from a double click that repeats:
// one window, and every other start hands over to it.
void TestSingleInstance::startsAtOnceMakeOneWindow()
{
    constexpr int kStarts = 4;
    QTemporaryDir programDir, emptyDir;
    QVERIFY(programDir.isValid() && emptyDir.isValid());
    TestServer server;
    server.setPage("/content.html", "<html><body>info</body></html>");
    QVERIFY(WriteBytes(programDir.filePath("profile.tvo"), "Ivan\r\n\r\n\r\n\r\n\r\n"));
#ifdef Q_OS_WIN
    // The logoff messages that end it go to windows.
    QProcessEnvironment env = ChildEnvironment(server.baseUrl().toString(), QStringLiteral("windows"));
#else
    QProcessEnvironment env = ChildEnvironment(server.baseUrl().toString());
#endif
    env.insert("TELVORO_PLUGIN_PATH", emptyDir.path());

    std::vector<std::unique_ptr<ChildProgram>> starts;
    for (int i = 0; i < kStarts; ++i) {
        starts.push_back(std::make_unique<ChildProgram>());
        QVERIFY(starts.back()->copyInto(programDir.path()));
    }
    for (auto &start : starts)
        start->start(env, programDir.path());
    QDeadlineTimer deadline(30000);
    auto ended = [&starts] {
        return std::count_if(starts.begin(), starts.end(),
                             [](const auto &s) { return s->process().state() == QProcess::NotRunning; });
    };
    while (ended() < kStarts - 1 && !deadline.hasExpired())
        QTest::qWait(50);
    QByteArray said;  // what every start said, for a failure
    for (auto &start : starts)
        said += start->errors() + "--\n";
    QVERIFY2(ended() == kStarts - 1, said.constData());
    for (auto &start : starts) {
        if (start->process().state() == QProcess::NotRunning) {
            QCOMPARE(start->process().exitCode(), 0);
            QVERIFY2(!start->output().contains("first-paint"), start->errors().constData());
        } else {
            QVERIFY2(start->waitFor("first-paint"), start->errors().constData());
            QVERIFY(start->requestEnd(QStringLiteral(
#ifdef Q_OS_WIN
                "session end"
#else
                "SIGTERM"
#endif
                )));
            QVERIFY(start->finished(30000));
        }
    }
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
