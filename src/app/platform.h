#pragma once

#include <QObject>
#include <QString>

namespace telvoro {

// The few places where the program meets its operating system.

// Chromium refuses to run its sandbox for the root user, so the web view
// needs --no-sandbox then, and never otherwise. Call before QApplication
// is constructed: it extends QTWEBENGINE_CHROMIUM_FLAGS.
void PrepareWebEngineProcess();

// Ends a child process of the program's at once (the web engine's renderer
// of a page caught in an endless loop). Nothing happens for 0 or our own id.
void EndChildProcess(qint64 pid);

// The processor time a process has used so far, user and system, in
// milliseconds; -1 where it cannot be read (no such process, no access).
qint64 ProcessCpuMs(qint64 pid);

// The flags to use, from the current ones and whether we run as root.
QString WebEngineFlags(const QString &current, bool runningAsRoot);
bool RunningAsRoot();

// Turns the requests to end the program that arrive outside the window
// system (SIGTERM, SIGHUP, SIGINT on Unix; the console's control events on
// Windows) into a signal on the event loop.
class TerminationWatcher : public QObject
{
    Q_OBJECT
public:
    explicit TerminationWatcher(QObject *parent = nullptr);
    ~TerminationWatcher() override;

signals:
    void terminationRequested(int request);  // the signal or the control event
};

}  // namespace telvoro
