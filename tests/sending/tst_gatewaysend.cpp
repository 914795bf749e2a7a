/*
 * Drives GatewaySend against a local TestServer that can answer, report an error, drop the
 * connection or stay silent, then checks the reported result, the request received and the
 * journal. A test starts a send, waits for its finished signal through a spy, and only then reads
 * outcome, reason and status. A refused start returns false and leaves its explanation in the same
 * getters. Journal records are written on a separate worker, so tests that read them after a send
 * wait for that worker first.
 */
#include "core/settings.h"
#include "journal/journal.h"
#include "journal/journalworker.h"
#include "sending/formbody.h"
#include "sending/gatewayaddress.h"
#include "sending/gatewaysend.h"
#include "sending/inet.h"
#include "support/testserver.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace telvoro;

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

// Lets SendRequest be a column type for QFETCH; the macro has to stand outside every namespace.
Q_DECLARE_METATYPE(telvoro::SendRequest)

namespace {

// Sets only address and timeout; tests that read the journal build their configuration with
// GatewayConfig::ForFolder instead.
GatewayConfig Config(const QUrl &base, std::chrono::milliseconds timeout)
{
    GatewayConfig config;
    config.base = base;
    config.timeout = timeout;
    return config;
}

}  // namespace

class TestGatewaySend : public QObject
{
    Q_OBJECT
private slots:
    void oneAttempt_data();
    void oneAttempt();
    void refusedStarts();
    void emptyFieldsRefused_data();
    void emptyFieldsRefused();
    void journal();
};

void TestGatewaySend::oneAttempt_data()
{
    // Mode and outcome travel as int and are cast back in the test, so neither enum has to be a
    // column type.
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("outcome");  // SendOutcome
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("status");

    using M = TestServer::Mode;
    QTest::newRow("delivered") << int(M::Ok) << int(SendOutcome::Delivered) << QString() << 200;
    QTest::newRow("refused by the gateway")
        << int(M::ServerError) << int(SendOutcome::NotSent) << u"Шлюз ответил: 500 Internal Server Error"_s << 500;
    // The server already has the request when it closes, so the message may have gone out:
    // Unknown, not NotSent. Status stays 0 because no HTTP answer came.
    QTest::newRow("dropped after the request")
        << int(M::Close) << int(SendOutcome::Unknown) << u"Соединение со шлюзом разорвано"_s << 0;
    // The 0,4 in the text is the 400 ms timeout set in oneAttempt(); change both together.
    QTest::newRow("no answer") << int(M::Hang) << int(SendOutcome::Unknown) << u"Нет ответа от шлюза за 0,4 с"_s << 0;
}

void TestGatewaySend::oneAttempt()
{
    QFETCH(int, mode);
    QFETCH(int, outcome);
    QFETCH(QString, reason);
    QFETCH(int, status);

    TestServer server;
    server.setMode(TestServer::Mode(mode));
    GatewaySend send(Config(server.baseUrl(), 400ms));
    QSignalSpy finished(&send, &GatewaySend::finished);
    // The ampersand would otherwise read as a field separator in the body, and the line break and
    // Cyrillic letters also need encoding.
    const SendRequest request{u"+7333"_s, u"Иван"_s, u"Привет & пока\r\nдо встречи"_s};
    QVERIFY(send.start(request));
    QVERIFY(send.running());
    // The spy counts only signals emitted during the wait, so finished must come from the event
    // loop, not from inside start().
    QVERIFY(finished.wait(10000));
    QVERIFY(!send.running());
    QCOMPARE(int(send.outcome()), outcome);
    QCOMPARE(send.reason(), reason);
    QCOMPARE(send.httpStatus(), status);
    // Byte for byte the request of the form.
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests()[0].requestLine, QByteArray("POST /sms/index.php? HTTP/1.1"));
    QCOMPARE(server.requests()[0].body, BuildBody(request.phone, request.name, request.text));
    // Gives a wrongly repeated finished signal time to show up before the count.
    QTest::qWait(20);
    QCOMPARE(finished.size(), 1);
}

void TestGatewaySend::refusedStarts()
{
    TestServer server;
    // A silent server keeps the first attempt running until its 300 ms timeout, so the second
    // start meets a busy object.
    server.setMode(TestServer::Mode::Hang);
    GatewaySend send(Config(server.baseUrl(), 300ms));
    QSignalSpy finished(&send, &GatewaySend::finished);
    QVERIFY(send.start({u"1"_s, u"n"_s, u"first"_s}));
    QVERIFY(!send.start({u"1"_s, u"n"_s, u"second"_s}));
    // The refusal overwrites outcome and reason while the first attempt goes on; its end then
    // replaces them with Unknown.
    QCOMPARE(send.outcome(), SendOutcome::NotSent);
    QCOMPARE(send.reason(), u"Предыдущее сообщение ещё отправляется"_s);
    QVERIFY(send.running());
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(send.outcome(), SendOutcome::Unknown);
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests()[0].body, BuildBody(u"1", u"n", u"first"));

    GatewaySend nowhere(Config(QUrl(u"file:///etc/passwd"_s), 300ms));
    QVERIFY(!nowhere.start({u"1"_s, u"n"_s, u"m"_s}));
    QVERIFY(!nowhere.running());
    QCOMPARE(nowhere.reason(), u"Неверный адрес шлюза"_s);
}

void TestGatewaySend::emptyFieldsRefused_data()
{
    QTest::addColumn<SendRequest>("request");
    QTest::addColumn<QString>("reason");
    QTest::newRow("phone") << SendRequest{{}, u"n"_s, u"m"_s} << u"Не заполнено: номер телефона"_s;
    QTest::newRow("name") << SendRequest{u"1"_s, {}, u"m"_s} << u"Не заполнено: имя отправителя"_s;
    QTest::newRow("text") << SendRequest{u"1"_s, u"n"_s, {}} << u"Не заполнено: текст сообщения"_s;
    // Every empty field is named, in the order phone, name, text.
    QTest::newRow("all") << SendRequest{} << u"Не заполнено: номер телефона, имя отправителя, текст сообщения"_s;
}

// Whoever asks, a request with an empty field never goes out and is never
// written to the journal.
void TestGatewaySend::emptyFieldsRefused()
{
    QFETCH(SendRequest, request);
    QFETCH(QString, reason);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    TestServer server;
    const GatewayConfig config = GatewayConfig::ForFolder(server.baseUrl(), folder.path());
    GatewaySend send(config);
    QVERIFY(!send.start(request));
    QVERIFY(!send.running());
    QCOMPARE(send.outcome(), SendOutcome::NotSent);
    QCOMPARE(send.reason(), reason);
    // Runs the event loop so that a request sent by mistake would reach the server before the
    // count.
    QTest::qWait(50);
    QCOMPARE(server.requests().size(), 0);
    QCOMPARE(config.journal->read().records.size(), 0);
}

// Each attempt started is one record, completed at its end; a refused start
// is none, and with the journal turned off nothing is written.
void TestGatewaySend::journal()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    TestServer server;
    // Holds the answer back so the first attempt is still open when its record is read and the
    // busy start is refused.
    server.setAnswerDelay(200ms);
    GatewayConfig config = GatewayConfig::ForFolder(server.baseUrl(), folder.path());
    config.timeout = 5s;
    Journal &journal = *config.journal;
    GatewaySend send(config);
    QSignalSpy finished(&send, &GatewaySend::finished);

    QVERIFY(send.start({u"1"_s, u"n"_s, u"first"_s}));
    // Written as the attempt starts, on the journal's worker.
    QVERIFY(send.journalWorker()->waitForDone());
    QVERIFY(send.journalError().isEmpty());
    Journal::ReadResult read = journal.read();
    QCOMPARE(read.records.size(), 1);
    QVERIFY(!read.records[0].completed);
    QVERIFY(!send.start({u"1"_s, u"n"_s, u"busy"_s}));
    QVERIFY(finished.wait(10000));
    // The finished signal does not mean the record is completed on disk yet.
    QVERIFY(send.journalWorker()->waitForDone());
    read = journal.read();
    // Still one: completing an attempt updates its record, and the busy start added none.
    QCOMPARE(read.records.size(), 1);
    QVERIFY(read.records[0].completed);
    QCOMPARE(read.records[0].outcome, SendOutcome::Delivered);
    QCOMPARE(read.records[0].text, u"first"_s);

    server.setMode(TestServer::Mode::ServerError);
    QVERIFY(send.start({u"2"_s, u"n"_s, u"second"_s}));
    QVERIFY(finished.wait(10000));
    QVERIFY(send.journalWorker()->waitForDone());
    read = journal.read();
    QCOMPARE(read.records.size(), 2);
    QCOMPARE(read.records[1].outcome, SendOutcome::NotSent);
    QCOMPARE(read.records[1].reason, u"Шлюз ответил: 500 Internal Server Error"_s);

    // Turned off by another program (the file is read again as it changes).
    QVERIFY(SetJournalEnabled(folder.path(), false));
    QVERIFY(send.start({u"3"_s, u"n"_s, u"third"_s}));
    QVERIFY(finished.wait(10000));
    QVERIFY(send.journalWorker()->waitForDone());
    QCOMPARE(journal.read().records.size(), 2);
    // The third message went out though unrecorded: three requests against two records.
    QCOMPARE(server.requests().size(), 3);

    // The server still answers with an error, yet the fourth attempt is recorded: four sends,
    // three records.
    QVERIFY(config.settings->setJournalEnabled(true));
    QVERIFY(send.start({u"4"_s, u"n"_s, u"fourth"_s}));
    QVERIFY(finished.wait(10000));
    QVERIFY(send.journalWorker()->waitForDone());
    QCOMPARE(journal.read().records.size(), 3);
}

QTEST_GUILESS_MAIN(TestGatewaySend)
#include "tst_gatewaysend.moc"
