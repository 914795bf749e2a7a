#pragma once

#include "core/lifetime.h"

#include <QCoreApplication>
#include <QTimer>

// What the main window does when it closes: mark the program as ending and
// make every running event loop return.
inline void EndProgramNow()
{
    AppLifetime::beginShutdown();
    QCoreApplication::exit(0);
}

// After EndProgramNow() every new event loop would return at once; a short
// run of the application's own loop clears that, so the next test starts
// fresh.
inline void RecoverFromEnd()
{
    AppLifetime::resetForTesting();
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}
