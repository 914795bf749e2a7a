// telvoro-gateway: a local stand-in for the SMS gateway. It takes the form
// POST at /sms/index.php, prints each message and answers as told, so that a
// developer can watch every outcome of a send. It serves /content.html too.

#include "gateway/httprequest.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>

#include <cstdio>
#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace telvoro {

namespace {

enum class Behaviour { Answer, Drop, Hang, Redirect };

struct Options
{
    Behaviour behaviour = Behaviour::Answer;
    int status = 200;
    QByteArray redirectTo = "/content.html";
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

void printMessage(const HttpRequest &request, const QHostAddress &peer)
{
    const auto fields = DecodeFormBody(request.body);
    auto value = [&](const QString &key) {
        for (const auto &[k, v] : fields) {
            if (k == key)
                return v;
        }
        return QString();
    };
    QString message = value(QStringLiteral("message"));
    message.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    message.replace(u'\n', QStringLiteral("\n         "));
    out() << "--- " << QDateTime::currentDateTime().toString(Qt::ISODate) << " from " << peer.toString() << '\n'
          << "number:  " << value(QStringLiteral("number")) << '\n'
          << "name:    " << value(QStringLiteral("name")) << '\n'
          << "message: " << message << '\n';
    bool hasSendsms = false;
    for (const auto &[k, v] : fields)
        hasSendsms = hasSendsms || k == u"sendsms";
    if (!hasSendsms)
        out() << "warning: the form has no \"sendsms\" key\n";
    out().flush();
}

class Gateway : public QObject
{
public:
    explicit Gateway(const Options &options)
        : m_options(options)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }

    bool listen(const QHostAddress &address, quint16 port) { return m_server.listen(address, port); }
    QString errorString() const { return m_server.errorString(); }

private:
    void serve(QTcpSocket *socket)
    {
        auto reader = std::make_shared<HttpRequestReader>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, reader] {
            const auto state = reader->feed(socket->readAll());
            if (state == HttpRequestReader::State::Bad) {
                out() << "refused a request: " << reader->error() << '\n';
                out().flush();
                socket->write(
                    HttpResponse(reader->errorStatus(), "text/plain; charset=utf-8", reader->error().toUtf8()));
                socket->disconnectFromHost();
            } else if (state == HttpRequestReader::State::Complete) {
                socket->disconnect(this);  // one request per connection
                answer(socket, reader->take());
            }
        });
    }

    void answer(QTcpSocket *socket, const HttpRequest &request)
    {
        const QByteArray path = request.path();
        if (request.method == "GET" && path == "/content.html") {
            socket->write(HttpResponse(200, "text/html; charset=utf-8", kContentPage));
            socket->disconnectFromHost();
            return;
        }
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
        printMessage(request, socket->peerAddress());
        switch (m_options.behaviour) {
        case Behaviour::Drop:
            out() << "(dropping the connection without an answer)\n";
            socket->abort();
            socket->deleteLater();
            break;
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
            socket->write(
                HttpResponse(m_options.status, "text/plain; charset=utf-8", HttpReason(m_options.status) + '\n'));
            socket->disconnectFromHost();
            break;
        }
        out().flush();
    }

    QTcpServer m_server;
    Options m_options;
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
    parser.addOptions({listenOpt, portOpt, statusOpt, dropOpt, hangOpt, redirectOpt});
    parser.process(app);

    auto fail = [](const QString &text) {
        std::fprintf(stderr, "telvoro-gateway: %s\n", qPrintable(text));
        return 2;
    };

    Options options;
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
    const uint port = parser.value(portOpt).toUInt(&ok);
    if (!ok || port > 65535)
        return fail(QStringLiteral("--port takes a number from 0 to 65535"));
    QHostAddress address;
    if (!address.setAddress(parser.value(listenOpt)))
        return fail(QStringLiteral("--listen takes an IP address, e.g. 127.0.0.1"));

    Gateway gateway(options);
    if (!gateway.listen(address, quint16(port)))
        return fail(
            QStringLiteral("cannot listen on %1:%2: %3").arg(address.toString()).arg(port).arg(gateway.errorString()));
    if (!address.isLoopback())
        std::fprintf(stderr, "telvoro-gateway: warning: listening on %s, reachable from other machines\n",
                     qPrintable(address.toString()));
    out() << "telvoro-gateway listening on http://"
          << (address.protocol() == QAbstractSocket::IPv6Protocol ? '[' + address.toString() + ']' : address.toString())
          << ':' << port << '\n';
    out().flush();
    return app.exec();
}
