#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace telvoro {

// One running copy of the program per data folder: a second start hands over
// to the copy that runs (which comes to the front) and ends. The copies meet
// at a local socket named after the data folder, in a folder private to the
// user (PrivateRuntimeFolder); a copy that died without cleaning up (kill -9)
// leaves a socket nobody answers at, which the next start takes over. Only a
// peer running as the same user is believed; with none of that to be had the
// program starts as if no copy were running, and says so on standard error.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(const QString &folder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when another copy runs for the folder and has been asked to come
    // to the front: this one should end, writing nothing. Otherwise this copy
    // now answers later starts.
    bool handOver();

    // Whether a copy runs for the folder (telvoro-send asks before it
    // queues a message); that copy is not brought to the front.
    static bool isRunning(const QString &folder);

    // The socket's name for a data folder, without the folder it lies in.
    static QString instanceName(const QString &folder);

signals:
    // A later start asked this copy to come to the front.
    void activationRequested();

private:
    bool askRunningCopy();
    void listen();
    void answer();

    QString m_dataFolder;
    QString m_name;  // the socket's full path
    QLocalServer *m_server = nullptr;
};

}  // namespace telvoro
