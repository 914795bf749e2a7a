#include "app/platform.h"

// On Windows the session's end reaches the program through the window
// system (WM_QUERYENDSESSION / WM_ENDSESSION), which Qt turns into the
// session manager's requests that the main window handles; no signal
// handling is needed, and Chromium's sandbox has no root restriction.

bool RunningAsRoot()
{
    return false;
}

void PrepareWebEngineProcess() {}

TerminationWatcher::TerminationWatcher(QObject *parent)
    : QObject(parent)
{}

TerminationWatcher::~TerminationWatcher() = default;
