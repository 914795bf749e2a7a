/*
 * Reads one HTTP request per loopback connection, records it, and then drops it, challenges it or
 * passes it on to a port of the same machine. serve() feeds the bytes of a connection to that
 * connection's own reader until the request is complete, then stops listening to the socket and,
 * in forwarding mode, hands it to forward(). There two sockets joined by signals copy bytes both
 * ways until one side closes. The work runs on signals, so the thread needs a running event loop.
 */
#include "support/testproxy.h"

#include <QPointer>
#include <QTcpSocket>
#include <QUrl>

#include <memory>

namespace telvoro {

TestProxy::TestProxy(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection())
            serve(socket);
    });
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        qWarning("TestProxy: cannot listen: %s", qPrintable(m_server.errorString()));
}

TestProxy::~TestProxy() = default;

QString TestProxy::url() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void TestProxy::serve(QTcpSocket *client)
{
    client->setParent(this);
    // The lambda shares ownership of the reader, so a request that arrives in pieces keeps its
    // parse state between signals.
    auto reader = std::make_shared<HttpRequestReader>();
    connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    connect(client, &QTcpSocket::readyRead, this, [this, client, reader] {
        const auto state = reader->feed(client->readAll());
        if (state == HttpRequestReader::State::Bad) {
            client->write(HttpResponse(reader->errorStatus()));
            client->disconnectFromHost();
            return;
        }
        if (state != HttpRequestReader::State::Complete)
            return;
        // The reader must see no later bytes. The deleteLater() connection stays, since its
        // receiver is the client and not this object.
        client->disconnect(this);
        const HttpRequest request = reader->take();
        // Recorded before the mode is looked at, so dropped and challenged requests appear too,
        // but bad ones do not.
        m_requests.append(request);
        if (m_mode == Mode::Drop) {
            client->abort();
            client->deleteLater();
            return;
        }
        if (m_mode == Mode::AskForLogin) {
            client->write(
                HttpResponse(407, "text/plain", "login first\n", {{"Proxy-Authenticate", "Basic realm=\"office\""}}));
            client->disconnectFromHost();
            return;
        }
        forward(client, request, client->readAll());
    });
}

void TestProxy::forward(QTcpSocket *client, const HttpRequest &request, const QByteArray &rest)
{
    // A CONNECT target has no scheme: gateway.test:443 becomes //gateway.test:443, which QUrl
    // reads as host and port.
    const bool tunnel = request.method == "CONNECT";
    const QUrl target = tunnel ? QUrl(QStringLiteral("//") + QString::fromLatin1(request.target))
                               : QUrl(QString::fromLatin1(request.target));
    // QUrl::port() is -1 when the target leaves the port out, even for http, so that gets a 400
    // too.
    if (target.host().isEmpty() || target.port() <= 0) {
        client->write(HttpResponse(400, "text/plain", "absolute target with a port expected\n"));
        client->disconnectFromHost();
        return;
    }

    QByteArray upstreamBytes;
    if (!tunnel) {
        // The same request in origin form: only its first line changes.
        QByteArray path = target.path(QUrl::FullyEncoded).toLatin1();
        if (target.hasQuery())
            path += '?' + target.query(QUrl::FullyEncoded).toLatin1();
        upstreamBytes = request.method + ' ' + path + ' ' + request.version
            + request.raw.mid(request.raw.indexOf("\r\n"));
    }
    upstreamBytes += rest;

    auto *upstream = new QTcpSocket(client);
    const QPointer<QTcpSocket> peer(client);
    connect(upstream, &QTcpSocket::connected, client, [=] {
        if (tunnel)
            client->write("HTTP/1.1 200 Connection established\r\n\r\n");
        upstream->write(upstreamBytes);
    });
    connect(upstream, &QTcpSocket::readyRead, client, [=] { client->write(upstream->readAll()); });
    connect(client, &QTcpSocket::readyRead, upstream, [=] { upstream->write(client->readAll()); });
    connect(upstream, &QTcpSocket::disconnected, client, [=] {
        if (peer)
            peer->disconnectFromHost();
    });
    // An ordinary close by the upstream is left to the disconnected handler. A 502 is sent only
    // for a plain request whose upstream is not connected; a tunnel that fails is closed without a
    // status.
    connect(upstream, &QTcpSocket::errorOccurred, client, [=](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError || !peer)
            return;
        if (upstream->state() != QAbstractSocket::ConnectedState && !tunnel)
            peer->write(HttpResponse(502, "text/plain", "upstream unreachable\n"));
        peer->disconnectFromHost();
    });
    connect(client, &QTcpSocket::disconnected, upstream, [=] { upstream->abort(); });
    upstream->connectToHost(QHostAddress::LocalHost, quint16(target.port()));
}

}  // namespace telvoro
