#include "app/platform.h"

#include <windows.h>

// On Windows the session's end reaches the program through the window
// system (WM_QUERYENDSESSION / WM_ENDSESSION), which Qt turns into the
// session manager's requests that the main window handles; no signal
// handling is needed, and Chromium's sandbox has no root restriction.

bool RunningAsRoot()
{
    return false;
}

void PrepareWebEngineProcess() {}

void EndChildProcess(qint64 pid)
{
    if (pid <= 0 || DWORD(pid) == ::GetCurrentProcessId())
        return;
    if (HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(pid))) {
        ::TerminateProcess(process, 1);
        ::CloseHandle(process);
    }
}

TerminationWatcher::TerminationWatcher(QObject *parent)
    : QObject(parent)
{}

TerminationWatcher::~TerminationWatcher() = default;
