#include "platform/platform.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

#ifdef TELVORO_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace telvoro {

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

// Well within 2 s of the request, with room for the system to tear the process down.
constexpr long kGraceMs = 1500;
static_assert(kGraceMs == 1500, "the watchdog's message names 1.5 s");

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
    static const char text[] =
        "telvoro: the program has not ended within 1.5 s of the request to end; ending at once\n";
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

bool ProcessAlive(qint64 pid)
{
    if (pid <= 0)
        return false;
    // EPERM: it runs, as another user.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

void LimitProcessCores(qint64 pid, int cores)
{
    if (pid <= 0 || cores <= 0 || pid == ::getpid())
        return;
    cpu_set_t own;
    CPU_ZERO(&own);
    if (::sched_getaffinity(0, sizeof own, &own) != 0 || CPU_COUNT(&own) <= cores)
        return;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu) {
        if (CPU_ISSET(cpu, &own)) {
            CPU_SET(cpu, &allowed);
            ++taken;
        }
    }
    // The mask is each thread's own.
    const QStringList threads =
        QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &thread : threads) {
        bool ok = false;
        const pid_t id = thread.toInt(&ok);
        if (ok)
            ::sched_setaffinity(id, sizeof allowed, &allowed);
    }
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

namespace {

// The bus dbus-launch --autolaunch started earlier for this display, if any:
// it owns the selection _DBUS_SESSION_BUS_SELECTION_<user>_<machine id> on
// the X server, and a later autolaunch finds it there and starts nothing.
// The connection used for the look goes into hold.
bool X11AutolaunchedBusExists(DisplayHold *hold)
{
#ifdef TELVORO_HAVE_XCB
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    QByteArray machineId;
    for (const char *path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        QFile file(QString::fromLatin1(path));
        if (file.open(QIODevice::ReadOnly))
            machineId = file.read(64).trimmed();
        if (!machineId.isEmpty())
            break;
    }
    const passwd *user = ::getpwuid(::getuid());
    if (machineId.isEmpty() || !user || !user->pw_name)
        return false;
    const QByteArray selection = "_DBUS_SESSION_BUS_SELECTION_" + QByteArray(user->pw_name) + '_' + machineId;

    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    bool owned = false;
    if (!xcb_connection_has_error(connection)) {
        const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 1, uint16_t(selection.size()),
                                                                selection.constData());
        if (xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(connection, cookie, nullptr)) {
            if (atom->atom != XCB_ATOM_NONE) {
                const xcb_get_selection_owner_cookie_t ownerCookie = xcb_get_selection_owner(connection, atom->atom);
                if (xcb_get_selection_owner_reply_t *owner = xcb_get_selection_owner_reply(connection, ownerCookie,
                                                                                           nullptr)) {
                    owned = owner->owner != XCB_WINDOW_NONE;
                    ::free(owner);
                }
            }
            ::free(atom);
        }
        *hold = DisplayHold(connection);
    } else {
        xcb_disconnect(connection);
    }
    return owned;
#else
    Q_UNUSED(hold);
    return false;
#endif
}

}  // namespace

DisplayHold::DisplayHold(void *connection)
    : m_connection(connection)
{}

DisplayHold::~DisplayHold()
{
    release();
}

DisplayHold::DisplayHold(DisplayHold &&other) noexcept
    : m_connection(std::exchange(other.m_connection, nullptr))
{}

DisplayHold &DisplayHold::operator=(DisplayHold &&other) noexcept
{
    if (this != &other) {
        release();
        m_connection = std::exchange(other.m_connection, nullptr);
    }
    return *this;
}

void DisplayHold::release()
{
#ifdef TELVORO_HAVE_XCB
    if (m_connection)
        xcb_disconnect(static_cast<xcb_connection_t *>(m_connection));
#endif
    m_connection = nullptr;
}

QString MissingDisplay(int argc, char *argv[])
{
    QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    bool displayArgument = false;
    for (int i = 1; i < argc; ++i) {
        QByteArray arg(argv[i]);
        if (arg.startsWith("--"))
            arg.remove(0, 1);  // Qt takes both
        if ((arg == "-platform" || arg == "-display") && i + 1 < argc) {
            if (arg == "-platform")
                platform = argv[i + 1];
            else
                displayArgument = true;
            ++i;
        }
    }
    const bool x11 = displayArgument || !qEnvironmentVariableIsEmpty("DISPLAY");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || (!runtime.isEmpty() && QFileInfo::exists(QFile::decodeName(runtime + "/wayland-0")));
    const QString missing = QStringLiteral("Не найден дисплей: ");
    const QString need = QStringLiteral(". Telvoro нужен графический сеанс.");
    if (platform.isEmpty()) {
        if (x11 || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            return {};
        return missing + QStringLiteral("переменная окружения DISPLAY не задана") + need;
    }
    // A list ("wayland;xcb") is tried in order: one that can run is enough.
    for (const QByteArray &entry : platform.split(';')) {
        const QByteArray name = entry.split(':').constFirst().trimmed();  // "xcb:option" names xcb
        if (name == "xcb" ? x11 : name.startsWith("wayland") ? wayland : true)
            return {};
    }
    return missing
        + QStringLiteral("для «%1» не задана переменная окружения %2")
              .arg(QString::fromLocal8Bit(platform),
                   platform.startsWith("wayland") ? QStringLiteral("WAYLAND_DISPLAY") : QStringLiteral("DISPLAY"))
        + need;
}

DisplayHold PrepareSessionBus()
{
    DisplayHold hold;
#ifndef Q_OS_MACOS
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") || X11AutolaunchedBusExists(&hold))
        return hold;
    // A socket path that cannot exist (below a file): the connection fails
    // at once, and libdbus auto-launches only for an unset address.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null/telvoro-no-session-bus");
#endif
    return hold;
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

namespace {

QString errnoText(int errorNumber)
{
    return QString::fromLocal8Bit(std::strerror(errorNumber));
}

// Whether path is a folder of this user's that nobody else may enter (or,
// with repair, made one: only the user's own folder can be). A link is never
// followed, and a parent others may write to without the sticky bit could
// swap the folder for another.
bool IsPrivateFolder(const QString &path, bool repair, QString *problem)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        *problem = QStringLiteral("%1: %2").arg(
            path,
            error == ELOOP || error == ENOTDIR ? QStringLiteral("not a folder (a link or a file)") : errnoText(error));
        return false;
    }
    struct stat info = {};
    bool ok = ::fstat(fd, &info) == 0;
    if (!ok) {
        *problem = QStringLiteral("%1: %2").arg(path, errnoText(errno));
    } else if (info.st_uid != ::geteuid()) {
        ok = false;
        *problem = QStringLiteral("%1 belongs to another user (owner %2)").arg(path).arg(info.st_uid);
    } else if ((info.st_mode & 0777) != 0700) {
        if (!repair) {
            ok = false;
            *problem = QStringLiteral("%1 has mode %2, not 0700").arg(path, QString::number(info.st_mode & 0777, 8));
        } else if (::fchmod(fd, 0700) != 0) {
            ok = false;
            *problem = QStringLiteral("%1 has mode %2 and cannot be made 0700: %3")
                           .arg(path, QString::number(info.st_mode & 0777, 8), errnoText(errno));
        }
    }
    ::close(fd);
    if (!ok)
        return false;

    const QString parent = QFileInfo(path).absolutePath();
    struct stat above = {};
    if (::stat(QFile::encodeName(parent).constData(), &above) != 0) {
        *problem = QStringLiteral("%1: %2").arg(parent, errnoText(errno));
        return false;
    }
    const bool othersWrite = (above.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    const bool sticky = (above.st_mode & S_ISVTX) != 0;
    if ((above.st_uid != ::geteuid() && above.st_uid != 0) || (othersWrite && !sticky)) {
        *problem = QStringLiteral("%1 lies in %2, which others may change (owner %3, mode %4)")
                       .arg(path, parent)
                       .arg(above.st_uid)
                       .arg(QString::number(above.st_mode & 07777, 8));
        return false;
    }
    return true;
}

}  // namespace

QString PrivateRuntimeFolder(QString *problem, QString *passedOver)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString why;
    if (runtime.isEmpty())
        ;  // nothing passed over: the cache folder is the usual place then
    else if (!QDir::isAbsolutePath(runtime))
        why = QStringLiteral("XDG_RUNTIME_DIR is not an absolute path");
    else if (IsPrivateFolder(QDir::cleanPath(runtime), false, &why))
        return QDir::cleanPath(runtime);
    if (passedOver)
        *passedOver = why;

    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache)) {
        *problem = QStringLiteral("no cache folder (HOME is not set)");
        return {};
    }
    const QString folder = QDir::cleanPath(cache) + QStringLiteral("/telvoro");
    // The cache folder itself is made as the system makes it; ours is 0700.
    QDir().mkpath(cache);
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST) {
        *problem = QStringLiteral("cannot make %1: %2").arg(folder, errnoText(errno));
        return {};
    }
    if (!IsPrivateFolder(folder, true, problem))
        return {};
    return folder;
}

bool LocalPeerIsThisUser(qintptr descriptor, bool peerIsServer)
{
    Q_UNUSED(peerIsServer);  // a socket's peer is asked the same way from either end
    if (descriptor < 0)
        return false;
#ifdef SO_PEERCRED
    ucred credentials = {};
    socklen_t size = sizeof credentials;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
        return false;
    return credentials.uid == ::geteuid();
#else
    uid_t uid = 0;
    gid_t gid = 0;
    return ::getpeereid(int(descriptor), &uid, &gid) == 0 && uid == ::geteuid();
#endif
}

ProcessLock::ProcessLock(const QString &path)
    : m_path(path)
{}

ProcessLock::~ProcessLock()
{
    if (m_handle < 0)
        return;
    // Gone before it is let go: a start waiting on this file finds it was
    // taken away and opens the name afresh (see tryLock).
    if (m_locked)
        ::unlink(QFile::encodeName(m_path).constData());
    ::close(int(m_handle));
}

bool ProcessLock::tryLock(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (!open())
            return false;
        if (!waitForLock(deadline))
            return false;
        // Still the file at the name, not one its last holder took away?
        struct stat held = {};
        struct stat named = {};
        if (::fstat(int(m_handle), &held) == 0 && ::lstat(QFile::encodeName(m_path).constData(), &named) == 0
            && held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            m_locked = true;
            return true;
        }
        ::close(int(m_handle));
        m_handle = -1;
    }
}

bool ProcessLock::open()
{
    if (m_handle < 0) {
        // O_NONBLOCK: a FIFO in its place must not hold the open.
        const int fd = ::open(QFile::encodeName(m_path).constData(),
                              O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd < 0) {
            const int error = errno;
            m_error = QStringLiteral("%1: %2").arg(
                m_path, error == ELOOP ? QStringLiteral("a link, not a regular file") : errnoText(error));
            return false;
        }
        struct stat info = {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
            m_error = S_ISREG(info.st_mode)
                ? QStringLiteral("%1 belongs to another user (owner %2)").arg(m_path).arg(info.st_uid)
                : QStringLiteral("%1 is not a regular file").arg(m_path);
            ::close(fd);
            return false;
        }
        m_handle = fd;
    }
    return true;
}

bool ProcessLock::waitForLock(const QDeadlineTimer &deadline)
{
    for (;;) {
        if (::flock(int(m_handle), LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            m_error = QStringLiteral("%1: %2").arg(m_path, errnoText(errno));
            return false;
        }
        if (deadline.hasExpired()) {
            m_error = QStringLiteral("%1 is held by another start").arg(m_path);
            return false;
        }
        // Before the window exists: a short sleep, nothing else waits.
        ::usleep(10000);
    }
}

}  // namespace telvoro
