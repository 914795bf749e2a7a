// The real program as a child process behind an office proxy set in its
// environment: the send and the information page go through the proxy,
// no_proxy bypasses it, and a proxy that refuses or asks for a login is a
// failed send with a reason and no box.

#include "sending/formbody.h"
#include "support/childprocess.h"
#include "support/testcerts.h"
#include "support/testfiles.h"
#include "support/testproxy.h"
#include "support/testserver.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace telvoro;

using namespace Qt::StringLiterals;

class TestProxyProcess : public QObject
{
    Q_OBJECT

private slots:
    void sendsThroughTheSystemProxy_data();
    void sendsThroughTheSystemProxy();
    void httpsThroughTheProxy_data();
    void httpsThroughTheProxy();
};

namespace {

QProcessEnvironment proxiedEnvironment(const QString &gateway, const QString &proxyUrl)
{
    QProcessEnvironment env = ChildEnvironment(gateway);
    for (const QString &name : env.keys()) {
        if (name.endsWith(u"_proxy", Qt::CaseInsensitive))
            env.remove(name);
    }
    env.insert("TELVORO_TEST_ACTION", "send");
    env.insert("http_proxy", proxyUrl);
    env.insert("https_proxy", proxyUrl);
    return env;
}

// The first POST among requests (the information page's GET may come first).
HttpRequest firstPost(const QList<HttpRequest> &requests)
{
    for (const HttpRequest &r : requests) {
        if (r.method == "POST")
            return r;
    }
    return {};
}

}  // namespace

void TestProxyProcess::sendsThroughTheSystemProxy_data()
{
    QTest::addColumn<QString>("proxy");    // "forward", "login" or "closed" (nothing listens)
    QTest::addColumn<QString>("noProxy");  // no_proxy, if set
    QTest::addColumn<QString>("status");   // the status marker after the send
    QTest::addColumn<int>("proxied");      // POSTs the proxy saw
    QTest::addColumn<QString>("page");     // the information page's load: "ok", "failed"; empty: not checked

    const QString delivered = u"status сообщение было успешно отправлено|"_s;
    QTest::newRow("through the proxy") << u"forward"_s << QString() << delivered << 1 << u"ok"_s;
    QTest::newRow("no_proxy for another host")
        << u"forward"_s << u"localhost,other.example"_s << delivered << 1 << u"ok"_s;
    // Only the proxy knows gateway.test: going direct, the name is unknown.
    QTest::newRow("no_proxy covers the gateway")
        << u"forward"_s << u"other.example,gateway.test"_s << u"status сообщение не отправлено|Сервер шлюза не найден"_s
        << 0 << u"failed"_s;
    QTest::newRow("proxy asks for a login")
        << u"login"_s << QString() << u"status сообщение не отправлено|Прокси-сервер требует имя и пароль"_s << 1
        << QString();
    QTest::newRow("proxy refuses the connection")
        << u"closed"_s << QString() << u"status сообщение не отправлено|Прокси-сервер отказал в соединении"_s << 0
        << QString();
}

void TestProxyProcess::sendsThroughTheSystemProxy()
{
    QFETCH(QString, proxy);
    QFETCH(QString, noProxy);
    QFETCH(QString, status);
    QFETCH(int, proxied);
    QFETCH(QString, page);

    QTemporaryDir programDir;
    QVERIFY(programDir.isValid());
    QVERIFY(WriteBytes(programDir.filePath("profile.tvo"), "Ivan\r\n\r\n\r\n\r\n\r\n"));
    TestServer server;
    server.setPage("/content.html", "<html><body>info</body></html>");
    TestProxy office;
    if (proxy == u"login")
        office.setMode(TestProxy::Mode::AskForLogin);
    QString proxyUrl = office.url();
    if (proxy == u"closed") {
        const quint16 port = FreeLocalPort();
        QVERIFY(port);
        proxyUrl = u"http://127.0.0.1:%1"_s.arg(port);
    }
    const QString gateway = u"http://gateway.test:%1"_s.arg(server.port());

    QProcessEnvironment env = proxiedEnvironment(gateway, proxyUrl);
    if (!noProxy.isEmpty())
        env.insert("no_proxy", noProxy);

    ChildProgram child;
    QVERIFY(child.copyInto(programDir.path()));
    child.start(env, programDir.path());
    QVERIFY(child.started());
    QVERIFY2(child.waitFor(status.toUtf8()), child.output().constData());
    if (!page.isEmpty())
        QVERIFY2(child.waitFor("page-loaded " + page.toUtf8()), child.output().constData());

    int posts = 0;
    for (const HttpRequest &r : office.requests())
        posts += r.method == "POST" ? 1 : 0;
    QCOMPARE(posts, proxied);
    const QByteArray body = BuildBody(u"7333", u"Иван", u"Привет");
    if (proxy == u"forward" && proxied == 1) {
        const HttpRequest post = firstPost(office.requests());
        QCOMPARE(post.requestLine, "POST " + gateway.toUtf8() + "/sms/index.php? HTTP/1.1");
        QCOMPARE(post.body, body);
        QCOMPARE(server.requestCount("POST"), 1);
        QCOMPARE(firstPost(server.requests()).body, body);
    } else {
        QCOMPARE(server.requestCount("POST"), 0);
    }
    // The web view follows the same system settings as the send.
    if (page == u"ok")
        QVERIFY(std::any_of(office.requests().cbegin(), office.requests().cend(), [&](const HttpRequest &r) {
            return r.requestLine == "GET " + gateway.toUtf8() + "/content.html HTTP/1.1";
        }));
    if (page == u"failed")
        QVERIFY(office.requests().isEmpty());
    // A proxy that wants a login gets none from the send, and nobody is
    // asked for one. (The web view, left unanswered, tries once with an
    // empty name and password: "Basic Og==".)
    for (const HttpRequest &r : office.requests()) {
        if (r.method == "POST")
            QVERIFY2(r.headerValues("Proxy-Authorization").isEmpty(), r.raw.constData());
    }
    QVERIFY2(!child.output().contains("\nbox "), child.output().constData());

    QVERIFY(child.requestEnd(QStringLiteral("SIGTERM")));
    QVERIFY(child.finished(30000));
    QCOMPARE(child.process().exitCode(), 0);
    QVERIFY2(!LooksLikeCrash(child.errors()), child.errors().constData());
}

void TestProxyProcess::httpsThroughTheProxy_data()
{
    QTest::addColumn<bool>("trustTestAuthority");  // besides the system's store; else that alone
    QTest::addColumn<QString>("status");

    QTest::newRow("trusted") << true << u"status сообщение было успешно отправлено|"_s;
    QTest::newRow("not in the system's store")
        << false << u"status сообщение не отправлено|Сертификат шлюза не прошёл проверку: его издателю нет доверия"_s;
}

void TestProxyProcess::httpsThroughTheProxy()
{
    QFETCH(bool, trustTestAuthority);
    QFETCH(QString, status);

    QTemporaryDir programDir;
    QVERIFY(programDir.isValid());
    QVERIFY(WriteBytes(programDir.filePath("profile.tvo"), "Ivan\r\n\r\n\r\n\r\n\r\n"));
    TestServer server;
    server.setTls(TestCerts::chain(u"localhost"_s), TestCerts::key());
    TestProxy office;
    const QString gateway = u"https://gateway.test:%1"_s.arg(server.port());
    QProcessEnvironment env = proxiedEnvironment(gateway, office.url());
    if (trustTestAuthority)
        env.insert("TELVORO_TEST_CA", QStringLiteral(TELVORO_TEST_CERTS_DIR "/ca.crt"));

    ChildProgram child;
    QVERIFY(child.copyInto(programDir.path()));
    child.start(env, programDir.path());
    QVERIFY(child.started());
    QVERIFY2(child.waitFor(status.toUtf8()), child.output().constData());

    // A tunnel: the proxy learns where to, never what.
    const QByteArray body = BuildBody(u"7333", u"Иван", u"Привет");
    const QByteArray connect = "CONNECT gateway.test:" + QByteArray::number(server.port()) + " HTTP/1.1";
    QVERIFY(std::any_of(office.requests().cbegin(), office.requests().cend(),
                        [&](const HttpRequest &r) { return r.requestLine == connect; }));
    for (const HttpRequest &r : office.requests()) {
        QCOMPARE(r.method, QByteArray("CONNECT"));
        QVERIFY(!r.raw.contains(body));
    }
    QCOMPARE(server.requestCount("POST"), trustTestAuthority ? 1 : 0);
    if (trustTestAuthority)
        QCOMPARE(firstPost(server.requests()).body, body);
    QVERIFY2(!child.output().contains("\nbox "), child.output().constData());

    QVERIFY(child.requestEnd(QStringLiteral("SIGTERM")));
    QVERIFY(child.finished(30000));
    QCOMPARE(child.process().exitCode(), 0);
    QVERIFY2(!LooksLikeCrash(child.errors()), child.errors().constData());
}

QTEST_GUILESS_MAIN(TestProxyProcess)

#include "tst_proxy_process.moc"
