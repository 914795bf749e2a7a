#pragma once

#include "core/sendoutcome.h"
#include "mailing/mailingtext.h"
#include "sending/gatewaysend.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>

namespace telvoro {

struct AddressBookEntry;

struct MailingRecipient
{
    QString name;  // first and last name, as the list shows it; not sent
    QString phone;

    // An address-book entry: its name and its mobile phone.
    static MailingRecipient fromEntry(const AddressBookEntry &entry);
};
QList<MailingRecipient> RecipientsOf(const QList<AddressBookEntry> &entries);

// "Имя Фамилия", either alone when the other is empty.
QString RecipientName(const QString &firstName, const QString &lastName);

// What a recipient's number is worth: none without a digit; letters beside
// digits ("8-800-FLOWERS") are kept, but worth a look before sending.
enum class RecipientNumber { Fine, NoDigit, Letters };
RecipientNumber CheckRecipientNumber(const QString &phone);

// A 429 or 503 answer: wait its Retry-After (capped) or the default, then
// try that recipient again, at most maxRetries times.
struct MailingRetry
{
    std::chrono::milliseconds defaultWait{10'000};
    std::chrono::milliseconds maxWait{300'000};
    std::chrono::milliseconds retryAfterUnit{1'000};  // one second of Retry-After; tests make it small
    int maxRetries = 3;
};

// One text to many recipients: one request at a time, in list order, each
// made by GatewaySend exactly as the main window makes it (same body, same
// journal records). Driven by signals and timers only.
class Mailing : public QObject
{
    Q_OBJECT
public:
    enum class State { Waiting, Sending, RetryWait, Delivered, NotSent, Unknown };
    struct Row
    {
        MailingRecipient recipient;
        QString key;  // PhoneKey of the number
        State state = State::Waiting;
        QString reason;  // why not sent, or why unknown, or what the retry waits for
        int attempts = 0;
    };

    explicit Mailing(const GatewayConfig &gateway, const MailingRetry &retry = {}, QObject *parent = nullptr);
    ~Mailing() override;

    // Appends the recipients whose number is not in the list yet (numbers
    // compared with spaces, dashes and brackets removed; an empty number is
    // never added). Returns how many were left out as duplicates.
    // A number with no digit at all ("abc") is never added either: it
    // cannot be sent to; noDigit, when given, counts them.
    int addRecipients(const QList<MailingRecipient> &recipients, int *noDigit = nullptr);
    // Rows by index; refused (false) while sending.
    bool removeRows(QList<int> rows);

    int rowCount() const { return int(m_rows.size()); }
    const Row &row(int index) const { return m_rows.at(index); }
    static QString stateText(const Row &row);

    // The text as the next send will take it (CR LF line breaks), and the
    // names its fields are filled with, by PhoneKey. Both shape what
    // finalText() shows before a send; a plain text needs no names.
    void setText(const QString &text);
    void setNames(QHash<QString, RecipientNames> names);
    const MailingText &text() const { return m_fields; }
    // What the row's recipient gets (CR LF line breaks), and its length by
    // the counter's rules.
    QString finalText(int row) const;
    RecipientNames namesOf(int row) const;
    // The longest finalText() of the rows, or of the text for nobody when
    // there are none.
    int longestText() const;
    // "слишком длинный текст: 215 символов" when the row's text would not
    // fit into one message; empty when it does.
    QString tooLongText(int row) const;

    // Sends to every row still waiting, with this sender name and text
    // (CR LF line breaks), each row's fields filled from the names set.
    // A row whose text is too long is not sent. False when running, when
    // nothing waits or when the text has an unknown field.
    bool start(const QString &name, const QString &text);
    // Puts the not-sent rows (and the unknown ones when asked) back to
    // waiting and starts. False when running or no row qualifies.
    bool retryNotSent(const QString &name, const QString &text, bool includeUnknown);
    // Stops after the request in flight; a retry wait ends at once, its row
    // not sent. The rows not reached stay waiting.
    void stop();

    bool running() const { return m_running; }
    bool stopping() const { return m_running && m_stopRequested; }
    int runTotal() const { return m_runTotal; }  // rows of the current or last run
    int runDone() const { return m_runDone; }    // of them, ended
    int count(State state) const;
    GatewaySend *gatewaySend() const { return m_send; }
    // Why records of this run could not go into the journal, each cause
    // once, in the order found; the sends went on regardless.
    const QStringList &journalErrors() const { return m_journalErrors; }

signals:
    void rowChanged(int row);
    void rowsReset();
    // Every row's final text may have changed (a new text or new names).
    void rowsChanged();
    void progressChanged(int done, int total);
    void finished();
    // journalErrors() has a new cause.
    void journalFailed(const QString &error);

private:
    void sendNext();
    void onSendFinished();
    void onRetryTimer();
    void setRowState(int index, State state, const QString &reason = QString());
    void endRow(int index);
    void finish();
    void onJournalFailed(const QString &error);

    MailingRetry m_retry;
    GatewaySend *m_send = nullptr;
    QTimer *m_retryTimer = nullptr;  // "retryTimer": a 429/503 row's wait
    QList<Row> m_rows;
    QHash<QString, int> m_keys;              // PhoneKey -> how many rows have it
    QHash<QString, RecipientNames> m_names;  // PhoneKey -> the book's names
    QString m_name, m_text;
    MailingText m_fields;
    QString m_waitReason;  // the answer a retry waits out
    QStringList m_journalErrors;
    bool m_running = false;
    bool m_stopRequested = false;
    int m_current = -1;  // the row being sent or waited on
    int m_scan = 0;      // where the search for the next waiting row goes on
    int m_runTotal = 0;
    int m_runDone = 0;
};

}  // namespace telvoro
