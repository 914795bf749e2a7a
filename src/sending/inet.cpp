#include "sending/inet.h"

#include <QDateTime>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkRequest>
#include <QSslSocket>

#include <algorithm>
#include <cstring>
#include <limits>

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

// Retry-After: delta-seconds or an HTTP date; -1 when absent or unreadable.
int parseRetryAfter(const QByteArray &value, const QDateTime &now)
{
    const QByteArray v = value.trimmed();
    if (v.isEmpty())
        return -1;
    bool digits = v.size() <= 10;
    for (const char c : v)
        digits = digits && c >= '0' && c <= '9';
    if (digits)
        return int(std::min<qint64>(v.toLongLong(), std::numeric_limits<int>::max()));
    // IMF-fixdate, "Sun, 06 Nov 1994 08:49:37 GMT"; else RFC 2822's forms.
    QDateTime when = QLocale::c().toDateTime(QString::fromLatin1(v), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
    if (when.isValid())
        when.setTimeSpec(Qt::UTC);
    else
        when = QDateTime::fromString(QString::fromLatin1(v), Qt::RFC2822Date);
    if (!when.isValid())
        return -1;
    return int(std::clamp<qint64>(now.secsTo(when), 0, std::numeric_limits<int>::max()));
}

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

bool Inet::canExecute(const QUrl &url) const
{
    return !m_reply && url.isValid() && (url.scheme() == u"https" || url.scheme() == u"http") && !url.host().isEmpty();
}

bool Inet::Execute(const QUrl &url, const QByteArray &body)
{
    const bool secure = url.scheme() == u"https";
    if (!canExecute(url))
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
    m_viaProxy = viaProxy(url);
    m_secure = secure;
    m_encrypted = false;
    m_headersSent = false;
    m_bodySent = 0;
    m_bodyTotal = body.size();
    m_retryAfter = -1;
    m_sendOutcome = SendOutcome::NotSent;

    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);

    // Made at the first send: its set-up (the proxy and TLS back ends) is
    // nothing the window's first frame needs.
    if (!m_manager)
        m_manager = new QNetworkAccessManager(this);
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
    connect(m_reply, &QNetworkReply::encrypted, this, [this] { m_encrypted = true; });
    // Reported as each piece of the body is handed to the connection (and
    // once more as 0 of 0 when a reply ends without having sent any).
    connect(m_reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64) {
        if (sender() == m_reply)
            m_bodySent = std::max(m_bodySent, sent);
    });
    connect(m_reply, &QNetworkReply::requestSent, this, [this] {
        if (sender() == m_reply)
            m_headersSent = true;
    });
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
    m_retryAfter = parseRetryAfter(reply->rawHeader("Retry-After"), QDateTime::currentDateTimeUtc());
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
    m_sendOutcome = decideOutcome();
    m_reply = nullptr;
    reply->disconnect(this);
    // Deleting a running reply aborts it and closes its connection:
    // whatever the gateway still sends is not read. Later, as Qt may still
    // be inside the reply's own handling here.
    reply->deleteLater();
    emit finished();
}

SendOutcome Inet::decideOutcome() const
{
    if (m_outcome == Outcome::Delivered)
        return SendOutcome::Delivered;
    // A final answer other than 2xx (a proxy's 407 included): not taken.
    if (m_httpStatus >= 200)
        return SendOutcome::NotSent;
    // Only an interim answer: the gateway read the request and said no more.
    if (m_httpStatus > 0)
        return SendOutcome::Unknown;
    // No answer at all: the gateway may have the message only if the whole
    // request went out. Refusals, unknown names and certificate failures
    // end before the first byte of it.
    return requestWritten() ? SendOutcome::Unknown : SendOutcome::NotSent;
}

namespace {

// "60", "0,5": the time-out as the tool tip says it.
QString seconds(std::chrono::milliseconds ms)
{
    if (ms.count() % 1000 == 0)
        return QString::number(ms.count() / 1000);
    return QString::number(double(ms.count()) / 1000.0, 'g', 3).replace(QLatin1Char('.'), QLatin1Char(','));
}

}  // namespace

QString Inet::answerText() const
{
    if (m_httpStatus == 0)
        return {};
    return QStringLiteral("Шлюз ответил: %1")
        .arg(QStringLiteral("%1 %2").arg(m_httpStatus).arg(printableReason(m_reasonPhrase)).trimmed());
}

QString Inet::failureReason() const
{
    const bool written = requestWritten();
    const QString dropped = m_viaProxy ? QStringLiteral("Соединение со шлюзом через прокси-сервер разорвано")
                                       : QStringLiteral("Соединение со шлюзом разорвано");
    const QString notCarried = m_viaProxy ? QStringLiteral("Прокси-сервер разорвал соединение")
                                          : QStringLiteral("Соединение со шлюзом разорвано до передачи сообщения");
    switch (m_outcome) {
    case Outcome::None:
    case Outcome::Delivered:
        return {};
    case Outcome::TimedOut:
        // Qt 6.4 does not notice a proxy that closes a tunnel it is setting
        // up; the time-out ends that wait.
        if (!written && m_viaProxy && !m_encrypted && m_secure)
            return QStringLiteral("Нет соединения со шлюзом через прокси-сервер за %1 с").arg(seconds(m_timeout));
        return written ? QStringLiteral("Нет ответа от шлюза за %1 с").arg(seconds(m_timeout))
                       : QStringLiteral("Не удалось передать сообщение шлюзу за %1 с").arg(seconds(m_timeout));
    case Outcome::HttpError:
        if (m_httpStatus < 200) {
            const QString answer =
                QStringLiteral("%1 %2").arg(m_httpStatus).arg(printableReason(m_reasonPhrase)).trimmed();
            return QStringLiteral("Шлюз прислал только промежуточный ответ %1; доставка не подтверждена").arg(answer);
        }
        return answerText();
    case Outcome::ProxyError:
        if (m_httpStatus == 407 || m_networkError == QNetworkReply::ProxyAuthenticationRequiredError)
            return QStringLiteral("Прокси-сервер требует имя и пароль");
        if (m_networkError == QNetworkReply::ProxyNotFoundError || m_networkError == QNetworkReply::HostNotFoundError)
            return QStringLiteral("Прокси-сервер не найден");
        if (m_networkError == QNetworkReply::ProxyConnectionClosedError)
            return written ? dropped : QStringLiteral("Прокси-сервер разорвал соединение");
        if (m_networkError == QNetworkReply::ProxyTimeoutError)
            return QStringLiteral("Прокси-сервер не ответил");
        return QStringLiteral("Прокси-сервер отказал в соединении");
    case Outcome::TlsError: {
        if (m_tlsUnavailable)
            return QStringLiteral("В системе нет поддержки TLS: защищённое соединение невозможно");
        const QString failed = QStringLiteral("Сертификат шлюза не прошёл проверку: %1");
        for (const QSslError &e : m_sslErrors) {
            if (e.error() == QSslError::CertificateExpired)
                return failed.arg(QStringLiteral("срок его действия истёк"));
            if (e.error() == QSslError::CertificateNotYetValid)
                return failed.arg(QStringLiteral("срок его действия ещё не начался"));
        }
        for (const QSslError &e : m_sslErrors) {
            if (e.error() == QSslError::HostNameMismatch)
                return failed.arg(QStringLiteral("он выдан другому серверу"));
        }
        if (!m_sslErrors.isEmpty())
            return failed.arg(QStringLiteral("его издателю нет доверия"));
        return QStringLiteral("Не удалось установить защищённое соединение со шлюзом");
    }
    case Outcome::NetworkError:
        if (m_networkError == QNetworkReply::HostNotFoundError)
            return QStringLiteral("Сервер шлюза не найден");
        // Closed before answering; Qt would send again, but the body is
        // one-shot (see OneShotBody).
        // A reset while the body is still going out comes as another error
        // than a close; either way the connection had stood.
        if (m_networkError == QNetworkReply::RemoteHostClosedError
            || m_networkError == QNetworkReply::ContentReSendError || written || m_headersSent || m_bodySent > 0)
            return written ? dropped : notCarried;
        return QStringLiteral("Нет соединения со шлюзом");
    }
    return {};
}

}  // namespace telvoro
