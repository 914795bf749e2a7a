#include "app/appicon.h"

namespace telvoro {

QIcon AppIcon()
{
    // Decoded once: the main window, its tray icon and the application each
    // ask for it at start. Never freed, so no pixmap outlives the
    // application object at exit.
    static const QIcon *const icon = [] {
        // Rendered PNGs rather than the SVG: no image-format plugin is needed.
        auto *made = new QIcon;
        for (int size : {16, 24, 32, 48, 64, 128, 256})
            made->addFile(QStringLiteral(":/icons/telvoro-%1.png").arg(size), QSize(size, size));
        return made;
    }();
    return *icon;
}

}  // namespace telvoro
