#include "app/singleinstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

namespace telvoro {

namespace {

const QByteArray kRequest = QByteArrayLiteral("show\n");
const QByteArray kAnswer = QByteArrayLiteral("ok\n");

// A second start must be over within a moment, also when the running copy
// is busy: it has been asked once the request is written.
constexpr int kConnectMs = 500;
constexpr int kAnswerMs = 1000;

QString RuntimeFolder()
{
    // Private to the user (mode 0700), unlike the shared temporary folder,
    // where another user could plant a socket of that name.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder;
}

}  // namespace

SingleInstance::SingleInstance(const QString &folder, QObject *parent)
    : QObject(parent)
    , m_name(socketName(folder))
{}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::socketName(const QString &folder)
{
    const QFileInfo info(folder);
    const QString canonical = info.canonicalFilePath();
    const QString key = canonical.isEmpty() ? info.absoluteFilePath() : canonical;
    const QByteArray hash = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return QDir(RuntimeFolder()).filePath(QStringLiteral("telvoro-") + QString::fromLatin1(hash));
}

bool SingleInstance::handOver()
{
    // Two starts at the same moment: one of them finds the other listening.
    QLockFile guard(m_name + QStringLiteral(".lock"));
    guard.setStaleLockTime(10000);
    guard.tryLock(3000);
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
    socket.write(kRequest);
    if (!socket.waitForBytesWritten(kConnectMs))
        return false;
    // The answer only confirms; a copy too busy to give it in time still
    // runs and will come forward when it can.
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
    // Nobody answered there: the socket of a copy that died. Without a
    // socket the program still runs, only without handing over.
    QLocalServer::removeServer(m_name);
    if (!m_server->listen(m_name))
        qWarning("single instance: cannot listen at %s: %s", qPrintable(m_name), qPrintable(m_server->errorString()));
}

void SingleInstance::answer()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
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
