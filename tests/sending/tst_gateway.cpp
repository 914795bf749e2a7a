#include "gateway/httprequest.h"
#include "sending/formbody.h"
#include "sending/gatewayaddress.h"
#include "sending/inet.h"
#include "support/testserver.h"
#include "support/wine.h"

#include <QDir>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

using namespace telvoro;

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot it is named after. The class has no fields: every test builds its own reader or gateway
// process, so one that fails leaves nothing behind for the next.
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
    void toolShowsControlCharacters();
    void toolDropsIdleAndExcessConnections();
    void toolDropsTricklingRequest();
    void toolBoundsBodiesInFlight();
    void toolRefusesBadOptions_data();
    void toolRefusesBadOptions();
};

// The errorStatus column is compared only in the Bad rows and the body column only in the Complete
// rows, so the zero or empty value in other rows has no effect.
void TestGateway::reader_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<HttpRequestReader::State>("state");
    QTest::addColumn<int>("errorStatus");
    QTest::addColumn<QByteArray>("body");

    using S = HttpRequestReader::State;
    // Three bytes announced and three present: the request is complete with nothing left over.
    QTest::newRow("post") << QByteArray("POST /sms/index.php? HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc") << S::Complete
                          << 0 << QByteArray("abc");
    QTest::newRow("get without body") << QByteArray("GET /content.html HTTP/1.1\r\nHost: x\r\n\r\n") << S::Complete << 0
                                      << QByteArray();
    // Five bytes are announced and two have come, so the reader must wait for three more and not
    // hand out "ab".
    QTest::newRow("body still coming") << QByteArray("POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nab") << S::NeedMore
                                       << 0 << QByteArray();
    QTest::newRow("head still coming") << QByteArray("POST / HTTP/1.1\r\nContent-") << S::NeedMore << 0 << QByteArray();
    QTest::newRow("bad request line") << QByteArray("HELLO\r\n\r\n") << S::Bad << 400 << QByteArray();
    // The length of 11 is given because the bytes contain zeros: without it the QByteArray would
    // end at the first one, after four bytes. There is no line end in them either, so the reader
    // has to refuse without waiting for one.
    QTest::newRow("TLS handshake, refused at once")
        << QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) << S::Bad << 400 << QByteArray();
    // The head has not ended yet; the request line alone must be enough for the refusal.
    QTest::newRow("lower-case method") << QByteArray("post / HTTP/1.1\r\n") << S::Bad << 400 << QByteArray();
    QTest::newRow("bad length") << QByteArray("POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n") << S::Bad << 400
                                << QByteArray();
    // Two lengths that disagree leave it open where the body ends and the next request begins, so
    // neither may be picked.
    QTest::newRow("two lengths") << QByteArray("POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n")
                                 << S::Bad << 400 << QByteArray();
    QTest::newRow("chunked") << QByteArray("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n") << S::Bad << 501
                             << QByteArray();
    // The number does not fit in 32 bits, so it also shows that the length is not cut down to a
    // small one. The refusal comes from the head alone, before a byte of the body.
    QTest::newRow("huge body announced") << QByteArray("POST / HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n")
                                         << S::Bad << 413 << QByteArray();
    // The header line never ends. The reader must give up at some size below these 70000 bytes, or
    // a client could make it buffer without bound.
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
        // take() is called only in state Complete. The raw bytes must equal the input exactly,
        // with line ends and header spelling untouched.
        const HttpRequest r = reader.take();
        QCOMPARE(r.body, body);
        QCOMPARE(r.raw, input);
    }
}

void TestGateway::readerByteByByte()
{
    // The header name is in lower case here but is looked up as "Content-Length" below, so the
    // lookup must ignore case. The body "x=%1" is four bytes as sent: the reader counts and
    // returns it without decoding the percent sign.
    const QByteArray input("POST /sms/index.php? HTTP/1.1\r\nContent-Type: a/b\r\ncontent-length: 4\r\n\r\nx=%1");
    HttpRequestReader reader;
    // Stops one byte short of the end, so that each shorter prefix is shown to need more and the
    // last byte alone completes the request.
    for (qsizetype i = 0; i + 1 < input.size(); ++i)
        QCOMPARE(reader.feed(input.mid(i, 1)), HttpRequestReader::State::NeedMore);
    QCOMPARE(reader.feed(input.right(1)), HttpRequestReader::State::Complete);
    const HttpRequest r = reader.take();
    QCOMPARE(r.requestLine, QByteArray("POST /sms/index.php? HTTP/1.1"));
    // The path leaves out the question mark even though the query after it is empty.
    QCOMPARE(r.path(), QByteArray("/sms/index.php"));
    QCOMPARE(r.headerValues("Content-Length"), QList<QByteArray>{"4"});
    QCOMPARE(r.body, QByteArray("x=%1"));
}

void TestGateway::readerPipelined()
{
    HttpRequestReader reader;
    // Two whole requests and the start of a third arrive in one feed. Each take() moves the reader
    // on to what is already buffered, so the state is Complete again without another feed, and
    // NeedMore once only "GET /c" is left.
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
    // The path of the binary is a macro that the build defines.
    process.setProgram(QStringLiteral(TELVORO_GATEWAY_BINARY));
    process.setArguments(QStringList{u"--port"_s, QString::number(port)} + extra);
    process.start();
    if (!process.waitForStarted(30000))
        return false;
    // The word may arrive split over two reads, so the output is gathered before it is searched.
    // What is read here is gone for the caller, who sees only later output. The 30 s apply to each
    // wait, not to the whole start.
    QByteArray out;
    while (!out.contains("listening")) {
        if (!process.waitForReadyRead(30000))
            return false;
        out += process.readAllStandardOutput();
    }
    return true;
}

}  // namespace

// The gateway must print the message in every row, however it answers; only the outcome seen by
// the client differs. A status of 0 means that no status line came.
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
    // The one row that has to sit out its time-out, hence 500 ms in place of 30 s.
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
    // The text has Cyrillic letters, an ampersand and a line break. An ampersand sent unescaped
    // would end the message field early, so the printed text below proves both the encoding and
    // the decoding.
    QVERIFY(inet.Execute(GatewayEndpoint(base), BuildBody(u"+7333", u"Иван", u"Привет & пока\r\nвторая строка")));
    // The spy is made after Execute() and still catches the signal, provided it is emitted from
    // the event loop, which does not turn before wait().
    QVERIFY(QSignalSpy(&inet, &Inet::finished).wait(30000));
    QCOMPARE(inet.outcome(), outcome);
    QCOMPARE(inet.httpStatus(), status);

    QString printed;
    // Waits for the last line of the message, so the lines printed before it are there as well.
    // The expression runs again on each try and appends only what is new.
    QTRY_VERIFY_WITH_TIMEOUT((printed += QString::fromUtf8(gateway.readAllStandardOutput())).contains(u"вторая строка"),
                             30000);
#ifdef Q_OS_WIN
    printed.replace(u"\r\n"_s, u"\n"_s);  // the text mode of its standard output
#endif
    QVERIFY2(printed.contains(u"number:  +7333\n"), qPrintable(printed));
    QVERIFY(printed.contains(u"name:    Иван\n"));
    // The second line is indented by nine spaces, the width of "message: ", so a line sent by a
    // client cannot pass for a field of its own.
    QVERIFY(printed.contains(u"message: Привет & пока\n         вторая строка\n"));
    QVERIFY(!printed.contains(u"warning"));
    // The gateway serves until it is killed. Waiting for its end avoids destroying a QProcess that
    // still runs.
    gateway.kill();
    gateway.waitForFinished();
}

void TestGateway::toolServesInformationPage()
{
    const quint16 port = FreeLocalPort();
    QProcess gateway;
    QVERIFY(startGateway(gateway, port, {}));
    QNetworkAccessManager manager;
    // The manager is the parent of its replies. Declared after it, the reply is destroyed first
    // and is not deleted twice.
    std::unique_ptr<QNetworkReply> reply(
        manager.get(QNetworkRequest(QUrl(u"http://127.0.0.1:%1/content.html"_s.arg(port)))));
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 30000);
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->header(QNetworkRequest::ContentTypeHeader).toString(), u"text/html; charset=utf-8"_s);
    const QByteArray page = reply->readAll();
    QVERIFY(page.contains("<meta charset=\"utf-8\">"));
    QVERIFY(QString::fromUtf8(page).contains(u"Telvoro"));

    // A path the gateway does not know must give a real 404, not the information page.
    std::unique_ptr<QNetworkReply> missing(
        manager.get(QNetworkRequest(QUrl(u"http://127.0.0.1:%1/nothing"_s.arg(port)))));
    QTRY_VERIFY_WITH_TIMEOUT(missing->isFinished(), 30000);
    QCOMPARE(missing->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
    gateway.kill();
    gateway.waitForFinished();
}

namespace {

// A test's own clients of the gateway, all on this thread.
struct Clients
{
    // The socket at an index belongs to the answer at the same index; open() lets both grow
    // together. Held by pointer, a socket stays where it is when the vector moves its elements.
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    std::deque<QByteArray> answers;  // stays in place as it grows

    // Returns at once: the connections are made later, while an event loop runs. Callers therefore
    // wait on connected() or answered().
    void open(int count, quint16 port)
    {
        for (int i = 0; i < count; ++i) {
            sockets.push_back(std::make_unique<QTcpSocket>());
            answers.emplace_back();
            QTcpSocket *socket = sockets.back().get();
            QByteArray *answer = &answers.back();
            // Bytes are taken from the socket as they come, so an answer is still complete after
            // the gateway has closed the connection. The socket is also the context object, which
            // ends the connection of the lambda with it.
            QObject::connect(socket, &QTcpSocket::readyRead, socket,
                             [socket, answer] { *answer += socket->readAll(); });
            socket->connectToHost(QHostAddress::LocalHost, port);
        }
    }
    // Counts the sockets open at this moment; the number falls again as the gateway closes them.
    int connected() const
    {
        return int(std::count_if(sockets.cbegin(), sockets.cend(),
                                 [](const auto &s) { return s->state() == QAbstractSocket::ConnectedState; }));
    }
    // Compares only the beginning of what a socket received, so a socket counts once at most, and
    // not at all before its first bytes.
    int answered(QByteArrayView statusLine) const
    {
        return int(std::count_if(answers.cbegin(), answers.cend(),
                                 [statusLine](const QByteArray &a) { return a.startsWith(statusLine); }));
    }
    // Writes to the sockets from "from" up to but not including "to"; a negative "to" means up to
    // the last. The bytes are queued and leave while an event loop runs.
    void writeAll(const QByteArray &bytes, int from = 0, int to = -1)
    {
        for (int i = from; i < (to < 0 ? int(sockets.size()) : to); ++i)
            sockets[i]->write(bytes);
    }
};

// Descriptors and resident memory of a process, from /proc; -1 elsewhere.
int OpenDescriptors(qint64 pid)
{
#ifdef Q_OS_LINUX
    // The folder holds one link for each open descriptor. Links of sockets and pipes lead to no
    // real file, and QDir lists those only with the System filter; without it the clients'
    // connections would be missing from the count.
    return int(
        QDir(u"/proc/%1/fd"_s.arg(pid)).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
#else
    Q_UNUSED(pid);
    return -1;
#endif
}

// VmRSS or VmHWM (the peak) in MiB.
double ResidentMiB(qint64 pid, QByteArrayView field)
{
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The field is given without its colon, which the +1 skips. A line "VmRSS:   2048 kB"
        // becomes "2048 kB", then 2048, and 2 after the division.
        if (line.startsWith(field))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toDouble() / 1024;
    }
    return -1;
}

// Whether the gateway on port answers a request for the page.
bool ServesPage(quint16 port)
{
    // The client is local, so its connection goes away when the function returns and does not
    // count in later checks.
    Clients next;
    next.open(1, port);
    if (!QTest::qWaitFor([&] { return next.connected() == 1; }, 10000))
        return false;
    next.writeAll("GET /content.html HTTP/1.1\r\n\r\n");
    return QTest::qWaitFor([&] { return next.answered("HTTP/1.1 200") == 1; }, 10000);
}

// The counts that the notices matching pattern (its first group) add up to.
int NoticeSum(const QByteArray &printed, const char *pattern)
{
    // Two notices that report 200 and 56 add up to 256; no match gives 0.
    int sum = 0;
    QRegularExpressionMatchIterator it =
        QRegularExpression(QLatin1StringView(pattern)).globalMatch(QString::fromUtf8(printed));
    while (it.hasNext())
        sum += it.next().captured(1).toInt();
    return sum;
}

}  // namespace

// What a client sends is printed, but never a control character that the
// terminal would act on: ESC sequences set its title or clear it.
void TestGateway::toolShowsControlCharacters()
{
    const quint16 port = FreeLocalPort();
    QProcess gateway;
    QVERIFY(startGateway(gateway, port, {}));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(client.waitForConnected(10000));
    // Decoded, the number starts with ESC [2J, which clears a terminal, and the name with ESC ]2;
    // which sets its title. Bell, backspace, DEL and a backslash follow. The message has a colour
    // sequence, a line break that must remain one, and a tab.
    const QByteArray body =
        "number=%1B%5B2J7333&name=%1B%5D2%3Bpwned%07%08%7F%5C&message=a%1B%5B31mb%0D%0A%09c&sendsms=1";
    client.write("POST /sms/index.php HTTP/1.1\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n"
                 + body);
    QTRY_VERIFY_WITH_TIMEOUT(client.state() == QAbstractSocket::UnconnectedState || client.bytesAvailable() > 0, 30000);

    QByteArray printed;
    QTRY_VERIFY_WITH_TIMEOUT((printed += gateway.readAllStandardOutput()).contains("message:"), 30000);
    // "message:" may be read before the rest of its lines has arrived; the pause lets them come
    // in.
    QTest::qWait(100);
    printed += gateway.readAllStandardOutput();
    printed.replace("\r\n", "\n");  // the text mode of a Windows standard output
    QVERIFY2(printed.contains("number:  \\x1b[2J7333\n"), printed.constData());
    // The backslash that was sent is printed doubled. Otherwise a client could send the text \x1b
    // and have it look like an escaped control character.
    QVERIFY(printed.contains("name:    \\x1b]2;pwned\\a\\b\\x7f\\\\\n"));
    QVERIFY(printed.contains("message: a\\x1b[31mb\n         \\tc\n"));
    // The newline is not in this list, as the program ends its own lines with it. Looks through
    // the whole output, not just the three fields.
    for (char control : {'\x1b', '\a', '\b', '\x7f', '\t', '\r'})
        QVERIFY2(!printed.contains(control), qPrintable(u"control character %1 printed"_s.arg(int(control))));
    gateway.kill();
    gateway.waitForFinished();
}

// Connections that send half a request are dropped after the idle time;
// those beyond the limit on open connections are refused at once.
void TestGateway::toolDropsIdleAndExcessConnections()
{
    constexpr int kLimit = 256;  // the default
    constexpr int kClients = kLimit + 44;
    // Long enough that no client goes idle while the others still connect:
    // under Wine, beside other suites, that took over 3 s.
    const int idleS = RunningUnderWine() ? 15 : 3;
    const quint16 port = FreeLocalPort();
    QProcess gateway;
    QVERIFY(startGateway(gateway, port, {u"--idle-timeout"_s, QString::number(idleS)}));
    const int before = OpenDescriptors(gateway.processId());

    Clients clients;
    clients.open(kClients, port);
    QTRY_COMPARE_WITH_TIMEOUT(clients.answered("HTTP/1.1 503"), kClients - kLimit, 20000);
    // The refused ones close once their answer is read. Only then is the
    // half request written, and only to the others: bytes sent to a
    // connection the gateway has closed make it reset the connection, and
    // under Wine the reset can take the unread answer with it.
    QTRY_COMPARE_WITH_TIMEOUT(clients.connected(), kLimit, 20000);
    for (const auto &socket : clients.sockets) {
        if (socket->state() == QAbstractSocket::ConnectedState)
            socket->write("POST /sms/index.php HTTP/1.1\r\nContent-Le");
    }
    const int during = OpenDescriptors(gateway.processId());
    qInfo("gateway descriptors: %d before, %d with %d half requests open", before, during, kClients);
    if (before >= 0)
        QVERIFY2(during <= before + kLimit + 2, qPrintable(QString::number(during)));

    // Nothing more comes: the gateway closes them all.
    QTRY_COMPARE_WITH_TIMEOUT(clients.connected(), 0, (idleS + 17) * 1000);
    const int after = OpenDescriptors(gateway.processId());
    qInfo("gateway descriptors: %d after the idle time-out", after);
    if (before >= 0)
        QTRY_VERIFY_WITH_TIMEOUT(OpenDescriptors(gateway.processId()) <= before, 5000);
    // Notices are gathered for a moment, so under load one event can be
    // told in two lines: what counts is their sum.
    QByteArray printed;
    QTRY_COMPARE_WITH_TIMEOUT(
        NoticeSum(printed += gateway.readAllStandardOutput(),
                  ("closed (\\d+) connection\\(s\\) idle for " + QByteArray::number(idleS) + " s").constData()),
        kLimit, 5000);
    QCOMPARE(NoticeSum(printed, "refused (\\d+) connection\\(s\\): 256 open already"), kClients - kLimit);

    // And it serves again.
    QVERIFY(ServesPage(port));
    gateway.kill();
    gateway.waitForFinished();
}

// Bodies being read may take 64 MB in all: requests beyond get 503 at once,
// those within are answered as usual.
// A client that sends a byte of its request now and then is never idle, yet
// it must not hold its slot for good: the whole request has a deadline.
void TestGateway::toolDropsTricklingRequest()
{
    const quint16 port = FreeLocalPort();
    QProcess gateway;
    // Pieces 250 ms apart never let the 2 s idle time run out, so only the 3 s limit on the whole
    // request can close the connection.
    QVERIFY(startGateway(gateway, port, {u"--idle-timeout"_s, u"2"_s, u"--request-timeout"_s, u"3"_s}));
    Clients clients;
    clients.open(1, port);
    QTRY_COMPARE_WITH_TIMEOUT(clients.connected(), 1, 10000);
    clients.writeAll("POST /sms/index.php HTTP/1.1\r\n");
    QTimer trickle;
    int pieces = 0;
    // Sends whole header lines but never the blank line that would end the head. The timer fires
    // inside the event loop of the QTRY below.
    connect(&trickle, &QTimer::timeout, this, [&] {
        clients.writeAll("X-A: b\r\n");
        ++pieces;
    });
    trickle.start(250);
    QTRY_COMPARE_WITH_TIMEOUT(clients.connected(), 0, 20000);
    trickle.stop();
    // Eight pieces at 250 ms apart make 2 s, the idle time-out. With fewer, the connection may
    // have closed too early to prove that the idle timer was held off.
    QVERIFY2(pieces >= 8, "closed before the trickle outlasted the idle time-out");
    QByteArray printed;
    QTRY_COMPARE_WITH_TIMEOUT(NoticeSum(printed += gateway.readAllStandardOutput(),
                                        "closed (\\d+) connection\\(s\\) still sending their request after 3 s"),
                              1, 5000);
    // A notice about idleness would mean that the wrong timer closed the connection.
    QVERIFY2(!printed.contains("idle"), printed.constData());

    // A request that comes in whole in time is answered as before.
    QVERIFY(ServesPage(port));
    gateway.kill();
    gateway.waitForFinished();
}

// The memory is accounted for by the announced length, not by what has arrived. The 100 clients
// send only half of 1 MiB each, 50 MiB together, yet 36 must be refused because their announced
// bodies make 100 MiB.
void TestGateway::toolBoundsBodiesInFlight()
{
    constexpr int kClients = 100;
    constexpr qsizetype kBody = 1024 * 1024;  // the most a request may send
    constexpr int kFit = 64;                  // 64 MB, the default
    const quint16 port = FreeLocalPort();
    QProcess gateway;
    QVERIFY(startGateway(gateway, port, {}));
    const qint64 pid = gateway.processId();

    Clients clients;
    clients.open(kClients, port);
    QTRY_COMPARE_WITH_TIMEOUT(clients.connected(), kClients, 20000);
    // The fields before the padding take 14 bytes, so the body is exactly 1 MiB, as announced.
    const QByteArray body = "sendsms=1&pad=" + QByteArray(kBody - 14, 'a');
    clients.writeAll("POST /sms/index.php HTTP/1.1\r\nContent-Length: " + QByteArray::number(kBody) + "\r\n\r\n"
                     + body.left(kBody / 2));
    QTRY_COMPARE_WITH_TIMEOUT(clients.answered("HTTP/1.1 503"), kClients - kFit, 30000);
    // The 64 clients taken still owe half of their bodies, so an answer of 200 here would be
    // premature.
    QCOMPARE(clients.answered("HTTP/1.1 200"), 0);
    const double halfway = ResidentMiB(pid, "VmRSS");

    // The ones taken send the rest of their bodies and are answered.
    for (int i = 0; i < kClients; ++i) {
        // An empty answer marks a client that was taken, as the refused ones hold their 503. No
        // event loop runs inside this loop, so the answers cannot change under it.
        if (clients.answers[i].isEmpty())
            clients.sockets[i]->write(body.mid(kBody / 2));
    }
    QTRY_COMPARE_WITH_TIMEOUT(clients.answered("HTTP/1.1 200"), kFit, 30000);
    QCOMPARE(clients.answered("HTTP/1.1 503"), kClients - kFit);
    QTRY_COMPARE_WITH_TIMEOUT(clients.connected(), 0, 20000);
    // Gives the gateway a moment to release its buffers. The memory figures are only logged, not
    // checked, and read -1 where /proc is absent.
    QTest::qWait(200);
    qInfo("gateway memory: %.0f MiB with the half bodies, peak %.0f MiB, %.0f MiB once the clients left", halfway,
          ResidentMiB(pid, "VmHWM"), ResidentMiB(pid, "VmRSS"));

    // The memory is free again for the next client.
    Clients next;
    next.open(1, port);
    QTRY_COMPARE_WITH_TIMEOUT(next.connected(), 1, 10000);
    // The earlier bodies had used up the 64 MB, so this request gets its 200 only if their share
    // was given back.
    next.writeAll("POST /sms/index.php HTTP/1.1\r\nContent-Length: " + QByteArray::number(kBody) + "\r\n\r\n" + body);
    QTRY_COMPARE_WITH_TIMEOUT(next.answered("HTTP/1.1 200"), 1, 10000);
    QByteArray printed = gateway.readAllStandardOutput();
    QCOMPARE(NoticeSum(printed, "refused (\\d+) request\\(s\\): their bodies would pass 64 MB in memory"),
             kClients - kFit);
    gateway.kill();
    gateway.waitForFinished();
}

// None of these rows but the first names a port, and none needs to: the gateway has to end over
// its options before it serves.
void TestGateway::toolRefusesBadOptions_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::newRow("port not a number") << QStringList{u"--port"_s, u"eighty"_s};
    QTest::newRow("status out of range") << QStringList{u"--status"_s, u"42"_s};
    // Each of the two is accepted alone, as in tool_data(); together they contradict each other.
    QTest::newRow("two behaviours") << QStringList{u"--drop"_s, u"--hang"_s};
    // A host name is refused; the option takes a numeric address.
    QTest::newRow("not an address") << QStringList{u"--listen"_s, u"example.net"_s};
    QTest::newRow("idle time-out not a number") << QStringList{u"--idle-timeout"_s, u"soon"_s};
    QTest::newRow("request time-out zero") << QStringList{u"--request-timeout"_s, u"0"_s};
    QTest::newRow("no connections") << QStringList{u"--max-connections"_s, u"0"_s};
    QTest::newRow("no memory for bodies") << QStringList{u"--max-body-memory"_s, u"0"_s};
}

void TestGateway::toolRefusesBadOptions()
{
    QFETCH(QStringList, options);
    QProcess gateway;
    gateway.start(QStringLiteral(TELVORO_GATEWAY_BINARY), options);
    // A gateway that accepted the options would keep serving, so the wait would run out and fail
    // the test.
    QVERIFY(gateway.waitForFinished(30000));
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(gateway.exitStatus(), QProcess::NormalExit);
    QCOMPARE(gateway.exitCode(), 2);
    QVERIFY(gateway.readAllStandardError().startsWith("telvoro-gateway: "));
}

// Runs on a QCoreApplication, so no display is needed. The moc output is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestGateway)
#include "tst_gateway.moc"
