// The tray icon and the window manager's close for real: run by
// tray-test.sh under Xvfb with openbox; this test starts and stops the tray
// host (trayer) itself and drives the pointer with xdotool.

#include "appfixture.h"
#include "x11tools.h"

#include "app/form1.h"
#include "core/lifetime.h"
#include "gui/messagebox.h"
#include "sending/composearea.h"
#include "support/childprocess.h"
#include "support/testfiles.h"
#include "support/testserver.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

using namespace telvoro;

using namespace std::chrono_literals;

namespace {

using x11::hexId;
using x11::mapState;
using x11::run;

// Windows of this program embedded in the tray host's panel: the icons
// shown. The panel is the window of class "trayer" named "panel"; its
// subtree follows it in the root tree with deeper indentation.
int iconsInTray()
{
    const QStringList lines = run("xwininfo", {"-root", "-tree"}).split('\n');
    const QString app = QStringLiteral("\"%1\")").arg(QCoreApplication::applicationName());
    auto indent = [](const QString &line) { return int(line.size() - line.trimmed().size()); };
    int count = 0;
    for (int i = 0; i < lines.size(); ++i) {
        if (!lines[i].contains(QLatin1String("(\"panel\" \"trayer\")")))
            continue;
        const int depth = indent(lines[i]);
        for (int j = i + 1; j < lines.size() && !lines[j].trimmed().isEmpty() && indent(lines[j]) > depth; ++j) {
            if (lines[j].contains(app))
                ++count;
        }
    }
    return count;
}

// The widget Qt embeds into the tray host for the icon.
QWidget *trayIconWidget()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (qstrcmp(w->metaObject()->className(), "QSystemTrayIconSys") == 0 && w->isVisible())
            return w;
    }
    return nullptr;
}

using x11::absolutePosition;

void clickAt(const QPoint &p, int button, int repeat = 1)
{
    // mousemove --sync waits for a motion; onto the point the pointer is
    // already at there is none, and it stalls for many seconds.
    const QString at = QStringLiteral("x:%1 y:%2 ").arg(p.x()).arg(p.y());
    if (!run("xdotool", {"getmouselocation"}).startsWith(at))
        run("xdotool", {"mousemove", "--sync", QString::number(p.x()), QString::number(p.y())});
    QStringList args{"click"};
    if (repeat > 1)
        args << "--repeat" << QString::number(repeat) << "--delay"
             << "80";
    args << QString::number(button);
    run("xdotool", args);
}

}  // namespace

class TestTray : public QObject, private MainWindowFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void minimiseHidesIntoTray_data();
    void minimiseHidesIntoTray();
    void pressOnIconRestores_data();
    void pressOnIconRestores();
    void popupMenu_data();
    void popupMenu();
    void noTrayHostKeepsWindowMinimised();
    void windowManagerCloseEndsProgram_data();
    void windowManagerCloseEndsProgram();

private:
    bool startTrayHost();
    void stopTrayHost();
    void minimiseIntoTray();

    QProcess m_trayer;
};

bool TestTray::startTrayHost()
{
    if (m_trayer.state() == QProcess::NotRunning) {
        m_trayer.start("trayer",
                       {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32",
                        "--SetDockType", "true", "--expand", "true"});
        if (!m_trayer.waitForStarted(10000))
            return false;
    }
    QDeadlineTimer deadline(30000);
    while (!QSystemTrayIcon::isSystemTrayAvailable() && !deadline.hasExpired())
        QTest::qWait(50);
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TestTray::stopTrayHost()
{
    if (m_trayer.state() != QProcess::NotRunning) {
        m_trayer.terminate();
        m_trayer.waitForFinished(10000);
    }
}

void TestTray::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X server: run through tray-test.sh");
    QVERIFY2(startTrayHost(), "trayer did not provide a notification area");
}

void TestTray::cleanupTestCase()
{
    stopTrayHost();
}

void TestTray::init()
{
    QVERIFY(startTrayHost());
    QVERIFY(prepare());
    m_server->setPage("/content.html", "<html><body>info</body></html>");
    SetMessageBoxHandler([](const MessageBoxRecord &) {});
    QVERIFY(openForm(formOptions()));
    QVERIFY(waitForWebBrowser());
    // Under load Qt can count the window exposed before the X server reports
    // it viewable; every test starts from a window on the screen.
    QTRY_COMPARE_WITH_TIMEOUT(mapState(m_form->winId()), QStringLiteral("IsViewable"), 10000);
    QCOMPARE(iconsInTray(), 0);
}

void TestTray::cleanup()
{
    stop();
}

void TestTray::minimiseIntoTray()
{
    m_form->showMinimized();
    QTRY_VERIFY_WITH_TIMEOUT(!m_form->isVisible(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(iconsInTray(), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(trayIconWidget(), 10000);
}

void TestTray::minimiseHidesIntoTray_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("the program minimises") << "qt";
    QTest::newRow("the window manager iconifies") << "wm";
}

void TestTray::minimiseHidesIntoTray()
{
    QFETCH(QString, how);
    const WId window = m_form->winId();
    QCOMPARE(mapState(window), QStringLiteral("IsViewable"));

    for (int round = 0; round < 2; ++round) {
        if (how == "qt")
            m_form->showMinimized();
        else
            run("xdotool", {"windowminimize", hexId(window)});
        QTRY_VERIFY_WITH_TIMEOUT(!m_form->isVisible(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(iconsInTray(), 1, 10000);
        QVERIFY(m_form->findChild<QSystemTrayIcon *>(QLatin1String(Form1Names::Tray))->isVisible());
        QCOMPARE(mapState(window), QStringLiteral("IsUnMapped"));
        // Exactly one, also a while later.
        QTest::qWait(300);
        QCOMPARE(iconsInTray(), 1);

        // Restored, and minimised again in the next round: one icon again.
        m_form->findChild<QAction *>(QLatin1String(Form1Names::TrayShow))->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(mapState(window), QStringLiteral("IsViewable"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(iconsInTray(), 0, 10000);
        // As a user's minimise would, the next one comes after the program has
        // seen its window on screen again. Qt sends the restore's activation
        // only then; the checks above run as child processes and can pass
        // before the program has handled a single event, and an activation
        // that reaches the window manager after the minimise undoes it.
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get(), 10000));
    }
}

void TestTray::pressOnIconRestores_data()
{
    QTest::addColumn<int>("clicks");
    QTest::newRow("left press") << 1;
    QTest::newRow("double-click acts once") << 2;
}

void TestTray::pressOnIconRestores()
{
    QFETCH(int, clicks);
    minimiseIntoTray();
    QWidget *icon = trayIconWidget();
    const QPoint at = absolutePosition(icon->winId()) + QPoint(icon->width() / 2, icon->height() / 2);
    clickAt(at, 1, clicks);

    QTRY_VERIFY_WITH_TIMEOUT(m_form->isVisible(), 10000);
    QVERIFY(!m_form->isMinimized());
    QTRY_COMPARE_WITH_TIMEOUT(mapState(m_form->winId()), QStringLiteral("IsViewable"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(iconsInTray(), 0, 10000);
    QVERIFY(!m_form->findChild<QSystemTrayIcon *>(QLatin1String(Form1Names::Tray))->isVisible());
    // The second press of a double-click did not hide it again.
    QTest::qWait(500);
    QVERIFY(m_form->isVisible());
    QCOMPARE(iconsInTray(), 0);
}

void TestTray::popupMenu_data()
{
    QTest::addColumn<QString>("item");
    QTest::newRow("Развернуть") << "mnuMainShow";
    QTest::newRow("Выход") << "MnuMainExit";
}

void TestTray::popupMenu()
{
    QFETCH(QString, item);
    minimiseIntoTray();
    QWidget *icon = trayIconWidget();
    const QPoint at = absolutePosition(icon->winId()) + QPoint(icon->width() / 2, icon->height() / 2);
    clickAt(at, 3);
    QTRY_VERIFY_WITH_TIMEOUT(m_form->findChild<QMenu *>(QLatin1String(Form1Names::TrayMenu))->isVisible(), 10000);
    // The right press alone changes nothing.
    QVERIFY(!m_form->isVisible());
    QCOMPARE(iconsInTray(), 1);

    QAction *action = item == "mnuMainShow" ? m_form->findChild<QAction *>(QLatin1String(Form1Names::TrayShow))
                                            : m_form->findChild<QAction *>(QLatin1String(Form1Names::TrayExit));
    QTest::qWait(200);
    const QRect rect = m_form->findChild<QMenu *>(QLatin1String(Form1Names::TrayMenu))->actionGeometry(action);
    clickAt(absolutePosition(m_form->findChild<QMenu *>(QLatin1String(Form1Names::TrayMenu))->winId()) + rect.center(),
            1);

    if (item == "mnuMainShow") {
        QTRY_VERIFY_WITH_TIMEOUT(m_form->isVisible(), 10000);
        QVERIFY(!m_form->isMinimized());
        QVERIFY(!AppLifetime::isShuttingDown());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(AppLifetime::isShuttingDown(), 10000);
        QVERIFY(!m_form->isVisible());
    }
    QTRY_COMPARE_WITH_TIMEOUT(iconsInTray(), 0, 10000);
    QVERIFY(!m_form->findChild<QSystemTrayIcon *>(QLatin1String(Form1Names::Tray))->isVisible());
}

void TestTray::noTrayHostKeepsWindowMinimised()
{
    stopTrayHost();
    QTRY_VERIFY_WITH_TIMEOUT(!QSystemTrayIcon::isSystemTrayAvailable(), 30000);
    m_form->showMinimized();
    QTest::qWait(500);
    // Still a window of the desktop, minimised in the taskbar, not lost.
    QVERIFY(m_form->isVisible());
    QVERIFY(m_form->isMinimized());
    QVERIFY(!m_form->findChild<QSystemTrayIcon *>(QLatin1String(Form1Names::Tray))->isVisible());
    m_form->showNormal();
    QTRY_COMPARE_WITH_TIMEOUT(mapState(m_form->winId()), QStringLiteral("IsViewable"), 10000);
}

void TestTray::windowManagerCloseEndsProgram_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("idle") << "";
    QTest::newRow("during a send") << "send";
    QTest::newRow("during a reload") << "reload";
}

void TestTray::windowManagerCloseEndsProgram()
{
    QFETCH(QString, action);
    // This test's own window stays out of the way.
    m_form->close();
    m_form.reset();
    ResetAfterShutdown();

    QTemporaryDir programDir;
    QVERIFY(programDir.isValid());
    TestServer server;
    server.setPage("/content.html", "<html><body>info</body></html>");
    if (action == "send")
        server.setMode(TestServer::Mode::Hang);
    QVERIFY(WriteBytes(programDir.filePath("profile.tvo"), "Ivan\r\n\r\n\r\n\r\n\r\n"));

    QProcessEnvironment env = ChildEnvironment(server.baseUrl().toString(), "xcb");
    if (!action.isEmpty())
        env.insert("TELVORO_TEST_ACTION", action);
    ChildProgram child;
    QVERIFY(child.copyInto(programDir.path()));
    child.start(env, programDir.path());
    QVERIFY(child.started());
    QVERIFY2(child.waitFor("first-paint"), child.errors().constData());
    if (action == "send")
        QTRY_COMPARE_WITH_TIMEOUT(server.requestCount("POST"), 1, 30000);
    else if (!action.isEmpty())
        QVERIFY(child.waitFor("action-started " + action.toUtf8()));

    const QString window = run("xdotool", {"search", "--sync", "--pid", QString::number(child.pid()), "--name", "SMS"})
                               .section('\n', 0, 0)
                               .trimmed();
    QVERIFY(!window.isEmpty());
    // The close box's request: the window manager's close (Alt+F4 in
    // openbox) to the active window. A key pressed before the window manager
    // has made the window active goes astray, so it is pressed again.
    bool ended = false;
    for (int attempt = 0; attempt < 8 && !ended; ++attempt) {
        run("xdotool", {"windowactivate", "--sync", window});
        run("xdotool", {"key", "--clearmodifiers", "alt+F4"});
        ended = child.finished(5000);
    }
    QVERIFY2(ended && child.finished(40000), child.output().constData());
    QCOMPARE(child.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.process().exitCode(), 0);
    if (!action.isEmpty())
        QVERIFY(child.output().contains("action-returned " + action.toUtf8()));
}

TELVORO_APP_TEST_MAIN(TestTray)

#include "tst_tray.moc"
