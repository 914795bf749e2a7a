#pragma once

#include <QObject>
#include <QString>

class QDeadlineTimer;

namespace telvoro {

// The few places where the program meets its operating system.

// Chromium refuses to run its sandbox for the root user, so the web view
// needs --no-sandbox then, and never otherwise. Call before QApplication
// is constructed: it extends QTWEBENGINE_CHROMIUM_FLAGS.
void PrepareWebEngineProcess();

// Where no session bus is known (DBUS_SESSION_BUS_ADDRESS unset, and no bus
// auto-launched for this X display), the first use of D-Bus would start one
// with dbus-launch, which outlives the program: the address is set to one
// that is never reached, so that nothing is started and every part that
// would use the bus (the tray icon, the accessibility bridge) takes its
// fallback. Call before QApplication is constructed. Does nothing on
// Windows.
//
// The look for an auto-launched bus connects to the X server. Where that
// connection is the server's only client (a session without a window
// manager), closing it makes the server reset itself, or end when it runs
// with -terminate, and the application's own connection then waits for the
// reset or finds no server. The returned hold keeps the look's connection
// open: let it go once QApplication has connected.
class DisplayHold
{
public:
    DisplayHold() = default;
    explicit DisplayHold(void *connection);
    ~DisplayHold();
    DisplayHold(DisplayHold &&other) noexcept;
    DisplayHold &operator=(DisplayHold &&other) noexcept;
    DisplayHold(const DisplayHold &) = delete;
    DisplayHold &operator=(const DisplayHold &) = delete;

    void release();

private:
    void *m_connection = nullptr;
};
[[nodiscard]] DisplayHold PrepareSessionBus();

// Why the window system that Qt's platform plugin would be given is not
// there, in Russian; empty when it is (or when it cannot be told). The
// plugin named by -platform or QT_QPA_PLATFORM (by default X11, or Wayland
// where only its socket is named) is checked against DISPLAY and
// WAYLAND_DISPLAY: without them the plugin would abort the program with its
// own English text. Plugins that need no display (offscreen) pass. Call
// before QApplication is constructed. Always empty on Windows.
QString MissingDisplay(int argc, char *argv[]);

// Ends a child process of the program's at once (the web engine's renderer
// of a page caught in an endless loop). Nothing happens for 0 or our own id.
void EndChildProcess(qint64 pid);

// The processor time a process has used so far, user and system, in
// milliseconds; -1 where it cannot be read (no such process, no access).
qint64 ProcessCpuMs(qint64 pid);

// Whether the process pid still runs (as any user); false for no process.
bool ProcessAlive(qint64 pid);

// Keeps a child process of the program's (the web engine's renderer) on at
// most cores of the processors the program may use, all its threads so far:
// threads it starts later inherit the limit from the thread that starts
// them. Nothing happens for 0, our own id, or when there are no more.
void LimitProcessCores(qint64 pid, int cores);

// The flags to use, from the current ones and whether we run as root.
QString WebEngineFlags(const QString &current, bool runningAsRoot);
bool RunningAsRoot();

// Turns the requests to end the program that arrive outside the window
// system (SIGTERM, SIGHUP, SIGINT on Unix; the console's control events on
// Windows) into a signal on the event loop. The window's thread may be stuck
// and never get there: a watchdog thread then ends the process 1.5 s after
// the first request.
class TerminationWatcher : public QObject
{
    Q_OBJECT
public:
    explicit TerminationWatcher(QObject *parent = nullptr);
    ~TerminationWatcher() override;

signals:
    void terminationRequested(int request);  // the signal or the control event
};

// A folder only this user may enter, for the single-instance socket and its
// lock: the runtime folder when it is the user's own with mode 0700,
// otherwise a "telvoro" folder in the user's cache folder, made with 0700 (a
// mode of the user's own folder that lets others in is put right). Empty when
// neither is private, with problem saying why. On Windows the folder is the
// per-user one, whose access the system keeps to the user.
// passedOver: why the runtime folder was not taken, if it was not.
QString PrivateRuntimeFolder(QString *problem, QString *passedOver = nullptr);

// True when the other end of a connected QLocalSocket (its descriptor) runs
// as this user. peerIsServer: this end connected to it; otherwise it
// connected to this end's server.
bool LocalPeerIsThisUser(qintptr descriptor, bool peerIsServer);

// An exclusive lock held while this process lives (the system lets it go
// when the process dies, so no lock is ever stale); the file goes with it.
// Only a regular file of this user's is taken: never a link, a FIFO or a
// device, and no open or read that could block.
class ProcessLock
{
public:
    explicit ProcessLock(const QString &path);
    ~ProcessLock();
    ProcessLock(const ProcessLock &) = delete;
    ProcessLock &operator=(const ProcessLock &) = delete;

    // Tries for up to timeoutMs while another process holds it; false with
    // error() when it is held still or the file is not one to take.
    bool tryLock(int timeoutMs);
    QString error() const { return m_error; }

private:
#ifndef Q_OS_WIN
    bool open();
    bool waitForLock(const QDeadlineTimer &deadline);
#endif

    QString m_path;
    QString m_error;
    qintptr m_handle = -1;
    bool m_locked = false;
};

}  // namespace telvoro
