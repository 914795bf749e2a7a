#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTest>

#include <csignal>

// The environment of the program as a child: this process's own, with the
// Qt platform given, the gateway at gateway (TELVORO_TEST_GATEWAY) and every
// message box answered at once (TELVORO_TEST_ANSWER_BOXES).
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
    // Copies the binary into folder; returns false if that fails.
    bool copyInto(const QString &folder)
    {
        m_program = folder + QStringLiteral("/telvoro-testbuild");
        QFile::remove(m_program);
        return QFile::copy(QStringLiteral(TELVORO_TESTBUILD_PATH), m_program)
            && QFile::setPermissions(m_program, QFile::permissions(m_program) | QFile::ExeOwner);
    }

    void start(const QProcessEnvironment &env, const QString &workingDirectory)
    {
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(workingDirectory);
        m_process.setProgram(m_program);
        m_process.start();
    }

    bool started(int ms = 30000) { return m_process.waitForStarted(ms); }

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

    void signal(int signalNumber) { ::kill(pid_t(m_process.processId()), signalNumber); }
    qint64 pid() const { return m_process.processId(); }

    bool finished(int ms)
    {
        QDeadlineTimer deadline(ms);
        while (m_process.state() != QProcess::NotRunning && !deadline.hasExpired())
            QTest::qWait(50);
        return m_process.state() == QProcess::NotRunning;
    }
    QProcess &process() { return m_process; }

    ~ChildProgram()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

private:
    QString m_program;
    QProcess m_process;
    QByteArray m_out;
    QByteArray m_err;
};
