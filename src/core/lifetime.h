#pragma once

namespace telvoro {

// The program ends the moment its main window closes. A handler that waits in
// a nested event loop (a send, a pause, a reload) may be deep in the stack at
// that moment: QCoreApplication::quit() makes every loop return, and this flag
// tells the waiting code not to resume its work afterwards.
namespace AppLifetime {

void beginShutdown();
bool isShuttingDown();

// For tests that build and close several main windows in one process.
void resetForTesting();

}  // namespace AppLifetime

}  // namespace telvoro
