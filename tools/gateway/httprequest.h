#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

namespace telvoro {

// A minimal HTTP/1.x request reader for the development gateway and the
// test server: request line, headers and a Content-Length body, kept as raw
// bytes as well so that a test can compare them byte for byte.
struct HttpRequest
{
    QByteArray raw;          // everything the client sent for this request
    QByteArray requestLine;  // without its CR LF
    QByteArray method;
    QByteArray target;  // as sent, e.g. "/sms/index.php?"
    QByteArray version;
    QList<std::pair<QByteArray, QByteArray>> headers;  // names and values as sent
    QByteArray body;

    // Values of every header with this name (case-insensitive).
    QList<QByteArray> headerValues(QByteArrayView name) const;
    // The target without its query.
    QByteArray path() const;
};

class HttpRequestReader
{
public:
    enum class State { NeedMore, Complete, Bad };

    static constexpr qsizetype kMaxHead = 64 * 1024;
    static constexpr qsizetype kMaxBody = 1024 * 1024;

    // Appends data; Complete when a whole request is buffered (take it),
    // Bad when the input cannot be an acceptable request (see error()).
    State feed(const QByteArray &data);
    State state() const { return m_state; }
    HttpRequest take();  // the complete request; any bytes after it are kept
    QString error() const { return m_error; }
    int errorStatus() const { return m_errorStatus; }  // 400, 413 or 501
    // The body's length from the head of the request being read; -1 until
    // its head is complete.
    qsizetype announcedBodyLength() const { return m_headLength < 0 ? -1 : m_bodyLength; }

private:
    State parse();
    State bad(int status, const QString &why);

    QByteArray m_buffer;
    HttpRequest m_current;
    qsizetype m_headLength = -1;  // up to and including the empty line
    qsizetype m_bodyLength = 0;
    State m_state = State::NeedMore;
    QString m_error;
    int m_errorStatus = 0;
};

// The reason phrase for the statuses the servers use.
QByteArray HttpReason(int status);

// A complete response with Content-Length and "Connection: close".
QByteArray HttpResponse(int status, QByteArrayView contentType = {}, QByteArrayView body = {},
                        const QList<std::pair<QByteArray, QByteArray>> &extraHeaders = {});

// The gateway form decoded: pairs of key and value ('+' is a space, %XX a
// byte, the bytes Windows-1251). A key without "=" gets an empty value.
QList<std::pair<QString, QString>> DecodeFormBody(QByteArrayView body);

}  // namespace telvoro
