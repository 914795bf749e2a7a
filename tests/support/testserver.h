#pragma once

#include "gateway/httprequest.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

#include <chrono>

class QTcpSocket;

// A loopback HTTP server for tests. It listens on 127.0.0.1 at a free port,
// records every request it reads (raw bytes, request line, headers, body)
// and answers each one as its mode says. One request per connection; every
// answer carries "Connection: close".
//
//   TestServer server;                         // listening once constructed
//   server.setMode(TestServer::Mode::Hang);
//   ... point the code under test at server.baseUrl() ...
//   QTRY_COMPARE(server.requests().size(), 1);
//   QCOMPARE(server.requests()[0].requestLine, "POST /sms/index.php? HTTP/1.1");
class TestServer : public QObject
{
    Q_OBJECT
public:
    enum class Mode {
        Ok,           // POST: 200; GET: the page set for the path, else 404
        ServerError,  // 500 for everything
        Redirect,     // 302 to /elsewhere for everything
        Close,        // close the connection without answering
        Hang,         // keep the connection open and never answer
    };
    Q_ENUM(Mode)

    explicit TestServer(QObject *parent = nullptr);
    ~TestServer() override;

    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }
    QUrl baseUrl() const;  // "http://127.0.0.1:<port>"

    Mode mode() const { return m_mode; }
    void setMode(Mode mode) { m_mode = mode; }

    // Answers (modes Ok, ServerError, Redirect) are held back this long.
    void setAnswerDelay(std::chrono::milliseconds delay) { m_delay = delay; }

    // The body served for GET path (e.g. "/content.html") in mode Ok; may
    // be changed between requests.
    void setPage(const QByteArray &path, const QByteArray &body,
                 const QByteArray &contentType = QByteArrayLiteral("text/html; charset=utf-8"));

    // Every request read so far, oldest first.
    const QList<HttpRequest> &requests() const { return m_requests; }
    int requestCount(QByteArrayView method) const;
    int getCount(const QByteArray &path) const;  // GETs of path (query ignored)
    void clearRequests();

    // Stops listening and drops every open connection (a gateway that is down).
    void stop();

signals:
    void requestReceived();

private:
    void serve(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const HttpRequest &request);

    QTcpServer m_server;
    Mode m_mode = Mode::Ok;
    std::chrono::milliseconds m_delay{0};
    struct Page
    {
        QByteArray body, contentType;
    };
    QHash<QByteArray, Page> m_pages;
    QList<HttpRequest> m_requests;
};
