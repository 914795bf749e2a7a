#pragma once

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <chrono>

class QNetworkAccessManager;

// The gateway's HTTP client: one form POST at a time.
//
// Execute refuses a start while a request runs, so a second press of the
// send button cannot post the message twice. Redirects are not followed,
// the reply body is discarded unread, and a hard time-out aborts a request
// however slowly the gateway trickles (Qt's transfer time-out only counts
// idle time).
class Inet : public QObject
{
    Q_OBJECT
public:
    enum class Outcome {
        None,          // nothing has run yet
        Delivered,     // no network error and a 2xx status
        HttpError,     // answered with another status (a redirect included)
        NetworkError,  // refused, dropped, unreachable ...
        TimedOut,      // our hard time-out aborted it
    };
    Q_ENUM(Outcome)

    explicit Inet(std::chrono::milliseconds timeout = std::chrono::seconds(60), QObject *parent = nullptr);
    ~Inet() override;

    // Starts a POST of body with "Content-Type: application/x-www-form-urlencoded".
    // Returns false, starting nothing, while a request runs or for an unusable url.
    bool Execute(const QUrl &url, const QByteArray &body);

    bool StillExecuting() const;

    // Sleeps in a nested event loop (the window stays responsive) until the
    // running request ends. Returns false when the program is ending: the
    // caller must then return without touching anything. Returns true at
    // once when nothing runs.
    [[nodiscard]] bool WaitForEnd();

    // Of the request that ended last.
    Outcome outcome() const { return m_outcome; }
    bool delivered() const { return m_outcome == Outcome::Delivered; }
    int httpStatus() const { return m_httpStatus; }  // 0 without an answer
    QNetworkReply::NetworkError networkError() const { return m_networkError; }

    std::chrono::milliseconds timeout() const { return m_timeout; }
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

signals:
    void finished();

private:
    void onFinished();

    QNetworkAccessManager *m_manager = nullptr;
    QPointer<QNetworkReply> m_reply;
    QTimer m_deadline;
    bool m_timedOut = false;
    std::chrono::milliseconds m_timeout;
    Outcome m_outcome = Outcome::None;
    int m_httpStatus = 0;
    QNetworkReply::NetworkError m_networkError = QNetworkReply::NoError;
};
