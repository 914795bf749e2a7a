#include "sending/inet.h"

#include "sending/waitloop.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include <cstring>

namespace {

// The form body as a device that cannot be rewound. Qt's HTTP client sends
// a request again when the connection closes while it waits for the answer,
// if it can rewind the body; a gateway that took the message and then
// dropped the line would send the SMS twice. Without a rewind the request
// simply fails, and the user decides whether to send again.
class OneShotBody : public QIODevice
{
public:
    OneShotBody(const QByteArray &data, QObject *parent)
        : QIODevice(parent)
        , m_data(data)
    {
        open(QIODevice::ReadOnly);
    }

    bool isSequential() const override { return true; }
    bool seek(qint64) override { return false; }
    qint64 bytesAvailable() const override { return m_data.size() - m_pos + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = std::min<qint64>(maxSize, m_data.size() - m_pos);
        if (n <= 0)
            return -1;
        memcpy(data, m_data.constData() + m_pos, size_t(n));
        m_pos += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_pos = 0;
};

}  // namespace

Inet::Inet(std::chrono::milliseconds timeout, QObject *parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
    , m_timeout(timeout)
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        if (m_reply) {
            m_timedOut = true;
            m_reply->abort();  // finishes the reply with OperationCanceledError
        }
    });
}

Inet::~Inet()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        delete m_reply;
    }
}

bool Inet::Execute(const QUrl &url, const QByteArray &body)
{
    if (m_reply || !url.isValid() || url.scheme() != u"http" || url.host().isEmpty())
        return false;

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);

    m_timedOut = false;
    m_outcome = Outcome::None;
    m_httpStatus = 0;
    m_networkError = QNetworkReply::NoError;

    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);

    // A fresh connection for every message: a kept-alive one that the
    // gateway closed meanwhile would fail the one-shot body.
    m_manager->clearConnectionCache();

    auto *device = new OneShotBody(body, this);
    m_reply = m_manager->post(request, device);
    device->setParent(m_reply);
    // The answer is not examined; drop it as it arrives so that a gateway
    // sending a large page cannot fill memory.
    connect(m_reply, &QIODevice::readyRead, this, [reply = m_reply] {
        if (reply)
            reply->skip(reply->bytesAvailable());
    });
    connect(m_reply, &QNetworkReply::finished, this, &Inet::onFinished);
    m_deadline.start(m_timeout);
    return true;
}

bool Inet::StillExecuting() const
{
    return !m_reply.isNull();
}

void Inet::onFinished()
{
    QNetworkReply *reply = m_reply;
    if (!reply || reply != sender())
        return;
    m_deadline.stop();
    m_networkError = reply->error();
    m_httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (m_timedOut)
        m_outcome = Outcome::TimedOut;
    else if (m_networkError == QNetworkReply::NoError && m_httpStatus >= 200 && m_httpStatus <= 299)
        m_outcome = Outcome::Delivered;
    else if (m_httpStatus != 0)
        m_outcome = Outcome::HttpError;
    else
        m_outcome = Outcome::NetworkError;
    m_reply = nullptr;
    reply->deleteLater();
    emit finished();
}

bool Inet::WaitForEnd()
{
    if (!StillExecuting())
        return true;
    const QPointer<Inet> self(this);
    WaitLoop loop;
    const QMetaObject::Connection c = connect(this, &Inet::finished, this, [&loop] { loop.finish(); });
    const bool ok = loop.run();
    if (!self)
        return false;
    disconnect(c);
    return ok;
}
