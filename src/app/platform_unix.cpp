#include "app/platform.h"

#include <QFile>
#include <QList>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// The self-pipe: the handler may only call async-signal-safe functions, so
// it writes the signal number into a socket that the event loop watches.
int g_pipe[2] = {-1, -1};

// The watchdog's pipe: the handler also wakes a thread that ends the
// process when the ordinary shutdown, which needs the window's thread, has
// not ended it within the grace time. Never closed: the thread may be
// counting down while main() returns.
int g_watchdog[2] = {-1, -1};

const int WatchedSignals[] = {SIGTERM, SIGHUP, SIGINT};

// Within 2 s of the request, with room for the system to tear the process down.
constexpr long kGraceMs = 1500;

extern "C" void onTerminationSignal(int signalNumber)
{
    const int savedErrno = errno;
    const char byte = char(signalNumber);
    // Non-blocking: a flood of signals cannot block the handler.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[0], &byte, 1);
    [[maybe_unused]] const ssize_t armed = ::write(g_watchdog[1], &byte, 1);
    errno = savedErrno;
}

// Saves replace their files atomically, so ending here loses nothing
// written; only the window's last words are left unsaid.
void watchdog(int readEnd)
{
    char byte = 0;
    for (;;) {
        const ssize_t got = ::read(readEnd, &byte, 1);
        if (got == 1)
            break;
        if (got == 0 || errno != EINTR)
            return;
    }
    timespec left = {kGraceMs / 1000, (kGraceMs % 1000) * 1000000};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {}
    static const char text[] = "telvoro: the program has not ended within 2 s of the request to end; ending at once\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text, sizeof text - 1);
    // Ended by the signal itself, as without a handler.
    const int signalNumber = static_cast<unsigned char>(byte);
    ::signal(signalNumber, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signalNumber);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signalNumber);
    ::_exit(128 + signalNumber);
}

void startWatchdog()
{
    if (g_watchdog[0] >= 0)
        return;
    if (::pipe2(g_watchdog, O_CLOEXEC) != 0) {
        g_watchdog[0] = g_watchdog[1] = -1;
        return;
    }
    ::fcntl(g_watchdog[1], F_SETFL, O_NONBLOCK);
    std::thread(watchdog, g_watchdog[0]).detach();
}

}  // namespace

bool RunningAsRoot()
{
    return ::geteuid() == 0;
}

void EndChildProcess(qint64 pid)
{
    if (pid > 0 && pid != qint64(::getpid()))
        ::kill(pid_t(pid), SIGKILL);
}

qint64 ProcessCpuMs(qint64 pid)
{
    if (pid <= 0)
        return -1;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // pid (comm) state ppid ... utime stime: comm may hold spaces and
    // parentheses, so the fields count from its last parenthesis.
    const QByteArray line = stat.read(4096);
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    bool userOk = false;
    bool systemOk = false;
    const qint64 ticks = fields[11].toLongLong(&userOk) + fields[12].toLongLong(&systemOk);
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    if (!userOk || !systemOk || perSecond <= 0)
        return -1;
    return ticks * 1000 / perSecond;
}

void PrepareWebEngineProcess()
{
    const QByteArray current = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    const QString flags = WebEngineFlags(QString::fromLocal8Bit(current), RunningAsRoot());
    if (flags.isEmpty())
        qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    else
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.toLocal8Bit());
}

TerminationWatcher::TerminationWatcher(QObject *parent)
    : QObject(parent)
{
    if (g_pipe[0] >= 0)
        return;  // one watcher per process
    // Close-on-exec keeps the pipe out of the web engine's helper processes.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, g_pipe) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    startWatchdog();
    auto *notifier = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        while (::read(g_pipe[1], &byte, 1) == 1)
            emit terminationRequested(int(byte));
    });

    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : WatchedSignals)
        ::sigaction(signalNumber, &action, nullptr);
}

TerminationWatcher::~TerminationWatcher()
{
    if (g_pipe[0] < 0)
        return;
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : WatchedSignals)
        ::sigaction(signalNumber, &action, nullptr);
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}
