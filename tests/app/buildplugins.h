#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace telvoro {

// The program looks for its web panel plugin where it is installed; a test
// run takes the one this build made, unless TELVORO_PLUGIN_PATH says where.
// Children started later inherit the choice.
inline void UseThisBuildsPlugins()
{
#ifdef TELVORO_WEBPANEL_BUILD_DIR
    if (!qEnvironmentVariableIsSet("TELVORO_PLUGIN_PATH"))
        qputenv("TELVORO_PLUGIN_PATH", QByteArray(TELVORO_WEBPANEL_BUILD_DIR));
#endif
}

}  // namespace telvoro
