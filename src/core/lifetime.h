#pragma once

namespace telvoro {

// The program ends the moment its main window closes. A handler inside a
// modal message box's loop may be deep in the stack at that moment:
// QCoreApplication::exit() makes every loop return, and this flag tells that
// code not to resume its work afterwards. The commands that wait on signals
// and timers (NestedOrder) are abandoned as the flag is set.
namespace AppLifetime {

void beginShutdown();
bool isShuttingDown();

// For tests that build and close several main windows in one process.
void resetForTesting();

}  // namespace AppLifetime

}  // namespace telvoro
