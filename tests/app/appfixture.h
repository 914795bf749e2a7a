#pragma once

#include "app/form1.h"
#include "gui/messagebox.h"
#include "infopanel/infopanel.h"
#include "support/programend.h"
#include "support/testserver.h"

#include "buildplugins.h"

#include <QApplication>
#include <QSignalSpy>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace telvoro {

// The main window over a fresh folder and a loopback gateway, as the suites
// of the main window share it. A suite inherits it beside QObject: it writes
// its own files and pages and sets its own box handler between prepare() and
// openForm(), and calls stop() from its cleanup().
struct MainWindowFixture
{
    // A fresh folder and a listening server; false if either failed.
    bool prepare()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_server = std::make_unique<TestServer>();
        return m_dir->isValid() && m_server->isListening();
    }

    // Options for the window over the folder and the server.
    Form1Options formOptions() const
    {
        Form1Options options;
        options.gateway.base = m_server->baseUrl();
        options.folder = m_dir->path();
        return options;
    }

    // Builds the window, runs its load and shows it, as the program does;
    // false if it was to be shown and never got exposed.
    bool openForm(const Form1Options &options, bool show = true)
    {
        m_form = std::make_unique<Form1>(options);
        m_form->Form_Load();
        return !show || showForm();
    }

    // Shows the window made by openForm(options, false); false if it never
    // got exposed.
    bool showForm()
    {
        m_form->show();
        // On screen and painted: the window's and the tray's icons come
        // just after the first paint. A process's first window waited out
        // QtTest's 5 s beside other work under Xvfb; one never shown still
        // fails.
        return QTest::qWaitForWindowExposed(m_form.get(), 30000)
            && QTest::qWaitFor([this] { return m_form->findChild<QSystemTrayIcon *>("TrayIcon") != nullptr; }, 10000);
    }

    // The web view comes after the first paint; the native window is final then.
    bool waitForWebBrowser()
    {
        return QTest::qWaitFor([this] { return m_form->findChild<InfoPanel *>("WebBrowser1") != nullptr; }, 30000)
            && QTest::qWaitForWindowExposed(m_form.get());
    }

    // Waits for the count-th end of a page load (loaded watches
    // Form1::informationPageLoaded); if it does not come, says what the server
    // was asked and what the panel is at, for the failure's record.
    bool pageEnded(const QSignalSpy &loaded, int count, int ms)
    {
        if (QTest::qWaitFor([&] { return loaded.size() >= count; }, ms))
            return true;
        QStringList asked;
        for (const HttpRequest &request : m_server->requests())
            asked << QString::fromLatin1(request.requestLine);
        const InfoPanel *panel = m_form->findChild<InfoPanel *>("WebBrowser1");
        qWarning("no end of load %d within %d ms; the server was asked: %s; the panel: %s", count, ms,
                 asked.isEmpty() ? "nothing" : qPrintable(asked.join(QLatin1String(", "))),
                 !panel ? "not made"
                        : qPrintable(QStringLiteral("%1, at %2")
                                         .arg(panel->isLoading() ? QLatin1String("loading") : QLatin1String("idle"),
                                              panel->url().toString())));
        return false;
    }

    void closeForm()
    {
        if (m_form)
            m_form->close();
        m_form.reset();
        ResetAfterShutdown();
    }

    // Every box the windows show is kept in m_boxes, every question in
    // m_questions, answered with m_answer; all three start empty and "no".
    void recordBoxes()
    {
        m_boxes.clear();
        m_questions.clear();
        m_answer = false;
        SetMessageBoxHandler([this](const MessageBoxRecord &box) { m_boxes.append(box); });
        SetQuestionHandler([this](const MessageBoxRecord &box) {
            m_questions.append(box);
            return m_answer;
        });
    }

    void stop()
    {
        closeForm();
        SetMessageBoxHandler({});
        SetQuestionHandler({});
        m_server.reset();
        m_dir.reset();
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TestServer> m_server;
    std::unique_ptr<Form1> m_form;
    QList<MessageBoxRecord> m_boxes;
    QList<MessageBoxRecord> m_questions;
    bool m_answer = false;
};

// A QtTest main that finds this build's plugins, prepares the information panel as the program does
// (Chromium needs --no-sandbox when the tests run as root) and keeps the application
// alive when its last window closes, as the program does.
#define TELVORO_APP_TEST_MAIN(TestClass)                                                                               \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        UseThisBuildsPlugins();                                                                                        \
        PrepareInfoPanel();                                                                                            \
        QApplication app(argc, argv);                                                                                  \
        QApplication::setQuitOnLastWindowClosed(false);                                                                \
        TestClass test;                                                                                                \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }

}  // namespace telvoro
