#include "platform/singleinstance.h"

#include "platform/platform.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

namespace telvoro {

namespace {

const QByteArray kRequest = QByteArrayLiteral("show\n");
const QByteArray kAnswer = QByteArrayLiteral("ok\n");

// A second start must be over within a moment, also when the running copy
// is busy: it has been asked once the request is written.
constexpr int kConnectMs = 500;
constexpr int kAnswerMs = 1000;

void Warn(const QString &text)
{
    qWarning("telvoro: %s", qPrintable(text));
}

}  // namespace

SingleInstance::SingleInstance(const QString &folder, QObject *parent)
    : QObject(parent)
    , m_dataFolder(folder)
{}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::instanceName(const QString &folder)
{
    const QFileInfo info(folder);
    const QString canonical = info.canonicalFilePath();
    const QString key = canonical.isEmpty() ? info.absoluteFilePath() : canonical;
    const QByteArray hash = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return QStringLiteral("telvoro-") + QString::fromLatin1(hash);
}

bool SingleInstance::isRunning(const QString &folder)
{
    QString problem;
    const QString runtime = PrivateRuntimeFolder(&problem);
    if (runtime.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(QDir(runtime).filePath(instanceName(folder)));
    if (!socket.waitForConnected(kConnectMs))
        return false;
    // Asked for nothing: the copy reads no request and stays where it is.
    const bool ours = LocalPeerIsThisUser(socket.socketDescriptor(), true);
    socket.abort();
    return ours;
}

bool SingleInstance::handOver()
{
    QString problem;
    QString passedOver;
    const QString runtime = PrivateRuntimeFolder(&problem, &passedOver);
    if (!passedOver.isEmpty())
        Warn(QStringLiteral("the runtime folder is not private: %1; using the cache folder").arg(passedOver));
    if (runtime.isEmpty()) {
        // Elsewhere another user could answer in a running copy's place.
        Warn(QStringLiteral("no private folder for the single-instance socket: %1; "
                            "starting as if no other copy were running")
                 .arg(problem));
        return false;
    }
    m_name = QDir(runtime).filePath(instanceName(m_dataFolder));

    // Two starts at the same moment: one of them finds the other listening.
    ProcessLock guard(m_name + QStringLiteral(".lock"));
    if (!guard.tryLock(3000))
        Warn(QStringLiteral("single-instance lock not taken (%1); going on without it").arg(guard.error()));
    if (askRunningCopy())
        return true;
    listen();
    return false;
}

bool SingleInstance::askRunningCopy()
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(kConnectMs))
        return false;
    if (!LocalPeerIsThisUser(socket.socketDescriptor(), true)) {
        Warn(QStringLiteral("what answers at %1 runs as another user; starting as if no other copy were running")
                 .arg(m_name));
        return false;
    }
    // Connected to a copy of this user's: it runs. A copy too busy to read
    // the request yet (Windows completes the write only then) or to answer
    // in time still comes forward when it can.
    socket.write(kRequest);
    if (socket.waitForBytesWritten(kConnectMs))
        socket.waitForReadyRead(kAnswerMs);
    return true;
}

void SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::answer);
    if (m_server->listen(m_name))
        return;
    // Nobody answered there (the socket of a copy that died), or one not
    // believed did. Without a socket the program still runs, only without
    // handing over.
    QLocalServer::removeServer(m_name);
    if (!m_server->listen(m_name))
        Warn(QStringLiteral("cannot listen at %1: %2").arg(m_name, m_server->errorString()));
}

void SingleInstance::answer()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!LocalPeerIsThisUser(socket->socketDescriptor(), false)) {
            Warn(QStringLiteral("a start of another user's asked at %1; not answered").arg(m_name));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // One short line is all a later start sends.
            const QByteArray line = socket->read(kRequest.size());
            if (line == kRequest) {
                socket->write(kAnswer);
                socket->flush();
                emit activationRequested();
            }
            socket->disconnectFromServer();
        });
    }
}

}  // namespace telvoro
