#include "sending/inet.h"

#include "sending/waitloop.h"

#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkRequest>
#include <QSslSocket>

#include <cstring>

namespace telvoro {

namespace {

bool isProxyError(QNetworkReply::NetworkError error)
{
    return error >= QNetworkReply::ProxyConnectionRefusedError && error <= QNetworkReply::UnknownProxyError;
}

// The gateway's reason phrase goes into a tool tip: keep printable ASCII
// only (a phrase with markup would be shown as rich text) and not too much.
QString printableReason(const QByteArray &phrase)
{
    QString out;
    for (const char c : phrase) {
        if (out.size() >= 60)
            break;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '-'
            || c == '.' || c == ',' || c == '\'' || c == '(' || c == ')' || c == '/')
            out += QLatin1Char(c);
    }
    return out.trimmed();
}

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

// Whether the manager sent url through a proxy (as it finds one: the
// application's, else the system's). Qt reports a plain HTTP proxy that
// cannot be reached like an unreachable gateway.
bool viaProxy(const QUrl &url)
{
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
    return !proxies.isEmpty() && proxies.first().type() != QNetworkProxy::NoProxy
        && proxies.first().type() != QNetworkProxy::DefaultProxy;
}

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
    const bool secure = url.scheme() == u"https";
    if (m_reply || !url.isValid() || !(secure || url.scheme() == u"http") || url.host().isEmpty())
        return false;

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // HTTP/1.1 over TLS as over plain TCP: one request on its own
    // connection, which aborting the reply closes.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    if (secure)
        request.setSslConfiguration(tlsConfiguration());

    m_timedOut = false;
    m_outcome = Outcome::None;
    m_httpStatus = 0;
    m_reasonPhrase.clear();
    m_networkError = QNetworkReply::NoError;
    m_sslErrors.clear();
    m_tlsUnavailable = false;

    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);

    // A fresh connection for every message: a kept-alive one that the
    // gateway closed meanwhile would fail the one-shot body.
    m_manager->clearConnectionCache();

    auto *device = new OneShotBody(body, this);
    m_reply = m_manager->post(request, device);
    device->setParent(m_reply);
    // Whatever body arrives before the verdict is dropped: Qt buffers little.
    m_reply->setReadBufferSize(16 * 1024);
    // Qt sets the status before it signals the headers; the first readyRead
    // is a second chance. Nothing of the body is kept.
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &Inet::onMetaDataChanged);
    connect(m_reply, &QIODevice::readyRead, this, &Inet::onMetaDataChanged);
    // Not ignored: the errors only tell why the handshake failed.
    connect(m_reply, &QNetworkReply::sslErrors, this, [this](const QList<QSslError> &errors) { m_sslErrors = errors; });
    connect(m_reply, &QNetworkReply::finished, this, &Inet::onFinished);
    m_deadline.start(m_timeout);
    return true;
}

bool Inet::StillExecuting() const
{
    return !m_reply.isNull();
}

void Inet::onMetaDataChanged()
{
    QNetworkReply *reply = m_reply;
    if (!reply || reply != sender())
        return;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        reply->skip(reply->bytesAvailable());
        return;
    }
    m_httpStatus = status.toInt();
    m_reasonPhrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    // A 407 is the proxy's answer, not the gateway's.
    if (m_httpStatus == 407)
        conclude(Outcome::ProxyError);
    else
        conclude(m_httpStatus >= 200 && m_httpStatus <= 299 ? Outcome::Delivered : Outcome::HttpError);
}

void Inet::onFinished()
{
    QNetworkReply *reply = m_reply;
    if (!reply || reply != sender())
        return;
    m_networkError = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!m_timedOut && status.isValid()) {
        onMetaDataChanged();  // ended before its headers were signalled (a bodiless answer)
        return;
    }
    if (m_timedOut)
        conclude(Outcome::TimedOut);
    else if (isProxyError(m_networkError)
             || ((m_networkError == QNetworkReply::ConnectionRefusedError
                  || m_networkError == QNetworkReply::HostNotFoundError)
                 && viaProxy(reply->url())))
        conclude(Outcome::ProxyError);
    else if (m_networkError == QNetworkReply::SslHandshakeFailedError || !m_sslErrors.isEmpty())
        conclude(Outcome::TlsError);
    else if (reply->url().scheme() == u"https" && !QSslSocket::supportsSsl()) {
        m_tlsUnavailable = true;  // no TLS back end (or its library) on this system
        conclude(Outcome::TlsError);
    } else
        conclude(Outcome::NetworkError);
}

void Inet::conclude(Outcome outcome)
{
    QNetworkReply *reply = m_reply;
    m_deadline.stop();
    m_outcome = outcome;
    m_reply = nullptr;
    reply->disconnect(this);
    // Deleting a running reply aborts it and closes its connection:
    // whatever the gateway still sends is not read. Later, as Qt may still
    // be inside the reply's own handling here.
    reply->deleteLater();
    emit finished();
}

QString Inet::failureReason() const
{
    switch (m_outcome) {
    case Outcome::None:
    case Outcome::Delivered:
        return {};
    case Outcome::TimedOut:
        return QStringLiteral("Шлюз не ответил вовремя: время ожидания истекло.");
    case Outcome::HttpError: {
        const QString answer = QStringLiteral("%1 %2").arg(m_httpStatus).arg(printableReason(m_reasonPhrase)).trimmed();
        if (m_httpStatus < 200)
            return QStringLiteral("Шлюз прислал только промежуточный ответ %1; доставка не подтверждена.").arg(answer);
        return QStringLiteral("Шлюз ответил: %1.").arg(answer);
    }
    case Outcome::ProxyError:
        if (m_httpStatus == 407 || m_networkError == QNetworkReply::ProxyAuthenticationRequiredError)
            return QStringLiteral("Прокси-сервер требует имя и пароль.");
        if (m_networkError == QNetworkReply::ProxyNotFoundError || m_networkError == QNetworkReply::HostNotFoundError)
            return QStringLiteral("Прокси-сервер не найден.");
        return QStringLiteral("Прокси-сервер отказал в соединении.");
    case Outcome::TlsError:
        if (m_tlsUnavailable)
            return QStringLiteral("В системе нет поддержки TLS: защищённое соединение невозможно.");
        for (const QSslError &e : m_sslErrors) {
            if (e.error() == QSslError::CertificateExpired || e.error() == QSslError::CertificateNotYetValid)
                return QStringLiteral("Сертификат шлюза недействителен по сроку.");
        }
        for (const QSslError &e : m_sslErrors) {
            if (e.error() == QSslError::HostNameMismatch)
                return QStringLiteral("Сертификат выдан не этому шлюзу.");
        }
        if (!m_sslErrors.isEmpty())
            return QStringLiteral("Сертификату шлюза нет доверия.");
        return QStringLiteral("Не удалось установить защищённое соединение со шлюзом.");
    case Outcome::NetworkError:
        if (m_networkError == QNetworkReply::HostNotFoundError)
            return QStringLiteral("Сервер шлюза не найден.");
        // Closed before answering; Qt would send again, but the body is
        // one-shot (see OneShotBody).
        if (m_networkError == QNetworkReply::RemoteHostClosedError
            || m_networkError == QNetworkReply::ContentReSendError)
            return QStringLiteral("Шлюз закрыл соединение, не ответив.");
        return QStringLiteral("Нет соединения со шлюзом.");
    }
    return {};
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

}  // namespace telvoro
