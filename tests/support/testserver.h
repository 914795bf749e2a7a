#pragma once

#include "gateway/httprequest.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QUrl>

#include <chrono>
#include <functional>

class QTcpSocket;

namespace telvoro {

// A loopback HTTP server for tests. It listens on 127.0.0.1 at a free port,
// records every request it reads (raw bytes, request line, headers, body)
// and answers each one as its mode says. One request per connection; the
// complete answers carry "Connection: close". With setTls() it speaks https.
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
        Ok,               // POST: 200; GET: the page set for the path, else 404
        ServerError,      // 500 for everything
        Redirect,         // 302 to /elsewhere for everything
        Close,            // close the connection without answering
        Hang,             // keep the connection open and never answer
        CutShort,         // 200 announcing 100000 bytes, then a few and close
        Endless,          // 200 with a chunked body that never ends
        NoLength,         // 200 without a length on a kept-alive connection, then silence
        EarlyHints,       // 103 Early Hints, then 200
        NoContent,        // 204
        Unavailable,      // 503 with the Retry-After set by setRetryAfter()
        TooManyRequests,  // 429, as Unavailable
        // Once the request's headers are in, before its body is read:
        DropBeforeBody,   // close the connection
        StallBeforeBody,  // read no more and never answer
    };
    Q_ENUM(Mode)

    explicit TestServer(QObject *parent = nullptr);
    ~TestServer() override;

    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }
    QUrl baseUrl() const;  // "http://127.0.0.1:<port>", "https://..." with TLS

    // Every connection from now on starts with a TLS handshake presenting
    // certificate (its chain after it) and key.
    void setTls(const QList<QSslCertificate> &chain, const QSslKey &key);

    Mode mode() const { return m_mode; }
    void setMode(Mode mode) { m_mode = mode; }
    // Picks the answer per request (over the mode); empty: the mode for all.
    void setModeChooser(std::function<Mode(const HttpRequest &)> chooser) { m_chooser = std::move(chooser); }

    // The Retry-After header of modes Unavailable and TooManyRequests ("120" unless set; empty: none).
    void setRetryAfter(const QByteArray &value) { m_retryAfter = value; }
    // Connections that reached DropBeforeBody or StallBeforeBody.
    int headersOnly() const { return m_headersOnly; }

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

    int openConnections() const;                              // accepted and not yet closed by either side
    qint64 bodyBytesSent() const { return m_bodyBytesSent; }  // of the Endless answers

    // Stops listening and drops every open connection (a gateway that is down).
    void stop();

signals:
    void requestReceived();

private:
    class Listener : public QTcpServer
    {
    public:
        TestServer *owner = nullptr;

    protected:
        void incomingConnection(qintptr descriptor) override;
    };

    void serve(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const HttpRequest &request);
    void sendEndlessBody(QTcpSocket *socket);

    Listener m_server;
    QList<QSslCertificate> m_chain;
    QSslKey m_key;
    qint64 m_bodyBytesSent = 0;
    Mode m_mode = Mode::Ok;
    std::function<Mode(const HttpRequest &)> m_chooser;
    QByteArray m_retryAfter = "120";
    int m_headersOnly = 0;
    std::chrono::milliseconds m_delay{0};
    struct Page
    {
        QByteArray body, contentType;
    };
    QHash<QByteArray, Page> m_pages;
    QList<HttpRequest> m_requests;
};

// A loopback port that nothing listens on: the system's pick a moment ago,
// closed again. A connection to it is refused; a server may take it.
quint16 FreeLocalPort();

}  // namespace telvoro
