#pragma once

#include "core/lifetime.h"

#include <QCoreApplication>
#include <QTimer>

namespace telvoro {

// What the main window does when it closes: mark the program as ending and
// make every running event loop return.
inline void EndProgramNow()
{
    AppLifetime::beginShutdown();
    QCoreApplication::exit(0);
}

// After the program's end (EndProgramNow(), or a main window closed) every
// later event loop returns at once until the outermost loop has run. Tests
// build many windows in one process: this runs one short outermost loop,
// still with the program ending so that nothing pending resumes its work,
// then clears the lifetime flag, so that the next test starts afresh.
inline void ResetAfterShutdown()
{
    if (!AppLifetime::isShuttingDown())
        return;
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    AppLifetime::resetForTesting();
}

}  // namespace telvoro
