#include "sending/gatewaysend.h"

#include "sending/formbody.h"
#include "sending/inet.h"

namespace telvoro {

GatewaySend::GatewaySend(const QUrl &endpoint, std::chrono::milliseconds timeout, QObject *parent)
    : QObject(parent)
    , m_endpoint(endpoint)
    , m_inet(new Inet(timeout, this))
{
    m_inet->setObjectName(QStringLiteral("Inet1"));
    connect(m_inet, &Inet::finished, this, &GatewaySend::onInetFinished);
}

GatewaySend::~GatewaySend() = default;

void GatewaySend::setTlsConfiguration(const std::optional<QSslConfiguration> &configuration)
{
    m_inet->setTlsConfiguration(configuration);
}

bool GatewaySend::start(const SendRequest &request)
{
    // The body is built now: later edits to the boxes change nothing sent.
    if (!m_inet->Execute(m_endpoint, BuildBody(request.phone, request.name, request.text))) {
        m_outcome = SendOutcome::NotSent;
        m_reason = m_inet->StillExecuting() ? QStringLiteral("Предыдущее сообщение ещё отправляется")
                                            : QStringLiteral("Неверный адрес шлюза");
        return false;
    }
    m_reason.clear();
    return true;
}

bool GatewaySend::running() const
{
    return m_inet->StillExecuting();
}

int GatewaySend::httpStatus() const
{
    return m_inet->httpStatus();
}

int GatewaySend::retryAfter() const
{
    return m_inet->retryAfter();
}

void GatewaySend::onInetFinished()
{
    m_outcome = m_inet->sendOutcome();
    m_reason = m_inet->failureReason();
    emit finished();
}

}  // namespace telvoro
