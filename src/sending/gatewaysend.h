#pragma once

#include "core/sendoutcome.h"

#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

namespace telvoro {

class Inet;
class Journal;

// One message as the user composed it; text with CR LF line breaks.
struct SendRequest
{
    QString phone, name, text;
};

// One send attempt, made the same way whoever asks (the main window, the
// several-recipients window, the command line): the same request on the
// wire and, with a journal, the same records. No window of its own.
class GatewaySend : public QObject
{
    Q_OBJECT
public:
    // endpoint: GatewayEndpoint(base).
    explicit GatewaySend(const QUrl &endpoint, std::chrono::milliseconds timeout = std::chrono::seconds(60),
                         QObject *parent = nullptr);
    ~GatewaySend() override;

    // Unset: the system's trust store, looked up at the first secure send.
    void setTlsConfiguration(const std::optional<QSslConfiguration> &configuration);
    // Where attempts are written while JournalEnabled() holds for the
    // journal's folder; null: nowhere.
    void setJournal(Journal *journal) { m_journal = journal; }
    Journal *journal() const { return m_journal; }
    // Why the journal could not take the last attempt; empty when it did
    // (or was off). The send goes on either way.
    QString journalError() const { return m_journalError; }

    // Starts the attempt. False, sending nothing and writing no record, while
    // one runs or for an unusable address; reason() then says why.
    bool start(const SendRequest &request);
    bool running() const;

    // Of the attempt that ended last (or the start just refused).
    SendOutcome outcome() const { return m_outcome; }
    QString reason() const { return m_reason; }
    int httpStatus() const;
    int retryAfter() const;

    Inet *inet() const { return m_inet; }

signals:
    // The running attempt has ended: outcome() and reason() tell how.
    void finished();

private:
    void onInetFinished();

    QUrl m_endpoint;
    Inet *m_inet = nullptr;
    Journal *m_journal = nullptr;
    std::optional<qint64> m_record;  // the running attempt's journal record
    QString m_journalError;
    SendOutcome m_outcome = SendOutcome::NotSent;
    QString m_reason;
};

}  // namespace telvoro
