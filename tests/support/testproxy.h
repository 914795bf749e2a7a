#pragma once

#include "gateway/httprequest.h"

#include <QList>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;

namespace telvoro {

// A recording HTTP proxy for tests, on 127.0.0.1 at a free port. It takes
// requests in absolute form ("POST http://gateway.test:8080/... HTTP/1.1")
// and CONNECT tunnels, records each, and as its mode says forwards them or
// asks for credentials. Every host name it is asked for resolves to
// 127.0.0.1 (with the port asked for), so a test can use a name such as
// gateway.test that nobody but this proxy knows: Qt never sends requests
// for loopback addresses through a system proxy.
class TestProxy : public QObject
{
    Q_OBJECT
public:
    enum class Mode {
        Forward,      // pass the request on to 127.0.0.1 and the answer back
        AskForLogin,  // 407 with a Basic challenge, then close
        Drop,         // read the request (or the CONNECT), then close without a word
    };
    Q_ENUM(Mode)

    explicit TestProxy(QObject *parent = nullptr);
    ~TestProxy() override;

    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }
    QString url() const;  // "http://127.0.0.1:<port>"

    void setMode(Mode mode) { m_mode = mode; }

    // Every request read, oldest first (the body of a tunnel is not seen).
    const QList<HttpRequest> &requests() const { return m_requests; }

private:
    void serve(QTcpSocket *client);
    void forward(QTcpSocket *client, const HttpRequest &request, const QByteArray &rest);

    QTcpServer m_server;
    Mode m_mode = Mode::Forward;
    QList<HttpRequest> m_requests;
};

}  // namespace telvoro
