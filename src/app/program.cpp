#include "app/program.h"

#include "app/appicon.h"
#include "app/form1.h"
#include "core/applicationfolder.h"
#include "core/lifetime.h"
#include "core/qttranslations.h"
#include "gui/lazyiconstyle.h"
#include "gui/messagebox.h"
#include "infopanel/infopanel.h"
#include "platform/platform.h"
#include "platform/singleinstance.h"
#include "sending/gatewayaddress.h"

#include <QApplication>
#include <QNetworkProxyFactory>

#include <cstdio>

namespace telvoro {

int RunProgram(int argc, char *argv[], const QString &builtInGateway, const ProgramHooks &hooks)
{
    // Before anything touches the window system: without a display Qt's
    // plugin would abort with its own English text.
    const QString noDisplay = MissingDisplay(argc, argv);
    if (!noDisplay.isEmpty()) {
        std::fprintf(stderr, "telvoro: %s\n", noDisplay.toLocal8Bit().constData());
        return 1;
    }
    DisplayHold busLook = PrepareSessionBus();
    PrepareInfoPanel();
    // Names the per-user data folder, whatever the executable is called.
    QCoreApplication::setApplicationName(QStringLiteral("telvoro"));
    QApplication app(argc, argv);
    busLook.release();  // the application has a connection of its own now
    InstallRussianQtTranslations(&app);
    QApplication::setStyle(new LazyIconStyle);
    // The program lives as long as its main window, which may be hidden in
    // the tray while a dialog closes.
    QApplication::setQuitOnLastWindowClosed(false);
    // The send and the information page follow the system's proxy settings
    // (Windows reads them only when asked; elsewhere http_proxy, no_proxy).
    // Before the web view exists: its engine takes this choice at start.
    QNetworkProxyFactory::setUseSystemConfiguration(true);

    // Chosen once, here; every part of the program gets this folder.
    const DataFolderChoice &dataFolder = ApplicationDataFolder();
    // A copy already runs for this data folder: it comes to the front instead.
    SingleInstance instance(dataFolder.folder);
    if (instance.handOver())
        return 0;

    QString gatewayText = builtInGateway;
    if (hooks.beforeWindow)
        hooks.beforeWindow(gatewayText);
    QString error;
    const std::optional<QUrl> gateway = ParseGatewayBase(gatewayText, &error);
    if (!gateway) {
        ShowMessage(nullptr, MessageIcon::Critical, QStringLiteral("Ошибка шлюза"), error);
        return 1;
    }

    Form1Options options;
    // The one configuration of every send of this program, with the data
    // folder's one journal and settings.
    options.gateway = GatewayConfig::ForFolder(*gateway, dataFolder.folder);
    options.folder = dataFolder.folder;
    options.folderError = dataFolder.error;
    Form1 form(options);

    TerminationWatcher termination;
    QObject::connect(&termination, &TerminationWatcher::terminationRequested, &form, &Form1::EndForSystem);
    if (hooks.windowMade)
        hooks.windowMade(form);

    form.Form_Load();
    // Closed during the load (a signal while the first-start notice was up).
    if (AppLifetime::isShuttingDown())
        return 0;
    // --tray (the start at login): straight into the tray, where there is
    // one; the window comes up from there.
    if (QCoreApplication::arguments().contains(QStringLiteral("--tray")))
        form.showMinimized();
    else
        form.show();
    // For the boxes and the windows that come later; not before the window
    // is on screen (see Form1::ApplyIcon).
    QObject::connect(&form, &Form1::firstPainted, [] { QApplication::setWindowIcon(AppIcon()); });
    // Asked before the window was first shown, it comes up anyway.
    QObject::connect(&instance, &SingleInstance::activationRequested, &form, &Form1::BringToFront);
    return app.exec();
}

}  // namespace telvoro
