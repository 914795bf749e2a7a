/*
 * Checks how Inet sends one POST to a gateway and how it judges the end of it. A TestServer, at
 * times behind a TestProxy, plays each kind of answer or failure; the test calls Execute(), waits
 * for the end and compares the results with what the server received. Outcome tells what happened
 * on the network, SendOutcome what that means for the message. Without an HTTP answer, the latter
 * depends on whether the whole request was written: if not, the message is surely not sent,
 * otherwise its fate is unknown.
 */
#include "sending/formbody.h"
#include "sending/gatewayaddress.h"
#include "sending/inet.h"
#include "support/testcerts.h"
#include "support/testproxy.h"
#include "support/testserver.h"
#include "support/wine.h"

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTest>

using namespace telvoro;

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// Until the running request has ended; true at once when none runs.
bool waitForEnd(Inet &inet)
{
    // A request that has already ended sends no further signal, so a spy made now would wait the
    // full two minutes and then report failure.
    if (!inet.StillExecuting())
        return true;
    // The limit of 120 s is above the longest time-out used by these tests, 60 s, so the request's
    // own time-out comes first.
    QSignalSpy finished(&inet, &Inet::finished);
    return finished.wait(120000);
}

}  // namespace

// Each test has its own server and its own Inet. Only proxy() changes something that outlives it,
// the application proxy, and puts it back.
class TestInet : public QObject
{
    Q_OBJECT
private slots:

    void requestOnTheWire();
    void outcomes_data();
    void outcomes();
    void requestNotWrittenWhole_data();
    void requestNotWrittenWhole();
    void retryAfter_data();
    void retryAfter();
    void tls_data();
    void tls();
    void proxy_data();
    void proxy();
    void refusesWhileRunning();
    void refusesUnusableAddress_data();
    void refusesUnusableAddress();
    void largeAnswerIsDiscarded();
};

void TestInet::requestOnTheWire()
{
    TestServer server;
    QVERIFY(server.isListening());
    Inet inet(30s);
    const QByteArray body = BuildBody(u"+7333", u"Иван", u"Привет & пока\r\n");
    QVERIFY(inet.Execute(GatewayEndpoint(server.baseUrl()), body));
    // The request counts as running as soon as Execute() returns, before the event loop has
    // turned.
    QVERIFY(inet.StillExecuting());
    QVERIFY(waitForEnd(inet));
    QVERIFY(!inet.StillExecuting());
    QCOMPARE(inet.outcome(), Inet::Outcome::Delivered);

    QCOMPARE(server.requests().size(), 1);
    const HttpRequest &r = server.requests().first();
    QCOMPARE(r.requestLine, QByteArray("POST /sms/index.php? HTTP/1.1"));
    // The comparison with a list of one value also proves that the header was sent only once.
    QCOMPARE(r.headerValues("Content-Type"), QList<QByteArray>{"application/x-www-form-urlencoded"});
    QCOMPARE(r.headerValues("Content-Length"), QList<QByteArray>{QByteArray::number(body.size())});
    QCOMPARE(r.headerValues("Host"), QList<QByteArray>{"127.0.0.1:" + QByteArray::number(server.port())});
    QCOMPARE(r.body, body);
    // The body follows the blank line directly and nothing follows the body, not even a line end.
    QVERIFY(r.raw.endsWith("\r\n\r\n" + body));
}

// The requests column does double duty: above 0, it also means that requestWritten() must be true.
// With a status of 0 no HTTP answer was seen.
void TestInet::outcomes_data()
{
    QTest::addColumn<int>("mode");  // -1: nothing listens
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<Inet::Outcome>("outcome");
    QTest::addColumn<SendOutcome>("sendOutcome");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QString>("reason");

    using O = Inet::Outcome;
    using S = SendOutcome;
    using M = TestServer::Mode;
    QTest::newRow("200") << int(M::Ok) << 30000 << O::Delivered << S::Delivered << 200 << 1 << QString();
    QTest::newRow("500") << int(M::ServerError) << 30000 << O::HttpError << S::NotSent << 500 << 1
                         << u"Шлюз ответил: 500 Internal Server Error"_s;
    QTest::newRow("503") << int(M::Unavailable) << 30000 << O::HttpError << S::NotSent << 503 << 1
                         << u"Шлюз ответил: 503 Service Unavailable"_s;
    // Following the redirect could send the message to a different address, so the 302 is taken as
    // the final answer and the server sees one request.
    QTest::newRow("302 not followed") << int(M::Redirect) << 30000 << O::HttpError << S::NotSent << 302 << 1
                                      << u"Шлюз ответил: 302 Found"_s;
    // The gateway read the whole request, then went silent or away: it
    // may have passed the message on.
    QTest::newRow("closed after reading the request")
        << int(M::Close) << 30000 << O::NetworkError << S::Unknown << 0 << 1 << u"Соединение со шлюзом разорвано"_s;
    QTest::newRow("hangs past the time-out")
        << int(M::Hang) << 300 << O::TimedOut << S::Unknown << 0 << 1 << u"Нет ответа от шлюза за 0,3 с"_s;
    // Whole seconds are shown without decimals: 1000 ms reads as 1, whereas the 300 ms above read
    // as 0,3.
    QTest::newRow("hangs past a whole-second time-out")
        << int(M::Hang) << 1000 << O::TimedOut << S::Unknown << 0 << 1 << u"Нет ответа от шлюза за 1 с"_s;
    // No connection was made, so the message cannot have gone out: NotSent, not Unknown as for a
    // connection lost after the request.
    QTest::newRow("connection refused") << -1 << 30000 << O::NetworkError << S::NotSent << 0 << 0
                                        << u"Нет соединения со шлюзом"_s;
    // The status line decides; what follows it cannot undo a delivery. A
    // wait for the body would end these three by the time-out.
    QTest::newRow("200 cut short") << int(M::CutShort) << 10000 << O::Delivered << S::Delivered << 200 << 1
                                   << QString();
    QTest::newRow("endless chunked 200") << int(M::Endless) << 10000 << O::Delivered << S::Delivered << 200 << 1
                                         << QString();
    QTest::newRow("200 without length on keep-alive")
        << int(M::NoLength) << 10000 << O::Delivered << S::Delivered << 200 << 1 << QString();
    // Qt 6.4 takes an interim 103 for the final answer and never shows the
    // 200 behind it: not confirmed, and not refused either.
    QTest::newRow("103 then 200")
        << int(M::EarlyHints) << 10000 << O::HttpError << S::Unknown << 103 << 1
        << u"Шлюз прислал только промежуточный ответ 103 Early Hints; доставка не подтверждена"_s;
    // Success is not limited to status 200. This answer has no body at all.
    QTest::newRow("204") << int(M::NoContent) << 10000 << O::Delivered << S::Delivered << 204 << 1 << QString();
}

void TestInet::outcomes()
{
    QFETCH(int, mode);
    QFETCH(int, timeoutMs);
    QFETCH(Inet::Outcome, outcome);
    QFETCH(SendOutcome, sendOutcome);
    QFETCH(int, status);
    QFETCH(int, requests);
    QFETCH(QString, reason);

    TestServer server;
    // For the mode -1 the address is turned to a port where nothing listens. The server stays up
    // and must end with no requests.
    QUrl base = server.baseUrl();
    if (mode < 0)
        base.setPort(FreeLocalPort());
    else
        server.setMode(TestServer::Mode(mode));

    Inet inet{std::chrono::milliseconds(timeoutMs)};
    // Made before Execute() and kept to the end, so it counts every finished signal of this
    // request, unlike the spy inside waitForEnd().
    QSignalSpy finished(&inet, &Inet::finished);
    const QByteArray body = "number=1&name=n&message=m&sendsms";
    QVERIFY(inet.Execute(GatewayEndpoint(base), body));
    QVERIFY(waitForEnd(inet));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(inet.outcome(), outcome);
    QCOMPARE(inet.sendOutcome(), sendOutcome);
    QCOMPARE(inet.delivered(), outcome == Inet::Outcome::Delivered);
    QCOMPARE(inet.httpStatus(), status);
    QVERIFY2(inet.failureReason() == reason, qPrintable(inet.failureReason()));
    // A request the server has read in full must also count as written on this side.
    QCOMPARE(inet.requestWritten(), requests > 0);
    // Only the Unavailable mode sends the header, with 120 s; -1 stands for no usable value.
    QCOMPARE(inet.retryAfter(), mode == int(TestServer::Mode::Unavailable) ? 120 : -1);
    QCOMPARE(server.requests().size(), requests);
    if (requests > 0)
        QCOMPARE(server.requests()[0].body, body);
    // Whatever the gateway still had to send, the connection is gone. (A
    // server writing without end under Wine never hears of the close.)
    if (!(RunningUnderWine() && mode == int(TestServer::Mode::Endless)))
        QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 0, 5000);
    // The server writes for as long as it can. Staying below 64 MiB shows that the connection was
    // cut after the status line and the answer was not read on.
    if (mode == int(TestServer::Mode::Endless))
        QVERIFY2(server.bodyBytesSent() < 64 * 1024 * 1024, qPrintable(QString::number(server.bodyBytesSent())));
    // Closing the connection or a timer left running could raise a late second signal; 50 ms give
    // it time to appear.
    QTest::qWait(50);
    QCOMPARE(finished.size(), 1);
}

// In both rows the connection stands and the headers arrive, yet the body does not get through.
// The reasons therefore speak of a message not handed over, unlike those for a gateway lost after
// the whole request.
void TestInet::requestNotWrittenWhole_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<Inet::Outcome>("outcome");
    QTest::addColumn<QString>("reason");

    using M = TestServer::Mode;
    QTest::newRow("dropped before the body") << int(M::DropBeforeBody) << 30000 << Inet::Outcome::NetworkError
                                             << u"Соединение со шлюзом разорвано до передачи сообщения"_s;
    QTest::newRow("body never read") << int(M::StallBeforeBody) << 1000 << Inet::Outcome::TimedOut
                                     << u"Не удалось передать сообщение шлюзу за 1 с"_s;
}

// A body larger than every buffer between the two ends (a name box has no
// limit): the gateway that stops after the headers cannot have all of it,
// and the transport knows, as not all of it went out.
void TestInet::requestNotWrittenWhole()
{
    QFETCH(int, mode);
    QFETCH(int, timeoutMs);
    QFETCH(Inet::Outcome, outcome);
    QFETCH(QString, reason);

    TestServer server;
    server.setMode(TestServer::Mode(mode));
    Inet inet{std::chrono::milliseconds(timeoutMs)};
    // The 64 MiB in the name field are too much for the socket buffers to swallow. With a small
    // body the system would accept all of it, and the request would count as written though the
    // gateway never read it.
    const QByteArray body = "number=1&name=" + QByteArray(64 * 1024 * 1024, 'n') + "&message=m&sendsms";
    QVERIFY(inet.Execute(GatewayEndpoint(server.baseUrl()), body));
    QVERIFY(waitForEnd(inet));
    // The server got exactly one head without its body, so the failure happened at the intended
    // point.
    QCOMPARE(server.headersOnly(), 1);
    QCOMPARE(inet.outcome(), outcome);
    QVERIFY(!inet.requestWritten());
    // The same two network failures gave Unknown in outcomes(). Here part of the body never left,
    // so the gateway cannot have had a whole message and sending again makes no duplicate.
    QCOMPARE(inet.sendOutcome(), SendOutcome::NotSent);
    QCOMPARE(inet.failureReason(), reason);
}

// The result is checked against a range because an HTTP date is turned into seconds from now, and
// that depends on when the row runs. The other rows have equal bounds.
void TestInet::retryAfter_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("high");

    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Day and month names in an HTTP date are English whatever the system language, hence the C
    // locale. The quotes keep GMT from being read as format letters.
    const QByteArray inTwoMinutes =
        QLocale::c().toString(now.addSecs(120), u"ddd, dd MMM yyyy hh:mm:ss 'GMT'"_s).toLatin1();
    QTest::newRow("seconds") << QByteArray("120") << 120 << 120;
    QTest::newRow("zero") << QByteArray("0") << 0 << 0;
    // Two minutes ahead gives 120; up to five seconds may pass before the row runs, and one second
    // more allows for rounding.
    QTest::newRow("HTTP date") << inTwoMinutes << 115 << 121;
    // A moment gone by means that a retry is allowed now: 0, not a negative number, which would be
    // confused with the -1 for no value.
    QTest::newRow("date gone by") << QByteArray("Sun, 06 Nov 1994 08:49:37 GMT") << 0 << 0;
    QTest::newRow("absent") << QByteArray() << -1 << -1;
    QTest::newRow("garbage") << QByteArray("soon") << -1 << -1;
    // Not a valid number of seconds, so it is treated like a missing header and not as 0.
    QTest::newRow("negative") << QByteArray("-5") << -1 << -1;
}

void TestInet::retryAfter()
{
    QFETCH(QByteArray, header);
    QFETCH(int, low);
    QFETCH(int, high);

    TestServer server;
    server.setMode(TestServer::Mode::Unavailable);
    server.setRetryAfter(header);
    Inet inet(30s);
    QVERIFY(inet.Execute(GatewayEndpoint(server.baseUrl()), "x"));
    QVERIFY(waitForEnd(inet));
    QCOMPARE(inet.httpStatus(), 503);
    // A wait asked for by the gateway does not soften the verdict: a 503 means that the message
    // was not taken.
    QCOMPARE(inet.sendOutcome(), SendOutcome::NotSent);
    QVERIFY2(inet.retryAfter() >= low && inet.retryAfter() <= high, qPrintable(QString::number(inet.retryAfter())));
}

void TestInet::tls_data()
{
    QTest::addColumn<QString>("certificate");      // empty: a plain HTTP server on the https port
    QTest::addColumn<bool>("trustTestAuthority");  // else the system's trust store alone
    QTest::addColumn<Inet::Outcome>("outcome");
    QTest::addColumn<QString>("reason");

    using O = Inet::Outcome;
    QTest::newRow("trusted") << u"localhost"_s << true << O::Delivered << QString();
    // Trusting the test authority does not help here, as this certificate was not issued by it.
    QTest::newRow("self-signed, not trusted")
        << u"selfsigned"_s << true << O::TlsError << u"Сертификат шлюза не прошёл проверку: его издателю нет доверия"_s;
    // The same certificate as in the first row; only the trust differs, which shows that the test
    // authority is accepted solely where it is set.
    QTest::newRow("authority unknown to the system")
        << u"localhost"_s << false << O::TlsError << u"Сертификат шлюза не прошёл проверку: его издателю нет доверия"_s;
    QTest::newRow("wrong host name") << u"wronghost"_s << true << O::TlsError
                                     << u"Сертификат шлюза не прошёл проверку: он выдан другому серверу"_s;
    QTest::newRow("expired") << u"expired"_s << true << O::TlsError
                             << u"Сертификат шлюза не прошёл проверку: срок его действия истёк"_s;
    // With no certificate the server is left without TLS and cannot complete the handshake. The
    // reason speaks of the secure connection, since there is no certificate to blame.
    QTest::newRow("plain HTTP on the https port")
        << QString() << true << O::TlsError << u"Не удалось установить защищённое соединение со шлюзом"_s;
}

void TestInet::tls()
{
    QFETCH(QString, certificate);
    QFETCH(bool, trustTestAuthority);
    QFETCH(Inet::Outcome, outcome);
    QFETCH(QString, reason);
    SKIP_TLS_UNDER_WINE();

    TestServer server;
    if (!certificate.isEmpty()) {
        // A certificate or key that failed to load would also end in a TLS error. These two checks
        // keep the rows that expect one from passing for that reason.
        QVERIFY2(!TestCerts::server(certificate).isNull(), qPrintable(certificate));
        QVERIFY(!TestCerts::key().isNull());
        server.setTls(TestCerts::chain(certificate), TestCerts::key());
    }
    QUrl base = server.baseUrl();
    // Only the scheme changes; the port stays that of the test server, whether it speaks TLS or
    // not.
    base.setScheme(u"https"_s);

    Inet inet(30s);
    // Otherwise Inet keeps its own configuration, which relies on the trust store of the system.
    if (trustTestAuthority)
        inet.setTlsConfiguration(TestCerts::trustingAuthority());
    const QByteArray body = BuildBody(u"+7333", u"Иван", u"Привет & пока\r\n");
    QVERIFY(inet.Execute(GatewayEndpoint(base), body));
    QVERIFY(waitForEnd(inet));
    QCOMPARE(inet.outcome(), outcome);
    QCOMPARE(inet.failureReason(), reason);
    if (outcome == Inet::Outcome::Delivered) {
        QCOMPARE(server.requests().size(), 1);
        const HttpRequest &r = server.requests().first();
        QCOMPARE(r.requestLine, QByteArray("POST /sms/index.php? HTTP/1.1"));
        QCOMPARE(r.body, body);
        QVERIFY(r.raw.endsWith("\r\n\r\n" + body));
    } else {
        // Never downgraded to plain http, never sent.
        QCOMPARE(server.requests().size(), 0);
        // The handshake failed before a request could be sent, so there is no HTTP status either.
        QCOMPARE(inet.httpStatus(), 0);
    }
}

// Over plain http the proxy receives the message itself, while over https it only gets a CONNECT
// and then encrypted bytes. That is why a drop after the request is Unknown in the first case and
// NotSent in the second.
void TestInet::proxy_data()
{
    QTest::addColumn<QString>("proxy");  // "forward", "login", "drop" or "closed" (nothing listens)
    QTest::addColumn<bool>("secure");
    QTest::addColumn<Inet::Outcome>("outcome");
    QTest::addColumn<SendOutcome>("sendOutcome");
    QTest::addColumn<QString>("reason");

    using O = Inet::Outcome;
    using S = SendOutcome;
    QTest::newRow("through the proxy") << u"forward"_s << false << O::Delivered << S::Delivered << QString();
    QTest::newRow("https tunnelled through the proxy")
        << u"forward"_s << true << O::Delivered << S::Delivered << QString();
    QTest::newRow("proxy asks for credentials")
        << u"login"_s << false << O::ProxyError << S::NotSent << u"Прокси-сервер требует имя и пароль"_s;
    // Here the demand for a login answers the CONNECT and not the POST, but the user must be told
    // the same.
    QTest::newRow("proxy asks for credentials, https")
        << u"login"_s << true << O::ProxyError << S::NotSent << u"Прокси-сервер требует имя и пароль"_s;
    QTest::newRow("proxy refuses the connection")
        << u"closed"_s << false << O::ProxyError << S::NotSent << u"Прокси-сервер отказал в соединении"_s;
    // Plain http: the proxy had the whole request and may have passed it on.
    QTest::newRow("proxy drops after the request") << u"drop"_s << false << O::NetworkError << S::Unknown
                                                   << u"Соединение со шлюзом через прокси-сервер разорвано"_s;
    // A tunnel dropped while it is being set up: nothing of the message left
    // us. Qt 6.4 does not notice the close and waits for the time-out.
    QTest::newRow("proxy drops the tunnel, https")
        << u"drop"_s << true << O::TimedOut << S::NotSent << u"Нет соединения со шлюзом через прокси-сервер за 5 с"_s;
}

void TestInet::proxy()
{
    QFETCH(QString, proxy);
    QFETCH(bool, secure);
    QFETCH(Inet::Outcome, outcome);
    QFETCH(SendOutcome, sendOutcome);
    QFETCH(QString, reason);

    // Only the https rows need TLS, so the others still run under Wine.
    if (secure)
        SKIP_TLS_UNDER_WINE();
    TestServer server;
    // The https row reaches the server by the name gateway.test and is delivered, so the localhost
    // certificate has to be valid for that name too.
    if (secure)
        server.setTls(TestCerts::chain(u"localhost"_s), TestCerts::key());
    TestProxy office;
    if (proxy == u"login")
        office.setMode(TestProxy::Mode::AskForLogin);
    else if (proxy == u"drop")
        office.setMode(TestProxy::Mode::Drop);
    // For "closed" the proxy object exists but is bypassed: the address given leads to a port
    // without a listener.
    const quint16 proxyPort = proxy == u"closed" ? FreeLocalPort() : office.port();

    const QNetworkProxy before = QNetworkProxy::applicationProxy();
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, proxyPort));
    // The application proxy is global to the process. A failed comparison returns from the test
    // early, and without the guard later tests would then go through a proxy that no longer
    // exists.
    const auto restore = qScopeGuard([&] { QNetworkProxy::setApplicationProxy(before); });

    // A name that only the proxy resolves.
    QUrl base = server.baseUrl();
    base.setHost(u"gateway.test"_s);
    // The row with the dropped tunnel waits for this time-out and has its 5 s in the expected
    // reason.
    Inet inet(5s);
    inet.setTlsConfiguration(TestCerts::trustingAuthority());
    const QByteArray body = BuildBody(u"7333", u"Иван", u"Привет");
    QVERIFY(inet.Execute(GatewayEndpoint(base), body));
    QVERIFY(waitForEnd(inet));
    QCOMPARE(inet.outcome(), outcome);
    QCOMPARE(inet.sendOutcome(), sendOutcome);
    QCOMPARE(inet.failureReason(), reason);

    const QByteArray authority = "gateway.test:" + QByteArray::number(server.port());
    if (proxy == u"closed") {
        QCOMPARE(server.requests().size(), 0);
        // The proxy was never reached, so there is no request of its own to look at.
        return;
    }
    // One request, and no second one with credentials after a 407.
    QCOMPARE(office.requests().size(), 1);
    const HttpRequest &seen = office.requests().first();
    // The proxy must not be sent credentials, whether it asked for them or not.
    QVERIFY(seen.headerValues("Proxy-Authorization").isEmpty());
    if (secure) {
        // A tunnel: the proxy sees where to, never what.
        QCOMPARE(seen.requestLine, "CONNECT " + authority + " HTTP/1.1");
        // The form body may not appear in what the proxy read in clear.
        QVERIFY(!seen.raw.contains(body));
    } else {
        // A proxy needs the full address in the request line, while the server behind it gets just
        // the path, as compared below.
        QCOMPARE(seen.requestLine, "POST http://" + authority + "/sms/index.php? HTTP/1.1");
        QCOMPARE(seen.body, body);
    }
    // When the proxy refused or dropped the request, nothing may have reached the server by
    // another way, such as a direct connection.
    QCOMPARE(server.requests().size(), outcome == Inet::Outcome::Delivered ? 1 : 0);
    if (outcome == Inet::Outcome::Delivered) {
        QCOMPARE(server.requests()[0].requestLine, QByteArray("POST /sms/index.php? HTTP/1.1"));
        QCOMPARE(server.requests()[0].headerValues("Host"), QList<QByteArray>{authority});
        QCOMPARE(server.requests()[0].body, body);
    }
}

void TestInet::refusesWhileRunning()
{
    TestServer server;
    server.setMode(TestServer::Mode::Hang);
    Inet inet(500ms);
    const QUrl url = GatewayEndpoint(server.baseUrl());
    QVERIFY(inet.Execute(url, "first"));
    // Makes sure that the first request is really under way at the server before the second is
    // tried.
    QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 1, 10000);
    QVERIFY(!inet.Execute(url, "second"));
    // The refusal must leave the running request alone; it goes on to its own time-out of 500 ms.
    QVERIFY(inet.StillExecuting());
    QVERIFY(waitForEnd(inet));
    QCOMPARE(inet.outcome(), Inet::Outcome::TimedOut);

    // Free again once the first has ended.
    server.setMode(TestServer::Mode::Ok);
    QVERIFY(inet.Execute(url, "third"));
    QVERIFY(waitForEnd(inet));
    QCOMPARE(inet.outcome(), Inet::Outcome::Delivered);
    // Of the three calls two reached the server; the refused "second" was neither sent nor kept
    // for later.
    QCOMPARE(server.requests().size(), 2);
    QCOMPARE(server.requests()[0].body, QByteArray("first"));
    QCOMPARE(server.requests()[1].body, QByteArray("third"));
}

// Three ways to be unusable: no address at all, the right scheme without a host, and a scheme that
// is not http or https.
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
    // The refusal is the return value itself. No request starts, so no finished signal should be
    // waited for.
    QVERIFY(!inet.Execute(url, "x"));
    QVERIFY(!inet.StillExecuting());
    // Returns at once because nothing runs.
    QVERIFY(waitForEnd(inet));
}

void TestInet::largeAnswerIsDiscarded()
{
    // The answer is never examined; a big one must still end as delivered.
    TestServer server;
    server.setPage("/big", QByteArray(8 * 1024 * 1024, 'x'));
    Inet inet(60s);
    QVERIFY(inet.Execute(GatewayUrl(server.baseUrl(), QStringLiteral("/big")), "x"));
    QVERIFY(waitForEnd(inet));
    // A POST to a page path answers 200 "OK" in mode Ok; the big page is for GET.
    QCOMPARE(inet.outcome(), Inet::Outcome::Delivered);
}

QTEST_GUILESS_MAIN(TestInet)
#include "tst_inet.moc"
