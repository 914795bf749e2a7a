#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTest>

#ifdef Q_OS_WIN
#include <QList>

#include <windows.h>
#else
#include <csignal>
#endif

#include <functional>

namespace telvoro {

// The environment of the program as a child: this process's own, with the
// Qt platform given, the gateway at gateway (TELVORO_TEST_GATEWAY) and every
// message box answered at once (TELVORO_TEST_ANSWER_BOXES).
// Signs of a sanitizer report or a crash on a child's standard error.
inline bool LooksLikeCrash(const QByteArray &err)
{
    return err.contains("AddressSanitizer") || err.contains("runtime error:") || err.contains("Segmentation")
        || err.contains("Aborted");
}

inline QProcessEnvironment ChildEnvironment(const QString &gateway,
                                            const QString &platform = QStringLiteral("offscreen"))
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    env.insert(QStringLiteral("TELVORO_TEST_GATEWAY"), gateway);
    env.insert(QStringLiteral("TELVORO_TEST_ANSWER_BOXES"), QStringLiteral("1"));
    return env;
}

// The program with its test hooks (telvoro-testbuild, whose path the suite
// defines as TELVORO_TESTBUILD_PATH), started as a child process from a copy
// in folder, so that its data files land there.
class ChildProgram
{
public:
#ifdef TELVORO_TESTBUILD_PATH
    ChildProgram()
        : m_source(QStringLiteral(TELVORO_TESTBUILD_PATH))
    {}
#endif
    // Another program of this build (e.g. telvoro-send), copied and started alike.
    explicit ChildProgram(const QString &binary)
        : m_source(binary)
    {}

    // Copies the binary into folder; returns false if that fails.
    bool copyInto(const QString &folder)
    {
        m_program = folder + QLatin1Char('/') + QFileInfo(m_source).fileName();
        const QString &source = m_source;
        // Windows keeps a running program's file: a second copy started from
        // the same folder uses the one there.
        if (QFileInfo::exists(m_program) && !QFile::remove(m_program))
            return sameBytes(source, m_program);
        return QFile::copy(source, m_program)
            && QFile::setPermissions(m_program, QFile::permissions(m_program) | QFile::ExeOwner);
    }

    // Starts the copy that copyInto() made in folder earlier (under Wine a
    // file just run cannot always be replaced at once).
    bool useCopyIn(const QString &folder)
    {
        m_program = folder + QLatin1Char('/') + QFileInfo(m_source).fileName();
        return QFileInfo::exists(m_program);
    }

#ifdef TELVORO_TESTBUILD_PATH
    // The binary's name: telvoro-testbuild, on Windows telvoro-testbuild.exe.
    static QString fileName()
    {
        return QFileInfo(QStringLiteral(TELVORO_TESTBUILD_PATH)).fileName();
    }
#endif

    // wrap: turns the copy's command line into the one to start (e.g. in a
    // mount namespace); it must exec the copy, so that signals reach it.
    void start(const QProcessEnvironment &env, const QString &workingDirectory,
               const std::function<QStringList(const QStringList &)> &wrap = {})
    {
        const QStringList command = wrap ? wrap({m_program}) : QStringList{m_program};
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(workingDirectory);
        m_process.setProgram(command.first());
        m_process.setArguments(command.mid(1));
#ifdef Q_OS_WIN
        shareConsole();
        // A process group of its own: a console Ctrl+Break then reaches it alone.
        m_process.setCreateProcessArgumentsModifier(
            [](QProcess::CreateProcessArguments *args) { args->flags |= CREATE_NEW_PROCESS_GROUP; });
#endif
        m_process.start();
    }

    bool started(int ms = 30000)
    {
        return m_process.waitForStarted(ms);
    }

    // Waits until a line of the standard output holds marker.
    bool waitFor(const QByteArray &marker, int ms = 60000)
    {
        QDeadlineTimer deadline(ms);
        while (!output().contains(marker)) {
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return output().contains(marker);
            // Keeps this thread's loopback server answering meanwhile.
            QTest::qWait(50);
        }
        return true;
    }

    QByteArray output()
    {
        m_out += m_process.readAllStandardOutput();
        return m_out;
    }
    QByteArray errors()
    {
        m_err += m_process.readAllStandardError();
        return m_err;
    }

    // Asks the program to end from outside its windows, as the system does:
    // "SIGTERM", "SIGHUP" or "SIGINT" on Unix; on Windows "Ctrl+Break" (a
    // control event of its console) or "session end" (the logoff messages
    // that its windows get; the program must run on the windows platform).
    bool requestEnd(const QString &how)
    {
#ifdef Q_OS_WIN
        const DWORD pid = DWORD(m_process.processId());
        if (how == QLatin1String("Ctrl+Break"))
            return GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, pid);
        if (how == QLatin1String("session end"))
            return endSession(pid);
        return false;
#else
        const int number = how == QLatin1String("SIGTERM") ? SIGTERM
            : how == QLatin1String("SIGHUP")               ? SIGHUP
            : how == QLatin1String("SIGINT")               ? SIGINT
                                                           : 0;
        return number != 0 && ::kill(pid_t(m_process.processId()), number) == 0;
#endif
    }
    qint64 pid() const
    {
        return m_process.processId();
    }

    bool finished(int ms)
    {
        QDeadlineTimer deadline(ms);
        while (m_process.state() != QProcess::NotRunning && !deadline.hasExpired())
            QTest::qWait(50);
        return m_process.state() == QProcess::NotRunning;
    }
    QProcess &process()
    {
        return m_process;
    }

    ~ChildProgram()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

private:
    static bool sameBytes(const QString &a, const QString &b)
    {
        QFile fa(a);
        QFile fb(b);
        return fa.open(QIODevice::ReadOnly) && fb.open(QIODevice::ReadOnly) && fa.readAll() == fb.readAll();
    }

#ifdef Q_OS_WIN
    // A console for the child to inherit, so that its control events can be
    // sent (under Wine the tests run without one). The standard handles stay
    // those of the test runner.
    static void shareConsole()
    {
        const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
        const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
        const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
        if (AllocConsole()) {
            SetStdHandle(STD_INPUT_HANDLE, in);
            SetStdHandle(STD_OUTPUT_HANDLE, out);
            SetStdHandle(STD_ERROR_HANDLE, err);
        }
    }

    static bool endSession(DWORD pid)
    {
        struct Found
        {
            DWORD pid;
            QList<HWND> windows;
        } found{pid, {}};
        EnumWindows(
            [](HWND window, LPARAM param) -> BOOL {
                auto *f = reinterpret_cast<Found *>(param);
                DWORD owner = 0;
                GetWindowThreadProcessId(window, &owner);
                if (owner == f->pid)
                    f->windows.append(window);
                return TRUE;
            },
            LPARAM(&found));
        if (found.windows.isEmpty())
            return false;
        // As Windows does at a logoff: asks every top-level window, then tells them.
        DWORD_PTR answer = 0;
        for (HWND window : found.windows)
            SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 10000, &answer);
        for (HWND window : found.windows)
            SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 10000, &answer);
        return true;
    }
#endif

    QString m_source;
    QString m_program;
    QProcess m_process;
    QByteArray m_out;
    QByteArray m_err;
};

}  // namespace telvoro
