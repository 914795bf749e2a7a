// telvoro-gateway: a local stand-in for the SMS gateway. It takes the form
// POST at /sms/index.php, prints each message and answers as told, so that a
// developer can watch every outcome of a send. It serves /content.html too.

#include "gateway/httprequest.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QHostAddress>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace telvoro {

namespace {

// What happens to a message once it is printed. Other paths and methods get their ordinary reply
// whatever is chosen here.
enum class Behaviour { Answer, Drop, Hang, Redirect };

// main() fills this from the command line and Gateway keeps its own copy. The timeouts and limits
// are written from the parser's default strings even when no option is given, so a new default has
// to be set in both places.
struct Options
{
    Behaviour behaviour = Behaviour::Answer;
    int status = 200;
    QByteArray redirectTo = "/content.html";
    // A client that owes bytes of its request and sends none for this long
    // is dropped; connections beyond the limit, and bodies beyond the memory
    // for bodies in flight, are refused with 503.
    int idleTimeoutMs = 10000;
    // A request still coming in this long after its connection opened is
    // dropped too: a byte now and then would otherwise hold a slot for good.
    int requestTimeoutMs = 60000;
    int maxConnections = 256;
    // At the reader's limit of 1 MB a body, the default has room for 64 of the largest at once.
    qsizetype maxBodyMemory = qsizetype(64) * 1024 * 1024;
};

const QByteArray kContentPage = QByteArrayLiteral(
    "<!DOCTYPE html>\n"
    "<html lang=\"ru\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<title>Telvoro: полезная информация</title>\n"
    "<style>body{font-family:sans-serif;font-size:13px;margin:8px;color:#202020}"
    "h1{font-size:15px;color:#000080}</style>\n"
    "</head>\n"
    "<body>\n"
    "<h1>Добро пожаловать в Telvoro</h1>\n"
    "<p>Это страница локального шлюза для разработки. Сообщения, отправленные "
    "программой, не уходят абонентам: шлюз печатает их в своём окне терминала.</p>\n"
    "<p>Номер телефона пишите полностью, например 7333*******. "
    "Сообщение может содержать до 200 символов.</p>\n"
    "</body>\n"
    "</html>\n");

// One stream for the whole program, made on first use. It buffers, so code that prints also
// flushes at the end of its report, or the lines would appear late.
QTextStream &out()
{
    static QTextStream s(stdout);
    return s;
}

// What it prints is UTF-8; a Windows console shows its own code page unless told.
void PrepareConsole()
{
#ifdef Q_OS_WIN
    SetConsoleOutputCP(CP_UTF8);
#endif
}

// A client's text as the terminal must show it: a control character would
// act on the terminal (ESC sequences set its title or clear it), so each is
// printed as an escape, and a backslash doubled so the two stay apart.
QString Visible(QStringView text)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'\\':
            shown += QStringLiteral("\\\\");
            break;
        case u'\a':
            shown += QStringLiteral("\\a");
            break;
        case u'\b':
            shown += QStringLiteral("\\b");
            break;
        case u'\t':
            shown += QStringLiteral("\\t");
            break;
        case u'\r':
            shown += QStringLiteral("\\r");
            break;
        case u'\n':
            shown += QStringLiteral("\\n");
            break;
        // Two hex digits are enough, since no value escaped this way passes 0x9f: ESC prints as
        // \x1b. The same four characters typed by the client print as \\x1b.
        default:
            // C0, DEL and the C1 controls (U+009B starts a sequence too).
            if (u < 0x20 || (u >= 0x7f && u <= 0x9f))
                shown += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
            else
                shown += c;
        }
    }
    return shown;
}

void printMessage(const HttpRequest &request, const QHostAddress &peer)
{
    const auto fields = DecodeFormBody(request.body);
    // The first field of that name wins when a key is repeated, and a missing one prints as empty.
    auto value = [&](const QString &key) {
        for (const auto &[k, v] : fields) {
            if (k == key)
                return v;
        }
        return QString();
    };
    // The message's lines stay lines, one under the other.
    QStringList lines =
        value(QStringLiteral("message")).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(u'\n');
    // Escaped only after the split, or the line breaks would become a printed \n. A lone CR is not
    // a break here and shows as \r.
    for (QString &line : lines)
        line = Visible(line);
    out() << "--- " << QDateTime::currentDateTime().toString(Qt::ISODate) << " from " << peer.toString() << '\n'
          << "number:  " << Visible(value(QStringLiteral("number"))) << '\n'
          << "name:    " << Visible(value(QStringLiteral("name"))) << '\n'
          << "message: " << lines.join(QStringLiteral("\n         ")) << '\n';
    bool hasSendsms = false;
    for (const auto &[k, v] : fields)
        hasSendsms = hasSendsms || k == u"sendsms";
    if (!hasSendsms)
        out() << "warning: the form has no \"sendsms\" key\n";
    out().flush();
}

// Lines about a hostile client's flood, one of each kind a second at most.
class Notices : public QObject
{
public:
    explicit Notices(QObject *parent)
        : QObject(parent)
    {
        m_timer.setSingleShot(true);
        m_timer.setInterval(1000);
        connect(&m_timer, &QTimer::timeout, this, &Notices::flush);
    }

    // The text itself is the key, with %1 left in for the count: 500 refusals with the same text
    // within the second become one line. A detail that varies from event to event would give each
    // its own line.
    void count(const QString &what)
    {
        ++m_counts[what];
        // The timer is not restarted by later events, so a steady flood cannot put the report off.
        if (!m_timer.isActive())
            m_timer.start();
    }

private:
    void flush()
    {
        for (auto it = m_counts.cbegin(); it != m_counts.cend(); ++it)
            out() << it.key().arg(it.value()) << '\n';
        out().flush();
        m_counts.clear();
    }

    QTimer m_timer;
    QMap<QString, int> m_counts;
};

class Gateway : public QObject
{
public:
    explicit Gateway(const Options &options)
        : m_options(options)
        , m_notices(new Notices(this))
    {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }

    bool listen(const QHostAddress &address, quint16 port)
    {
        // A flood of connections waits in the system's queue for the accept
        // (room for those served and a thousand to refuse): beyond Qt's 50,
        // the system drops them, and their clients try again only seconds
        // later, when the first ones may have gone idle meanwhile.
        m_server.setListenBacklogSize(m_options.maxConnections + 1024);
        return m_server.listen(address, port);
    }
    QString errorString() const { return m_server.errorString(); }

private:
    // What one connection holds while its request comes in.
    struct Connection
    {
        HttpRequestReader reader;
        qsizetype reserved = 0;  // of the memory for bodies in flight
        bool draining = false;   // refused: what the client still sends is dropped
        QTimer idle;
        QTimer whole;  // the request's deadline
        QMetaObject::Connection reading;
    };

    void serve(QTcpSocket *socket)
    {
        // Set before the limit is checked, so that a refused socket is deleted too.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // With the limit at 256 and 256 sockets open, the next gets the 503. It returns before the
        // count goes up and before the destroyed handler is attached, so the two stay in balance.
        if (m_open >= m_options.maxConnections) {
            m_notices->count(QStringLiteral("refused %1 connection(s): ") + QString::number(m_open)
                             + QStringLiteral(" open already"));
            socket->write(HttpResponse(503, "text/plain; charset=utf-8", "too many connections\n"));
            // Written now, so the descriptor goes now and not after the flood.
            socket->flush();
            socket->disconnectFromHost();
            return;
        }
        ++m_open;
        // Bytes a client sends after its request wait in the system, not here.
        socket->setReadBufferSize(HttpRequestReader::kMaxHead);
        // The slots connected below share ownership. The one on destroyed keeps it alive after the
        // read slot is disconnected, and the timers and reader go when the socket does.
        auto connection = std::make_shared<Connection>();
        // destroyed comes whichever way the connection ends: answered, aborted or closed by the
        // client. It also returns the body memory of a request that was never finished.
        connect(socket, &QObject::destroyed, this, [this, connection] {
            --m_open;
            release(*connection);
        });
        connection->idle.setSingleShot(true);
        connection->idle.setInterval(m_options.idleTimeoutMs);
        // The socket is the context, so a timeout cannot reach one already destroyed. The text
        // names the setting and not the client, so that Notices can merge the events.
        connect(&connection->idle, &QTimer::timeout, socket, [this, socket] {
            m_notices->count(QStringLiteral("closed %1 connection(s) idle for ")
                             + QString::number(m_options.idleTimeoutMs / 1000.0)
                             + QStringLiteral(" s in the middle of a request"));
            socket->abort();
            socket->deleteLater();
        });
        connection->idle.start();
        connection->whole.setSingleShot(true);
        connection->whole.setInterval(m_options.requestTimeoutMs);
        // Not restarted by reads: a client sending a byte every 9 s keeps within the default idle
        // limit of 10 s, but is closed here at 60 s.
        connect(&connection->whole, &QTimer::timeout, socket, [this, socket] {
            m_notices->count(QStringLiteral("closed %1 connection(s) still sending their request after ")
                             + QString::number(m_options.requestTimeoutMs / 1000.0) + QStringLiteral(" s"));
            socket->abort();
            socket->deleteLater();
        });
        connection->whole.start();
        connection->reading = connect(socket, &QTcpSocket::readyRead, this, [this, socket, connection] {
            const QByteArray data = socket->readAll();
            if (data.isEmpty())
                return;
            connection->idle.start();
            if (connection->draining)
                return;
            HttpRequestReader &reader = connection->reader;
            const auto state = reader.feed(data);
            // Bad comes only from the head, before any body memory is taken, so there is nothing
            // to release. The timers stop because only the reply is left to send, and
            // disconnectFromHost() waits until it is written.
            if (state == HttpRequestReader::State::Bad) {
                connection->idle.stop();
                connection->whole.stop();
                disconnect(connection->reading);
                out() << "refused a request: " << reader.error() << '\n';
                out().flush();
                socket->write(HttpResponse(reader.errorStatus(), "text/plain; charset=utf-8", reader.error().toUtf8()));
                socket->disconnectFromHost();
                return;
            }
            // Runs until the head has announced a body and its room is taken, then is skipped for
            // the later reads. It stands ahead of the Complete check so that a request arriving in
            // one piece is held to the limit as well.
            if (connection->reserved == 0 && !reserveBody(*connection)) {
                m_notices->count(QStringLiteral("refused %1 request(s): their bodies would pass ")
                                 + QString::number(m_options.maxBodyMemory / (1024 * 1024))
                                 + QStringLiteral(" MB in memory"));
                refuseBody(socket, *connection);
                return;
            }
            if (state == HttpRequestReader::State::Complete) {
                // Answered or held as told: nothing more is owed.
                connection->idle.stop();
                connection->whole.stop();
                disconnect(connection->reading);  // one request per connection
                const HttpRequest request = reader.take();
                // Given back now and not when the socket goes, or a connection held by --hang
                // would keep its share. reserved is then 0, so the destroyed handler subtracts
                // nothing more.
                release(*connection);
                answer(socket, request);
            }
        });
    }

    // Takes the announced body's room from the memory for bodies in flight
    // once the head is in; false when it does not fit.
    bool reserveBody(Connection &connection)
    {
        // -1 means the head is not in yet and 0 that there is no body; neither takes room, and the
        // caller asks again on the next read.
        const qsizetype length = connection.reader.announcedBodyLength();
        if (length <= 0)
            return true;
        // With 64 MB allowed and 63.5 MB taken, a body of 0.5 MB still fits and one of 1 MB does
        // not. The full announced length counts, however little of it has come.
        if (m_inFlight + length > m_options.maxBodyMemory)
            return false;
        m_inFlight += length;
        connection.reserved = length;
        return true;
    }

    // A second call changes nothing, which lets both the read slot and the destroyed handler use
    // it.
    void release(Connection &connection)
    {
        m_inFlight -= connection.reserved;
        connection.reserved = 0;
    }

    // A client still sending its body would get a reset, not the answer, if
    // the connection closed on bytes unread: they are read and dropped for a
    // moment first.
    void refuseBody(QTcpSocket *socket, Connection &connection)
    {
        connection.draining = true;
        // The deadline is replaced by the 2 s below; the idle timer goes on and may end the
        // connection sooner.
        connection.whole.stop();
        connection.reader = HttpRequestReader();
        socket->write(
            HttpResponse(503, "text/plain; charset=utf-8", "too many bodies in flight\n", {{"Retry-After", "10"}}));
        // Tied to the socket, so it is dropped if the socket is destroyed first.
        QTimer::singleShot(2000, socket, [socket] { socket->disconnectFromHost(); });
    }

    void answer(QTcpSocket *socket, const HttpRequest &request)
    {
        // The query is cut off first, so "/sms/index.php?" matches as well.
        const QByteArray path = request.path();
        if (request.method == "GET" && path == "/content.html") {
            socket->write(HttpResponse(200, "text/html; charset=utf-8", kContentPage));
            socket->disconnectFromHost();
            return;
        }
        // The path is judged before the method: POST to /content.html gives 404, GET to
        // /sms/index.php gives 405.
        if (path != "/sms/index.php") {
            socket->write(HttpResponse(404, "text/plain; charset=utf-8", "not found\n"));
            socket->disconnectFromHost();
            return;
        }
        if (request.method != "POST") {
            socket->write(HttpResponse(405, "text/plain; charset=utf-8", "use POST\n", {{"Allow", "POST"}}));
            socket->disconnectFromHost();
            return;
        }
        // Printed before the outcome is chosen, so a dropped or held message is seen too.
        printMessage(request, socket->peerAddress());
        switch (m_options.behaviour) {
        case Behaviour::Drop:
            out() << "(dropping the connection without an answer)\n";
            socket->abort();
            socket->deleteLater();
            break;
        // Neither timer is running any more, so the socket stays, and keeps its place under
        // maxConnections, until the client closes.
        case Behaviour::Hang:
            out() << "(holding the connection without an answer)\n";
            break;
        case Behaviour::Redirect:
            out() << "(answering 302 to " << m_options.redirectTo << ")\n";
            socket->write(
                HttpResponse(302, "text/plain; charset=utf-8", "moved\n", {{"Location", m_options.redirectTo}}));
            socket->disconnectFromHost();
            break;
        case Behaviour::Answer:
            if (m_options.status != 200)
                out() << "(answering " << m_options.status << ")\n";
            // The body repeats the reason phrase: --status 418 sends "418 Status" and the body
            // "Status", as HttpReason() has no phrase for it.
            socket->write(
                HttpResponse(m_options.status, "text/plain; charset=utf-8", HttpReason(m_options.status) + '\n'));
            socket->disconnectFromHost();
            break;
        }
        out().flush();
    }

    QTcpServer m_server;
    Options m_options;
    Notices *m_notices;
    int m_open = 0;
    qsizetype m_inFlight = 0;  // bytes of the bodies announced by the requests being read
};

}  // namespace

}  // namespace telvoro

int main(int argc, char *argv[])
{
    using namespace telvoro;
    QCoreApplication app(argc, argv);
    PrepareConsole();
    QCoreApplication::setApplicationName(QStringLiteral("telvoro-gateway"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A local SMS gateway for developing Telvoro: prints every message posted to "
                       "/sms/index.php and serves /content.html."));
    parser.addHelpOption();
    const QCommandLineOption listenOpt(QStringLiteral("listen"),
                                       QStringLiteral("Address to listen on (default 127.0.0.1)."),
                                       QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption portOpt(QStringLiteral("port"), QStringLiteral("Port to listen on (default 8080)."),
                                     QStringLiteral("port"), QStringLiteral("8080"));
    const QCommandLineOption statusOpt(
        QStringLiteral("status"), QStringLiteral("Answer each message with this HTTP status."), QStringLiteral("N"));
    const QCommandLineOption dropOpt(QStringLiteral("drop"), QStringLiteral("Close the connection without answering."));
    const QCommandLineOption hangOpt(QStringLiteral("hang"), QStringLiteral("Never answer; keep the connection open."));
    const QCommandLineOption redirectOpt(QStringLiteral("redirect"),
                                         QStringLiteral("Answer 302 Found pointing to /content.html."));
    const QCommandLineOption idleOpt(
        QStringLiteral("idle-timeout"),
        QStringLiteral("Drop a client that sends nothing of its request for this long (default 10)."),
        QStringLiteral("seconds"), QStringLiteral("10"));
    const QCommandLineOption requestOpt(
        QStringLiteral("request-timeout"),
        QStringLiteral("Drop a client whose request is not in whole this long after it connected (default 60)."),
        QStringLiteral("seconds"), QStringLiteral("60"));
    const QCommandLineOption connectionsOpt(
        QStringLiteral("max-connections"),
        QStringLiteral("Refuse connections beyond this many open ones with 503 (default 256)."), QStringLiteral("N"),
        QStringLiteral("256"));
    const QCommandLineOption bodyMemoryOpt(
        QStringLiteral("max-body-memory"),
        QStringLiteral("Refuse requests with 503 when the bodies being read would pass this (default 64)."),
        QStringLiteral("MB"), QStringLiteral("64"));
    parser.addOptions({listenOpt, portOpt, statusOpt, dropOpt, hangOpt, redirectOpt, idleOpt, requestOpt,
                       connectionsOpt, bodyMemoryOpt});
    // Ends the program itself on --help or an unknown option; what follows checks only the values.
    parser.process(app);

    auto fail = [](const QString &text) {
        std::fprintf(stderr, "telvoro-gateway: %s\n", qPrintable(text));
        return 2;
    };

    Options options;
    // A set option adds 1, so a sum of 2 or more means that they compete. None set leaves Answer
    // with status 200.
    const int behaviours = int(parser.isSet(statusOpt)) + int(parser.isSet(dropOpt)) + int(parser.isSet(hangOpt))
        + int(parser.isSet(redirectOpt));
    if (behaviours > 1)
        return fail(QStringLiteral("choose at most one of --status, --drop, --hang and --redirect"));
    if (parser.isSet(statusOpt)) {
        bool ok = false;
        options.status = parser.value(statusOpt).toInt(&ok);
        if (!ok || options.status < 100 || options.status > 599)
            return fail(QStringLiteral("--status takes a number from 100 to 599"));
    }
    if (parser.isSet(dropOpt))
        options.behaviour = Behaviour::Drop;
    if (parser.isSet(hangOpt))
        options.behaviour = Behaviour::Hang;
    if (parser.isSet(redirectOpt))
        options.behaviour = Behaviour::Redirect;

    bool ok = false;
    const double idleSeconds = parser.value(idleOpt).toDouble(&ok);
    if (!ok || !(idleSeconds >= 0.01 && idleSeconds <= 86400))
        return fail(QStringLiteral("--idle-timeout takes a number of seconds from 0.01 to 86400"));
    options.idleTimeoutMs = int(idleSeconds * 1000);
    const double requestSeconds = parser.value(requestOpt).toDouble(&ok);
    if (!ok || !(requestSeconds >= 0.01 && requestSeconds <= 86400))
        return fail(QStringLiteral("--request-timeout takes a number of seconds from 0.01 to 86400"));
    options.requestTimeoutMs = int(requestSeconds * 1000);
    options.maxConnections = parser.value(connectionsOpt).toInt(&ok);
    if (!ok || options.maxConnections < 1 || options.maxConnections > 100000)
        return fail(QStringLiteral("--max-connections takes a number from 1 to 100000"));
    const int bodyMegabytes = parser.value(bodyMemoryOpt).toInt(&ok);
    if (!ok || bodyMegabytes < 1 || bodyMegabytes > 65536)
        return fail(QStringLiteral("--max-body-memory takes a number of megabytes from 1 to 65536"));
    // Widened before multiplying: as an int, 2048 MB would already overflow. The least value, 1
    // MB, equals kMaxBody, so the largest body the reader accepts can still fit.
    options.maxBodyMemory = qsizetype(bodyMegabytes) * 1024 * 1024;

    // Checked as a uint before it is narrowed: 65536 would turn into port 0.
    const uint port = parser.value(portOpt).toUInt(&ok);
    if (!ok || port > 65535)
        return fail(QStringLiteral("--port takes a number from 0 to 65535"));
    QHostAddress address;
    // Takes only a numeric address; a name such as localhost is refused, as nothing is looked up.
    if (!address.setAddress(parser.value(listenOpt)))
        return fail(QStringLiteral("--listen takes an IP address, e.g. 127.0.0.1"));

    Gateway gateway(options);
    if (!gateway.listen(address, quint16(port)))
        return fail(
            QStringLiteral("cannot listen on %1:%2: %3").arg(address.toString()).arg(port).arg(gateway.errorString()));
    if (!address.isLoopback())
        std::fprintf(stderr, "telvoro-gateway: warning: listening on %s, reachable from other machines\n",
                     qPrintable(address.toString()));
    // An IPv6 address needs brackets here, or its colons would run into the port: [::1]:8080.
    out() << "telvoro-gateway listening on http://"
          << (address.protocol() == QAbstractSocket::IPv6Protocol ? '[' + address.toString() + ']' : address.toString())
          << ':' << port << '\n';
    out().flush();
    return app.exec();
}
