#pragma once

// The web panel plugin: the web engine's view, and the page as the panel
// runs it. Loaded by the program once its window is on screen.

#include "infopanel/webpanelplugin.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QWebEnginePage>
#include <QWidget>

class QWebEngineLoadingInfo;
class QWebEngineProfile;
class QWebEngineView;

namespace telvoro {

// The page as the panel runs it: nothing it does can open a window, ask the
// user anything or leave http and https. Every box a script asks for is
// answered at once without being shown; a page that keeps asking is taken
// for a hostile one.
class PanelPage : public QWebEnginePage
{
    Q_OBJECT
public:
    // More boxes than this in one page's life, and the page is stopped.
    static constexpr int MaxDialogs = 20;

    PanelPage(QWebEngineProfile *profile, QObject *parent);

    // Our own notice (no script) in place of the page; url() stays failedUrl.
    void showNotice(const QString &html);
    bool showingNotice() const { return m_notice; }

signals:
    void tooManyDialogs();

protected:
    void javaScriptAlert(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptConfirm(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptPrompt(const QUrl &securityOrigin, const QString &msg, const QString &defaultValue,
                          QString *result) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int lineNumber,
                                  const QString &sourceID) override;
    QWebEnginePage *createWindow(WebWindowType type) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList &oldFiles,
                            const QStringList &acceptedMimeTypes) override;
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;

private:
    void countDialog();

    int m_dialogs = 0;
    bool m_notice = false;
    bool m_noticeComing = false;
};

// The panel with the web engine's view.
class WebInfoPanel : public QWidget, public WebPanel
{
    Q_OBJECT
public:
    // How often the renderer's processor time is read.
    static constexpr int WatchdogMs = 2000;
    // A renderer that has used more than a quarter of a core on average
    // for longer than this, its page loaded, is ended: a script that never
    // returns, on the page's thread or in its workers.
    static constexpr int HostileMs = 10000;
    // A page still loading is judged by its load's progress instead: a
    // huge page being parsed moves it every few seconds, a script that
    // loops before the load has finished never again. A renderer above
    // three quarters of a core while the load has not moved for longer
    // than this is ended too.
    static constexpr int StalledLoadMs = 30000;
    // The renderer's threads stay on this many processor cores: a page that
    // starts dozens of busy workers holds two cores until the watchdog ends
    // it, not every core of the machine. An information page never needs
    // more.
    static constexpr int RendererCores = 2;

    WebInfoPanel(QWidget *parent, const WebPanelServices &services);
    ~WebInfoPanel() override;

    QWidget *widget() override { return this; }

    void navigate(const QUrl &url) override;
    void reload(const QUrl &url) override;
    void stop() override;
    QUrl url() const override;
    bool isLoading() const override;
    void toPlainText(const std::function<void(const QString &)> &result) const override;

    QWebEngineView *view() const { return m_view; }
    PanelPage *page() const { return m_page; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void makeView();
    void hideOffscreenWindows();
    void replaceView();
    void makePage();
    void loadingChanged(const QWebEngineLoadingInfo &info);
    void showFailure(const QString &reason);
    void checkRenderer();

    WebPanelServices m_services;
    QWebEngineProfile *m_profile = nullptr;
    QWebEngineView *m_view = nullptr;
    PanelPage *m_page = nullptr;

    QUrl m_failedUrl;
    QString m_stopReason;
    // The renderer's rounds (time, processor time) back to just over HostileMs.
    struct Round
    {
        qint64 ms;
        qint64 cpuMs;
    };
    QTimer m_watchdog;
    QElapsedTimer m_roundClock;
    QList<Round> m_rounds;
    qint64 m_rendererPid = 0;
    qint64 m_rendererCpuMs = -1;
    // Since the load last moved, while it goes on: time, processor time.
    Round m_stalled{0, 0};
};

class WebPanelFactory : public QObject, public WebPanelPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID WebPanelPlugin_iid)
    Q_INTERFACES(telvoro::WebPanelPlugin)
public:
    WebPanel *create(QWidget *parent, const WebPanelServices &services) override;
};

}  // namespace telvoro
