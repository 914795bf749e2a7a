#include "gateway/httprequest.h"
#include "sending/formbody.h"
#include "sending/gatewayaddress.h"
#include "sending/inet.h"
#include "support/testserver.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using namespace telvoro;

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

class TestGateway : public QObject
{
    Q_OBJECT
private slots:
    void reader_data();
    void reader();
    void readerByteByByte();
    void readerPipelined();

    void tool_data();
    void tool();
    void toolServesInformationPage();
    void toolRefusesBadOptions_data();
    void toolRefusesBadOptions();
};

void TestGateway::reader_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<HttpRequestReader::State>("state");
    QTest::addColumn<int>("errorStatus");
    QTest::addColumn<QByteArray>("body");

    using S = HttpRequestReader::State;
    QTest::newRow("post") << QByteArray("POST /sms/index.php? HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc") << S::Complete
                          << 0 << QByteArray("abc");
    QTest::newRow("get without body") << QByteArray("GET /content.html HTTP/1.1\r\nHost: x\r\n\r\n") << S::Complete << 0
                                      << QByteArray();
    QTest::newRow("body still coming") << QByteArray("POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nab") << S::NeedMore
                                       << 0 << QByteArray();
    QTest::newRow("head still coming") << QByteArray("POST / HTTP/1.1\r\nContent-") << S::NeedMore << 0 << QByteArray();
    QTest::newRow("bad request line") << QByteArray("HELLO\r\n\r\n") << S::Bad << 400 << QByteArray();
    QTest::newRow("TLS handshake, refused at once")
        << QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) << S::Bad << 400 << QByteArray();
    QTest::newRow("lower-case method") << QByteArray("post / HTTP/1.1\r\n") << S::Bad << 400 << QByteArray();
    QTest::newRow("bad length") << QByteArray("POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n") << S::Bad << 400
                                << QByteArray();
    QTest::newRow("two lengths") << QByteArray("POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n")
                                 << S::Bad << 400 << QByteArray();
    QTest::newRow("chunked") << QByteArray("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n") << S::Bad << 501
                             << QByteArray();
    QTest::newRow("huge body announced") << QByteArray("POST / HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n")
                                         << S::Bad << 413 << QByteArray();
    QTest::newRow("endless head") << QByteArray("GET / HTTP/1.1\r\nX: " + QByteArray(70000, 'a')) << S::Bad << 413
                                  << QByteArray();
}

void TestGateway::reader()
{
    QFETCH(QByteArray, input);
    QFETCH(HttpRequestReader::State, state);
    QFETCH(int, errorStatus);
    QFETCH(QByteArray, body);

    HttpRequestReader reader;
    QCOMPARE(reader.feed(input), state);
    if (state == HttpRequestReader::State::Bad)
        QCOMPARE(reader.errorStatus(), errorStatus);
    if (state == HttpRequestReader::State::Complete) {
        const HttpRequest r = reader.take();
        QCOMPARE(r.body, body);
        QCOMPARE(r.raw, input);
    }
}

void TestGateway::readerByteByByte()
{
    const QByteArray input("POST /sms/index.php? HTTP/1.1\r\nContent-Type: a/b\r\ncontent-length: 4\r\n\r\nx=%1");
    HttpRequestReader reader;
    for (qsizetype i = 0; i + 1 < input.size(); ++i)
        QCOMPARE(reader.feed(input.mid(i, 1)), HttpRequestReader::State::NeedMore);
    QCOMPARE(reader.feed(input.right(1)), HttpRequestReader::State::Complete);
    const HttpRequest r = reader.take();
    QCOMPARE(r.requestLine, QByteArray("POST /sms/index.php? HTTP/1.1"));
    QCOMPARE(r.path(), QByteArray("/sms/index.php"));
    QCOMPARE(r.headerValues("Content-Length"), QList<QByteArray>{"4"});
    QCOMPARE(r.body, QByteArray("x=%1"));
}

void TestGateway::readerPipelined()
{
    HttpRequestReader reader;
    QCOMPARE(reader.feed("GET /a HTTP/1.1\r\n\r\nGET /b HTTP/1.1\r\n\r\nGET /c"), HttpRequestReader::State::Complete);
    QCOMPARE(reader.take().target, QByteArray("/a"));
    QCOMPARE(reader.state(), HttpRequestReader::State::Complete);
    QCOMPARE(reader.take().target, QByteArray("/b"));
    QCOMPARE(reader.state(), HttpRequestReader::State::NeedMore);
}

namespace {

// Starts the development gateway and waits for its "listening" line.
bool startGateway(QProcess &process, quint16 port, const QStringList &extra)
{
    process.setProgram(QStringLiteral(TELVORO_GATEWAY_BINARY));
    process.setArguments(QStringList{u"--port"_s, QString::number(port)} + extra);
    process.start();
    if (!process.waitForStarted(30000))
        return false;
    QByteArray out;
    while (!out.contains("listening")) {
        if (!process.waitForReadyRead(30000))
            return false;
        out += process.readAllStandardOutput();
    }
    return true;
}

}  // namespace

void TestGateway::tool_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<Inet::Outcome>("outcome");
    QTest::addColumn<int>("status");

    QTest::newRow("answers 200") << QStringList{} << 30000 << Inet::Outcome::Delivered << 200;
    QTest::newRow("--status 503") << QStringList{u"--status"_s, u"503"_s} << 30000 << Inet::Outcome::HttpError << 503;
    QTest::newRow("--redirect") << QStringList{u"--redirect"_s} << 30000 << Inet::Outcome::HttpError << 302;
    QTest::newRow("--drop") << QStringList{u"--drop"_s} << 30000 << Inet::Outcome::NetworkError << 0;
    QTest::newRow("--hang") << QStringList{u"--hang"_s} << 500 << Inet::Outcome::TimedOut << 0;
}

void TestGateway::tool()
{
    QFETCH(QStringList, options);
    QFETCH(int, timeoutMs);
    QFETCH(Inet::Outcome, outcome);
    QFETCH(int, status);

    const quint16 port = FreeLocalPort();
    QProcess gateway;
    QVERIFY2(startGateway(gateway, port, options), qPrintable(gateway.readAllStandardError()));

    Inet inet{std::chrono::milliseconds(timeoutMs)};
    const QUrl base = *ParseGatewayBase(u"127.0.0.1:%1"_s.arg(port));
    QVERIFY(inet.Execute(GatewayEndpoint(base), BuildBody(u"+7333", u"Иван", u"Привет & пока\r\nвторая строка")));
    QVERIFY(QSignalSpy(&inet, &Inet::finished).wait(30000));
    QCOMPARE(inet.outcome(), outcome);
    QCOMPARE(inet.httpStatus(), status);

    QString printed;
    QTRY_VERIFY_WITH_TIMEOUT((printed += QString::fromUtf8(gateway.readAllStandardOutput())).contains(u"вторая строка"),
                             30000);
#ifdef Q_OS_WIN
    printed.replace(u"\r\n"_s, u"\n"_s);  // the text mode of its standard output
#endif
    QVERIFY2(printed.contains(u"number:  +7333\n"), qPrintable(printed));
    QVERIFY(printed.contains(u"name:    Иван\n"));
    QVERIFY(printed.contains(u"message: Привет & пока\n         вторая строка\n"));
    QVERIFY(!printed.contains(u"warning"));
    gateway.kill();
    gateway.waitForFinished();
}

void TestGateway::toolServesInformationPage()
{
    const quint16 port = FreeLocalPort();
    QProcess gateway;
    QVERIFY(startGateway(gateway, port, {}));
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(
        manager.get(QNetworkRequest(QUrl(u"http://127.0.0.1:%1/content.html"_s.arg(port)))));
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 30000);
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->header(QNetworkRequest::ContentTypeHeader).toString(), u"text/html; charset=utf-8"_s);
    const QByteArray page = reply->readAll();
    QVERIFY(page.contains("<meta charset=\"utf-8\">"));
    QVERIFY(QString::fromUtf8(page).contains(u"Telvoro"));

    std::unique_ptr<QNetworkReply> missing(
        manager.get(QNetworkRequest(QUrl(u"http://127.0.0.1:%1/nothing"_s.arg(port)))));
    QTRY_VERIFY_WITH_TIMEOUT(missing->isFinished(), 30000);
    QCOMPARE(missing->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
    gateway.kill();
    gateway.waitForFinished();
}

void TestGateway::toolRefusesBadOptions_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::newRow("port not a number") << QStringList{u"--port"_s, u"eighty"_s};
    QTest::newRow("status out of range") << QStringList{u"--status"_s, u"42"_s};
    QTest::newRow("two behaviours") << QStringList{u"--drop"_s, u"--hang"_s};
    QTest::newRow("not an address") << QStringList{u"--listen"_s, u"example.net"_s};
}

void TestGateway::toolRefusesBadOptions()
{
    QFETCH(QStringList, options);
    QProcess gateway;
    gateway.start(QStringLiteral(TELVORO_GATEWAY_BINARY), options);
    QVERIFY(gateway.waitForFinished(30000));
    QCOMPARE(gateway.exitStatus(), QProcess::NormalExit);
    QCOMPARE(gateway.exitCode(), 2);
    QVERIFY(gateway.readAllStandardError().startsWith("telvoro-gateway: "));
}

QTEST_GUILESS_MAIN(TestGateway)
#include "tst_gateway.moc"
