#include "sending/gatewaysend.h"

#include "core/settings.h"
#include "journal/journal.h"
#include "journal/journalworker.h"
#include "sending/formbody.h"
#include "sending/gatewayaddress.h"
#include "sending/inet.h"

#include <QStringList>

namespace telvoro {

QUrl GatewayConfig::endpoint() const
{
    return GatewayEndpoint(base);
}

GatewayConfig GatewayConfig::ForFolder(const QUrl &base, const QString &folder)
{
    GatewayConfig config;
    config.base = base;
    config.journal = std::make_shared<Journal>(folder);
    config.settings = std::make_shared<Settings>(folder);
    return config;
}

QList<RequestField> EmptyFields(const SendRequest &request)
{
    QList<RequestField> empty;
    if (request.phone.isEmpty())
        empty.append(RequestField::Phone);
    if (request.name.isEmpty())
        empty.append(RequestField::Name);
    if (request.text.isEmpty())
        empty.append(RequestField::Text);
    return empty;
}

namespace {

QString EmptyFieldsReason(const QList<RequestField> &empty)
{
    QStringList names;
    for (const RequestField field : empty) {
        switch (field) {
        case RequestField::Phone:
            names.append(QStringLiteral("номер телефона"));
            break;
        case RequestField::Name:
            names.append(QStringLiteral("имя отправителя"));
            break;
        case RequestField::Text:
            names.append(QStringLiteral("текст сообщения"));
            break;
        }
    }
    return QStringLiteral("Не заполнено: %1").arg(names.join(QStringLiteral(", ")));
}

}  // namespace

GatewaySend::GatewaySend(const GatewayConfig &config, QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_endpoint(config.endpoint())
    , m_inet(new Inet(config.timeout, this))
{
    m_inet->setObjectName(QStringLiteral("Inet1"));
    m_inet->setTlsConfiguration(config.tls);
    connect(m_inet, &Inet::finished, this, &GatewaySend::onInetFinished);
    if (config.journal) {
        m_worker = new JournalWorker(config.journal, this);
        connect(m_worker, &JournalWorker::failed, this, &GatewaySend::onJournalFailed);
    }
}

GatewaySend::~GatewaySend() = default;

void GatewaySend::onJournalFailed(qint64 id, const QString &error)
{
    if (id == m_lastRecord)
        m_journalError = error;
    emit journalFailed(error);
}

bool GatewaySend::start(const SendRequest &request)
{
    if (const QList<RequestField> empty = EmptyFields(request); !empty.isEmpty()) {
        m_outcome = SendOutcome::NotSent;
        m_reason = EmptyFieldsReason(empty);
        return false;
    }
    if (!m_inet->canExecute(m_endpoint)) {
        m_outcome = SendOutcome::NotSent;
        m_reason = m_inet->StillExecuting() ? QStringLiteral("Предыдущее сообщение ещё отправляется")
                                            : QStringLiteral("Неверный адрес шлюза");
        return false;
    }
    // Queued before the request, and written by the worker at once (long
    // before the first byte goes out, unless another program holds the
    // journal's lock): a program killed during the attempt leaves it as one
    // whose outcome is unknown.
    m_record.reset();
    m_journalError.clear();
    m_lastRecord = 0;
    if (m_worker && (!m_config.settings || m_config.settings->journalEnabled())) {
        m_record = m_worker->begin(request);
        m_lastRecord = *m_record;
    }
    // The body is built now: later edits to the boxes change nothing sent.
    m_inet->Execute(m_endpoint, BuildBody(request));
    m_reason.clear();
    return true;
}

bool GatewaySend::startBegun(const SendRequest &request, std::optional<qint64> record)
{
    const QList<RequestField> empty = EmptyFields(request);
    if (!empty.isEmpty() || !m_inet->canExecute(m_endpoint)) {
        m_outcome = SendOutcome::NotSent;
        m_reason = !empty.isEmpty() ? EmptyFieldsReason(empty)
            : m_inet->StillExecuting() ? QStringLiteral("Предыдущее сообщение ещё отправляется")
                                       : QStringLiteral("Неверный адрес шлюза");
        if (m_config.journal && record)
            m_config.journal->finish(*record, m_outcome, m_reason, &m_journalError);
        return false;
    }
    m_record = record;
    m_journalError.clear();
    m_inet->Execute(m_endpoint, BuildBody(request));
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
    if (m_worker && m_record)
        // A delivery keeps the gateway's answer beside it; the status line
        // has no reason to give for it.
        m_worker->finish(*std::exchange(m_record, std::nullopt), m_outcome,
                         m_outcome == SendOutcome::Delivered ? m_inet->answerText() : m_reason);
    emit finished();
}

}  // namespace telvoro
