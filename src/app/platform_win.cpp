#include "app/platform.h"

#include <QMetaObject>

#include <mutex>

#include <windows.h>

namespace telvoro {

// The logoff and the shutdown reach the windows as WM_QUERYENDSESSION and
// WM_ENDSESSION, which Qt turns into the session manager's requests that the
// main window answers by closing. A program with a console (the development
// builds; telvoro.exe has none) gets the console's control events besides:
// Ctrl+C, Ctrl+Break, the console window's close box, the logoff and the
// shutdown. Each ends the program like the close box. Chromium's sandbox has
// no root restriction here, so the web engine needs no flags.

namespace {

// The control handler runs on a thread of its own that the system starts.
std::mutex g_mutex;
TerminationWatcher *g_watcher = nullptr;
HANDLE g_ended = nullptr;  // set when the watcher goes, i.e. main() is done

BOOL WINAPI onConsoleControl(DWORD event)
{
    HANDLE ended = nullptr;
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_watcher)
            return FALSE;
        TerminationWatcher *watcher = g_watcher;
        QMetaObject::invokeMethod(
            watcher, [watcher, event] { emit watcher->terminationRequested(int(event)); }, Qt::QueuedConnection);
        ended = g_ended;
    }
    // Ctrl+C and Ctrl+Break are handled once the event is passed on. After
    // the others the system ends the process as soon as this returns: wait
    // (within the system's own limit of a few seconds) until the program has
    // closed its window and left its event loop.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        WaitForSingleObject(ended, INFINITE);
    return TRUE;
}

}  // namespace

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

qint64 ProcessCpuMs(qint64 pid)
{
    if (pid <= 0)
        return -1;
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        return -1;
    FILETIME created, ended, kernel, user;
    const bool ok = ::GetProcessTimes(process, &created, &ended, &kernel, &user);
    ::CloseHandle(process);
    if (!ok)
        return -1;
    // In units of 100 ns.
    const auto units = [](const FILETIME &time) {
        return qint64((quint64(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    };
    return (units(kernel) + units(user)) / 10000;
}

TerminationWatcher::TerminationWatcher(QObject *parent)
    : QObject(parent)
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    if (g_watcher)
        return;  // one watcher per process
    g_ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!g_ended)
        return;
    g_watcher = this;
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

TerminationWatcher::~TerminationWatcher()
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    if (g_watcher != this)
        return;
    g_watcher = nullptr;
    // A handler still waiting lets the system end the process now. The
    // handle stays open: that handler may still be about to wait on it.
    SetEvent(g_ended);
}

}  // namespace telvoro
