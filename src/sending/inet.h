#pragma once

#include "core/sendoutcome.h"

#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslError>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

namespace telvoro {

// The gateway's HTTP client: one form POST at a time, over http or https.
//
// Execute refuses a start while a request runs, so a second press of the
// send button cannot post the message twice. Redirects are not followed and
// a hard time-out aborts a request however slowly the gateway trickles
// (Qt's transfer time-out only counts idle time).
//
// The verdict is the status line: as soon as the final status and headers
// have arrived the request ends, the reply is aborted and its connection
// dropped, so the body is never read and cannot hold the verdict back or
// fill memory. A gateway that took the message and then sends an endless,
// cut-short or unterminated body still counts as delivered; a user told
// "not sent" would send the SMS again.
//
// https uses the TLS configuration given (by default the system's trust
// store). A certificate that does not verify or a failed handshake is a
// failed send: errors are never ignored and nothing falls back to http.
// The system's proxy is used as Qt finds it; a proxy that asks for
// credentials gets none.
//
// sendOutcome() tells the three outcomes apart by what the transport saw.
// Whether the request went out whole is Qt's upload progress: the HTTP
// client reports each piece of the body as it hands it to the socket, the
// last report being bytesSent == bytesTotal; a connection that ends before
// it never carried a whole request, so the gateway cannot have taken it.
class Inet : public QObject
{
    Q_OBJECT
public:
    enum class Outcome {
        None,          // nothing has run yet
        Delivered,     // a 2xx status line
        HttpError,     // another final status (a redirect, or a 1xx Qt took as final)
        NetworkError,  // refused, dropped, unreachable ...
        TimedOut,      // our hard time-out aborted it
        TlsError,      // certificate not verified or TLS handshake failed
        ProxyError,    // the proxy refused, failed or wants credentials
    };
    Q_ENUM(Outcome)

    explicit Inet(std::chrono::milliseconds timeout = std::chrono::seconds(60), QObject *parent = nullptr);
    ~Inet() override;

    // Starts a POST of body with "Content-Type: application/x-www-form-urlencoded".
    // Returns false, starting nothing, while a request runs or for an unusable url.
    bool Execute(const QUrl &url, const QByteArray &body);

    bool StillExecuting() const;
    // Whether Execute would start a request for url now.
    bool canExecute(const QUrl &url) const;

    // Of the request that ended last.
    Outcome outcome() const { return m_outcome; }
    bool delivered() const { return m_outcome == Outcome::Delivered; }
    int httpStatus() const { return m_httpStatus; }  // 0 without an answer
    QByteArray reasonPhrase() const { return m_reasonPhrase; }
    QNetworkReply::NetworkError networkError() const { return m_networkError; }
    QList<QSslError> sslErrors() const { return m_sslErrors; }
    // Why the last request was not delivered, in Russian; empty when it was
    // (or when nothing has run).
    QString failureReason() const;
    // What the gateway answered, as the journal keeps it beside a delivery
    // ("Шлюз ответил: 200 OK"); empty without an answer.
    QString answerText() const;
    // Decided once, when the request ends (NotSent before any request).
    SendOutcome sendOutcome() const { return m_sendOutcome; }
    // Whether the whole request (headers and body) was handed to the connection.
    bool requestWritten() const { return m_bodyTotal >= 0 && m_bodySent == m_bodyTotal; }
    // The answer's Retry-After in seconds (delta-seconds or an HTTP date);
    // -1 without one.
    int retryAfter() const { return m_retryAfter; }

    std::chrono::milliseconds timeout() const { return m_timeout; }
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

    // For https requests; QSslConfiguration::defaultConfiguration() (the
    // system's trust store) unless set. Tests trust their own authority here.
    // The default is taken only when a request is secure: it loads the TLS
    // library and the trust store, which a plain-http start need not wait for.
    QSslConfiguration tlsConfiguration() const { return m_tls.value_or(QSslConfiguration::defaultConfiguration()); }
    void setTlsConfiguration(const std::optional<QSslConfiguration> &configuration) { m_tls = configuration; }

signals:
    void finished();

private:
    void onMetaDataChanged();
    void onFinished();
    SendOutcome decideOutcome() const;
    // Records the verdict, lets the reply go and emits finished().
    void conclude(Outcome outcome);

    QNetworkAccessManager *m_manager = nullptr;
    QPointer<QNetworkReply> m_reply;
    QTimer m_deadline;
    bool m_timedOut = false;
    std::chrono::milliseconds m_timeout;
    std::optional<QSslConfiguration> m_tls;
    Outcome m_outcome = Outcome::None;
    int m_httpStatus = 0;
    QByteArray m_reasonPhrase;
    QNetworkReply::NetworkError m_networkError = QNetworkReply::NoError;
    QList<QSslError> m_sslErrors;
    bool m_tlsUnavailable = false;
    bool m_viaProxy = false;
    bool m_secure = false;
    bool m_encrypted = false;
    bool m_headersSent = false;  // the connection stood and the request line went out
    qint64 m_bodySent = 0;
    qint64 m_bodyTotal = -1;
    int m_retryAfter = -1;
    SendOutcome m_sendOutcome = SendOutcome::NotSent;
};

}  // namespace telvoro
