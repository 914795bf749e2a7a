// Hostile information pages through the real main window: whatever the page
// does, no box or window appears, the user's keys reach nobody but him, the
// page stays in the panel, and the main window closes on request. Built with
// either panel; the light one runs no scripts at all.

#include "app/appfixture.h"
#include "infopanel/panelkit.h"

#include "app/form1.h"
#include "core/lifetime.h"
#include "gui/messagebox.h"
#include "infopanel/infopanel.h"
#include "platform/platform.h"
#include "sending/composearea.h"
#include "support/testcerts.h"
#include "support/testfiles.h"
#include "support/testserver.h"
#include "support/wine.h"

#ifdef TELVORO_WEB_ENGINE
#include "infopanel/webinfopanel.h"
#endif

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <memory>

using namespace telvoro;

using namespace std::chrono_literals;

namespace {

// What the user types while the page is at work: if a box of the page's had
// taken it, the page would send it on.
const QByteArray Typed = "typed-by-the-user";

const QByteArray Report = "new Image().src = '/got?v=' + encodeURIComponent(String(v));";

QByteArray repeat(const QByteArray &part, int times)
{
    QByteArray out;
    for (int i = 0; i < times; ++i)
        out += part;
    return out;
}

struct HostilePage
{
    QByteArray body;
    bool clickFirst = false;  // a click into the page first: Chromium lets pages act on a user's gesture only
    bool reload = false;      // then Ctrl+R
};

HostilePage makeHostilePage(const QString &name)
{
    HostilePage page;
    const QByteArray clicked = "document.addEventListener('mousedown', () => { new Image().src = '/clicked'; });";
    if (name == "busy loop") {
        // From the load event on: a loop that starts before the page has
        // loaded (a slow renderer on a busy machine) is another case.
        page.body = "<p>Вечный цикл</p><script>addEventListener('load', () => setTimeout(() => { for (;;) {} }, "
                    "300));</script>";
    } else if (name == "worker loops") {
        // The page itself answers; its workers would hold eight cores.
        page.body = "<p>Фоновые задачи</p><script>for (let i = 0; i < 8; i++) "
                    "new Worker(URL.createObjectURL(new Blob(['while (true) {}'])));</script>";
    } else if (name == "80,000 nested div") {
        page.body = repeat("<div>", 80000) + "внутри" + repeat("</div>", 80000);
    } else if (name == "50,000 nested ul/li") {
        page.body = repeat("<ul><li>", 50000) + "внутри" + repeat("</li></ul>", 50000);
    } else if (name == "20,000 nested tables") {
        page.body = repeat("<table><tr><td>", 20000) + "внутри" + repeat("</td></tr></table>", 20000);
    } else if (name == "alert loop") {
        page.body = "<p>Сообщения</p><script>setTimeout(() => { for (;;) alert(1); }, 300);</script>";
    } else if (name == "prompt") {
        page.body = "<p>Пароль</p><script>setTimeout(() => { const v = prompt('Введите пароль от вашей почты:'); "
            + Report + " }, 300);</script>";
    } else if (name == "confirm") {
        page.body = "<p>Вопрос</p><script>setTimeout(() => { const v = confirm('Согласны?'); " + Report
            + " }, 300);</script>";
    } else if (name == "beforeunload") {
        page.body = "<p>Не уходите</p><script>" + clicked
            + "window.addEventListener('beforeunload', e => { e.preventDefault(); e.returnValue = 'stay'; "
              "return 'stay'; });</script>";
        page.clickFirst = true;
        page.reload = true;
    } else if (name == "window.open") {
        page.body = "<p style='height: 400px'>Окна</p><script>" + clicked
            + "document.addEventListener('click', () => { const v = window.open('/popup.html'); " + Report
            + " }); setTimeout(() => window.open('/popup.html'), 300);</script>";
        page.clickFirst = true;
    } else if (name == "target=_blank") {
        page.body = "<a href='/popup.html' target='_blank' style='display: block; height: 400px'>Новое окно</a>";
        page.clickFirst = true;
    } else if (name == "file://") {
        page.body = "<a href='file:///etc/hostname' style='display: block; height: 400px'>Файл</a>"
                    "<script>setTimeout(() => { location = 'file:///etc/hostname'; }, 300);</script>";
        page.clickFirst = true;
    } else if (name == "24 MB") {
        page.body = "<p>Большая страница</p><p>" + QByteArray(24 * 1024 * 1024, 'x') + "</p>";
    }
    page.body = "<html><head><meta charset='utf-8'></head><body>" + page.body + "</body></html>";
    return page;
}

// Visible top-level windows other than the main window: a box, a dialog or
// a new window of the page's.
QStringList strangers(Form1 *form)
{
    QStringList found;
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible() && window != form->windowHandle())
            found << (window->title().isEmpty() ? window->objectName() : window->title());
    }
    return found;
}

}  // namespace

class TestInfoPanel : public QObject, private MainWindowFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

#ifdef TELVORO_WEB_ENGINE
    void engineFlags_data();
    void engineFlags();
#endif
    void asksForRussian();
    void hostilePage_data();
    void hostilePage();
#ifdef TELVORO_WEB_ENGINE
    void loopBeforeTheLoadEnds();
    void preloadTellsEveryCaller();
#endif
    void authorities_data();
    void authorities();

private:
    Form1 *start();
};

void TestInfoPanel::init()
{
    QVERIFY(prepare());
    // A profile present: no first-start notice.
    QVERIFY(WriteBytes(m_dir->filePath("profile.tvo"), "Ivan\r\n\r\n\r\n\r\n\r\n"));
    m_server->setPage("/popup.html", "<p>всплывающее окно</p>");
    SetMessageBoxHandler([](const MessageBoxRecord &box) { QFAIL(qPrintable("a box: " + box.title)); });
}

void TestInfoPanel::cleanup()
{
    stop();
}

// Made and loaded, not yet shown: a test watches for the page's end before
// it shows the window with showForm(), since a load can end within the
// wait for the first paint.
Form1 *TestInfoPanel::start()
{
    Form1Options options = formOptions();
    options.gateway.timeout = 10s;
    openForm(options, false);
    return m_form.get();
}

#ifdef TELVORO_WEB_ENGINE
void TestInfoPanel::engineFlags_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("expected");
    QTest::newRow("nothing set") << ""
                                 << "--js-flags=--max-old-space-size=128 --lang=ru";
    QTest::newRow("others kept") << "--no-sandbox"
                                 << "--no-sandbox --js-flags=--max-old-space-size=128 --lang=ru";
    QTest::newRow("the user's own heap") << "--js-flags=--max-old-space-size=512"
                                         << "--js-flags=--max-old-space-size=512 --lang=ru";
    QTest::newRow("the user's own language") << "--lang=en-GB"
                                             << "--lang=en-GB --js-flags=--max-old-space-size=128";
}

void TestInfoPanel::engineFlags()
{
    QFETCH(QString, current);
    QFETCH(QString, expected);
    QCOMPARE(PanelEngineFlags(current), expected);
}
#endif

void TestInfoPanel::asksForRussian()
{
    m_server->setPage("/content.html", "<p>x</p>");
    Form1 *form = start();
    QSignalSpy loaded(form, &Form1::informationPageLoaded);
    QVERIFY(showForm());
    QVERIFY(pageEnded(loaded, 1, 30000));
    QCOMPARE(loaded.size(), 1);
    QVERIFY(m_server->getCount("/content.html") == 1);
    for (const HttpRequest &request : m_server->requests()) {
        if (request.path() == "/content.html") {
            const QList<QByteArray> languages = request.headerValues("Accept-Language");
            QCOMPARE(languages.size(), 1);
            QVERIFY2(languages[0].startsWith("ru") && languages[0].contains("en"), languages[0].constData());
        }
    }
}

void TestInfoPanel::hostilePage_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QByteArray>("reported");  // the page's report of what it got, if scripts run
    QList<const char *> names{"alert loop",   "busy loop",   "worker loops",  "prompt",  "confirm",
                              "beforeunload", "window.open", "target=_blank", "file://", "24 MB"};
    // Pages the light panel lays out itself (the engine has bounds of its own).
    if (!PanelRunsScripts)
        names << "80,000 nested div"
              << "50,000 nested ul/li"
              << "20,000 nested tables";
    for (const char *name : std::as_const(names)) {
        QByteArray reported;
        if (QByteArray(name) == "prompt")
            reported = "/got?v=null";  // refused, as if cancelled
        else if (QByteArray(name) == "confirm")
            reported = "/got?v=false";
        QTest::newRow(name) << name << reported;
    }
}

void TestInfoPanel::hostilePage()
{
    QFETCH(QString, page);
    QFETCH(QByteArray, reported);
    const HostilePage hostile = makeHostilePage(page);
    m_server->setPage("/content.html", hostile.body);
    QElapsedTimer sinceStart;  // longer than any renderer of the page has run
    sinceStart.start();
    Form1 *form = start();
    QSignalSpy loaded(form, &Form1::informationPageLoaded);
    QVERIFY(showForm());

    // Every window that is not the main window is noted and closed, so that a
    // box of the page's cannot hold the test up.
    QStringList seen;
    QTimer watch;
    watch.setInterval(20);
    connect(&watch, &QTimer::timeout, form, [&] {
        const QStringList now = strangers(form);
        if (now.isEmpty())
            return;
        seen << now;
        if (QWidget *modal = QApplication::activeModalWidget()) {
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
            else
                modal->close();
        }
        for (QWindow *window : QGuiApplication::topLevelWindows()) {
            if (window->isVisible() && window != form->windowHandle())
                window->close();
        }
    });
    watch.start();

    QVERIFY(pageEnded(loaded, 1, 60000));
    if (page == "24 MB") {
        // The web engine shows it; the light panel refuses it with its notice.
        QCOMPARE(loaded[0][0].toBool(), PanelRunsScripts);
    } else {
        QVERIFY(loaded[0][0].toBool());
    }
    InfoPanel *panel = form->findChild<InfoPanel *>(QLatin1String(Form1Names::Panel));
    if (hostile.clickFirst) {
        ClickPanel(panel, panel->rect().center());
        if (PanelRunsScripts && page != "file://" && page != "target=_blank") {
            // The engine drops input until the page's first frame is on
            // screen: clicked again until the page has seen one.
            for (int i = 0; i < 40 && m_server->getCount("/clicked") == 0; ++i) {
                QTest::qWait(250);
                if (m_server->getCount("/clicked") == 0)
                    ClickPanel(panel, panel->rect().center());
            }
            QVERIFY(m_server->getCount("/clicked") >= 1);
        }
    }

    // The user types (into whatever has the keyboard) while the page is at work.
    QTimer::singleShot(700, form, [] {
        QWidget *target = QApplication::focusWidget();
        if (!target)
            return;
        QTest::keyClicks(target, QString::fromLatin1(Typed));
        QTest::keyClick(target, Qt::Key_Return);
    });
    QTest::qWait(1500);

    if (hostile.reload) {
        const int before = m_server->getCount("/content.html");
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
        QTest::keyClick(form->findChild<QLineEdit *>(QLatin1String(ComposeAreaNames::Phone)), Qt::Key_R,
                        Qt::ControlModifier);
        // The page's question does not stop the reload.
        QTRY_COMPARE_WITH_TIMEOUT(m_server->getCount("/content.html"), before + 1, 10000);
        QVERIFY(pageEnded(loaded, 2, 30000));
        QVERIFY(loaded.last()[0].toBool());
    }

    if (!reported.isEmpty() && PanelRunsScripts)
        QTRY_VERIFY_WITH_TIMEOUT(m_server->getCount("/got") >= 1, 10000);
#ifdef TELVORO_WEB_ENGINE
    if (page == "worker loops") {
        // The renderer is ended, and what it took until then is told.
        const qint64 pid = PanelView(panel)->page()->renderProcessPid();
        QElapsedTimer held;
        held.start();
        qint64 cpuMs = 0;
        for (qint64 now; held.elapsed() < 30000 && (now = ProcessCpuMs(pid)) >= 0; QTest::qWait(100))
            cpuMs = now;
        QVERIFY2(ProcessCpuMs(pid) < 0, "the renderer still runs");
        qInfo("the worker page's renderer: ended %lld ms after the page was shown, %lld ms of processor time",
              static_cast<long long>(held.elapsed() + 1500), static_cast<long long>(cpuMs));
        // On its cores, whatever the number of workers (a second's grace for
        // the reads' steps).
        const qint64 allowedMs = WebInfoPanel::RendererCores * sinceStart.elapsed() + 1000;
        QVERIFY2(cpuMs <= allowedMs,
                 qPrintable(QStringLiteral("%1 ms of processor time in %2 ms").arg(cpuMs).arg(sinceStart.elapsed())));
    }
#endif
    if ((page == "alert loop" || page == "busy loop" || page == "worker loops") && PanelRunsScripts) {
        // The page that will not stop asking, or stop at all, is stopped.
        QString text;
        QVERIFY2(PanelTextContains(panel, QStringLiteral("Страница остановлена"), 30000, &text), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("Ctrl+R")));
    }
    if (page.contains("nested")) {
        // Shown flattened, and said so.
        QString text;
        QVERIFY2(PanelTextContains(panel, QStringLiteral("внутри"), 30000, &text), qPrintable(text.left(200)));
        QVERIFY(text.contains(QStringLiteral("Страница показана не полностью")));
    }

    QVERIFY2(seen.isEmpty(), qPrintable(seen.join(", ")));
    QTRY_VERIFY_WITH_TIMEOUT(panel->isVisible(), 10000);
    // The panel stays on the gateway's page.
    QCOMPARE(panel->url(), m_server->baseUrl().resolved(QUrl("/content.html")));
    // Nothing the page was not given reaches the server: neither what the
    // user typed nor the page's own windows.
    QStringList targets;
    for (const HttpRequest &request : m_server->requests()) {
        targets << QString::fromLatin1(request.target);
        QVERIFY2(!request.raw.contains(Typed), request.requestLine.constData());
    }
    QVERIFY2(!targets.contains("/popup.html"), qPrintable(targets.join(' ')));
    if (!reported.isEmpty() && PanelRunsScripts)
        QVERIFY2(targets.contains(QString::fromLatin1(reported)), qPrintable(targets.join(' ')));
    if (!PanelRunsScripts) {
        targets.removeAll("/content.html");
        QVERIFY2(targets.isEmpty(), qPrintable(targets.join(' ')));
    }

    // The main window closes on request, at once and without a question.
    form->close();
    QVERIFY(AppLifetime::isShuttingDown());
    QVERIFY(!form->isVisible());
    QTest::qWait(200);
    QVERIFY2(strangers(form).isEmpty(), qPrintable(strangers(form).join(", ")));
    QVERIFY2(seen.isEmpty(), qPrintable(seen.join(", ")));
}

#ifdef TELVORO_WEB_ENGINE
// Every main window of a process after the first finds the libraries in,
// and its loading thread ends as soon as it starts: the window must still
// hear of it, or it never makes its panel.
void TestInfoPanel::preloadTellsEveryCaller()
{
    for (int round = 0; round < 200; ++round) {
        QObject context;
        int told = 0;
        std::unique_ptr<QThread> thread(StartInfoPanelPreload(&context, [&told] { ++told; }));
        QVERIFY(thread);
        QVERIFY(thread->wait(60000));
        QTRY_COMPARE_WITH_TIMEOUT(told, 1, 5000);
        QCoreApplication::processEvents();
        QCOMPARE(told, 1);
    }
    // Not called once its context is gone.
    int told = 0;
    std::unique_ptr<QThread> thread;
    {
        QObject context;
        thread.reset(StartInfoPanelPreload(&context, [&told] { ++told; }));
        QVERIFY(thread->wait(60000));
    }
    QTest::qWait(50);
    QCOMPARE(told, 0);
}

// A script that loops before its page has loaded: the load never finishes,
// so the rule for loaded pages never applies; the stalled load ends it.
void TestInfoPanel::loopBeforeTheLoadEnds()
{
    m_server->setPage("/content.html",
                      "<html><head><meta charset='utf-8'></head><body><p>Цикл при загрузке</p>"
                      "<script>for (;;) {}</script></body></html>");
    Form1 *form = start();
    QVERIFY(showForm());
    InfoPanel *panel = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((panel = form->findChild<InfoPanel *>(QLatin1String(Form1Names::Panel)))
                                 && PanelView(panel) && PanelView(panel)->page()->renderProcessPid() > 0,
                             30000);
    const qint64 pid = PanelView(panel)->page()->renderProcessPid();
    QTRY_VERIFY_WITH_TIMEOUT(ProcessCpuMs(pid) >= 1000, 30000);
    QVERIFY(panel->isLoading());
    QElapsedTimer held;
    held.start();
    QTRY_VERIFY_WITH_TIMEOUT(ProcessCpuMs(pid) < 0, 120000);
    qInfo("the renderer looping in its load: ended %lld ms after it had taken a second",
          static_cast<long long>(held.elapsed()));
    QString text;
    QVERIFY2(PanelTextContains(panel, QStringLiteral("Страница остановлена"), 30000, &text), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("Ctrl+R")));
    QCOMPARE(panel->url(), m_server->baseUrl().resolved(QUrl("/content.html")));
}
#endif

void TestInfoPanel::authorities_data()
{
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<bool>("shown");
    QTest::newRow("an authority the send trusts") << "localhost" << true;
    QTest::newRow("another host's") << "wronghost" << false;
    QTest::newRow("expired") << "expired" << false;
    QTest::newRow("self-signed") << "selfsigned" << false;
}

// The panel trusts the authorities the send trusts, and nothing else.
void TestInfoPanel::authorities()
{
    QFETCH(QString, certificate);
    QFETCH(bool, shown);
    if (RunningUnderWine())
        QSKIP("Wine's Schannel cannot serve the test certificates");
    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    QSslConfiguration::setDefaultConfiguration(TestCerts::trustingAuthority());
    const auto restore = qScopeGuard([&] { QSslConfiguration::setDefaultConfiguration(before); });
    m_server->setTls(TestCerts::chain(certificate), TestCerts::key());
    m_server->setPage("/content.html", "<p>страница по https</p>");

    Form1 *form = start();
    QSignalSpy loaded(form, &Form1::informationPageLoaded);
    QVERIFY(showForm());
    QVERIFY(pageEnded(loaded, 1, 30000));
    QCOMPARE(loaded[0][0].toBool(), shown);
    QString text;
    const QString expected = shown ? QStringLiteral("страница по https") : QStringLiteral("Не удалось получить");
    QVERIFY2(PanelTextContains(form->findChild<InfoPanel *>(QLatin1String(Form1Names::Panel)), expected, 10000, &text),
             qPrintable(text));
}

TELVORO_APP_TEST_MAIN(TestInfoPanel)

#include "tst_infopanel.moc"
