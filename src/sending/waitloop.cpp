#include "sending/waitloop.h"

#include "core/lifetime.h"

namespace telvoro {

bool WaitLoop::run()
{
    if (AppLifetime::isShuttingDown())
        return false;
    // QCoreApplication::exit() ends every running loop with its own code and
    // makes later loops return -1 at once: either is the end of the program.
    const int rc = m_loop.exec();
    return rc == kFinished && !AppLifetime::isShuttingDown();
}

}  // namespace telvoro
