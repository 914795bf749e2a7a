#pragma once

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace telvoro {

// Makes folders read-only for a command, for real. Root ignores permission
// bits, so as root the command runs in a private mount namespace with each
// folder bind-mounted read-only over itself (the mounts vanish with it);
// otherwise the folders lose their write bits until this object goes away.
class ReadOnlyFolders
{
public:
    explicit ReadOnlyFolders(const QStringList &folders)
        : m_folders(folders)
    {
#ifndef Q_OS_LINUX
        m_unavailable = QStringLiteral("read-only folders are made with Linux tools");
#else
        m_root = ::geteuid() == 0;
        if (m_root) {
            const int rc = QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("true")});
            if (rc != 0)
                m_unavailable = QStringLiteral(
                                    "\"unshare -m true\" failed (exit %1): as root only a read-only mount makes a "
                                    "folder read-only, and no private mount namespace is allowed here")
                                    .arg(rc);
            return;
        }
        for (const QString &folder : m_folders) {
            m_saved << QFile::permissions(folder);
            QFile::setPermissions(
                folder,
                m_saved.last() & ~(QFile::WriteOwner | QFile::WriteUser | QFile::WriteGroup | QFile::WriteOther));
        }
#endif
    }

    ~ReadOnlyFolders()
    {
        for (int i = 0; i < m_saved.size(); ++i)
            QFile::setPermissions(m_folders[i], m_saved[i]);
    }

    // Why this machine cannot do it; empty when it can.
    QString unavailable() const
    {
        return m_unavailable;
    }

    // The command line to start instead of command. The wrapper execs the
    // command, so its process id is the command's. A mount that fails ends
    // it with exit code 77 and the reason on its standard output.
    QStringList wrap(const QStringList &command) const
    {
        if (!m_root)
            return command;
        QString script = QStringLiteral("set -e\n");
        for (int i = 1; i <= m_folders.size(); ++i) {
            script += QStringLiteral(
                          "mount --bind \"$%1\" \"$%1\" || { echo 'cannot bind-mount'; exit 77; }\n"
                          "mount -o remount,bind,ro \"$%1\" || { echo 'cannot remount read-only'; exit 77; }\n")
                          .arg(i);
        }
        script += QStringLiteral("shift %1\nexec \"$@\"\n").arg(m_folders.size());
        return QStringList{QStringLiteral("unshare"),
                           QStringLiteral("-m"),
                           QStringLiteral("--propagation"),
                           QStringLiteral("private"),
                           QStringLiteral("sh"),
                           QStringLiteral("-c"),
                           script,
                           QStringLiteral("sh")}
        + m_folders + command;
    }

private:
    QStringList m_folders;
    QList<QFile::Permissions> m_saved;
    bool m_root = false;
    QString m_unavailable;
};

}  // namespace telvoro
