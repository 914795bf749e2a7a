#include "platform/platform.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <vector>

#ifdef Q_OS_WIN
#include <bitset>

#include <windows.h>
#else
#include <sched.h>
#endif

using namespace telvoro;

// The web engine's flags as the program sets them before QApplication: no
// window is needed for that.
class TestPlatform : public QObject
{
    Q_OBJECT
private slots:
    void webEngineFlags_data();
    void webEngineFlags();
    void processCpuTime();
    void processCpuTimeOfNoProcess();
    void missingDisplay_data();
    void missingDisplay();
    void limitProcessCores();
};

namespace {

// How many processor cores the process may run on; -1 if unknown.
int CoresOf(qint64 pid)
{
#ifdef Q_OS_WIN
    HANDLE process = ::OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        return -1;
    DWORD_PTR mask = 0;
    DWORD_PTR system = 0;
    const bool ok = ::GetProcessAffinityMask(process, &mask, &system);
    ::CloseHandle(process);
    return ok ? int(std::bitset<sizeof(DWORD_PTR) * 8>(mask).count()) : -1;
#else
    cpu_set_t set;
    CPU_ZERO(&set);
    return ::sched_getaffinity(pid_t(pid), sizeof set, &set) == 0 ? CPU_COUNT(&set) : -1;
#endif
}

}  // namespace

void TestPlatform::webEngineFlags_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("root");
    QTest::addColumn<QString>("expected");

    QTest::newRow("root, nothing set") << "" << true << "--no-sandbox";
    QTest::newRow("root, other flags kept") << "--disable-gpu" << true << "--disable-gpu --no-sandbox";
    QTest::newRow("root, already there") << "--no-sandbox" << true << "--no-sandbox";
    QTest::newRow("user, nothing added") << "" << false << "";
    QTest::newRow("user, own flags kept") << "--disable-gpu  --lang=ru" << false << "--disable-gpu --lang=ru";
}

void TestPlatform::webEngineFlags()
{
    QFETCH(QString, current);
    QFETCH(bool, root);
    QFETCH(QString, expected);
    QCOMPARE(WebEngineFlags(current, root), expected);
}

// Whether the page's renderer is asked if it still runs depends on it: in
// milliseconds, and only the time the process really ran.
void TestPlatform::processCpuTime()
{
    const qint64 self = QCoreApplication::applicationPid();
    const qint64 before = ProcessCpuMs(self);
    QVERIFY(before >= 0);

    QElapsedTimer wall;
    wall.start();
    volatile quint64 spin = 0;
    while (ProcessCpuMs(self) - before < 300 && wall.elapsed() < 10000) {
        for (int i = 0; i < 100000; ++i)
            spin = spin + quint64(i);
    }
    const qint64 used = ProcessCpuMs(self) - before;
    const qint64 elapsed = wall.elapsed();
    QVERIFY2(used >= 300, qPrintable(QString::number(used)));
    // One thread ran: not more than the time that passed, give or take the
    // clock's tick.
    QVERIFY2(used <= elapsed + 50, qPrintable(QStringLiteral("%1 ms in %2 ms").arg(used).arg(elapsed)));

    // Time spent waiting is not counted.
    const qint64 beforeSleep = ProcessCpuMs(self);
    QTest::qSleep(500);
    QVERIFY(ProcessCpuMs(self) - beforeSleep < 100);
}

void TestPlatform::processCpuTimeOfNoProcess()
{
    QCOMPARE(ProcessCpuMs(0), qint64(-1));
    QCOMPARE(ProcessCpuMs(-5), qint64(-1));

#ifdef Q_OS_WIN
    // Windows may still give an ended process's times (Wine does).
    QSKIP("an ended process may keep its times");
#endif
    // A process that has ended, once nothing holds it any more, is gone.
    qint64 pid = 0;
    {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("-functions")});
        QVERIFY(child.waitForStarted(30000));
        pid = child.processId();
        QVERIFY(pid > 0);
        QVERIFY(ProcessCpuMs(pid) >= 0);
        QVERIFY(child.waitForFinished(30000));
    }
    QCOMPARE(ProcessCpuMs(pid), qint64(-1));
}

void TestPlatform::missingDisplay_data()
{
    QTest::addColumn<QByteArray>("platform");  // QT_QPA_PLATFORM
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<QByteArray>("wayland");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("says");  // empty: a display is there

    const QString noDisplay = u"Не найден дисплей: переменная окружения DISPLAY не задана. Telvoro нужен графический "
                              u"сеанс."_qs;
    QTest::newRow("nothing") << QByteArray() << QByteArray() << QByteArray() << QStringList() << noDisplay;
    QTest::newRow("X11") << QByteArray() << QByteArray(":0") << QByteArray() << QStringList() << QString();
    QTest::newRow("Wayland") << QByteArray() << QByteArray() << QByteArray("wayland-1") << QStringList() << QString();
    QTest::newRow("offscreen") << QByteArray("offscreen") << QByteArray() << QByteArray() << QStringList() << QString();
    QTest::newRow("xcb named, no display")
        << QByteArray("xcb") << QByteArray() << QByteArray() << QStringList()
        << u"Не найден дисплей: для «xcb» не задана переменная окружения DISPLAY. Telvoro нужен графический сеанс."_qs;
    QTest::newRow("a list, one can run") << QByteArray("wayland;xcb") << QByteArray(":1") << QByteArray()
                                         << QStringList() << QString();
    QTest::newRow("-platform over the variable") << QByteArray("xcb") << QByteArray() << QByteArray()
                                                 << QStringList{u"-platform"_qs, u"offscreen"_qs} << QString();
    QTest::newRow("--platform xcb") << QByteArray("offscreen") << QByteArray() << QByteArray()
                                    << QStringList{u"--platform"_qs, u"xcb"_qs}
                                    << u"Не найден дисплей: для «xcb» не задана переменная окружения DISPLAY. Telvoro "
                                       u"нужен графический сеанс."_qs;
    QTest::newRow("-display") << QByteArray() << QByteArray() << QByteArray() << QStringList{u"-display"_qs, u":2"_qs}
                              << QString();
}

void TestPlatform::missingDisplay()
{
#ifndef Q_OS_UNIX
    QSKIP("the desktop is always there on Windows");
#else
    QFETCH(QByteArray, platform);
    QFETCH(QByteArray, display);
    QFETCH(QByteArray, wayland);
    QFETCH(QStringList, arguments);
    QFETCH(QString, says);
    const QByteArray saved[] = {qgetenv("QT_QPA_PLATFORM"), qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY"),
                                qgetenv("XDG_RUNTIME_DIR")};
    const auto set = [](const char *name, const QByteArray &value) {
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    set("QT_QPA_PLATFORM", platform);
    set("DISPLAY", display);
    set("WAYLAND_DISPLAY", wayland);
    qunsetenv("XDG_RUNTIME_DIR");
    QList<QByteArray> bytes{"telvoro"};
    for (const QString &argument : arguments)
        bytes << argument.toLocal8Bit();
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    const QString result = MissingDisplay(int(argv.size()), argv.data());
    set("QT_QPA_PLATFORM", saved[0]);
    set("DISPLAY", saved[1]);
    set("WAYLAND_DISPLAY", saved[2]);
    set("XDG_RUNTIME_DIR", saved[3]);
    QCOMPARE(result, says);
#endif
}

// The web panel's renderer is kept on a few cores: a child that runs long
// enough to be looked at stands in for it.
void TestPlatform::limitProcessCores()
{
    const qint64 self = QCoreApplication::applicationPid();
    const int own = CoresOf(self);
    QVERIFY(own > 0);
    if (own < 2)
        QSKIP("one processor core: nothing to limit");
    QProcess child;
#ifdef Q_OS_WIN
    child.start(QStringLiteral("ping"), {QStringLiteral("-n"), QStringLiteral("60"), QStringLiteral("127.0.0.1")});
#else
    child.start(QStringLiteral("sleep"), {QStringLiteral("60")});
#endif
    QVERIFY(child.waitForStarted(30000));
    const auto end = qScopeGuard([&child] {
        child.kill();
        child.waitForFinished(10000);
    });
    const qint64 pid = child.processId();
    QCOMPARE(CoresOf(pid), own);

    LimitProcessCores(pid, 1);
    QCOMPARE(CoresOf(pid), 1);
    // No more than the program may use itself: the limit stays as it was.
    LimitProcessCores(pid, own);
    QCOMPARE(CoresOf(pid), 1);
    // The program itself and no process are left alone.
    LimitProcessCores(self, 1);
    LimitProcessCores(0, 1);
    QCOMPARE(CoresOf(self), own);
}

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
