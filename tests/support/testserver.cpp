/*
 * Accepts loopback connections, plain or TLS, reads one request from each and answers it in the
 * way a test has chosen, faults included. Listener turns a descriptor into a socket, serve()
 * collects and records the request, and answer() picks the response, sends it at once or after a
 * delay, and closes. The two modes that act before the body are handled in serve() itself and
 * bypass both the request list and answer(). Pages, mode and delay are read when a request is
 * complete, so a test may change them between requests while the event loop runs.
 */
#include "support/testserver.h"

#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace telvoro {

TestServer::TestServer(QObject *parent)
    : QObject(parent)
{
    // Must be set before listening, because incomingConnection() uses owner without a check.
    m_server.owner = this;
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection())
            serve(socket);
    });
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        qWarning("TestServer: cannot listen: %s", qPrintable(m_server.errorString()));
}

TestServer::~TestServer() = default;

QUrl TestServer::baseUrl() const
{
    QUrl url;
    // The scheme follows the current chain, so ask for the URL after setTls(); an empty chain
    // means plain http.
    url.setScheme(m_chain.isEmpty() ? QStringLiteral("http") : QStringLiteral("https"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port());
    return url;
}

void TestServer::setTls(const QList<QSslCertificate> &chain, const QSslKey &key)
{
    m_chain = chain;
    m_key = key;
}

// Without a chain the base class makes an ordinary socket. With one, the TLS socket is built here
// and queued by addPendingConnection(), so both kinds reach serve() through
// nextPendingConnection().
void TestServer::Listener::incomingConnection(qintptr descriptor)
{
    if (owner->m_chain.isEmpty()) {
        QTcpServer::incomingConnection(descriptor);
        return;
    }
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    // The certificate, key and verify mode have to be in place before startServerEncryption(),
    // since the handshake uses them. VerifyNone means that no client certificate is requested.
    QSslConfiguration configuration = socket->sslConfiguration();
    configuration.setLocalCertificateChain(owner->m_chain);
    configuration.setPrivateKey(owner->m_key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket->setSslConfiguration(configuration);
    // A client that rejects the certificate aborts the handshake; that
    // is what the tests look for, not a fault here.
    connect(socket, &QSslSocket::sslErrors, socket, [socket] { socket->ignoreSslErrors(); });
    socket->startServerEncryption();
    addPendingConnection(socket);
}

int TestServer::openConnections() const
{
    int n = 0;
    // Sockets that are still closing, or closed and waiting for deleteLater(), are children too
    // but do not count.
    for (const QTcpSocket *socket : findChildren<QTcpSocket *>())
        n += socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
    return n;
}

void TestServer::setPage(const QByteArray &path, const QByteArray &body, const QByteArray &contentType)
{
    m_pages.insert(path, Page{body, contentType});
}

int TestServer::requestCount(QByteArrayView method) const
{
    int n = 0;
    for (const HttpRequest &r : m_requests)
        n += r.method == method ? 1 : 0;
    return n;
}

int TestServer::getCount(const QByteArray &path) const
{
    int n = 0;
    for (const HttpRequest &r : m_requests)
        n += (r.method == "GET" && r.path() == path) ? 1 : 0;
    return n;
}

void TestServer::clearRequests()
{
    // Only the list is emptied; headersOnly() and bodyBytesSent() keep counting from where they
    // were.
    m_requests.clear();
}

void TestServer::stop()
{
    // Closing the listener first keeps new connections from arriving while the open ones are
    // dropped. deleteLater() leaves the pointers in the list valid during the loop.
    m_server.close();
    const auto sockets = findChildren<QTcpSocket *>();
    for (QTcpSocket *socket : sockets) {
        socket->abort();
        socket->deleteLater();
    }
}

void TestServer::serve(QTcpSocket *socket)
{
    // m_server is a member without a parent, so a socket left as its child would be missed by
    // findChildren() in openConnections() and stop().
    socket->setParent(this);
    auto reader = std::make_shared<HttpRequestReader>();
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    auto head = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, reader, head] {
        // This looks at m_mode and not at the chooser, which needs a complete request. The
        // connection is counted in m_headersOnly and does not appear in requests().
        if (m_mode == Mode::DropBeforeBody || m_mode == Mode::StallBeforeBody) {
            // Byte by byte up to the blank line, so that nothing of the body is taken.
            char c = 0;
            // head outlives the call, so headers split over several packets continue where the
            // last signal stopped.
            while (!head->endsWith("\r\n\r\n") && socket->getChar(&c))
                head->append(c);
            if (!head->endsWith("\r\n\r\n"))
                return;
            socket->disconnect(this);
            ++m_headersOnly;
            if (m_mode == Mode::DropBeforeBody) {
                socket->abort();
                socket->deleteLater();
            } else {
                // The body stays in the system's buffers until the client can write no more.
                socket->setReadBufferSize(1);
            }
            return;
        }
        const auto state = reader->feed(socket->readAll());
        if (state == HttpRequestReader::State::Bad) {
            qWarning("TestServer: bad request: %s", qPrintable(reader->error()));
            socket->write(HttpResponse(reader->errorStatus()));
            socket->disconnectFromHost();
        } else if (state == HttpRequestReader::State::Complete) {
            // One request per connection: later bytes are ignored, while the deleteLater()
            // connection, whose receiver is the socket, remains.
            socket->disconnect(this);
            const HttpRequest request = reader->take();
            m_requests.append(request);
            // Emitted after recording and before answering, so a directly connected slot finds the
            // request in requests() and can still change the mode or page used for it.
            emit requestReceived();
            answer(socket, request);
        }
    });
}

void TestServer::answer(QTcpSocket *socket, const HttpRequest &request)
{
    QByteArray response;
    // Cases that break build a response for the common send step below, which applies the delay;
    // cases that return have dealt with the socket themselves or leave it open.
    const Mode mode = m_chooser ? m_chooser(request) : m_mode;
    switch (mode) {
    case Mode::Hang:
        return;
    case Mode::Close:
        socket->abort();
        socket->deleteLater();
        return;
    case Mode::ServerError:
        response = HttpResponse(500, "text/plain", "error\n");
        break;
    case Mode::Redirect:
        response = HttpResponse(302, "text/plain", "moved\n", {{"Location", "/elsewhere"}});
        break;
    case Mode::CutShort:
        // The body sent is 12 bytes of the 100000 announced, so the client sees the connection end
        // 99988 bytes early.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 100000\r\n\r\nOK, and then");
        socket->disconnectFromHost();
        return;
    case Mode::Endless:
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n");
        sendEndlessBody(socket);
        return;
    case Mode::NoLength:
        // Neither a length nor a close: only the connection's end would
        // end this body, and it never comes.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: keep-alive\r\n\r\nOK\n");
        return;
    case Mode::EarlyHints:
        response = "HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n"
            + HttpResponse(200, "text/plain", "OK\n");
        break;
    case Mode::NoContent:
        response = HttpResponse(204);
        break;
    case Mode::Unavailable:
    case Mode::TooManyRequests: {
        const int status = mode == Mode::Unavailable ? 503 : 429;
        response = m_retryAfter.isEmpty()
            ? HttpResponse(status, "text/plain", "busy\n")
            : HttpResponse(status, "text/plain", "busy\n", {{"Retry-After", m_retryAfter}});
        break;
    }
    case Mode::DropBeforeBody:
    case Mode::StallBeforeBody:
        return;
    case Mode::Ok:
        // Pages are looked up by path for GET only; any other method gets 200 whatever its path.
        if (request.method == "GET") {
            const auto it = m_pages.constFind(request.path());
            response = it == m_pages.cend() ? HttpResponse(404, "text/plain", "not found\n")
                                            : HttpResponse(200, it->contentType, it->body);
        } else {
            response = HttpResponse(200, "text/plain", "OK\n");
        }
        break;
    }
    // The response is copied into the lambda, so a page changed during the delay does not alter
    // it. The QPointer covers a socket deleted in the meantime, and disconnectFromHost() closes
    // only after the written bytes have gone out.
    auto send = [socket = QPointer<QTcpSocket>(socket), response] {
        if (!socket)
            return;
        socket->write(response);
        socket->disconnectFromHost();
    };
    if (m_delay.count() > 0)
        QTimer::singleShot(m_delay, socket, send);
    else
        send();
}

void TestServer::sendEndlessBody(QTcpSocket *socket)
{
    // Keeps a few chunks queued: as fast as the client reads, never more.
    static const QByteArray chunk = QByteArray::number(64 * 1024, 16) + "\r\n" + QByteArray(64 * 1024, 'x') + "\r\n";
    // Each chunk is "10000" (65536 in hex), CR LF, 65536 bytes and CR LF: 65545 bytes. Writing
    // goes on while fewer than 262180 bytes are queued, so memory stays bounded however slowly the
    // client reads. The counter takes the payload alone, when it is queued and not when it is
    // received.
    auto refill = [this, socket = QPointer<QTcpSocket>(socket)] {
        while (socket && socket->state() == QAbstractSocket::ConnectedState
               && socket->bytesToWrite() < 4 * chunk.size()) {
            socket->write(chunk);
            m_bodyBytesSent += 64 * 1024;
        }
    };
    // Made after serve() has disconnected this object from the socket, so these connections
    // survive. With TLS, encrypted bytes leaving the socket also trigger a refill.
    connect(socket, &QIODevice::bytesWritten, this, refill);
    if (auto *secure = qobject_cast<QSslSocket *>(socket))
        connect(secure, &QSslSocket::encryptedBytesWritten, this, refill);
    refill();
}

quint16 FreeLocalPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    // The port is read before probe is destroyed, which closes it; 0 means that no port could be
    // had.
    return probe.serverPort();
}

}  // namespace telvoro
