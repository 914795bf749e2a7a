#include "platform/platform.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QMetaObject>
#include <QStandardPaths>

#include <atomic>
#include <mutex>

#include <windows.h>

namespace telvoro {

QString MissingDisplay(int, char *[])
{
    return {};  // the desktop is always there
}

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
std::atomic_flag g_watchdogArmed = ATOMIC_FLAG_INIT;

// Well within 2 s of the event, with room for the system to tear the process down.
constexpr DWORD kGraceMs = 1500;
static_assert(kGraceMs == 1500, "the watchdog's message names 1.5 s");

// Ends the process when the ordinary shutdown, which needs the window's
// thread, has not ended it within the grace time. Saves replace their files
// atomically, so that loses nothing written.
DWORD WINAPI watchdog(LPVOID)
{
    Sleep(kGraceMs);
    static const char text[] =
        "telvoro: the program has not ended within 1.5 s of the request to end; ending at once\r\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, DWORD(sizeof text - 1), &written, nullptr);
    // As the default handler ends a program at Ctrl+C.
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return 0;
}

void armWatchdog()
{
    if (g_watchdogArmed.test_and_set())
        return;
    if (HANDLE thread = CreateThread(nullptr, 0, watchdog, nullptr, 0, nullptr))
        CloseHandle(thread);
}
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
        armWatchdog();
        QMetaObject::invokeMethod(
            watcher, [watcher, event] { emit watcher->terminationRequested(int(event)); }, Qt::QueuedConnection);
        ended = g_ended;
    }
    // Ctrl+C and Ctrl+Break are handled once the event is passed on. After
    // the others the system ends the process as soon as this returns: wait
    // (within the system's own limit of a few seconds) until the program has
    // closed its window and left its event loop, or the watchdog has ended it.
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

DisplayHold::DisplayHold(void *) {}

DisplayHold::~DisplayHold() = default;

DisplayHold::DisplayHold(DisplayHold &&) noexcept {}

DisplayHold &DisplayHold::operator=(DisplayHold &&) noexcept
{
    return *this;
}

void DisplayHold::release() {}

DisplayHold PrepareSessionBus()
{
    return {};
}

void EndChildProcess(qint64 pid)
{
    if (pid <= 0 || DWORD(pid) == ::GetCurrentProcessId())
        return;
    if (HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(pid))) {
        ::TerminateProcess(process, 1);
        ::CloseHandle(process);
    }
}

bool ProcessAlive(qint64 pid)
{
    if (pid <= 0)
        return false;
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        return GetLastError() == ERROR_ACCESS_DENIED;
    const bool alive = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return alive;
}

void LimitProcessCores(qint64 pid, int cores)
{
    if (pid <= 0 || cores <= 0 || DWORD(pid) == ::GetCurrentProcessId())
        return;
    DWORD_PTR own = 0;
    DWORD_PTR system = 0;
    if (!::GetProcessAffinityMask(::GetCurrentProcess(), &own, &system))
        return;
    DWORD_PTR allowed = 0;
    for (int bit = 0, taken = 0; bit < int(sizeof(DWORD_PTR) * 8) && taken < cores; ++bit) {
        if (own & (DWORD_PTR(1) << bit)) {
            allowed |= DWORD_PTR(1) << bit;
            ++taken;
        }
    }
    if (allowed == own)
        return;
    if (HANDLE process = ::OpenProcess(PROCESS_SET_INFORMATION | PROCESS_QUERY_INFORMATION, FALSE, DWORD(pid))) {
        ::SetProcessAffinityMask(process, allowed);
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

namespace {

// The user a process runs as, as a SID copied into sid.
bool ProcessUser(HANDLE process, QByteArray &sid)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token))
        return false;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    QByteArray buffer(qsizetype(size), Qt::Uninitialized);
    const bool ok = size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    CloseHandle(token);
    if (!ok)
        return false;
    const auto *user = reinterpret_cast<const TOKEN_USER *>(buffer.constData());
    const DWORD length = GetLengthSid(user->User.Sid);
    sid = QByteArray(reinterpret_cast<const char *>(user->User.Sid), qsizetype(length));
    return IsValidSid(user->User.Sid);
}

}  // namespace

QString PrivateRuntimeFolder(QString *problem, QString *passedOver)
{
    if (passedOver)
        passedOver->clear();
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        *problem = QStringLiteral("no per-user folder");
        return {};
    }
    return folder;
}

bool LocalPeerIsThisUser(qintptr descriptor, bool peerIsServer)
{
    // The descriptor of a QLocalSocket is its named pipe's handle.
    const HANDLE pipe = reinterpret_cast<HANDLE>(descriptor);
    ULONG pid = 0;
    if (!(peerIsServer ? GetNamedPipeServerProcessId(pipe, &pid) : GetNamedPipeClientProcessId(pipe, &pid)))
        return false;
    QByteArray own;
    QByteArray peer;
    if (!ProcessUser(GetCurrentProcess(), own))
        return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return false;
    const bool ok = ProcessUser(process, peer);
    CloseHandle(process);
    return ok && peer == own;
}

ProcessLock::ProcessLock(const QString &path)
    : m_path(path)
{}

ProcessLock::~ProcessLock()
{
    if (m_handle != -1)
        CloseHandle(reinterpret_cast<HANDLE>(m_handle));  // lets the lock go
}

bool ProcessLock::tryLock(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (m_handle == -1) {
        // Opened for nobody else to share: the open itself is the lock. A
        // reparse point (a link) is opened as itself and refused below.
        const HANDLE file = CreateFileW(
            reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(m_path).utf16()),
            GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            // Access is denied to a file whose holder is deleting it.
            if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) {
                m_error = QStringLiteral("%1: error %2").arg(m_path).arg(error);
                return false;
            }
            if (deadline.hasExpired()) {
                m_error = QStringLiteral("%1 is held by another start").arg(m_path);
                return false;
            }
            Sleep(10);
            continue;
        }
        BY_HANDLE_FILE_INFORMATION info = {};
        if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info)
            || (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
            CloseHandle(file);
            m_error = QStringLiteral("%1 is not a regular file").arg(m_path);
            return false;
        }
        m_handle = reinterpret_cast<qintptr>(file);
        m_locked = true;
    }
    return true;
}

}  // namespace telvoro
