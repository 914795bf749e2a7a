#include "platform/platform.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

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
};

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

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
