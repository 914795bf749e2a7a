#include "infopanel/webpanelhost.h"

#include "core/qttranslations.h"
#include "infopanel/textinfopanel.h"
#include "infopanel/webpanelplugin.h"
#include "platform/platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QPluginLoader>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>

namespace telvoro {

namespace {

// A renderer's JavaScript heap, in MB: plenty for an information page.
constexpr int JsHeapLimitMb = 128;

QStringList PluginFolders()
{
    QStringList folders = qEnvironmentVariable("TELVORO_PLUGIN_PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts);
    const QString here = QCoreApplication::applicationDirPath();
    folders << QDir(here).filePath(QLatin1String(TELVORO_WEBPANEL_RELATIVE_DIR)) << here;
    return folders;
}

QtMessageHandler g_nextHandler = nullptr;

// Without a GL driver Qt cannot make the shared context the web engine asks
// for, and says so at every start; the engine draws without one.
void DropNoGlWarning(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg
        && message.startsWith(QLatin1String("QXcbIntegration: Cannot create platform OpenGL context")))
        return;
    g_nextHandler(type, context, message);
}

}  // namespace

QString PanelEngineFlags(const QString &current)
{
    QStringList flags = current.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    auto has = [&flags](const QString &prefix) {
        return std::any_of(flags.cbegin(), flags.cend(), [&](const QString &flag) { return flag.startsWith(prefix); });
    };
    if (!has(QStringLiteral("--js-flags")))
        flags << QStringLiteral("--js-flags=--max-old-space-size=%1").arg(JsHeapLimitMb);
    if (!has(QStringLiteral("--lang")))
        flags << QStringLiteral("--lang=ru");
    return flags.join(QLatin1Char(' '));
}

void PrepareInfoPanel()
{
    PrepareWebEngineProcess();
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            PanelEngineFlags(qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS")).toLocal8Bit());
    // The view drawn by Qt Quick's software renderer into the window's own
    // backing store: with OpenGL the window would be made anew when the view
    // first appears, and each caret blink would recompose it through OpenGL.
    // Nothing else of the program draws with OpenGL, so on X11 the GL driver
    // is not even loaded (a shorter start, and less memory). A renderer the
    // user chose himself is kept. Set in the environment, not through Qt
    // Quick: the program does not link the web engine or Qt Quick.
    const QString backend = qEnvironmentVariable("QT_QUICK_BACKEND");
    if ((backend.isEmpty() || backend == QLatin1String("software")) && qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND")) {
        qputenv("QT_QUICK_BACKEND", "software");
        if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION")) {
            qputenv("QT_XCB_GL_INTEGRATION", "none");
            g_nextHandler = qInstallMessageHandler(DropNoGlWarning);
        }
    }
    // Loaded after the application object, the web engine needs this set
    // before it (it crashes without).
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

namespace {

struct WebPanelLibrary
{
    QPluginLoader *loader = nullptr;  // loaded, its plugin not yet made
    QString reasons;                  // why none could be loaded
};

// The plugin's library with the web engine's and Qt Quick's, which it links:
// loaded once, on whichever thread asks first (a second caller waits), and
// never unloaded: the web engine cannot be. Nothing is made here, so this
// may run off the window's thread; the plugin object is made by its caller.
const WebPanelLibrary &LoadWebPanelLibrary()
{
    static const WebPanelLibrary library = [] {
        WebPanelLibrary result;
        QStringList reasons;
        for (const QString &folder : PluginFolders()) {
            auto *loader = new QPluginLoader(QDir(folder).filePath(QStringLiteral("telvoro-webpanel")));
            if (loader->load()) {
                // Its plugin is made and used on the window's thread.
                loader->moveToThread(QCoreApplication::instance()->thread());
                result.loader = loader;
                return result;
            }
            reasons << loader->errorString();
            delete loader;
        }
        result.reasons = reasons.join(QLatin1String("; "));
        return result;
    }();
    return library;
}

}  // namespace

QThread *StartInfoPanelPreload(QObject *context, std::function<void()> loaded)
{
    QThread *thread = QThread::create([] { LoadWebPanelLibrary(); });
    thread->setObjectName(QStringLiteral("webpanel-load"));
    // Connected before it starts: once the libraries are in, a new thread
    // ends at once, and an end signalled before the connection is lost.
    QObject::connect(thread, &QThread::finished, context, std::move(loaded));
    thread->start();
    return thread;
}

WebPanelPlugin *LoadWebPanelPlugin()
{
    static WebPanelPlugin *const plugin = []() -> WebPanelPlugin * {
        const WebPanelLibrary &library = LoadWebPanelLibrary();
        QString reasons = library.reasons;
        if (library.loader) {
            if (auto *found = qobject_cast<WebPanelPlugin *>(library.loader->instance())) {
                // The view's own texts; the light panel needs none.
                InstallRussianWebEngineTranslations(QCoreApplication::instance());
                return found;
            }
            reasons = library.loader->errorString();
        }
        qWarning("The web panel could not be loaded; the light panel shows the page instead. %s", qPrintable(reasons));
        return nullptr;
    }();
    return plugin;
}

InfoPanel *CreateInfoPanel(QWidget *parent)
{
    InfoPanel *panel = nullptr;
    if (WebPanelPlugin *plugin = LoadWebPanelPlugin())
        panel = new WebPanelHost(plugin, parent);
    else
        panel = new TextInfoPanel(parent);
    panel->setObjectName(QStringLiteral("WebBrowser1"));
    return panel;
}

WebPanelHost::WebPanelHost(WebPanelPlugin *plugin, QWidget *parent)
    : InfoPanel(parent)
{
    WebPanelServices services;
    services.loadFinished = [this](bool ok) { emit loadFinished(ok); };
    services.errorPage = &InfoPanelErrorPage;
    services.endProcess = &EndChildProcess;
    services.processCpuMs = &ProcessCpuMs;
    services.limitProcessCores = &LimitProcessCores;
    services.acceptLanguage = InfoPanelAcceptLanguage;
    m_panel = plugin->create(this, services);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_panel->widget());
    setFocusPolicy(m_panel->widget()->focusPolicy());
    setFocusProxy(m_panel->widget());
}

WebPanelHost::~WebPanelHost()
{
    // While this is still a panel: the view reports the end of a load it
    // abandons as it goes.
    delete m_panel->widget();
}

void WebPanelHost::navigate(const QUrl &url)
{
    m_panel->navigate(url);
}

void WebPanelHost::reload(const QUrl &url)
{
    m_panel->reload(url);
}

void WebPanelHost::stop()
{
    m_panel->stop();
}

QUrl WebPanelHost::url() const
{
    return m_panel->url();
}

bool WebPanelHost::isLoading() const
{
    return m_panel->isLoading();
}

void WebPanelHost::toPlainText(const std::function<void(const QString &)> &result) const
{
    m_panel->toPlainText(result);
}

}  // namespace telvoro
