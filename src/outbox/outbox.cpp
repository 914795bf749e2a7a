/*
 * Sends queued messages at their times and keeps the shared outbox file in step with what happened
 * to them. A review runs on the worker thread: it writes finished sends, marks late and abandoned
 * items, and claims at most one due item. Its result returns to the outbox's own thread, which
 * refreshes the list, starts the claimed request and sets the timer for the next look. The end of
 * a request leads to another review, as do a changed folder, a jump of the clock and each user
 * change. Only the worker opens the file, so members are copied before work is posted to it.
 */
#include "outbox/outbox.h"

#include "core/settings.h"
#include "journal/journal.h"
#include "sending/gatewaysend.h"

#include <QDateTime>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLocale>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace telvoro {

namespace {

// The longest single wait of the timer; a later item is looked at again then.
constexpr qint64 LongestWait = qint64(3600) * 1000;

// Only these two answers lead to an automatic retry in onSendFinished(); an unsent message with
// any other status ends as NotSent.
bool IsRetryStatus(int status)
{
    return status == 429 || status == 503;
}

}  // namespace

Outbox::Outbox(const OutboxSettings &settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_file(settings.folder)
    , m_thread(new QThread)
    , m_worker(new QObject)
    , m_send(new GatewaySend(settings.gateway, this))
    , m_timer(new QTimer(this))
    , m_clockTimer(new QTimer(this))
    , m_watchDelay(new QTimer(this))
    , m_watcher(new QFileSystemWatcher(this))
{
    if (!m_settings.clock)
        m_settings.clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    m_thread->setObjectName(QStringLiteral("outbox"));
    // moveToThread() works only for an object without a parent, so m_worker has none and the
    // destructor deletes it by hand.
    m_worker->moveToThread(m_thread);
    m_thread->start();

    m_send->setObjectName(QStringLiteral("outboxSend"));
    connect(m_send, &GatewaySend::finished, this, &Outbox::onSendFinished);

    m_timer->setObjectName(QStringLiteral("dueTimer"));
    m_timer->setSingleShot(true);
    // Precise: a coarse timer may fire up to 5 % late, minutes on a long wait.
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &Outbox::review);

    m_clockTimer->setObjectName(QStringLiteral("clockCheck"));
    m_clockTimer->setTimerType(Qt::VeryCoarseTimer);
    m_clockTimer->setInterval(m_settings.clockCheck);
    connect(m_clockTimer, &QTimer::timeout, this, &Outbox::checkClock);

    // Another writer (telvoro-send --at) replaces the file: its folder changes.
    m_watchDelay->setSingleShot(true);
    // Each change restarts this single-shot delay, so a burst of file events ends in one review
    // 200 ms after the last of them.
    m_watchDelay->setInterval(200);
    connect(m_watchDelay, &QTimer::timeout, this, &Outbox::review);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &Outbox::onFolderChanged);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &Outbox::onFolderChanged);
}

// Posted work uses m_file and the worker's journal through this, so the thread must have ended
// before any member goes. After wait() nothing else runs on those objects, and they can be deleted
// from here.
Outbox::~Outbox()
{
    m_thread->quit();
    m_thread->wait();
    delete m_worker;
    delete m_workerJournal;
    delete m_workerSettings;
    delete m_thread;
}

qint64 Outbox::now() const
{
    return m_settings.clock();
}

// With a gateway timeout of 30 s a claim turns stale after 90 s. review(), arm(), reschedule() and
// stateText() all take the limit from here, so they agree on when a foreign claim has run out.
std::chrono::milliseconds Outbox::staleAfter() const
{
    // A claim of a sender that could still be at it: its whole request and
    // then some.
    return m_settings.gateway.timeout + std::chrono::seconds(60);
}

void Outbox::start()
{
    if (m_started)
        return;
    m_started = true;
    // Both clocks get their starting point here, before the first check: checkClock() compares how
    // far each has moved since. A second start() returns above and leaves them alone.
    m_monotonic.start();
    m_wallAtCheck = now();
    m_clockTimer->start();
    m_watcher->addPath(m_settings.folder);
    review();
}

// Work runs on the worker's thread in the order posted, so this outbox's own file changes never
// overlap. The callable should carry copies of state such as m_inFlight, which the outbox's thread
// may change meanwhile.
void Outbox::post(std::function<void()> work)
{
    QMetaObject::invokeMethod(m_worker, std::move(work), Qt::QueuedConnection);
}

void Outbox::onFolderChanged()
{
    // Other data files change the folder too; only the outbox is of interest.
    const QFileInfo info(m_file.path());
    // The watcher drops a file that was replaced or removed, and every save by replacement does
    // that, so the path is added again whenever it is no longer in the list.
    if (info.exists() && !m_watcher->files().contains(m_file.path()))
        m_watcher->addPath(m_file.path());
    m_watchDelay->start();
}

void Outbox::checkClock()
{
    const qint64 wall = now();
    // restart() returns the time since the last check and begins the next span in one step. If it
    // gives 30,000 ms while the wall clock moved 3,630,000 ms, the drift is 3,600,000 ms, far over
    // the default slack of 5,000, and a review follows. A clock set back gives a negative drift,
    // hence the abs() below.
    const qint64 elapsed = m_monotonic.restart();
    const qint64 drift = (wall - m_wallAtCheck) - elapsed;
    m_wallAtCheck = wall;
    // The clock was set anew, or the machine slept while the monotonic clock
    // stood: the timer's wait no longer matches the wall clock.
    if (std::abs(drift) > m_settings.clockSlack.count())
        review();
}

// One look runs at a time. A call during it only sets m_reviewAgain, and however many such calls
// come, onReviewed() makes one more look for them. Before start() a call does nothing.
void Outbox::review()
{
    if (!m_started)
        return;
    if (m_reviewing) {
        m_reviewAgain = true;
        return;
    }
    m_reviewing = true;
    m_timer->stop();
    const qint64 at = now();
    const qint64 lateLimit = m_settings.lateLimit.count();
    const qint64 stale = staleAfter().count();
    // While a request is out the review still marks missed and abandoned items but claims nothing,
    // which keeps sending to one at a time.
    const bool maySend = m_inFlight.isEmpty() && !m_send->running();
    const QList<Finish> unsaved = m_unsaved;
    // The worker's journal and settings are those of the configuration's files.
    const QString journalFolder = m_settings.gateway.journal
        ? QFileInfo(m_settings.gateway.journal->path()).absolutePath()
        : QString();
    const QString settingsFolder = m_settings.gateway.settings ? m_settings.gateway.settings->folder() : QString();
    QPointer<Outbox> self(this);
    post([this, self, at, lateLimit, stale, maySend, unsaved, journalFolder, settingsFolder] {
        ReviewResult result;
        result.unsaved = unsaved;
        QList<OutboxItem> after;
        std::optional<qint64> begun;
        const SaveResult saved = m_file.change(
            [&](QList<OutboxItem> &items) {
                bool changed = false;
                // Ends this program could not write before.
                for (const Finish &finish : unsaved) {
                    // The owner must match as well as the id. If another process has put the item
                    // back to waiting, its owner is empty, and this older end must not overwrite
                    // the new state.
                    const auto found = std::find_if(items.begin(), items.end(), [&](const OutboxItem &item) {
                        return item.id == finish.id && item.owner == OutboxOwnerToken();
                    });
                    if (found != items.end()) {
                        if (finish.delivered) {
                            items.erase(found);
                        } else {
                            found->state = finish.state;
                            found->reason = finish.reason;
                            found->attempts = finish.attempts;
                            found->notBefore = finish.notBefore;
                            found->owner.clear();
                            found->claimed = 0;
                        }
                    }
                    changed = true;
                }
                // An index into the list, -1 for none. The strict comparison below keeps the first
                // of several items with equal times, so ties go in file order.
                qsizetype next = -1;
                for (qsizetype i = 0; i < items.size(); ++i) {
                    OutboxItem &item = items[i];
                    // This program's own claim always counts as alive in OwnerMayStillSend(), so
                    // the request now out is not turned into Unknown here.
                    if (item.state == OutboxItem::State::Sending
                        && !OwnerMayStillSend(item.owner, item.claimed, at, stale)) {
                        // Its sender ended (or hung) after the request may have gone.
                        item.state = OutboxItem::State::Unknown;
                        item.reason = JournalInterruptedText();
                        item.owner.clear();
                        changed = true;
                    } else if (item.state == OutboxItem::State::Waiting && item.goesAt() <= at) {
                        // With the default limit of 10 minutes an item due at 12:00 is still sent
                        // at exactly 12:10:00 and is missed one millisecond later.
                        if (at - item.goesAt() > lateLimit) {
                            item.state = OutboxItem::State::Missed;
                            result.missed.append(item);
                            changed = true;
                        } else if (next < 0 || item.goesAt() < items.at(next).goesAt()) {
                            next = i;
                        }
                    }
                }
                // The claim is made inside the edit, so it is saved in the same locked step that
                // found the item waiting. The request starts only after that save has succeeded,
                // from onReviewed().
                if (next >= 0 && maySend) {
                    OutboxItem &item = items[next];
                    item.state = OutboxItem::State::Sending;
                    item.owner = OutboxOwnerToken();
                    item.claimed = at;
                    item.reason.clear();
                    item.journalId.reset();
                    // The journal's record before the first byte: a program
                    // killed during the request leaves both as unknown.
                    if (!settingsFolder.isEmpty() && !m_workerSettings)
                        m_workerSettings = new Settings(settingsFolder);
                    if (!journalFolder.isEmpty() && (!m_workerSettings || m_workerSettings->journalEnabled())) {
                        // Created on first use by the worker thread and kept for later claims; the
                        // destructor deletes it once the thread has ended.
                        if (!m_workerJournal)
                            m_workerJournal = new Journal(journalFolder);
                        begun = m_workerJournal->begin({item.phone, item.name, item.text});
                        item.journalId = begun;
                    }
                    result.claimed = item;
                    changed = true;
                }
                // Unchanged ends the change without a write. Otherwise each look would alter the
                // folder, the watcher would call for another look, and the two would keep each
                // other going.
                return changed ? QString() : OutboxFile::Unchanged;
            },
            &after);
        if (saved.ok()) {
            result.items = after;
            result.unsaved.clear();
        } else {
            // The journal record was begun before the save that failed. No request will follow, so
            // the record is closed as not sent instead of staying open.
            if (begun && m_workerJournal)
                m_workerJournal->finish(*begun, SendOutcome::NotSent, saved.error);
            result.claimed.reset();
            result.missed.clear();
            // Shown as it is, never written back (a foreign file), or as it
            // was when the change could not be saved.
            result.items = m_file.read().items;
            result.error = saved.error;
        }
        // The outbox lives in another thread, so this call is queued there, and members and
        // signals are touched only on that side.
        QMetaObject::invokeMethod(self, [self, result] {
            if (self)
                self->onReviewed(result);
        });
    });
}

// The order matters. m_reviewing is cleared first, or review() and arm() would return early. The
// list is taken before itemsMissed, so slots see the new states. The claimed item starts before a
// repeated review, which then finds m_inFlight set and claims no second one.
void Outbox::onReviewed(const ReviewResult &result)
{
    m_reviewing = false;
    m_unsaved = result.unsaved;
    takeItems(result.items, result.error);
    if (!result.missed.isEmpty())
        emit itemsMissed(result.missed);
    if (result.claimed) {
        startSend(*result.claimed);
    }
    if (m_reviewAgain) {
        m_reviewAgain = false;
        review();
        return;
    }
    arm();
}

// itemsChanged is emitted only when the list or the error differs, so repeated looks at an
// unchanged file stay silent.
void Outbox::takeItems(const QList<OutboxItem> &items, const QString &error)
{
    if (items == m_items && error == m_fileError)
        return;
    m_items = items;
    m_fileError = error;
    emit itemsChanged();
}

// Nothing is armed during a review or a request, since both end in another call: onReviewed() arms
// directly, and onSendFinished() goes through review().
void Outbox::arm()
{
    if (m_reviewing || !m_inFlight.isEmpty())
        return;
    std::optional<qint64> next;
    const qint64 stale = staleAfter().count();
    for (const OutboxItem &item : std::as_const(m_items)) {
        qint64 at = -1;
        if (item.state == OutboxItem::State::Waiting)
            at = item.goesAt();
        else if (item.state == OutboxItem::State::Sending && item.owner != OutboxOwnerToken())
            at = item.claimed + stale;  // becomes unknown then, unless its sender ends it
        if (at >= 0 && (!next || at < *next))
            next = at;
    }
    // Ends not yet written call for another look within a second, even when no item waits.
    if (!m_unsaved.isEmpty())
        next = next ? std::min(*next, now() + 1000) : now() + 1000;
    if (!next) {
        m_timer->stop();
        return;
    }
    // A time already past gives 0, so the review follows at once. An item five hours away gives
    // one hour; that review finds nothing due and arms again.
    m_timer->start(int(std::clamp<qint64>(*next - now(), 0, LongestWait)));
}

void Outbox::startSend(const OutboxItem &item)
{
    // Set before the request starts, because onSendFinished() ignores an end that comes with no id
    // in flight.
    m_inFlight = item.id;
    m_inFlightItem = item;
    if (!m_send->startBegun({item.phone, item.name, item.text}, item.journalId)) {
        // Refused before anything went out (an unusable address).
        QTimer::singleShot(0, this, &Outbox::onSendFinished);
        return;
    }
    emit sendStarted(item.id);
}

void Outbox::onSendFinished()
{
    if (m_inFlight.isEmpty())
        return;
    // Both members are emptied before the review() at the end, which may claim the next item only
    // when nothing is in flight. The copies keep the item's data for the code below.
    const OutboxItem item = std::exchange(m_inFlightItem, OutboxItem());
    const QString id = std::exchange(m_inFlight, QString());
    const SendOutcome outcome = m_send->outcome();
    Finish finish;
    finish.id = id;
    finish.reason = m_send->reason();
    finish.attempts = item.attempts;
    switch (outcome) {
    case SendOutcome::Delivered:
        // A delivered end carries no state; review() and the test below look at delivered first,
        // and the item is then erased from the file.
        finish.delivered = true;
        break;
    case SendOutcome::Unknown:
        finish.state = OutboxItem::State::Unknown;
        break;
    case SendOutcome::NotSent:
        finish.state = OutboxItem::State::NotSent;
        // attempts counts the retries already granted. With the default of 3, refusals at 0, 1 and
        // 2 lead to another wait, and the fourth ends as NotSent.
        if (IsRetryStatus(m_send->httpStatus()) && item.attempts < m_settings.maxRetries) {
            // The gateway said "later": this one surely did not go.
            using namespace std::chrono;
            const int after = m_send->retryAfter();
            // With the defaults an answer of 20 waits 20 s, 600 is cut to 300 s, and a negative
            // value, meaning the gateway named no time, waits 10 s.
            milliseconds wait = after >= 0 ? m_settings.retryAfterUnit * after : m_settings.defaultWait;
            wait = std::min(wait, m_settings.maxWait);
            // At least 1, so that a wait shorter than a second is not shown as zero.
            const auto shown = std::max<qint64>(1, duration_cast<seconds>(wait).count());
            finish.state = OutboxItem::State::Waiting;
            finish.attempts = item.attempts + 1;
            finish.notBefore = now() + wait.count();
            finish.reason = QStringLiteral("%1, повтор через %2 с").arg(finish.reason).arg(shown);
        }
        break;
    }
    m_unsaved.append(finish);
    emit sendFinished(id, int(outcome));
    // A granted retry is not a failure yet, so only Unknown and NotSent ends are announced.
    if (!finish.delivered && finish.state != OutboxItem::State::Waiting) {
        OutboxItem failed = item;
        failed.state = finish.state;
        failed.reason = finish.reason;
        emit itemsFailed({failed});
    }
    review();
}

// After a failed change the shown list stays as it was and done gets the error text. done runs
// before the review, so the caller hears of its change before anything is claimed because of it.
// If the outbox is gone, done is not called.
void Outbox::reportChange(const QPointer<Outbox> &self, const QList<OutboxItem> &after, const QString &error,
                          const Done &done)
{
    QMetaObject::invokeMethod(self, [self, after, error, done] {
        if (!self)
            return;
        if (error.isEmpty())
            self->takeItems(after, QString());
        if (done)
            done(error);
        self->review();
    });
}

// The edit is all or nothing: the first refusal ends the change unsaved, including edits already
// made to earlier items. Ids that are not in the file are passed over without an error.
void Outbox::runChange(const QStringList &ids, const std::function<QString(OutboxItem &)> &edit, const Done &done)
{
    QPointer<Outbox> self(this);
    const QString inFlight = m_inFlight;
    post([this, self, ids, edit, done, inFlight] {
        QList<OutboxItem> after;
        const SaveResult saved = m_file.change(
            [&](QList<OutboxItem> &items) {
                for (OutboxItem &item : items) {
                    if (!ids.contains(item.id))
                        continue;
                    if (item.id == inFlight)
                        return QStringLiteral("Сообщение сейчас отправляется; дождитесь, чем кончится отправка.");
                    if (const QString refusal = edit(item); !refusal.isEmpty())
                        return refusal;
                }
                return QString();
            },
            &after);
        reportChange(self, after, saved.error, done);
    });
}

void Outbox::schedule(const QList<OutboxItem> &items, const Done &done)
{
    QPointer<Outbox> self(this);
    post([this, self, items, done] {
        QList<OutboxItem> after;
        // add() gives each item a new id, so callers find their items through items() and not by
        // an id set beforehand.
        const SaveResult saved = m_file.add(items, &after);
        reportChange(self, after, saved.error, done);
    });
}

void Outbox::remove(const QStringList &ids, const Done &done)
{
    // Marked for removal, then dropped in the same change.
    QPointer<Outbox> self(this);
    const QString inFlight = m_inFlight;
    post([this, self, ids, done, inFlight] {
        QList<OutboxItem> after;
        const SaveResult saved = m_file.change(
            [&](QList<OutboxItem> &items) {
                if (ids.contains(inFlight))
                    return QStringLiteral("Сообщение сейчас отправляется; дождитесь, чем кончится отправка.");
                // Ids no longer in the file simply match nothing, so removing an item that was
                // delivered meanwhile succeeds.
                items.removeIf([&](const OutboxItem &item) { return ids.contains(item.id); });
                return QString();
            },
            &after);
        reportChange(self, after, saved.error, done);
    });
}

// Missed, Unknown and NotSent items can all be put back, as can a Sending one whose sender is
// gone. Resetting attempts gives the item its full number of retries again. The old journalId
// stays until review() claims the item anew.
void Outbox::reschedule(const QStringList &ids, qint64 due, const Done &done)
{
    const qint64 at = now();
    const qint64 stale = staleAfter().count();
    runChange(
        ids,
        [due, at, stale](OutboxItem &item) {
            if (item.state == OutboxItem::State::Sending && OwnerMayStillSend(item.owner, item.claimed, at, stale))
                return QStringLiteral("Сообщение сейчас отправляется; дождитесь, чем кончится отправка.");
            item.state = OutboxItem::State::Waiting;
            item.due = due;
            item.reason.clear();
            item.owner.clear();
            item.claimed = 0;
            item.attempts = 0;
            item.notBefore = 0;
            return QString();
        },
        done);
}

void Outbox::sendNow(const QStringList &ids, const Done &done)
{
    // Nothing is sent directly: the item becomes due, and the review after the saved change claims
    // it in its turn.
    reschedule(ids, now(), done);
}

int Outbox::waitingCount() const
{
    return int(std::count_if(m_items.cbegin(), m_items.cend(), [](const OutboxItem &item) {
        return item.state == OutboxItem::State::Waiting || item.state == OutboxItem::State::Sending;
    }));
}

std::optional<qint64> Outbox::nextWaiting() const
{
    std::optional<qint64> next;
    for (const OutboxItem &item : m_items) {
        if (item.state == OutboxItem::State::Waiting && (!next || item.goesAt() < *next))
            next = item.goesAt();
    }
    return next;
}

QString Outbox::stateText(const OutboxItem &item) const
{
    switch (item.state) {
    case OutboxItem::State::Waiting:
        return item.notBefore > 0 && !item.reason.isEmpty() ? QStringLiteral("ожидает повтора: %1").arg(item.reason)
                                                            : QStringLiteral("ожидает");
    case OutboxItem::State::Sending:
        // The file may still say Sending after the sender has gone. The text already shows the
        // unknown outcome then, before a review writes that state.
        if (OwnerMayStillSend(item.owner, item.claimed, now(), staleAfter().count()))
            return QStringLiteral("отправляется...");
        return OutboxUnknownText;
    case OutboxItem::State::Unknown:
        return OutboxUnknownText;
    case OutboxItem::State::NotSent:
        return QStringLiteral("не отправлено: %1").arg(item.reason);
    case OutboxItem::State::Missed:
        return OutboxMissedText;
    }
    return {};
}

}  // namespace telvoro
