#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace telvoro {

// One running copy of the program per data folder: a second start hands over
// to the copy that runs (which comes to the front) and ends. The copies meet
// at a local socket in the user's runtime folder, named after the data
// folder; a copy that died without cleaning up (kill -9) leaves a socket
// nobody answers at, which the next start takes over.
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

    // The socket's full name for a data folder.
    static QString socketName(const QString &folder);

signals:
    // A later start asked this copy to come to the front.
    void activationRequested();

private:
    bool askRunningCopy();
    void listen();
    void answer();

    QString m_name;
    QLocalServer *m_server = nullptr;
};

}  // namespace telvoro
