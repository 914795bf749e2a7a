#include "sending/gatewaysend.h"

#include "journal/journal.h"
#include "sending/formbody.h"
#include "sending/inet.h"

#include <QFileInfo>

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
    if (!m_inet->canExecute(m_endpoint)) {
        m_outcome = SendOutcome::NotSent;
        m_reason = m_inet->StillExecuting() ? QStringLiteral("Предыдущее сообщение ещё отправляется")
                                            : QStringLiteral("Неверный адрес шлюза");
        return false;
    }
    // On disk before the first byte goes out: a program killed during the
    // attempt leaves it as one whose outcome is unknown.
    m_record.reset();
    m_journalError.clear();
    if (m_journal && JournalEnabled(QFileInfo(m_journal->path()).absolutePath()))
        m_record = m_journal->begin(request.phone, request.name, request.text, &m_journalError);
    // The body is built now: later edits to the boxes change nothing sent.
    m_inet->Execute(m_endpoint, BuildBody(request.phone, request.name, request.text));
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
    if (m_journal && m_record)
        // A delivery keeps the gateway's answer beside it; the status line
        // has no reason to give for it.
        m_journal->finish(*std::exchange(m_record, std::nullopt), m_outcome,
                          m_outcome == SendOutcome::Delivered ? m_inet->answerText() : m_reason, &m_journalError);
    emit finished();
}

}  // namespace telvoro
