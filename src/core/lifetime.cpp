#include "core/lifetime.h"

namespace telvoro {

namespace {
bool g_shuttingDown = false;
}

namespace AppLifetime {

void beginShutdown()
{
    g_shuttingDown = true;
}

bool isShuttingDown()
{
    return g_shuttingDown;
}

void resetForTesting()
{
    g_shuttingDown = false;
}

}  // namespace AppLifetime

}  // namespace telvoro
