/*
 * Holds the process-wide flag that marks the program as ending.
 */
#include "core/lifetime.h"

#include "core/nestedorder.h"

namespace telvoro {

namespace {
bool g_shuttingDown = false;
}

namespace AppLifetime {

void beginShutdown()
{
    // Set first, so that code run during abandonAll() already sees the shutdown.
    g_shuttingDown = true;
    NestedOrder::abandonAll();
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
