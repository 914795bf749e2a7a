/*
 * Drives an Outbox against a loopback server and a temporary folder, and judges it by what others
 * can see: the POST requests that arrive, the outbox file and the journal. A test usually builds a
 * Fixture, makes and starts an outbox, then queues items either through schedule() or by writing
 * the file directly, as another program would. Waits run the event loop, which the outbox's timers
 * and callbacks need. That something is not sent is shown by waiting a fixed time and counting the
 * requests again. The last test leaves the sending to two separate processes and only adds items
 * itself.
 */
#include "outbox/outbox.h"

#include "journal/journal.h"
#include "journal/journalworker.h"
#include "outbox/outboxfile.h"
#include "sending/gatewayaddress.h"
#include "sending/gatewaysend.h"
#include "support/childprocess.h"
#include "support/testfiles.h"
#include "support/testserver.h"

#include <QDateTime>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace telvoro;
using namespace std::chrono_literals;

namespace {

// In milliseconds, like the due times: 60 * Minute is 3'600'000, one hour.
constexpr qint64 Minute = 60'000;

// The id is left unset, so a test that needs one for sendNow, remove or reschedule reads it back
// from outbox.items().
OutboxItem Item(const QString &text, qint64 due)
{
    OutboxItem item;
    item.phone = QStringLiteral("+7 333 1234567");
    item.name = QStringLiteral("Анна");
    item.text = text;
    item.due = due;
    return item;
}

// The real clock, without the Fixture's offset. A due time computed from it stays put when a test
// moves the outbox's clock.
qint64 WallNow()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// An outbox on a folder of its own, a loopback gateway and a clock the test
// may move.
struct Fixture
{
    // The order of the members matters: gateway is built from server and dir, and journal from
    // gateway. The outbox comes last and so is destroyed first, while the server, the folder and
    // the offset its clock reads still exist.
    QTemporaryDir dir;
    TestServer server;
    GatewayConfig gateway = GatewayConfig::ForFolder(server.baseUrl(), dir.path());
    // Owned by gateway.journal; the tests read through it what the sends have recorded.
    Journal *journal = gateway.journal.get();
    // Milliseconds added to the outbox's clock; the system's clock is not touched.
    qint64 offset = 0;
    std::unique_ptr<Outbox> outbox;

    // Short waits keep the tests quick: a try times out after 2 s, and the retry waits are counted
    // in units of 20 ms. A test may change the returned copy before it calls make(), as
    // unknownOutcomeNeverResent does with the timeout.
    OutboxSettings settings()
    {
        OutboxSettings s;
        s.folder = dir.path();
        s.gateway = gateway;
        s.gateway.timeout = 2s;
        // Captures the Fixture itself, not the offset's present value, so a later change of offset
        // shows at the clock's next reading.
        s.clock = [this] { return WallNow() + offset; };
        s.retryAfterUnit = 20ms;
        s.defaultWait = 20ms;
        return s;
    }
    // Replaces the former outbox, but constructs the new one before the old is destroyed. A test
    // that stands for a restart must therefore call outbox.reset() first, or two outboxes would be
    // alive together. The reference returned lasts until the next make() or reset().
    Outbox &make(const OutboxSettings &s)
    {
        outbox = std::make_unique<Outbox>(s);
        return *outbox;
    }
    Outbox &make() { return make(settings()); }
    // Read anew from the disk at each call, so it shows what another program would find, which may
    // differ for a moment from outbox.items().
    QList<OutboxItem> fileItems() const { return OutboxFile(dir.path()).read().items; }
    // Goes past the outbox object and writes the file as another program does.
    bool add(const QList<OutboxItem> &items) const { return OutboxFile(dir.path()).add(items).ok(); }
    // Counts the requests that reached the server, whatever it answered, so retries and failed
    // tries are included.
    int posts() const { return server.requestCount("POST"); }
};

// Queues the items and runs the event loop until the outbox reports back. False means either an
// error or no answer within 10 seconds; a test that needs the error's text calls schedule()
// itself.
bool ScheduleAndWait(Outbox &outbox, const QList<OutboxItem> &items)
{
    bool done = false;
    QString error;
    outbox.schedule(items, [&](const QString &e) {
        done = true;
        error = e;
    });
    return QTest::qWaitFor([&] { return done; }, 10000) && error.isEmpty();
}

}  // namespace

// Each test builds a Fixture of its own, so none depends on the items or requests another has
// left.
class TestOutbox : public QObject
{
    Q_OBJECT
private slots:
    void sendsAtItsTime();
    void oneTimerNoPoll();
    void clockJumps_data();
    void clockJumps();
    void missedAtALateStart_data();
    void missedAtALateStart();
    void interruptedSendNeverRepeated_data();
    void interruptedSendNeverRepeated();
    void retryAfterWaitedOut();
    void notSentStaysUntilSendNow();
    void unknownOutcomeNeverResent();
    void inOrderOfTheirTimes();
    void removeAndReschedule();
    void foreignFileShownNotWritten();
    void seesAnotherWritersItems();
    void severalSendersNeverTwice();
};

void TestOutbox::sendsAtItsTime()
{
    Fixture f;
    Outbox &outbox = f.make();
    QSignalSpy started(&outbox, &Outbox::sendStarted);
    outbox.start();
    // Far enough ahead to see the timer armed and no request made, before the time comes.
    const qint64 due = WallNow() + 600;
    QVERIFY(ScheduleAndWait(outbox, {Item(QStringLiteral("в срок"), due)}));
    QTRY_VERIFY(outbox.dueTimer()->isActive());
    QCOMPARE(f.posts(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(f.posts(), 1, 5000);
    QVERIFY2(WallNow() >= due, "not before its time");
    QVERIFY(f.server.requests().at(0).body.contains("%D0%B2+%D1%81%D1%80%D0%BE%D0%BA")
            || f.server.requests().at(0).body.contains("%E2"));  // the text, as the send button posts it
    // Delivered: the item leaves the outbox, the journal keeps the attempt.
    QTRY_VERIFY(f.fileItems().isEmpty());
    QTRY_VERIFY(outbox.items().isEmpty());
    // The attempt's end is written on the send's worker: once it is in.
    auto *send = outbox.findChild<GatewaySend *>(QStringLiteral("outboxSend"));
    // The send is looked up by its object name, so renaming that object in the outbox breaks this
    // test.
    QVERIFY(send && send->journalWorker());
    QVERIFY(send->journalWorker()->waitForDone());
    const Journal::ReadResult journal = f.journal->read();
    // The attempt and its end make one record, not two.
    QCOMPARE(journal.records.size(), 1);
    QCOMPARE(journal.records[0].outcome, SendOutcome::Delivered);
    QCOMPARE(journal.records[0].text, QStringLiteral("в срок"));
    QCOMPARE(started.size(), 1);
    // With its only item gone the outbox has nothing to wait for, so the timer must be at rest
    // again.
    QVERIFY(!outbox.dueTimer()->isActive());
}

void TestOutbox::oneTimerNoPoll()
{
    Fixture f;
    Outbox &outbox = f.make();
    outbox.start();
    QTest::qWait(300);
    // Nothing queued: no timer at all but the coarse clock check.
    QVERIFY(!outbox.dueTimer()->isActive());
    auto *check = outbox.findChild<QTimer *>(QStringLiteral("clockCheck"));
    QVERIFY(check && check->interval() >= 30000);
    // Two hours ahead: one single-shot timer, at most an hour long (it is
    // armed again then), and nothing goes now.
    QVERIFY(ScheduleAndWait(outbox, {Item(QStringLiteral("позже"), WallNow() + 120 * Minute)}));
    QTRY_VERIFY(outbox.dueTimer()->isActive());
    QVERIFY(outbox.dueTimer()->isSingleShot());
    // Two hours are cut to one. The bound is 59 minutes rather than 60 because some time passes
    // between arming the timer and reading it.
    QVERIFY(outbox.dueTimer()->remainingTime() > 59 * Minute);
    // An earlier item re-arms it to its own time.
    QVERIFY(ScheduleAndWait(outbox, {Item(QStringLiteral("раньше"), WallNow() + 5 * Minute)}));
    // Both conditions are needed: an inactive timer gives -1 as its remaining time, which would
    // pass the comparison alone.
    QTRY_VERIFY(outbox.dueTimer()->isActive() && outbox.dueTimer()->remainingTime() <= 5 * Minute);
    // The lower bound shows that the timer was set for the item's time and not for some earlier
    // look at the file.
    QVERIFY(outbox.dueTimer()->remainingTime() > 4 * Minute);
    QTest::qWait(300);
    QCOMPARE(f.posts(), 0);
}

void TestOutbox::clockJumps_data()
{
    QTest::addColumn<qint64>("jump");
    QTest::addColumn<int>("posts");
    // Compared only in the rows with no posts, since an item that was sent leaves the file.
    QTest::addColumn<OutboxItem::State>("state");
    // The clock set an hour ahead (or the machine woke after an hour's
    // sleep): the item of that time goes at once.
    QTest::newRow("to the item's time") << qint64(60 * Minute) << 1 << OutboxItem::State::Waiting;
    // Set far ahead: the item's time is long past, as after a long sleep.
    QTest::newRow("past it by a day") << qint64(25 * 60 * Minute) << 0 << OutboxItem::State::Missed;
    // Set back: still waits.
    QTest::newRow("back") << qint64(-60 * Minute) << 0 << OutboxItem::State::Waiting;
}

// The item is due in 60 minutes by the real clock. A jump of 60 minutes makes it due now, one of
// 25 hours makes it 24 hours late, and one of -60 minutes leaves two hours to wait.
void TestOutbox::clockJumps()
{
    QFETCH(qint64, jump);
    QFETCH(int, posts);
    QFETCH(OutboxItem::State, state);
    Fixture f;
    Outbox &outbox = f.make();
    QSignalSpy missed(&outbox, &Outbox::itemsMissed);
    outbox.start();
    QVERIFY(ScheduleAndWait(outbox, {Item(QStringLiteral("через час"), WallNow() + 60 * Minute)}));
    QTRY_VERIFY(outbox.dueTimer()->isActive());
    f.offset += jump;
    // Called directly because the outbox's own clock check comes at intervals of at least 30
    // seconds. The offset must be changed before it.
    outbox.checkClock();
    if (posts) {
        QTRY_COMPARE_WITH_TIMEOUT(f.posts(), posts, 3000);
        QTRY_VERIFY(f.fileItems().isEmpty());
    } else {
        // Time enough for a wrong send to reach the server before the requests are counted.
        QTest::qWait(500);
        QCOMPARE(f.posts(), 0);
        QCOMPARE(f.fileItems().size(), 1);
        QCOMPARE(f.fileItems().value(0).state, state);
        QCOMPARE(missed.size(), state == OutboxItem::State::Missed ? 1 : 0);
    }
}

// The two rows show that the lateness still accepted lies somewhere between 5 and 20 minutes; they
// don't fix the exact limit.
void TestOutbox::missedAtALateStart_data()
{
    QTest::addColumn<qint64>("late");
    QTest::addColumn<bool>("sent");
    QTest::newRow("5 minutes late: sent at once") << qint64(5 * Minute) << true;
    QTest::newRow("20 minutes late: missed") << qint64(20 * Minute) << false;
}

void TestOutbox::missedAtALateStart()
{
    QFETCH(qint64, late);
    QFETCH(bool, sent);
    Fixture f;
    // Written before an outbox exists, so the item is found at the start, as after a time when no
    // program was running.
    QVERIFY(f.add({Item(QStringLiteral("давно"), WallNow() - late)}));
    Outbox &outbox = f.make();
    QSignalSpy missed(&outbox, &Outbox::itemsMissed);
    outbox.start();
    if (sent) {
        QTRY_COMPARE_WITH_TIMEOUT(f.posts(), 1, 3000);
        QTRY_VERIFY(f.fileItems().isEmpty());
        QCOMPARE(missed.size(), 0);
        return;
    }
    QTRY_COMPARE(missed.size(), 1);
    QCOMPARE(f.fileItems().value(0).state, OutboxItem::State::Missed);
    QCOMPARE(outbox.stateText(outbox.items().at(0)), QStringLiteral("пропущено"));
    // Told once; never sent on its own, by this outbox or the next.
    outbox.review();
    QTest::qWait(500);
    // The first outbox must be gone before the next is made, as with a program that ended and was
    // started again. What the second knows of the missed item can then come only from the file.
    f.outbox.reset();
    Outbox &again = f.make();
    QSignalSpy missedAgain(&again, &Outbox::itemsMissed);
    again.start();
    QTest::qWait(500);
    QCOMPARE(missed.size(), 1);
    QCOMPARE(missedAgain.size(), 0);
    QCOMPARE(f.posts(), 0);
    // The user's "отправить сейчас" sends it.
    QVERIFY(!again.items().isEmpty());
    // The item is still over 20 minutes late; a request by the user is not held to the limit that
    // made it missed.
    again.sendNow({again.items().at(0).id}, {});
    QTRY_COMPARE(f.posts(), 1);
}

void TestOutbox::interruptedSendNeverRepeated_data()
{
    // A pattern of host, process id and token, separated by spaces. The test puts this host in
    // place of %1 and this process's id in place of %2.
    QTest::addColumn<QString>("owner");
    QTest::addColumn<qint64>("claimedAgo");
    // A process that ended mid-send (kill -9), on this host.
    QTest::newRow("ended process") << QStringLiteral("%1 2147483600 0badf00d") << qint64(1000);
    // This process's id under another token: an earlier program that had it.
    QTest::newRow("earlier process, same id") << QStringLiteral("%1 %2 0badf00d") << qint64(1000);
    // Another host, long ago: its claim is stale.
    QTest::newRow("other host, stale") << QStringLiteral("elsewhere 12 0badf00d") << qint64(10 * Minute);
}

void TestOutbox::interruptedSendNeverRepeated()
{
    QFETCH(QString, owner);
    QFETCH(qint64, claimedAgo);
    // The host is the first field of this process's own token. On a host "pc" with process id 4711
    // the second row becomes "pc 4711 0badf00d". The row of the other host has no places to fill
    // and is used as it stands.
    if (owner.contains(QLatin1String("%1")))
        owner = owner.arg(OutboxOwnerToken().section(QLatin1Char(' '), 0, 0));
    if (owner.contains(QLatin1String("%2")))
        owner = owner.arg(QCoreApplication::applicationPid());
    Fixture f;
    // Only a minute late, which is soon enough to be sent at once. If the outbox put the item back
    // to waiting, a request would follow and the count below would show it.
    OutboxItem item = Item(QStringLiteral("на полпути"), WallNow() - Minute);
    item.state = OutboxItem::State::Sending;
    item.owner = owner;
    item.claimed = WallNow() - claimedAgo;
    item.journalId = 1;
    QVERIFY(f.add({item}));
    Outbox &outbox = f.make();
    outbox.start();
    QTRY_COMPARE(f.fileItems().value(0).state, OutboxItem::State::Unknown);
    QCOMPARE(outbox.stateText(f.fileItems().value(0)), OutboxUnknownText);
    QTest::qWait(700);
    QCOMPARE(f.posts(), 0);
}

void TestOutbox::retryAfterWaitedOut()
{
    Fixture f;
    f.server.setMode(TestServer::Mode::TooManyRequests);
    f.server.setRetryAfter("2");
    Outbox &outbox = f.make();
    QSignalSpy failed(&outbox, &Outbox::itemsFailed);
    outbox.start();
    QVERIFY(ScheduleAndWait(outbox, {Item(QStringLiteral("занято"), WallNow())}));
    // The first try and three more, then not sent.
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 10000);
    // A 429 answer is tried again, unlike the server error in the next test: one try and three
    // repeats make 4 requests, each with a journal record of its own.
    QCOMPARE(f.posts(), 4);
    const OutboxItem item = f.fileItems().at(0);
    QCOMPARE(item.state, OutboxItem::State::NotSent);
    QVERIFY(outbox.stateText(item).startsWith(QStringLiteral("не отправлено: ")));
    QCOMPARE(f.journal->read().records.size(), 4);
    QTest::qWait(300);
    QCOMPARE(f.posts(), 4);
}

void TestOutbox::notSentStaysUntilSendNow()
{
    Fixture f;
    f.server.setMode(TestServer::Mode::ServerError);
    Outbox &outbox = f.make();
    QSignalSpy failed(&outbox, &Outbox::itemsFailed);
    outbox.start();
    QVERIFY(ScheduleAndWait(outbox, {Item(QStringLiteral("ошибка"), WallNow())}));
    QTRY_COMPARE(failed.size(), 1);
    // Waits for the outbox's own list, not just for the file, because sendNow below takes the id
    // from that list.
    QTRY_COMPARE(outbox.items().value(0).state, OutboxItem::State::NotSent);
    QTest::qWait(500);
    QCOMPARE(f.posts(), 1);
    // Must come before sendNow, or the second try would fail like the first.
    f.server.setMode(TestServer::Mode::Ok);
    outbox.sendNow({outbox.items().at(0).id}, {});
    QTRY_COMPARE(f.posts(), 2);
    QTRY_VERIFY(f.fileItems().isEmpty());
}

void TestOutbox::unknownOutcomeNeverResent()
{
    Fixture f;
    f.server.setMode(TestServer::Mode::Hang);
    OutboxSettings s = f.settings();
    // The server takes the request and stays silent, so each try lasts as long as the timeout; 300
    // ms keeps that short. The message may have been delivered by then, which is why the outcome
    // is unknown and a repeat could reach the person twice.
    s.gateway.timeout = 300ms;
    Outbox &outbox = f.make(s);
    QSignalSpy failed(&outbox, &Outbox::itemsFailed);
    outbox.start();
    QVERIFY(ScheduleAndWait(outbox, {Item(QStringLiteral("молчание"), WallNow())}));
    QTRY_COMPARE(failed.size(), 1);
    QTRY_COMPARE(f.fileItems().value(0).state, OutboxItem::State::Unknown);
    QCOMPARE(outbox.stateText(f.fileItems().value(0)), OutboxUnknownText);
    outbox.review();
    // Longer than the timeout, so that a second try would have been made and counted by now.
    QTest::qWait(700);
    QCOMPARE(f.posts(), 1);
}

void TestOutbox::inOrderOfTheirTimes()
{
    Fixture f;
    // A minute in the past makes all four due at the start, so the order comes from the few
    // milliseconds between them. Two share base + 3, and there the order in the file decides:
    // "третье" before "четвёртое".
    const qint64 base = WallNow() - Minute;
    // A mailing queued for one time goes in its list's order.
    QVERIFY(f.add({Item(QStringLiteral("третье"), base + 3), Item(QStringLiteral("первое"), base + 1),
                   Item(QStringLiteral("второе"), base + 2), Item(QStringLiteral("четвёртое"), base + 3)}));
    Outbox &outbox = f.make();
    outbox.start();
    QTRY_COMPARE(f.posts(), 4);
    // The requests may all be in before the journal is, so the records are waited for separately.
    QTRY_COMPARE(f.journal->read().records.size(), 4);
    const Journal::ReadResult journal = f.journal->read();
    QCOMPARE(journal.records[0].text, QStringLiteral("первое"));
    QCOMPARE(journal.records[1].text, QStringLiteral("второе"));
    QCOMPARE(journal.records[2].text, QStringLiteral("третье"));
    QCOMPARE(journal.records[3].text, QStringLiteral("четвёртое"));
}

void TestOutbox::removeAndReschedule()
{
    Fixture f;
    Outbox &outbox = f.make();
    outbox.start();
    QVERIFY(ScheduleAndWait(
        outbox,
        {Item(QStringLiteral("а"), WallNow() + 60 * Minute), Item(QStringLiteral("б"), WallNow() + 60 * Minute)}));
    QTRY_COMPARE(outbox.items().size(), 2);
    bool removed = false;
    outbox.remove({outbox.items().at(0).id}, [&](const QString &error) { removed = error.isEmpty(); });
    QTRY_VERIFY(removed);
    QCOMPARE(f.fileItems().size(), 1);
    QCOMPARE(f.fileItems().at(0).text, QStringLiteral("б"));
    // The list must have dropped the removed item by the time the callback ran, so its first entry
    // is now "б". The new time is earlier than the old by almost an hour, and the timer has to
    // follow it.
    outbox.reschedule({outbox.items().at(0).id}, WallNow() + 300, {});
    QTRY_COMPARE(f.posts(), 1);
    QTRY_VERIFY(f.fileItems().isEmpty());
}

void TestOutbox::foreignFileShownNotWritten()
{
    Fixture f;
    const QString path = OutboxFile(f.dir.path()).path();
    QVERIFY(WriteBytes(path, "Telvoro outbox 7\r\nfrom a later program\r\n"));
    const QByteArray before = ReadBytes(path);
    Outbox &outbox = f.make();
    outbox.start();
    QTRY_VERIFY(!outbox.fileError().isEmpty());
    QString error;
    bool done = false;
    outbox.schedule({Item(QStringLiteral("x"), WallNow())}, [&](const QString &e) {
        done = true;
        error = e;
    });
    QTRY_VERIFY(done);
    QVERIFY2(error.contains(QStringLiteral("более новой версией")), qPrintable(error));
    // Compared byte for byte: neither the start nor the refused schedule may rewrite a file of an
    // unknown version.
    QCOMPARE(ReadBytes(path), before);
    QCOMPARE(f.posts(), 0);
}

void TestOutbox::seesAnotherWritersItems()
{
    // telvoro-send --at writes the file: the running outbox finds the item
    // by itself, without being asked.
    Fixture f;
    Outbox &outbox = f.make();
    outbox.start();
    // Lets the start finish with an empty outbox, so that the item cannot be found by the first
    // reading.
    QTest::qWait(300);
    QVERIFY(f.add({Item(QStringLiteral("от другой программы"), WallNow() + 60 * Minute)}));
    // The limit of 2 seconds is far below the clock check's interval, so the change has to be
    // noticed by other means.
    QTRY_COMPARE_WITH_TIMEOUT(outbox.items().size(), 1, 2000);
    QTRY_VERIFY(outbox.dueTimer()->isActive());
}

void TestOutbox::severalSendersNeverTwice()
{
    // Two programs send from one outbox while this one and several
    // telvoro-send --at keep adding to it: every item reaches the gateway
    // exactly once, and none is lost.
    Fixture f;
    // Keeps each item in sending a little longer, which gives the two runners more chance to meet
    // over it.
    f.server.setAnswerDelay(5ms);
    ChildProgram sendCopy(QStringLiteral(TELVORO_SEND_PATH));
    // The copy is given no folder on its command line; it is run from the test's folder so that it
    // queues into the outbox there.
    QVERIFY(sendCopy.copyInto(f.dir.path()));
    constexpr int Queuers = 8;
    // Qt::ISODate drops the milliseconds, so the time is between 2 and 3 seconds ahead, and it is
    // the same for all the queuers.
    const QString soon = QDateTime::currentDateTime().addSecs(3).toString(Qt::ISODate);
    QList<QProcess *> queuers;
    for (int i = 0; i < Queuers; ++i) {
        auto *process = new QProcess(this);
        process->start(f.dir.filePath(QFileInfo(QStringLiteral(TELVORO_SEND_PATH)).fileName()),
                       {QStringLiteral("-p"), QStringLiteral("7333"), QStringLiteral("-n"), QStringLiteral("И"),
                        QStringLiteral("-t"), QStringLiteral("q%1").arg(i), QStringLiteral("--at"), soon});
        queuers.append(process);
    }
    QList<QProcess *> senders;
    for (int i = 0; i < 2; ++i) {
        auto *process = new QProcess(this);
        // Only the error output is passed on to the test's own; the standard output is kept for
        // the count at the end.
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QStringLiteral(TELVORO_OUTBOXRUNNER),
                       {f.dir.path(), f.server.baseUrl().toString(), QStringLiteral("30000")});
        QVERIFY(process->waitForStarted());
        senders.append(process);
    }
    constexpr int Batches = 10;
    constexpr int Each = 5;
    for (int b = 0; b < Batches; ++b) {
        QList<OutboxItem> batch;
        for (int i = 0; i < Each; ++i)
            batch.append(Item(QStringLiteral("m%1-%2").arg(b).arg(i), WallNow()));
        QVERIFY(f.add(batch));
        QTest::qWait(50);
    }
    for (QProcess *process : queuers) {
        // waitForFinished() returns false for a process that has already ended, so the state is
        // asked first.
        QVERIFY(process->state() == QProcess::NotRunning || process->waitForFinished(30000));
        QCOMPARE(process->exitStatus(), QProcess::NormalExit);
        QCOMPARE(process->exitCode(), 0);
    }
    qDeleteAll(queuers);
    // 10 batches of 5 and 8 queuers' items: 58.
    constexpr int All = Batches * Each + Queuers;
    QTRY_COMPARE_WITH_TIMEOUT(f.posts(), All, 25000);
    QTRY_VERIFY_WITH_TIMEOUT(f.fileItems().isEmpty(), 5000);
    QTest::qWait(500);
    QCOMPARE(f.posts(), All);
    // Each text is different, so 58 requests with 58 different bodies mean each item once. The
    // number of requests alone would not show one item lost and another sent twice.
    QSet<QByteArray> bodies;
    for (const HttpRequest &request : f.server.requests())
        bodies.insert(request.body);
    QCOMPARE(bodies.size(), All);
    QByteArray outputs;
    for (QProcess *process : senders) {
        // The runners may still have time left. Killing them loses no lines, since they flush
        // after each one.
        process->kill();
        process->waitForFinished();
        outputs += process->readAllStandardOutput();
    }
    // Each request was one runner's, told once.
    QCOMPARE(outputs.count("sent "), All);
    qDeleteAll(senders);
}

QTEST_GUILESS_MAIN(TestOutbox)
#include "tst_outbox.moc"
