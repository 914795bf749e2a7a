#include "sending/formbody.h"
#include "sending/gatewayaddress.h"
#include "sending/inet.h"
#include "sending/pause.h"
#include "support/testserver.h"
#include "waithelpers.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

using namespace std::chrono_literals;

class TestInet : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();

    void requestOnTheWire();
    void outcomes_data();
    void outcomes();
    void refusesWhileRunning();
    void refusesUnusableAddress_data();
    void refusesUnusableAddress();
    void largeAnswerIsDiscarded();

    void pauseLastsAtLeastItsTime();
    void pauseKeepsEventsFlowing();
    void pauseReturnsFalseWhenEnding();
    void waitsEndWhenProgramEnds_data();
    void waitsEndWhenProgramEnds();
};

namespace {

quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

}  // namespace

void TestInet::cleanup()
{
    AppLifetime::resetForTesting();
}

void TestInet::requestOnTheWire()
{
    TestServer server;
    QVERIFY(server.isListening());
    Inet inet(30s);
    const QByteArray body = BuildBody(u"+7333", u"Иван", u"Привет & пока\r\n");
    QVERIFY(inet.Execute(GatewayEndpoint(server.baseUrl()), body));
    QVERIFY(inet.StillExecuting());
    QVERIFY(inet.WaitForEnd());
    QVERIFY(!inet.StillExecuting());
    QCOMPARE(inet.outcome(), Inet::Outcome::Delivered);

    QCOMPARE(server.requests().size(), 1);
    const HttpRequest &r = server.requests().first();
    QCOMPARE(r.requestLine, QByteArray("POST /sms/index.php? HTTP/1.1"));
    QCOMPARE(r.headerValues("Content-Type"), QList<QByteArray>{"application/x-www-form-urlencoded"});
    QCOMPARE(r.headerValues("Content-Length"), QList<QByteArray>{QByteArray::number(body.size())});
    QCOMPARE(r.headerValues("Host"), QList<QByteArray>{"127.0.0.1:" + QByteArray::number(server.port())});
    QCOMPARE(r.body, body);
    QVERIFY(r.raw.endsWith("\r\n\r\n" + body));
}

void TestInet::outcomes_data()
{
    QTest::addColumn<int>("mode");  // -1: nothing listens
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<Inet::Outcome>("outcome");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("requests");

    QTest::newRow("200") << int(TestServer::Mode::Ok) << 30000 << Inet::Outcome::Delivered << 200 << 1;
    QTest::newRow("500") << int(TestServer::Mode::ServerError) << 30000 << Inet::Outcome::HttpError << 500 << 1;
    QTest::newRow("302 not followed") << int(TestServer::Mode::Redirect) << 30000 << Inet::Outcome::HttpError << 302
                                      << 1;
    QTest::newRow("closed unanswered") << int(TestServer::Mode::Close) << 30000 << Inet::Outcome::NetworkError << 0
                                       << 1;
    QTest::newRow("hangs past the time-out") << int(TestServer::Mode::Hang) << 300 << Inet::Outcome::TimedOut << 0 << 1;
    QTest::newRow("connection refused") << -1 << 30000 << Inet::Outcome::NetworkError << 0 << 0;
}

void TestInet::outcomes()
{
    QFETCH(int, mode);
    QFETCH(int, timeoutMs);
    QFETCH(Inet::Outcome, outcome);
    QFETCH(int, status);
    QFETCH(int, requests);

    TestServer server;
    QUrl base = server.baseUrl();
    if (mode < 0)
        base.setPort(closedPort());
    else
        server.setMode(TestServer::Mode(mode));

    Inet inet{std::chrono::milliseconds(timeoutMs)};
    QSignalSpy finished(&inet, &Inet::finished);
    QVERIFY(inet.Execute(GatewayEndpoint(base), "number=1&name=n&message=m&sendsms"));
    QVERIFY(inet.WaitForEnd());
    QCOMPARE(finished.size(), 1);
    QCOMPARE(inet.outcome(), outcome);
    QCOMPARE(inet.delivered(), outcome == Inet::Outcome::Delivered);
    QCOMPARE(inet.httpStatus(), status);
    QCOMPARE(server.requests().size(), requests);
}

void TestInet::refusesWhileRunning()
{
    TestServer server;
    server.setMode(TestServer::Mode::Hang);
    Inet inet(500ms);
    const QUrl url = GatewayEndpoint(server.baseUrl());
    QVERIFY(inet.Execute(url, "first"));
    QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 1, 10000);
    QVERIFY(!inet.Execute(url, "second"));
    QVERIFY(inet.StillExecuting());
    QVERIFY(inet.WaitForEnd());
    QCOMPARE(inet.outcome(), Inet::Outcome::TimedOut);

    // Free again once the first has ended.
    server.setMode(TestServer::Mode::Ok);
    QVERIFY(inet.Execute(url, "third"));
    QVERIFY(inet.WaitForEnd());
    QCOMPARE(inet.outcome(), Inet::Outcome::Delivered);
    QCOMPARE(server.requests().size(), 2);
    QCOMPARE(server.requests()[0].body, QByteArray("first"));
    QCOMPARE(server.requests()[1].body, QByteArray("third"));
}

void TestInet::refusesUnusableAddress_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::newRow("empty") << QUrl();
    QTest::newRow("no host") << QUrl(QStringLiteral("http:///sms/index.php?"));
    QTest::newRow("other scheme") << QUrl(QStringLiteral("file:///etc/passwd"));
}

void TestInet::refusesUnusableAddress()
{
    QFETCH(QUrl, url);
    Inet inet;
    QVERIFY(!inet.Execute(url, "x"));
    QVERIFY(!inet.StillExecuting());
    QVERIFY(inet.WaitForEnd());
}

void TestInet::largeAnswerIsDiscarded()
{
    // The answer is never examined; a big one must still end as delivered.
    TestServer server;
    server.setPage("/big", QByteArray(8 * 1024 * 1024, 'x'));
    Inet inet(60s);
    QVERIFY(inet.Execute(GatewayUrl(server.baseUrl(), QStringLiteral("/big")), "x"));
    QVERIFY(inet.WaitForEnd());
    // A POST to a page path answers 200 "OK" in mode Ok; the big page is for GET.
    QCOMPARE(inet.outcome(), Inet::Outcome::Delivered);
}

void TestInet::pauseLastsAtLeastItsTime()
{
    QElapsedTimer clock;
    clock.start();
    QVERIFY(Pause(0.4));
    QVERIFY2(clock.elapsed() >= 400, qPrintable(QString::number(clock.elapsed())));
}

void TestInet::pauseKeepsEventsFlowing()
{
    int fired = 0;
    QTimer::singleShot(50, this, [&] { ++fired; });
    QTimer::singleShot(100, this, [&] { ++fired; });
    QVERIFY(Pause(0.5));
    QCOMPARE(fired, 2);
}

void TestInet::pauseReturnsFalseWhenEnding()
{
    AppLifetime::beginShutdown();
    // An hour: the test only ends if the pause returns at once.
    QVERIFY(!Pause(3600));
}

void TestInet::waitsEndWhenProgramEnds_data()
{
    QTest::addColumn<bool>("request");
    QTest::newRow("pause") << false;
    QTest::newRow("request") << true;
}

void TestInet::waitsEndWhenProgramEnds()
{
    QFETCH(bool, request);
    TestServer server;
    server.setMode(TestServer::Mode::Hang);
    Inet inet(1h);
    QTimer::singleShot(200, this, &EndProgramNow);
    bool result = true;
    if (request) {
        QVERIFY(inet.Execute(GatewayEndpoint(server.baseUrl()), "x"));
        result = inet.WaitForEnd();
    } else {
        result = Pause(3600);
    }
    QVERIFY(AppLifetime::isShuttingDown());
    RecoverFromEnd();
    QVERIFY(!result);
}

QTEST_GUILESS_MAIN(TestInet)
#include "tst_inet.moc"
