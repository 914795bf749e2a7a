// The mailing's logic without a window, against the loopback gateway.

#include "journal/journal.h"
#include "journal/journalworker.h"
#include "mailing/mailing.h"
#include "sending/formbody.h"
#include "sending/gatewayaddress.h"
#include "sending/gatewaysend.h"
#include "sending/messagetext.h"
#include "support/testserver.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace telvoro;

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

using State = Mailing::State;
using Mode = TestServer::Mode;

namespace {

const QString kName = u"Иван"_s;
// The ampersand, the line break and the Cyrillic letters all have to be encoded in the form body;
// a bare & would end the field early.
const QString kText = u"Привет & пока\r\nдо встречи"_s;

// Small waits so that the 429/503 rows take milliseconds.
GatewayConfig Gateway(const TestServer &server, std::shared_ptr<Journal> journal = {})
{
    // The 2 s timeout is far above the answer delays the tests set, 300 ms at most, so a slow
    // answer is not mistaken for a missing one.
    GatewayConfig gateway;
    gateway.base = server.baseUrl();
    gateway.timeout = 2s;
    gateway.journal = std::move(journal);
    return gateway;
}

// With these values Retry-After 5 gives 5 x 20 = 100 ms, a missing header gives 150 ms, and 86400
// would give 1728 s but is cut to 400 ms. The waits in tryLater_data and the pause in
// stopDuringARetryWait depend on them, so change them together.
MailingRetry FastRetry()
{
    MailingRetry retry;
    retry.defaultWait = 150ms;
    retry.maxWait = 400ms;
    retry.retryAfterUnit = 20ms;
    return retry;
}

QByteArray FieldOf(const HttpRequest &request)
{
    // "number=<phone>&..." -> the encoded phone
    const QByteArray body = request.body;
    // "number=" takes 7 bytes, so the phone runs from offset 7 to the first &: in "number=12&..."
    // the & is at 9 and the length is 9 - 7 = 2. The value stays encoded, so callers compare it
    // with plain digits, which encoding leaves as they are.
    return body.mid(7, body.indexOf('&') - 7);
}

// The phones go in exactly as typed, separators included, so that merging and the request body
// both work from the raw spelling.
QList<MailingRecipient> Numbers(const QStringList &phones)
{
    QList<MailingRecipient> out;
    for (const QString &phone : phones)
        out.append({u"Абонент "_s + phone, phone});
    return out;
}

// The spy is attached after the caller's start(), so finished has to come later, from the event
// loop. A run that ended inside start() would be missed here, and wait() would return false after
// ms.
bool RunToEnd(Mailing &mailing, int ms = 20000)
{
    QSignalSpy finished(&mailing, &Mailing::finished);
    return finished.wait(ms);
}

}  // namespace

// Each test builds its TestServer before its Mailing, so the mailing is destroyed while the server
// still exists, and no rows or requests carry over between tests. The rows are read back through
// row() and stateText(), and what reached the wire through server.requests().
class TestMailing : public QObject
{
    Q_OBJECT
private slots:
    void requestsInOrderOneAtATimeAsTheMainWindowMakesThem();
    // QTest runs the _data slot first and then the slot of the same name once per row, so the two
    // names must stay in step.
    void duplicatesMerged_data();
    void duplicatesMerged();
    void eachStatus();
    void tryLater_data();
    void tryLater();
    void stopAfterTheRequestInFlight();
    void stopDuringARetryWait();
    void retryNotSentOnly();
    void everyAttemptInTheJournal();
    void refusals();
    void eachRecipientsRequestAndJournal();
    void tooLongTextWords_data();
    void tooLongTextWords();
    void plainTextAsBefore();
    void unknownFieldSendsNothing();
};

// The same phones are sent twice, one by one through GatewaySend and then through Mailing, and the
// raw requests are compared byte for byte. A differing header would fail as well as a differing
// field.
void TestMailing::requestsInOrderOneAtATimeAsTheMainWindowMakesThem()
{
    TestServer server;
    // Holding each answer back for 30 ms makes a request that starts too early overlap the one
    // before it, so that it shows in most.
    server.setAnswerDelay(30ms);
    const QStringList phones{u"+7333 111"_s, u"7333222"_s, u"(7333) 33-3"_s, u"7333444"_s};
    // The same fields through GatewaySend alone, as the main window sends them.
    QList<QByteArray> expected;
    {
        GatewaySend single(Gateway(server));
        QSignalSpy done(&single, &GatewaySend::finished);
        for (const QString &phone : phones) {
            QVERIFY(single.start({phone, kName, kText}));
            QVERIFY(done.wait(10000));
        }
        for (const HttpRequest &request : server.requests())
            expected << request.raw;
        // Emptied so that a request's index in the mailing equals its row and can be compared with
        // expected[i] directly.
        server.clearRequests();
    }

    Mailing mailing(Gateway(server), FastRetry());
    // The return value is the count of merged numbers. These four still differ once their
    // separators are gone, so it is 0.
    QCOMPARE(mailing.addRecipients(Numbers(phones)), 0);
    int most = 0;
    connect(&server, &TestServer::requestReceived, this, [&] { most = std::max(most, server.openConnections()); });
    QSignalSpy progress(&mailing, &Mailing::progressChanged);
    QVERIFY(mailing.start(kName, kText));
    QVERIFY(mailing.running());
    // The event loop has not run since start(), so the first row must be marked as sending within
    // start() itself.
    QCOMPARE(mailing.row(0).state, State::Sending);
    QCOMPARE(Mailing::stateText(mailing.row(0)), u"отправляется..."_s);
    QCOMPARE(Mailing::stateText(mailing.row(1)), u"ожидает"_s);
    QVERIFY(RunToEnd(mailing));
    QVERIFY(!mailing.running());

    QCOMPARE(server.requests().size(), phones.size());
    for (int i = 0; i < phones.size(); ++i) {
        QCOMPARE(server.requests()[i].raw, expected[i]);
        QCOMPARE(server.requests()[i].body, BuildBody(phones[i], kName, kText));
        QCOMPARE(mailing.row(i).state, State::Delivered);
        QCOMPARE(Mailing::stateText(mailing.row(i)), u"принято шлюзом"_s);
    }
    QCOMPARE(most, 1);  // never two at once
    // The pair is rows done and rows in the run; it is announced once with 0 of 4, before the
    // first answer.
    QCOMPARE(progress.first(), (QVariantList{0, 4}));
    QCOMPARE(progress.last(), (QVariantList{4, 4}));
    QCOMPARE(mailing.runDone(), 4);
}

void TestMailing::duplicatesMerged_data()
{
    QTest::addColumn<QStringList>("phones");
    QTest::addColumn<QStringList>("kept");
    QTest::addColumn<int>("merged");
    // Without spaces, dashes and brackets the first three phones are all +73331234567, so two of
    // them merge into the first, while 7333 is another number.
    QTest::newRow("spaces, dashes, brackets")
        << QStringList{u"+7 (333) 123-45-67"_s, u"+73331234567"_s, u"+7333 123 4567"_s, u"7333"_s}
        << QStringList{u"+7 (333) 123-45-67"_s, u"7333"_s} << 2;
    QTest::newRow("a plus is not a separator")
        << QStringList{u"+7333"_s, u"7333"_s} << QStringList{u"+7333"_s, u"7333"_s} << 0;
    // Nothing is left of "" and " - " once the separators go, so they are dropped without being
    // counted as merged.
    QTest::newRow("empty numbers are not recipients")
        << QStringList{u""_s, u" - "_s, u"1"_s} << QStringList{u"1"_s} << 0;
    // 1-1, 11 and (1)1 all reduce to 11. The row keeps the spelling that came first, and the later
    // two are counted.
    QTest::newRow("the first one stays") << QStringList{u"1-1"_s, u"2"_s, u"11"_s, u"(1)1"_s}
                                         << QStringList{u"1-1"_s, u"2"_s} << 2;
}

void TestMailing::duplicatesMerged()
{
    QFETCH(QStringList, phones);
    QFETCH(QStringList, kept);
    QFETCH(int, merged);
    TestServer server;
    Mailing mailing(Gateway(server), FastRetry());
    QCOMPARE(mailing.addRecipients(Numbers(phones)), merged);
    QStringList shown;
    // The rows must show the phones as typed, not in the reduced form used to find duplicates.
    for (int i = 0; i < mailing.rowCount(); ++i)
        shown << mailing.row(i).recipient.phone;
    QCOMPARE(shown, kept);
    // Added again later: all merged into the rows there are.
    QCOMPARE(mailing.addRecipients(Numbers(kept)), kept.size());
    QCOMPARE(mailing.rowCount(), kept.size());
    // A removed number may come back.
    QVERIFY(mailing.removeRows({0}));
    // Removing a row must also free its number in the duplicate check, otherwise this would return
    // 1. The number comes back as the last row, not in its old place.
    QCOMPARE(mailing.addRecipients(Numbers({kept.first()})), 0);
    QCOMPARE(mailing.row(mailing.rowCount() - 1).recipient.phone, kept.first());
}

void TestMailing::eachStatus()
{
    TestServer server;
    // The phone chooses the server's behaviour, so one run covers five outcomes and shows that a
    // failed row does not hold up those after it.
    server.setModeChooser([](const HttpRequest &request) {
        const QByteArray phone = FieldOf(request);
        if (phone == "2")
            return Mode::ServerError;
        if (phone == "3")
            return Mode::Close;
        if (phone == "4")
            return Mode::Hang;
        if (phone == "5")
            return Mode::Redirect;
        return Mode::Ok;
    });
    GatewayConfig gateway = Gateway(server);
    // The hanging row ends by this timeout, so a small one keeps the test short. The value also
    // appears in the expected text, 300 ms as 0,3 с.
    gateway.timeout = 300ms;
    Mailing mailing(gateway, FastRetry());
    mailing.addRecipients(Numbers({u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s}));
    // Each row goes ожидает -> отправляется... -> its end.
    QHash<int, QStringList> seen;
    // rowChanged reports what happens from now on, so the initial text is stored by hand to get
    // the full sequence.
    for (int i = 0; i < mailing.rowCount(); ++i)
        seen[i] << Mailing::stateText(mailing.row(i));
    connect(&mailing, &Mailing::rowChanged, this, [&](int row) { seen[row] << Mailing::stateText(mailing.row(row)); });
    QVERIFY(mailing.start(kName, kText));
    QVERIFY(RunToEnd(mailing));
    // The whole list is compared, so a surplus rowChanged would add a repeated text and fail.
    QCOMPARE(seen[0], (QStringList{u"ожидает"_s, u"отправляется..."_s, u"принято шлюзом"_s}));
    // An answer of 500 counts as not sent. A connection that breaks without an answer leaves it
    // open whether the gateway took the message, hence the separate unknown outcome.
    QCOMPARE(
        seen[1],
        (QStringList{u"ожидает"_s, u"отправляется..."_s, u"не отправлено: Шлюз ответил: 500 Internal Server Error"_s}));
    // An unknown outcome says why, as a failure does.
    QCOMPARE(seen[2],
             (QStringList{u"ожидает"_s, u"отправляется..."_s, u"исход неизвестен: Соединение со шлюзом разорвано"_s}));
    QCOMPARE(mailing.row(2).reason, u"Соединение со шлюзом разорвано"_s);
    QCOMPARE(seen[3].last(), u"исход неизвестен: Нет ответа от шлюза за 0,3 с"_s);
    QCOMPARE(mailing.row(3).reason, u"Нет ответа от шлюза за 0,3 с"_s);
    QCOMPARE(mailing.row(4).state, State::NotSent);
    // Nothing of these is tried again by itself.
    QCOMPARE(server.requests().size(), 5);
    QCOMPARE(mailing.count(State::Delivered), 1);
    // Phones 2 and 5, the server error and the redirect, are not sent; phones 3 and 4, closed and
    // hanging, are unknown.
    QCOMPARE(mailing.count(State::NotSent), 2);
    QCOMPARE(mailing.count(State::Unknown), 2);
}

void TestMailing::tryLater_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("retryAfter");
    QTest::addColumn<int>("busyAnswers");  // before the gateway takes it
    QTest::addColumn<int>("waitMs");       // between the attempts, at least
    QTest::addColumn<int>("state");
    // Retry-After 5 s at 20 ms a second; none: the default; a huge one: capped.
    QTest::newRow("503, Retry-After, then taken")
        << int(Mode::Unavailable) << QByteArray("5") << 1 << 100 << int(State::Delivered);
    // With no header the 150 ms default applies to both waits, and the third attempt is taken.
    QTest::newRow("429 without Retry-After")
        << int(Mode::TooManyRequests) << QByteArray() << 2 << 150 << int(State::Delivered);
    QTest::newRow("Retry-After capped") << int(Mode::Unavailable) << QByteArray("86400") << 1 << 400
                                        << int(State::Delivered);
    // The first attempt and three retries are all refused; the fourth refusal starts no new wait
    // but ends the row.
    QTest::newRow("busy four times: not sent")
        << int(Mode::Unavailable) << QByteArray("1") << 4 << 20 << int(State::NotSent);
}

void TestMailing::tryLater()
{
    QFETCH(int, mode);
    QFETCH(QByteArray, retryAfter);
    QFETCH(int, busyAnswers);
    QFETCH(int, waitMs);
    QFETCH(int, state);
    TestServer server;
    server.setRetryAfter(retryAfter);
    int busy = 0;
    // Phone 2 is put off busyAnswers times, while 1 and 3 are taken at once and frame it in the
    // order of requests.
    server.setModeChooser([&](const HttpRequest &request) {
        if (FieldOf(request) == "2" && busy < busyAnswers) {
            ++busy;
            return Mode(mode);
        }
        return Mode::Ok;
    });
    QList<qint64> times;
    QElapsedTimer clock;
    clock.start();
    connect(&server, &TestServer::requestReceived, this, [&] { times << clock.elapsed(); });
    Mailing mailing(Gateway(server), FastRetry());
    mailing.addRecipients(Numbers({u"1"_s, u"2"_s, u"3"_s}));
    QStringList texts;
    connect(&mailing, &Mailing::rowChanged, this, [&](int row) {
        if (row == 1)
            texts << Mailing::stateText(mailing.row(1));
    });
    QVERIFY(mailing.start(kName, kText));
    QVERIFY(RunToEnd(mailing));

    // The busy row is tried again until taken, at most 3 times more; the
    // rows after it wait for it.
    const int attempts = std::min(busyAnswers, 3) + 1;
    // Busy answers of 1, 2 and 4 give 2, 3 and 4 attempts.
    QCOMPARE(mailing.row(1).attempts, attempts);
    QCOMPARE(int(mailing.row(1).state), state);
    // The 2 stands for phones 1 and 3, which take one request each.
    QCOMPARE(server.requests().size(), 2 + attempts);
    QStringList order;
    for (const HttpRequest &request : server.requests())
        order << QString::fromLatin1(FieldOf(request));
    QCOMPARE(order.first(), u"1"_s);
    QCOMPARE(order.last(), u"3"_s);
    // With 1 first, 3 last and all the rest 2, no other row slipped in during a wait.
    QCOMPARE(order.count(u"2"_s), attempts);
    // times[0] belongs to phone 1, so times[1] and times[2] are the first two requests for phone
    // 2. The gap also contains the busy answer and may exceed the wait; 5 ms are allowed for a
    // timer that fires slightly early.
    QVERIFY2(times[2] - times[1] >= waitMs - 5, qPrintable(QString::number(times[2] - times[1])));
    const QString status = mode == int(Mode::Unavailable) ? u"503 Service Unavailable"_s : u"429 Too Many Requests"_s;
    // The text shows whole seconds, rounded up and at least 1: 100 ms gives (100 + 999) / 1000 =
    // 1, and 400 ms gives 1399 / 1000 = 1 too.
    QVERIFY2(texts.contains(QStringLiteral("ожидает повтора: Шлюз ответил: %1, повтор через %2 с")
                                .arg(status)
                                .arg(std::max(1, (waitMs + 999) / 1000))),
             qPrintable(texts.join(u" | "_s)));
    // Once the retries are used up, the notice of a next attempt is gone and the gateway's last
    // answer remains as the reason.
    if (state == int(State::NotSent))
        QCOMPARE(Mailing::stateText(mailing.row(1)), u"не отправлено: Шлюз ответил: "_s + status);
    QCOMPARE(mailing.row(2).state, State::Delivered);
}

void TestMailing::stopAfterTheRequestInFlight()
{
    TestServer server;
    server.setAnswerDelay(300ms);
    Mailing mailing(Gateway(server), FastRetry());
    mailing.addRecipients(Numbers({u"1"_s, u"2"_s, u"3"_s, u"4"_s}));
    QVERIFY(mailing.start(kName, kText));
    QSignalSpy received(&server, &TestServer::requestReceived);
    // Waiting for the arrival makes sure that stop() meets a request already on the wire, which
    // cannot be taken back.
    QVERIFY(received.wait(5000));
    mailing.stop();
    QVERIFY(mailing.stopping());
    QVERIFY(mailing.running());  // the one in flight is waited for
    QCOMPARE(mailing.row(0).state, State::Sending);
    QVERIFY(RunToEnd(mailing));
    QCOMPARE(mailing.row(0).state, State::Delivered);
    // Rows not yet reached stay waiting instead of turning into failures, which is what lets the
    // next start() pick them up.
    for (int i = 1; i < 4; ++i)
        QCOMPARE(Mailing::stateText(mailing.row(i)), u"ожидает"_s);
    // The event loop runs a little longer, so that a request sent after finished would show up in
    // the count.
    QTest::qWait(100);
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(mailing.runDone(), 1);

    // "отправить" again goes on with the waiting ones.
    server.setAnswerDelay(0ms);
    QVERIFY(mailing.start(kName, kText));
    // The total covers the rows this run will send, so the delivered row 0 is outside it. The
    // server ends up with 1 + 3 = 4 requests, none of them a repeat.
    QCOMPARE(mailing.runTotal(), 3);
    QVERIFY(RunToEnd(mailing));
    QCOMPARE(server.requests().size(), 4);
    QCOMPARE(mailing.count(State::Delivered), 4);
}

void TestMailing::stopDuringARetryWait()
{
    TestServer server;
    server.setMode(Mode::Unavailable);
    server.setRetryAfter("100");  // 2 s here
    Mailing mailing(Gateway(server), FastRetry());
    mailing.addRecipients(Numbers({u"1"_s, u"2"_s}));
    QVERIFY(mailing.start(kName, kText));
    // This runs the event loop until the first 503 has come back and the row is waiting.
    QTRY_COMPARE(mailing.row(0).state, State::RetryWait);
    // The spy must exist before stop(), because finished is emitted inside that call; RunToEnd
    // would attach too late.
    QSignalSpy finished(&mailing, &Mailing::finished);
    mailing.stop();
    // No request is in flight: it ends at once, the busy row not sent.
    QCOMPARE(finished.size(), 1);
    QVERIFY(!mailing.running());
    QCOMPARE(Mailing::stateText(mailing.row(0)), u"не отправлено: Шлюз ответил: 503 Service Unavailable"_s);
    QCOMPARE(mailing.row(1).state, State::Waiting);
    // 600 ms is longer than the 400 ms FastRetry allows for a wait, so a retry timer still alive
    // after stop() would have sent a second request by then.
    QTest::qWait(600);
    QCOMPARE(server.requests().size(), 1);
}

void TestMailing::retryNotSentOnly()
{
    TestServer server;
    // Phone 2 is refused with an answer, phone 3 is left unknown, and 1 and 4 are taken, so the
    // retry has something to choose between.
    server.setModeChooser([](const HttpRequest &request) {
        const QByteArray phone = FieldOf(request);
        return phone == "2" ? Mode::ServerError : phone == "3" ? Mode::Close : Mode::Ok;
    });
    Mailing mailing(Gateway(server), FastRetry());
    mailing.addRecipients(Numbers({u"1"_s, u"2"_s, u"3"_s, u"4"_s}));
    QVERIFY(mailing.start(kName, kText));
    QVERIFY(RunToEnd(mailing));
    QCOMPARE(server.requests().size(), 4);
    QVERIFY(!mailing.start(kName, kText));  // nothing waits

    // An empty chooser ends the behaviour by phone, and clearing the list makes the resent message
    // requests()[0].
    server.setModeChooser({});
    server.clearRequests();
    // With false the row of unknown outcome stays out, since sending it again could deliver the
    // message twice. That leaves one row for the run.
    QVERIFY(mailing.retryNotSent(kName, u"второй текст"_s, false));
    QCOMPARE(mailing.runTotal(), 1);
    QVERIFY(RunToEnd(mailing));
    QCOMPARE(server.requests().size(), 1);
    // The resend carries the text passed to retryNotSent(), not the one of the first run.
    QCOMPARE(server.requests()[0].body, BuildBody(u"2", kName, u"второй текст"));
    QCOMPARE(mailing.row(1).state, State::Delivered);
    QCOMPARE(mailing.row(2).state, State::Unknown);  // the gateway may have it: left alone

    QVERIFY(!mailing.retryNotSent(kName, kText, false));  // none left
    QVERIFY(mailing.retryNotSent(kName, kText, true));    // ticked: the unknown one too
    QVERIFY(RunToEnd(mailing));
    // Counted since clearRequests(): phone 2 from the first retry and phone 3 from this one.
    QCOMPARE(server.requests().size(), 2);
    QCOMPARE(FieldOf(server.requests()[1]), QByteArray("3"));
    QCOMPARE(mailing.count(State::Delivered), 4);
}

void TestMailing::everyAttemptInTheJournal()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The gateway's config shares this journal, so the attempts are written to the same object
    // that is read below.
    auto shared = std::make_shared<Journal>(folder.path());
    Journal &journal = *shared;
    TestServer server;
    server.setRetryAfter("1");
    bool once = false;
    // std::exchange returns the old flag while setting it, so phone 2 is put off on its first
    // request and taken on its second. The phone is tested first, so requests for other phones
    // leave the flag alone.
    server.setModeChooser([&](const HttpRequest &request) {
        if (FieldOf(request) == "2" && !std::exchange(once, true))
            return Mode::Unavailable;
        return FieldOf(request) == "3" ? Mode::ServerError : Mode::Ok;
    });
    Mailing mailing(Gateway(server, shared), FastRetry());
    mailing.addRecipients(Numbers({u"1"_s, u"2"_s, u"3"_s}));
    QVERIFY(mailing.start(kName, kText));
    QVERIFY(RunToEnd(mailing));
    // The records are written on the journal's worker.
    QVERIFY(mailing.gatewaySend()->journalWorker()->waitForDone());
    // Read after the worker is done; earlier, the last records could still be absent.
    const Journal::ReadResult read = journal.read();
    QStringList lines;
    for (const JournalRecord &record : read.records) {
        QVERIFY(record.completed);
        QCOMPARE(record.name, kName);
        QCOMPARE(record.text, kText);
        lines << record.phone + u' ' + OutcomeText(record.outcome);
    }
    // Three recipients give four records: the busy attempt for phone 2 has its own before the
    // accepted one, and the 500 for phone 3 is not tried again.
    QCOMPARE(lines,
             (QStringList{u"1 принято шлюзом"_s, u"2 не отправлено"_s, u"2 принято шлюзом"_s, u"3 не отправлено"_s}));
}

void TestMailing::refusals()
{
    TestServer server;
    server.setAnswerDelay(200ms);
    Mailing mailing(Gateway(server), FastRetry());
    QVERIFY(!mailing.start(kName, kText));  // nobody to send to
    mailing.addRecipients(Numbers({u"1"_s, u"2"_s}));
    QVERIFY(mailing.start(kName, kText));
    // During a run a second start, a removal and a retry are all turned down, so the rows cannot
    // shift under the request in flight.
    QVERIFY(!mailing.start(kName, kText));
    QVERIFY(!mailing.removeRows({1}));  // not while sending
    QVERIFY(!mailing.retryNotSent(kName, kText, true));
    QCOMPARE(mailing.rowCount(), 2);
    QVERIFY(RunToEnd(mailing));

    // An unusable address: every row not sent at once, nothing on the wire.
    GatewayConfig gateway = Gateway(server);
    gateway.base = QUrl(u"file:///etc/passwd"_s);
    Mailing nowhere(gateway, FastRetry());
    nowhere.addRecipients(Numbers({u"1"_s, u"2"_s}));
    // start() still returns true: the bad address is reported row by row, and finished follows
    // from the event loop, as RunToEnd needs.
    QVERIFY(nowhere.start(kName, kText));
    QVERIFY(RunToEnd(nowhere));
    QCOMPARE(Mailing::stateText(nowhere.row(1)), u"не отправлено: Неверный адрес шлюза"_s);
    // These two requests are the first mailing's.
    QCOMPARE(server.requests().size(), 2);
}

void TestMailing::eachRecipientsRequestAndJournal()
{
    // 180 characters around the fields: a short name fits, a long one grows
    // the text past 200 for that recipient alone.
    const QString text = u"Здравствуйте, {Имя} {Фамилия}!\r\n"_s + QString(160, u'ж');
    // With both fields empty the length is 178: 14 for the greeting, 1 for the space between the
    // fields, 1 for the exclamation mark, 2 for the line break and 160 letters. Анна Ли adds 6,
    // giving 184; two names of 12 letters add 24, giving 202.
    QCOMPARE(MessageLength(MailingText(text).textFor({})), 14 + 1 + 1 + 2 + 160);
    const QString longName = QString(12, u'Щ');
    // The keys are phones without separators, so the recipient 7333-111 finds 7333111 here.
    QHash<QString, RecipientNames> names;
    names.insert(u"7333111"_s, {u"Анна"_s, u"Ли"_s});
    names.insert(u"7333222"_s, {longName, longName});
    names.insert(u"7333333"_s, {u"Пётр"_s, QString()});
    // The recipient's own name does not fill the fields: row 1 has none, yet gets its long names
    // from the hash, and row 3, absent from the hash, gets blanks.
    const QList<MailingRecipient> recipients{{u"Анна Ли"_s, u"7333-111"_s},
                                             {QString(), u"7333 222"_s},
                                             {u"Пётр"_s, u"(7333)333"_s},
                                             {QString(), u"7333444"_s}};  // typed, not in the book

    TestServer server;
    QTemporaryDir folder;
    auto journal = std::make_shared<Journal>(folder.path());
    Mailing mailing(Gateway(server, journal));
    mailing.addRecipients(recipients);
    mailing.setText(text);
    mailing.setNames(names);
    const QStringList finals{u"Здравствуйте, Анна Ли!\r\n"_s + QString(160, u'ж'),
                             u"Здравствуйте, "_s + longName + u" "_s + longName + u"!\r\n"_s + QString(160, u'ж'),
                             u"Здравствуйте, Пётр !\r\n"_s + QString(160, u'ж'),
                             u"Здравствуйте,  !\r\n"_s + QString(160, u'ж')};
    // The final texts can be read before a run, once setText() and setNames() have been called.
    for (int row = 0; row < finals.size(); ++row)
        QCOMPARE(mailing.finalText(row), finals[row]);
    QCOMPARE(mailing.tooLongText(1), u"слишком длинный текст: 202 символа"_s);
    QVERIFY(mailing.tooLongText(0).isEmpty());
    QCOMPARE(mailing.longestText(), 202);
    // A missing name is reported but does not keep rows 2 and 3 from being sent below, unlike a
    // text that is too long.
    QVERIFY(mailing.text().missesName(mailing.namesOf(2)));
    QVERIFY(mailing.text().missesName(mailing.namesOf(3)));

    // Each request as the main window's own with that text.
    QList<QByteArray> expected;
    {
        GatewaySend single(Gateway(server));
        QSignalSpy done(&single, &GatewaySend::finished);
        // Row 1 is left out because its 202 characters must not reach the gateway.
        for (const int row : {0, 2, 3}) {
            QVERIFY(single.start({recipients[row].phone, u"Иван"_s, finals[row]}));
            QVERIFY(done.wait(10000));
        }
        for (const HttpRequest &request : server.requests())
            expected << request.raw;
        server.clearRequests();
    }
    QVERIFY(mailing.start(u"Иван"_s, text));
    QVERIFY(RunToEnd(mailing));
    QCOMPARE(server.requests().size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(server.requests()[i].raw, expected[i]);
        // Request i belongs to row {0, 2, 3}[i], so the second request is row 2's.
        QCOMPARE(server.requests()[i].body,
                 BuildBody(recipients[QList<int>{0, 2, 3}[i]].phone, u"Иван"_s, finals[QList<int>{0, 2, 3}[i]]));
    }
    QCOMPARE(mailing.row(0).state, State::Delivered);
    QCOMPARE(mailing.row(1).state, State::NotSent);
    QCOMPARE(Mailing::stateText(mailing.row(1)), u"не отправлено: слишком длинный текст: 202 символа"_s);
    QCOMPARE(mailing.row(2).state, State::Delivered);
    QCOMPARE(mailing.row(3).state, State::Delivered);
    // The row refused for its length counts as done, so the run reaches 4 although three requests
    // went out.
    QCOMPARE(mailing.runDone(), 4);

    // The journal keeps the final texts, and nothing of the one not sent.
    QVERIFY(mailing.gatewaySend()->journalWorker()->waitForDone());
    const Journal::ReadResult read = journal->read();
    QStringList kept;
    for (const JournalRecord &record : read.records)
        kept << record.text;
    QCOMPARE(kept.size(), 3);
    for (const int row : {0, 2, 3})
        QVERIFY2(kept.contains(finals[row]), qPrintable(finals[row]));
}

void TestMailing::tooLongTextWords_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("words");
    const auto of = [](int length) { return QString(length, u'ж'); };
    // Exactly 200 is still allowed, and the reason is then empty.
    QTest::newRow("200 fits") << of(200) << QString();
    QTest::newRow("201") << of(201) << u"слишком длинный текст: 201 символ"_s;
    QTest::newRow("202") << of(202) << u"слишком длинный текст: 202 символа"_s;
    QTest::newRow("204") << of(204) << u"слишком длинный текст: 204 символа"_s;
    QTest::newRow("205") << of(205) << u"слишком длинный текст: 205 символов"_s;
    // Numbers ending in 11 to 14 take символов despite their last digit: 211 % 100 = 11, whereas
    // 221 % 100 = 21 goes back to символ.
    QTest::newRow("211") << of(211) << u"слишком длинный текст: 211 символов"_s;
    QTest::newRow("212") << of(212) << u"слишком длинный текст: 212 символов"_s;
    QTest::newRow("214") << of(214) << u"слишком длинный текст: 214 символов"_s;
    QTest::newRow("220") << of(220) << u"слишком длинный текст: 220 символов"_s;
    QTest::newRow("221") << of(221) << u"слишком длинный текст: 221 символ"_s;
    QTest::newRow("223") << of(223) << u"слишком длинный текст: 223 символа"_s;
    QTest::newRow("311") << of(311) << u"слишком длинный текст: 311 символов"_s;
    QTest::newRow("1001") << of(1001) << u"слишком длинный текст: 1001 символ"_s;
    // A line break counts two: 199 letters and one break are 201.
    QTest::newRow("line break") << of(100) + u"\r\n"_s + of(99) << u"слишком длинный текст: 201 символ"_s;
}

// The row's reason in Russian's plural: 201 символ, 202 символа, 205 символов.
void TestMailing::tooLongTextWords()
{
    QFETCH(QString, text);
    QFETCH(QString, words);
    TestServer server;
    Mailing mailing(Gateway(server));
    mailing.addRecipients({{QString(), u"7333"_s}});
    // The reason can be read without starting a run. The text has no field, so the recipient's
    // missing names do not affect its length.
    mailing.setText(text);
    QCOMPARE(mailing.tooLongText(0), words);
}

void TestMailing::plainTextAsBefore()
{
    // No field: every recipient gets the text as written, lone braces and all.
    const QString text = u"Скидка 10% }:-{ до пятницы\r\nвторая"_s;
    TestServer server;
    Mailing mailing(Gateway(server));
    mailing.addRecipients({{QString(), u"7333111"_s}, {QString(), u"7333222"_s}});
    QVERIFY(mailing.start(u"Иван"_s, text));
    QVERIFY(RunToEnd(mailing));
    QCOMPARE(server.requests().size(), 2);
    // The closing brace comes before the opening one, so they enclose nothing and the text reaches
    // both rows unchanged.
    QCOMPARE(server.requests()[0].body, BuildBody(u"7333111"_s, u"Иван"_s, text));
    QCOMPARE(server.requests()[1].body, BuildBody(u"7333222"_s, u"Иван"_s, text));
}

void TestMailing::unknownFieldSendsNothing()
{
    TestServer server;
    Mailing mailing(Gateway(server));
    mailing.addRecipients({{QString(), u"7333111"_s}});
    // One unknown field makes start() refuse the whole mailing before a row changes, even though
    // {Имя} is known; otherwise people would receive a literal {Отчество}.
    QVERIFY(!mailing.start(u"Иван"_s, u"{Имя} {Отчество}"_s));
    QVERIFY(!mailing.running());
    QCOMPARE(mailing.row(0).state, State::Waiting);
    // Gives a request sent by mistake time to arrive; without the pause the empty list would prove
    // little.
    QTest::qWait(50);
    QVERIFY(server.requests().isEmpty());
}

// No GUI is needed, but the core application's event loop drives the sockets, timers and signal
// waits. The moc file is included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestMailing)
#include "tst_mailing.moc"
