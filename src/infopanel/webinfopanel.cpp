#include "infopanel/webinfopanel.h"

#include <QApplication>
#include <QAuthenticator>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QSslCertificate>
#include <QSslError>
#include <QStringList>
#include <QVBoxLayout>
#include <QWebEngineCertificateError>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWindow>

namespace telvoro {

namespace {

bool IsWebScheme(const QUrl &url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

// A beforeunload handler's question arrives as a confirm() with the engine's
// own fixed text (pages cannot set it); the answer "leave" lets the reload and
// the close go on.
bool IsLeavePageQuestion(const QString &msg)
{
    static const char Text[] = "Are you sure you want to leave this page? Changes that you made may not be saved.";
    return msg == QLatin1String(Text) || msg == QCoreApplication::translate("QWebEnginePage", Text);
}

QString FailureReason(const QWebEngineLoadingInfo &info)
{
    switch (info.errorDomain()) {
    case QWebEngineLoadingInfo::HttpStatusCodeDomain:
        return QStringLiteral("Сервер ответил: %1.").arg(info.errorCode());
    case QWebEngineLoadingInfo::DnsErrorDomain:
        return QStringLiteral("Сервер не найден: проверьте подключение к интернету.");
    case QWebEngineLoadingInfo::ConnectionErrorDomain:
        return QStringLiteral("Сервер недоступен.");
    case QWebEngineLoadingInfo::CertificateErrorDomain:
        return QStringLiteral("Сертификат сервера не прошёл проверку.");
    default:
        return QStringLiteral("Страницу не удалось загрузить (ошибка %1).").arg(info.errorCode());
    }
}

// Chromium's code for a load cut short by another one or by a download.
constexpr int ErrorAborted = -3;

}  // namespace

WebPanel *WebPanelFactory::create(QWidget *parent, const WebPanelServices &services)
{
    return new WebInfoPanel(parent, services);
}

PanelPage::PanelPage(QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(profile, parent)
{
    // Everything a page may ask for is refused without a question.
    connect(this, &QWebEnginePage::featurePermissionRequested, this, [this](const QUrl &origin, Feature feature) {
        setFeaturePermission(origin, feature, PermissionDeniedByUser);
    });
    connect(this, &QWebEnginePage::fullScreenRequested, this,
            [](QWebEngineFullScreenRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
            [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
            [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    // A null authenticator cancels the request: no password box.
    connect(this, &QWebEnginePage::authenticationRequired, this,
            [](const QUrl &, QAuthenticator *authenticator) { *authenticator = QAuthenticator(); });
}

void PanelPage::countDialog()
{
    if (++m_dialogs == MaxDialogs + 1)
        emit tooManyDialogs();
}

void PanelPage::javaScriptAlert(const QUrl &, const QString &)
{
    countDialog();
}

bool PanelPage::javaScriptConfirm(const QUrl &, const QString &msg)
{
    if (IsLeavePageQuestion(msg))
        return true;
    countDialog();
    return false;
}

bool PanelPage::javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *)
{
    countDialog();
    return false;
}

void PanelPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &)
{
    // A page's console is no business of the program's output.
}

QWebEnginePage *PanelPage::createWindow(WebWindowType)
{
    return nullptr;
}

QStringList PanelPage::chooseFiles(FileSelectionMode, const QStringList &, const QStringList &)
{
    return {};
}

void PanelPage::showNotice(const QString &html)
{
    m_noticeComing = true;
    setHtml(html);
}

bool PanelPage::acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame)
{
    if (isMainFrame && m_noticeComing && url.scheme() == QLatin1String("data")) {
        m_noticeComing = false;
        m_notice = true;
        return true;
    }
    if (IsWebScheme(url)) {
        if (isMainFrame) {
            m_noticeComing = false;
            m_notice = false;
            m_dialogs = 0;
        }
        return true;
    }
    // Frames inside a page may be blank or written by the page itself.
    return !isMainFrame && url.scheme() == QLatin1String("about");
}

WebInfoPanel::WebInfoPanel(QWidget *parent, const WebPanelServices &services)
    : QWidget(parent)
    , m_services(services)
{
    // Off the record: nothing of the panel's is written to disk.
    m_profile = new QWebEngineProfile(this);
    m_profile->setHttpAcceptLanguage(QString::fromLatin1(m_services.acceptLanguage));
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    m_profile->setSpellCheckEnabled(false);
    connect(m_profile, &QWebEngineProfile::downloadRequested, this,
            [](QWebEngineDownloadRequest *download) { download->cancel(); });

    QWebEngineSettings *settings = m_profile->settings();
    // Scripts stay on for the gateway's pages; what they may reach is not.
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    settings->setAttribute(QWebEngineSettings::AllowWindowActivationFromJavaScript, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
    settings->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    settings->setAttribute(QWebEngineSettings::WebGLEnabled, false);
    settings->setAttribute(QWebEngineSettings::Accelerated2dCanvasEnabled, false);
    settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, true);
    settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    settings->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    makeView();
    setFocusPolicy(m_view->focusPolicy());
    makePage();

    // A script that never returns (for (;;) {}) holds its renderer at a full
    // core and answers nothing, not even a navigation; in workers it holds
    // as many cores while the page still answers. Only ending the renderer
    // frees the processor and the panel.
    m_roundClock.start();
    m_watchdog.setInterval(WatchdogMs);
    connect(&m_watchdog, &QTimer::timeout, this, &WebInfoPanel::checkRenderer);
    m_watchdog.start();
}

void WebInfoPanel::checkRenderer()
{
    const qint64 pid = m_page->renderProcessPid();
    // Again each round: a thread the renderer started before the limit was
    // set starts its own threads without it.
    if (pid > 0)
        m_services.limitProcessCores(pid, RendererCores);
    const qint64 cpuMs = pid > 0 ? m_services.processCpuMs(pid) : -1;
    const qint64 ms = m_roundClock.restart();
    const bool sameRenderer = std::exchange(m_rendererPid, pid) == pid;
    const qint64 lastCpuMs = std::exchange(m_rendererCpuMs, cpuMs);
    if (!sameRenderer || cpuMs < 0 || lastCpuMs < 0) {
        m_rounds.clear();
        m_stalled = {0, 0};
        return;
    }
    // A page still loading may be busy for a good reason (a huge page being
    // parsed on a busy machine takes a minute), as long as its load moves.
    if (m_page->isLoading()) {
        m_rounds.clear();
        m_stalled.ms += ms;
        m_stalled.cpuMs += cpuMs - lastCpuMs;
        if (m_stalled.ms > StalledLoadMs && m_stalled.cpuMs * 4 > m_stalled.ms * 3) {
            m_stalled = {0, 0};
            m_stopReason = QStringLiteral("Страница остановлена: она перестала отвечать.");
            m_services.endProcess(pid);
        }
        return;
    }
    m_stalled = {0, 0};
    m_rounds.append({ms, cpuMs - lastCpuMs});
    qint64 spanMs = 0;
    for (const Round &round : std::as_const(m_rounds))
        spanMs += round.ms;
    while (m_rounds.size() > 1 && spanMs - m_rounds.first().ms > HostileMs) {
        spanMs -= m_rounds.first().ms;
        m_rounds.removeFirst();
    }
    if (spanMs <= HostileMs)
        return;
    qint64 usedMs = 0;
    for (const Round &round : std::as_const(m_rounds))
        usedMs += round.cpuMs;
    if (usedMs * 4 > spanMs) {
        m_rounds.clear();
        m_stopReason = QStringLiteral("Страница остановлена: она перестала отвечать.");
        m_services.endProcess(pid);
    }
}

// The view draws through a Qt Quick window of its own that is never shown
// ("Offscreen"); screen readers would list it among the program's windows.
// They leave pop-ups out, and a window never shown loses nothing by being one.
void WebInfoPanel::hideOffscreenWindows()
{
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible() || window->type() == Qt::Popup || !window->inherits("QQuickWindow")
            || window->title() != QLatin1String("Offscreen"))
            continue;
        window->setFlags((window->flags() & ~Qt::WindowType_Mask) | Qt::Popup);
    }
}

void WebInfoPanel::makeView()
{
    m_view = new QWebEngineView(this);
    m_view->setObjectName(QStringLiteral("panelView"));
    // No menu: its commands would save, print or show the page's source.
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    // The view shows its own dialogs (a colour picker) as its children.
    m_view->installEventFilter(this);
    layout()->addWidget(m_view);
    setFocusProxy(m_view);
}

void WebInfoPanel::replaceView()
{
    // Qt Quick inside the old view still points at the item that went with
    // the renderer, and would hand it the next key: a new view, no such item.
    QWebEngineView *old = m_view;
    const bool hadFocus = QApplication::focusWidget() && old->isAncestorOf(QApplication::focusWidget());
    old->removeEventFilter(this);
    makeView();
    m_page->setParent(m_view);
    m_view->setPage(m_page);
    m_view->setVisible(old->isVisibleTo(this));
    delete old;
    if (hadFocus)
        m_view->setFocus();
}

WebInfoPanel::~WebInfoPanel()
{
    m_watchdog.stop();
    // The view with its page, before the page's profile.
    delete m_view;
    delete m_profile;
}

void WebInfoPanel::makePage()
{
    // Owned by the view, as the engine expects of a page shown in one.
    m_page = new PanelPage(m_profile, m_view);
    m_view->setPage(m_page);
    connect(m_page, &QWebEnginePage::loadingChanged, this, &WebInfoPanel::loadingChanged);
    connect(m_page, &QWebEnginePage::loadProgress, this, [this] { m_stalled = {0, 0}; });
    // At once for a new renderer; the watchdog keeps it so.
    connect(m_page, &QWebEnginePage::renderProcessPidChanged, this, [this](qint64 pid) {
        if (pid > 0)
            m_services.limitProcessCores(pid, RendererCores);
    });
    // The engine trusts its own store of authorities, the send the system's
    // (Qt's default configuration): a server the send reaches is shown too.
    // Only an unknown authority is looked at again, with the host name; any
    // other fault of the certificate stays refused.
    connect(m_page, &QWebEnginePage::certificateError, this, [](QWebEngineCertificateError error) {
        if (error.type() == QWebEngineCertificateError::CertificateAuthorityInvalid && error.isOverridable()
            && QSslCertificate::verify(error.certificateChain(), error.url().host()).isEmpty()) {
            error.acceptCertificate();
        } else {
            error.rejectCertificate();
        }
    });
    // Queued: the notice loads once the engine has finished with the old renderer.
    connect(
        m_page, &QWebEnginePage::renderProcessTerminated, this,
        [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
            const QString reason = std::exchange(m_stopReason, {});
            replaceView();
            if (status != QWebEnginePage::NormalTerminationStatus) {
                showFailure(reason.isEmpty()
                                ? QStringLiteral("Страница остановлена: ей не хватило памяти или она дала сбой.")
                                : reason);
            }
        },
        Qt::QueuedConnection);
    // Queued: not inside the page's own call. The renderer is caught in the
    // page's loop and would answer nothing, not even a navigation: it is
    // ended, and the notice comes up in a new one.
    connect(
        m_page, &PanelPage::tooManyDialogs, this,
        [this] {
            m_stopReason = QStringLiteral("Страница остановлена: она без конца выводила сообщения.");
            m_services.endProcess(m_page->renderProcessPid());
        },
        Qt::QueuedConnection);
}

void WebInfoPanel::navigate(const QUrl &url)
{
    m_failedUrl = url;
    m_page->load(url);
}

void WebInfoPanel::reload(const QUrl &url)
{
    // One request for a fresh copy: a reload issued right after a navigation
    // can cancel that navigation and reload the page a link led to instead.
    m_failedUrl = url;
    QWebEngineHttpRequest request(url);
    request.setHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache"));
    request.setHeader(QByteArrayLiteral("Pragma"), QByteArrayLiteral("no-cache"));
    m_page->load(request);
}

void WebInfoPanel::stop()
{
    m_page->triggerAction(QWebEnginePage::Stop);
}

QUrl WebInfoPanel::url() const
{
    return m_page->showingNotice() ? m_failedUrl : m_page->url();
}

bool WebInfoPanel::isLoading() const
{
    return m_page->isLoading();
}

void WebInfoPanel::toPlainText(const std::function<void(const QString &)> &result) const
{
    m_page->toPlainText(result);
}

void WebInfoPanel::loadingChanged(const QWebEngineLoadingInfo &info)
{
    hideOffscreenWindows();
    if (m_page->showingNotice() || info.url().scheme() == QLatin1String("data"))
        return;
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        return;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        m_services.loadFinished(true);
        return;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        m_services.loadFinished(false);
        return;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        if (info.errorCode() != ErrorAborted) {
            m_failedUrl = info.url();
            showFailure(FailureReason(info));
        }
        m_services.loadFinished(false);
        return;
    }
}

void WebInfoPanel::showFailure(const QString &reason)
{
    m_page->showNotice(m_services.errorPage(reason));
}

bool WebInfoPanel::eventFilter(QObject *watched, QEvent *event)
{
    // Polished just before it first shows, and fully made by then.
    if (watched == m_view && event->type() == QEvent::ChildPolished) {
        if (auto *dialog = qobject_cast<QDialog *>(static_cast<QChildEvent *>(event)->child())) {
            dialog->setAttribute(Qt::WA_DontShowOnScreen);
            dialog->installEventFilter(this);
        }
    } else if (event->type() == QEvent::Show) {
        if (auto *dialog = qobject_cast<QDialog *>(watched))
            QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace telvoro
