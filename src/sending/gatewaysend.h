#pragma once

#include "core/sendoutcome.h"
#include "core/sendrequest.h"

#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

namespace telvoro {

class Inet;
class Journal;
class JournalWorker;
class Settings;

// How this program reaches its gateway and where it writes what it sent:
// built once at start and handed to every sender (the main window, the
// mailing, the outbox, the command line), so that all send alike.
struct GatewayConfig
{
    QUrl base;                                  // scheme and host (and port), no path
    std::chrono::milliseconds timeout{60'000};  // hard limit for one request
    // Whom an https gateway must prove itself to; unset: the system's trust
    // store, looked up at the first secure send.
    std::optional<QSslConfiguration> tls;
    // The data folder's one journal, shared by every sender of the process;
    // null: attempts are written nowhere. Written while settings keep the
    // journal on (null settings: always).
    std::shared_ptr<Journal> journal;
    std::shared_ptr<Settings> settings;

    QUrl endpoint() const;  // GatewayEndpoint(base)
    // The configuration of a program over the data folder: its journal and
    // its settings.
    static GatewayConfig ForFolder(const QUrl &base, const QString &folder);
};

// The fields of a request that are empty; a request goes out only with none.
enum class RequestField { Phone, Name, Text };
QList<RequestField> EmptyFields(const SendRequest &request);

// One send attempt, made the same way whoever asks (the main window, the
// several-recipients window, the command line): the same request on the
// wire and, with a journal, the same records. No window of its own.
class GatewaySend : public QObject
{
    Q_OBJECT
public:
    explicit GatewaySend(const GatewayConfig &config, QObject *parent = nullptr);
    ~GatewaySend() override;

    const GatewayConfig &config() const { return m_config; }
    // Why the journal could not take the last attempt; empty when it did
    // (or was off). The send goes on either way.
    QString journalError() const { return m_journalError; }
    // The records are written by this sender's own worker, so that a
    // journal that is busy never holds up the send; null without a journal.
    JournalWorker *journalWorker() const { return m_worker; }

    // Starts the attempt. False, sending nothing and writing no record, for
    // a request with an empty field, while one runs or for an unusable
    // address; reason() then says why (callers that name the empty fields in
    // their own words check EmptyFields first).
    bool start(const SendRequest &request);
    // The same with the journal's record of the attempt begun by the caller
    // (the outbox marks its item with it before the request goes out);
    // its end is written to journal(). A refused start ends the record as
    // not sent.
    bool startBegun(const SendRequest &request, std::optional<qint64> record);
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
    // A record of an attempt of this sender was not written: error says why.
    // It may come after finished(), the worker being slower than the gateway.
    void journalFailed(const QString &error);

private:
    void onInetFinished();
    void onJournalFailed(qint64 id, const QString &error);

    GatewayConfig m_config;
    QUrl m_endpoint;
    Inet *m_inet = nullptr;
    JournalWorker *m_worker = nullptr;
    std::optional<qint64> m_record;  // the running attempt's journal record
    qint64 m_lastRecord = 0;         // the last attempt's, whose failures journalError() keeps
    QString m_journalError;
    SendOutcome m_outcome = SendOutcome::NotSent;
    QString m_reason;
};

}  // namespace telvoro
