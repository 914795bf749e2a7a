/*
 * Sends one text to a list of recipients, one request at a time. Rows are kept unique by PhoneKey,
 * and the parsed text with the names set gives each row its final text. start() opens a run and
 * sendNext() hands the next waiting row to GatewaySend; onSendFinished() records the outcome and
 * moves on, or starts the retry timer, which leads back to sendNext(). m_current is the row in
 * flight or in a retry wait, m_scan is where the search goes on, and finish() closes the run.
 */
#include "mailing/mailing.h"

#include "addressbook/addressbookfile.h"
#include "core/plural.h"
#include "sending/gatewaysend.h"
#include "sending/messagetext.h"

#include <algorithm>

namespace telvoro {

QString RecipientName(const QString &firstName, const QString &lastName)
{
    if (firstName.isEmpty())
        return lastName;
    if (lastName.isEmpty())
        return firstName;
    return firstName + QLatin1Char(' ') + lastName;
}

MailingRecipient MailingRecipient::fromEntry(const AddressBookEntry &entry)
{
    return {RecipientName(entry.FirstName, entry.LastName), entry.MobilePhone};
}

QList<MailingRecipient> RecipientsOf(const QList<AddressBookEntry> &entries)
{
    QList<MailingRecipient> recipients;
    recipients.reserve(entries.size());
    for (const AddressBookEntry &entry : entries)
        recipients.append(MailingRecipient::fromEntry(entry));
    return recipients;
}

Mailing::Mailing(const GatewayConfig &gateway, const MailingRetry &retry, QObject *parent)
    : QObject(parent)
    , m_retry(retry)
    , m_send(new GatewaySend(gateway, this))
    , m_retryTimer(new QTimer(this))
{
    m_retryTimer->setObjectName(QStringLiteral("retryTimer"));
    connect(m_send, &GatewaySend::finished, this, &Mailing::onSendFinished);
    connect(m_send, &GatewaySend::journalFailed, this, &Mailing::onJournalFailed);
    m_retryTimer->setSingleShot(true);
    // Precise: a coarse timer may end a wait up to 5 % early.
    m_retryTimer->setTimerType(Qt::PreciseTimer);
    connect(m_retryTimer, &QTimer::timeout, this, &Mailing::onRetryTimer);
}

Mailing::~Mailing() = default;

void Mailing::onJournalFailed(const QString &error)
{
    // A full disk or a busy journal fails every record of a run alike: said once.
    if (m_journalErrors.contains(error))
        return;
    m_journalErrors.append(error);
    emit journalFailed(error);
}

// The digit test decides first: "abc" is NoDigit although it has letters, while "8-800-FLOWERS"
// has both and gives Letters.
RecipientNumber CheckRecipientNumber(const QString &phone)
{
    bool digit = false;
    bool letter = false;
    for (const QChar c : phone) {
        digit = digit || c.isDigit();
        letter = letter || c.isLetter();
    }
    if (!digit)
        return RecipientNumber::NoDigit;
    return letter ? RecipientNumber::Letters : RecipientNumber::Fine;
}

// Duplicates are caught against the rows already there and within the same call alike. noDigit is
// added to, not reset, so the caller sets its starting value.
int Mailing::addRecipients(const QList<MailingRecipient> &recipients, int *noDigit)
{
    int merged = 0;
    const int first = rowCount();
    m_rows.reserve(m_rows.size() + recipients.size());
    for (const MailingRecipient &recipient : recipients) {
        const QString key = PhoneKey(recipient.phone);
        // An empty key is skipped without being counted, neither as merged nor in noDigit.
        if (key.isEmpty())
            continue;
        if (CheckRecipientNumber(recipient.phone) == RecipientNumber::NoDigit) {
            if (noDigit)
                ++*noDigit;
            continue;
        }
        // A new key is inserted here with 0, so the number check has to come before: a rejected
        // number must not leave a key behind.
        int &seen = m_keys[key];
        if (seen > 0) {
            ++merged;
            continue;
        }
        ++seen;
        Row row;
        row.recipient = recipient;
        row.key = key;
        m_rows.append(std::move(row));
    }
    if (rowCount() != first)
        emit rowsReset();
    return merged;
}

bool Mailing::removeRows(QList<int> rows)
{
    // m_current and m_scan are row indexes, and a removal during a run would make them point at
    // other rows.
    if (m_running)
        return false;
    // Highest index first, so that a removal does not shift the ones still to come; repeats would
    // remove a neighbour. {1, 3, 3} becomes 3, 1.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (const int index : std::as_const(rows)) {
        if (index < 0 || index >= rowCount())
            continue;
        // A reference into the row: it is valid only until removeAt(), so m_keys is brought up to
        // date first.
        const QString &key = m_rows.at(index).key;
        if (--m_keys[key] <= 0)
            m_keys.remove(key);
        m_rows.removeAt(index);
    }
    emit rowsReset();
    return true;
}

QString Mailing::stateText(const Row &row)
{
    switch (row.state) {
    case State::Waiting:
        return QStringLiteral("ожидает");
    case State::Sending:
        return QStringLiteral("отправляется...");
    case State::RetryWait:
        return QStringLiteral("ожидает повтора: %1").arg(row.reason);
    case State::Delivered:
        return OutcomeText(SendOutcome::Delivered);
    case State::NotSent:
        return QStringLiteral("%1: %2").arg(OutcomeText(SendOutcome::NotSent), row.reason);
    case State::Unknown:
        // As a failure does: why it is not known (no answer in time, the
        // connection broke) tells whether to look before sending again.
        if (row.reason.isEmpty())
            return OutcomeText(SendOutcome::Unknown);
        return QStringLiteral("%1: %2").arg(OutcomeText(SendOutcome::Unknown), row.reason);
    }
    return {};
}

int Mailing::count(State state) const
{
    return int(std::count_if(m_rows.cbegin(), m_rows.cend(), [state](const Row &row) { return row.state == state; }));
}

void Mailing::setText(const QString &text)
{
    // Qt takes a null and an empty string as equal. The isNull() test lets a first, empty text
    // through, as m_text is null until then.
    if (text == m_text && !m_text.isNull())
        return;
    m_text = text;
    m_fields = MailingText(text);
    if (!m_rows.isEmpty())
        emit rowsChanged();
}

void Mailing::setNames(QHash<QString, RecipientNames> names)
{
    m_names = std::move(names);
    if (!m_fields.isPlain() && !m_rows.isEmpty())
        emit rowsChanged();
}

RecipientNames Mailing::namesOf(int row) const
{
    // A number without names gives empty ones, so its fields are filled with nothing.
    return m_names.value(m_rows.at(row).key);
}

QString Mailing::finalText(int row) const
{
    return m_fields.isPlain() ? m_text : m_fields.textFor(namesOf(row));
}

int Mailing::longestText() const
{
    // A plain text is the same for each row, so one measurement is enough.
    if (m_fields.isPlain() || m_rows.isEmpty())
        return MessageLength(m_fields.textFor({}));
    int longest = 0;
    for (int row = 0; row < rowCount(); ++row)
        longest = std::max(longest, MessageLength(finalText(row)));
    return longest;
}

QString Mailing::tooLongText(int row) const
{
    const int length = MessageLength(finalText(row));
    // A text of exactly kMessageLimit still fits.
    if (length <= kMessageLimit)
        return {};
    return PluralForm(length, QStringLiteral("слишком длинный текст: %1 символ"),
                      QStringLiteral("слишком длинный текст: %1 символа"),
                      QStringLiteral("слишком длинный текст: %1 символов"))
        .arg(length);
}

// The order of the checks matters: with nothing waiting the new text is not taken over, but a text
// with an unknown field is, as it must be parsed before its error can be seen.
bool Mailing::start(const QString &name, const QString &text)
{
    if (m_running)
        return false;
    const int waiting = count(State::Waiting);
    if (waiting == 0)
        return false;
    setText(text);
    if (!m_fields.error().isEmpty())
        return false;
    m_name = name;
    m_running = true;
    m_stopRequested = false;
    // A cause already reported in an earlier run is announced again in this one.
    m_journalErrors.clear();
    m_scan = 0;
    m_runTotal = waiting;
    m_runDone = 0;
    emit progressChanged(m_runDone, m_runTotal);
    sendNext();
    return true;
}

// Goes through start(), which sends every waiting row, so rows that a stopped run did not reach go
// out along with those put back here.
bool Mailing::retryNotSent(const QString &name, const QString &text, bool includeUnknown)
{
    if (m_running)
        return false;
    bool any = false;
    for (int index = 0; index < rowCount(); ++index) {
        Row &row = m_rows[index];
        if (row.state == State::NotSent || (includeUnknown && row.state == State::Unknown)) {
            row.state = State::Waiting;
            row.reason.clear();
            // Gives the row its full number of retries again.
            row.attempts = 0;
            any = true;
            emit rowChanged(index);
        }
    }
    return any && start(name, text);
}

// With a request in flight only the flag is set: onSendFinished() still records that outcome, and
// sendNext() then ends the run. In a retry wait no request will report back, so the row and the
// run are ended here.
void Mailing::stop()
{
    if (!m_running)
        return;
    m_stopRequested = true;
    if (m_retryTimer->isActive()) {
        // The gateway said "later": this one surely did not go.
        m_retryTimer->stop();
        const int index = std::exchange(m_current, -1);
        setRowState(index, State::NotSent, m_waitReason);
        endRow(index);
        finish();
    }
}

void Mailing::sendNext()
{
    // Checked before a row is picked, so the rows not reached keep their waiting state.
    if (m_stopRequested) {
        finish();
        return;
    }
    while (m_scan < rowCount() && m_rows.at(m_scan).state != State::Waiting)
        ++m_scan;
    if (m_scan >= rowCount()) {
        finish();
        return;
    }
    const int index = m_scan;
    Row &row = m_rows[index];
    m_current = index;
    // Counted before the send, so the first try is already 1 when onSendFinished() compares it
    // with maxRetries.
    ++row.attempts;
    if (const QString tooLong = tooLongText(index); !tooLong.isEmpty()) {
        // Nothing goes out: the gateway would cut it or refuse it.
        m_current = -1;
        setRowState(index, State::NotSent, tooLong);
        endRow(index);
        // Goes through the event loop instead of a direct call; a long series of rows that fail at
        // once would otherwise nest one call deeper per row.
        QTimer::singleShot(0, this, &Mailing::sendNext);
        return;
    }
    setRowState(index, State::Sending);
    if (!m_send->start({row.recipient.phone, m_name, finalText(index)})) {
        // Refused before anything went out (an unusable address).
        m_current = -1;
        setRowState(index, State::NotSent, m_send->reason());
        endRow(index);
        QTimer::singleShot(0, this, &Mailing::sendNext);
    }
}

void Mailing::onSendFinished()
{
    // Clearing m_current here makes a finished() that belongs to no row fall out at the next
    // check.
    const int index = std::exchange(m_current, -1);
    if (index < 0 || index >= rowCount())
        return;
    const SendOutcome outcome = m_send->outcome();
    const int status = m_send->httpStatus();
    Row &row = m_rows[index];
    // With maxRetries at 3, attempts 1, 2 and 3 may each be followed by a wait; the fourth answer
    // is final, so a row gets at most four requests. After stop() there is no new wait.
    if (outcome == SendOutcome::NotSent && (status == 429 || status == 503) && row.attempts <= m_retry.maxRetries
        && !m_stopRequested) {
        using namespace std::chrono;
        const int after = m_send->retryAfter();
        // A negative value means there is no Retry-After to use. With the default settings 120
        // waits 120,000 ms, 600 would be 600,000 and is cut to 300,000, and no value waits 10,000.
        milliseconds wait = after >= 0 ? m_retry.retryAfterUnit * after : m_retry.defaultWait;
        wait = std::min(wait, m_retry.maxWait);
        // The row stays current during the wait, so that onRetryTimer() or stop() can find it.
        m_current = index;
        m_waitReason = m_send->reason();
        // The cast drops fractions, so a wait under a second is shown as 1, not 0.
        const auto shown = std::max<qint64>(1, duration_cast<std::chrono::seconds>(wait).count());
        setRowState(index, State::RetryWait, QStringLiteral("%1, повтор через %2 с").arg(m_waitReason).arg(shown));
        m_retryTimer->start(wait);
        return;
    }
    switch (outcome) {
    case SendOutcome::Delivered:
        setRowState(index, State::Delivered);
        break;
    case SendOutcome::NotSent:
        setRowState(index, State::NotSent, m_send->reason());
        break;
    case SendOutcome::Unknown:
        setRowState(index, State::Unknown, m_send->reason());
        break;
    }
    endRow(index);
    sendNext();
}

void Mailing::onRetryTimer()
{
    const int index = std::exchange(m_current, -1);
    if (index < 0)
        return;
    // Set without rowChanged, since sendNext() picks the row up at once and announces its new
    // state.
    m_rows[index].state = State::Waiting;
    m_scan = std::min(m_scan, index);
    sendNext();
}

void Mailing::setRowState(int index, State state, const QString &reason)
{
    Row &row = m_rows[index];
    row.state = state;
    row.reason = reason;
    emit rowChanged(index);
}

// Called once per row in a run, at its final outcome and not for a retry wait, so a row tried
// three times adds one to the progress.
void Mailing::endRow(int index)
{
    Q_UNUSED(index);
    ++m_runDone;
    emit progressChanged(m_runDone, m_runTotal);
}

void Mailing::finish()
{
    if (!m_running)
        return;
    // The run's state is cleared before the signal, so a slot on finished() can start the next
    // run.
    m_running = false;
    m_stopRequested = false;
    m_current = -1;
    emit finished();
}

}  // namespace telvoro
