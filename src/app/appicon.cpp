#include "app/appicon.h"

QIcon AppIcon()
{
    // Rendered PNGs rather than the SVG: no image-format plugin is needed.
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/telvoro-%1.png").arg(size), QSize(size, size));
    return icon;
}
