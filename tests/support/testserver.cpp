#include "support/testserver.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

TestServer::TestServer(QObject *parent)
    : QObject(parent)
{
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
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port());
    return url;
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
    m_requests.clear();
}

void TestServer::stop()
{
    m_server.close();
    const auto sockets = findChildren<QTcpSocket *>();
    for (QTcpSocket *socket : sockets) {
        socket->abort();
        socket->deleteLater();
    }
}

void TestServer::serve(QTcpSocket *socket)
{
    socket->setParent(this);
    auto reader = std::make_shared<HttpRequestReader>();
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, reader] {
        const auto state = reader->feed(socket->readAll());
        if (state == HttpRequestReader::State::Bad) {
            qWarning("TestServer: bad request: %s", qPrintable(reader->error()));
            socket->write(HttpResponse(reader->errorStatus()));
            socket->disconnectFromHost();
        } else if (state == HttpRequestReader::State::Complete) {
            socket->disconnect(this);
            const HttpRequest request = reader->take();
            m_requests.append(request);
            emit requestReceived();
            answer(socket, request);
        }
    });
}

void TestServer::answer(QTcpSocket *socket, const HttpRequest &request)
{
    QByteArray response;
    switch (m_mode) {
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
    case Mode::Ok:
        if (request.method == "GET") {
            const auto it = m_pages.constFind(request.path());
            response = it == m_pages.cend() ? HttpResponse(404, "text/plain", "not found\n")
                                            : HttpResponse(200, it->contentType, it->body);
        } else {
            response = HttpResponse(200, "text/plain", "OK\n");
        }
        break;
    }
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
