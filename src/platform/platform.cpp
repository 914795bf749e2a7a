#include "platform/platform.h"

#include <QStringList>

namespace telvoro {

QString WebEngineFlags(const QString &current, bool runningAsRoot)
{
    QStringList flags = current.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString noSandbox = QStringLiteral("--no-sandbox");
    // Flags the user set himself are his; we add the sandbox switch for root only.
    if (runningAsRoot && !flags.contains(noSandbox))
        flags.append(noSandbox);
    return flags.join(QLatin1Char(' '));
}

}  // namespace telvoro
