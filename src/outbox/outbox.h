#pragma once

#include "outbox/outboxfile.h"
#include "outbox/sendlatertime.h"
#include "sending/gatewaysend.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class QFileSystemWatcher;
class QThread;
class QTimer;

namespace telvoro {

class Journal;
class Settings;

struct OutboxSettings
{
    QString folder;  // the data folder
    // How each item goes: as the send button sends (GatewaySend), with the
    // program's one configuration. Its journal takes each attempt's end;
    // the start is written on the outbox's thread with the item's claim.
    GatewayConfig gateway;
    // Wall-clock time, ms since the epoch; tests put in a clock of their own.
    std::function<qint64()> clock;
    // An item whose time passed up to this long ago is sent at once; later
    // ones are missed and wait for the user.
    std::chrono::milliseconds lateLimit{std::chrono::minutes(10)};
    // A 429 or 503 answer, as the mailing waits it out.
    std::chrono::milliseconds defaultWait{10'000};
    std::chrono::milliseconds maxWait{300'000};
    std::chrono::milliseconds retryAfterUnit{1'000};
    int maxRetries = 3;
    // How often the wall clock is held against the monotonic one, to notice
    // a clock set anew and a wake from sleep (when the monotonic clock stood).
    std::chrono::milliseconds clockCheck{std::chrono::seconds(30)};
    // The clocks may disagree this much before the outbox looks again.
    std::chrono::milliseconds clockSlack{std::chrono::seconds(5)};
};

// The window program's outbox: the items of the outbox file and the one
// timer that sends each at its time. The file is read and written on a
// thread of its own, so that no wait for its lock holds up the window; the
// results come back as signals. One item is sent at a time, in the order of
// their times (ties in the order queued). Before its request goes out an
// item is claimed under the file's lock (state Sending, this process as its
// owner, the journal's record), so no two senders ever send it both, and
// one whose outcome is lost is never sent again on its own.
class Outbox : public QObject
{
    Q_OBJECT
public:
    using Done = std::function<void(const QString &error)>;

    explicit Outbox(const OutboxSettings &settings, QObject *parent = nullptr);
    ~Outbox() override;

    // Reads the file and starts the timer: sends what is due, marks missed
    // what is too late.
    void start();

    // Adds the items at the end of the queue.
    void schedule(const QList<OutboxItem> &items, const Done &done);
    // Removes items; one being sent by this program is refused.
    void remove(const QStringList &ids, const Done &done);
    // Puts items back to waiting, for due; sendNow() for now.
    void reschedule(const QStringList &ids, qint64 due, const Done &done);
    void sendNow(const QStringList &ids, const Done &done);

    // What the file held at the last look, in the file's order.
    const QList<OutboxItem> &items() const { return m_items; }
    // Non-empty when the file cannot be read or changed (see OutboxRead).
    const QString &fileError() const { return m_fileError; }
    int waitingCount() const;
    // The time of the next waiting item; nullopt when none waits.
    std::optional<qint64> nextWaiting() const;
    qint64 now() const;
    // The state as the outbox window shows it.
    QString stateText(const OutboxItem &item) const;
    // Whether the item's request is out now, from this program.
    bool isSending(const QString &id) const { return m_inFlight == id; }

    // Looks at the file again now: the timer's and the clock check's step,
    // public for tests that move their clock.
    void review();
    // Compares the clocks (what the coarse check does).
    void checkClock();
    // Arms the timer to the next item of what the last look found; every
    // look at the file ends in it.
    void arm();

    // The timer to the next item, for tests: single-shot, never a poll.
    QTimer *dueTimer() const { return m_timer; }
    GatewaySend *gatewaySend() const { return m_send; }
    std::chrono::milliseconds staleAfter() const;

signals:
    // After every look at the file that found it changed.
    void itemsChanged();
    // Items whose scheduled send ended without a delivery, or that were
    // found missed; each is told once.
    void itemsFailed(const QList<OutboxItem> &items);
    void itemsMissed(const QList<OutboxItem> &items);
    // An item's request has been handed to the gateway's connection.
    void sendStarted(const QString &id);
    void sendFinished(const QString &id, int outcome);

private:
    struct Finish
    {
        QString id;
        OutboxItem::State state;
        QString reason;
        bool delivered = false;
        int attempts = 0;
        qint64 notBefore = 0;
    };
    struct ReviewResult
    {
        QList<OutboxItem> items;
        QString error;
        QList<OutboxItem> missed;
        std::optional<OutboxItem> claimed;
        QList<Finish> unsaved;  // finishes that could not be written yet
    };

    void post(std::function<void()> work);
    void runChange(const QStringList &ids, const std::function<QString(OutboxItem &)> &edit, const Done &done);
    void takeItems(const QList<OutboxItem> &items, const QString &error);
    // From the file's thread: the outbox (if it is still there) takes the
    // items a saved change left, tells done, and looks at the timer again.
    static void reportChange(const QPointer<Outbox> &self, const QList<OutboxItem> &after, const QString &error,
                             const Done &done);
    void onReviewed(const ReviewResult &result);
    void startSend(const OutboxItem &item);
    void onSendFinished();
    void onFolderChanged();

    OutboxSettings m_settings;
    OutboxFile m_file;
    QThread *m_thread = nullptr;
    QObject *m_worker = nullptr;  // lives in m_thread
    // The worker's own, for the records' starts (neither is shared between threads).
    Journal *m_workerJournal = nullptr;
    Settings *m_workerSettings = nullptr;
    GatewaySend *m_send = nullptr;
    QTimer *m_timer = nullptr;       // "dueTimer": to the next item's time
    QTimer *m_clockTimer = nullptr;  // "clockCheck"
    QTimer *m_watchDelay = nullptr;
    QFileSystemWatcher *m_watcher = nullptr;
    QElapsedTimer m_monotonic;
    qint64 m_wallAtCheck = 0;
    QList<OutboxItem> m_items;
    QString m_fileError;
    QString m_inFlight;  // the id whose request is out
    OutboxItem m_inFlightItem;
    QList<Finish> m_unsaved;
    bool m_started = false;
    bool m_reviewing = false;
    bool m_reviewAgain = false;
};

inline const QString OutboxUnknownText = QStringLiteral("исход неизвестен: проверьте, дошло ли сообщение");
inline const QString OutboxMissedText = QStringLiteral("пропущено");

}  // namespace telvoro
