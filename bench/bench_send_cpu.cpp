// How much processor time the send command's two waits use: one request to
// a gateway that never answers (ended by the hard time-out) and the 3 s hold
// of the delivered state (a single-shot timer).
// A polling wait takes a whole core; these should take next to nothing.
// Then the process's peak memory while a gateway answers 200 with an endless
// body: the send decides at the status line and drops the connection, where
// a client that waits for the end of the body grows for as long as it waits.
// Prints figures; never fails on time.

#include "peakmemory.h"

#include "sending/formbody.h"
#include "sending/gatewayaddress.h"
#include "sending/inet.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/resource.h>
#endif

using namespace telvoro;

namespace {

// The bench's own loop until the request ends (the program waits on the signal).
bool waitForEnd(Inet &inet)
{
    if (!inet.StillExecuting())
        return true;
    QEventLoop loop;
    QObject::connect(&inet, &Inet::finished, &loop, &QEventLoop::quit);
    loop.exec();
    return true;
}

// Processor time of the whole process (user + system), in milliseconds.
double cpuMs()
{
#ifdef Q_OS_WIN
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto ms = [](const FILETIME &t) { return (quint64(t.dwHighDateTime) << 32 | t.dwLowDateTime) / 10000.0; };
    return ms(kernel) + ms(user);
#else
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto ms = [](const timeval &t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(u.ru_utime) + ms(u.ru_stime);
#endif
}

template<typename Wait>
void measure(const char *what, Wait wait)
{
    QElapsedTimer wall;
    const double cpuBefore = cpuMs();
    wall.start();
    const bool ok = wait();
    const double wallMs = double(wall.elapsed());
    const double cpu = cpuMs() - cpuBefore;
    std::printf("%-44s wall %7.0f ms   cpu %7.1f ms   %6.2f %% of one core%s\n", what, wallMs, cpu,
                wallMs > 0 ? 100.0 * cpu / wallMs : 0.0, ok ? "" : "   (wait reported failure)");
    std::fflush(stdout);
}

// Answers every request with a 200 and a chunked body that never ends,
// written as fast as the client takes it.
class EndlessGateway : public QTcpServer
{
public:
    EndlessGateway()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = nextPendingConnection())
                serve(s);
        });
        listen(QHostAddress::LocalHost, 0);
    }
    qint64 sent = 0;
    int open = 0;

private:
    void serve(QTcpSocket *s)
    {
        ++open;
        connect(s, &QTcpSocket::disconnected, this, [this, s] {
            --open;
            s->deleteLater();
        });
        connect(s, &QTcpSocket::readyRead, this, [this, s] {
            if (!s->readAll().contains("sendsms"))
                return;
            s->disconnect(this, nullptr);
            connect(s, &QTcpSocket::disconnected, this, [this, s] {
                --open;
                s->deleteLater();
            });
            s->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n");
            auto refill = [this, s] {
                static const QByteArray chunk = "100000\r\n" + QByteArray(0x100000, 'x') + "\r\n";
                while (s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() < 4 * chunk.size()) {
                    s->write(chunk);
                    sent += 0x100000;
                }
            };
            connect(s, &QTcpSocket::bytesWritten, this, refill);
            refill();
        });
    }
};

void waitMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void printMemory(const char *what, const EndlessGateway &gateway, double wallMs)
{
    std::printf("%-44s wall %7.0f ms   body sent %8.1f MiB   peak RSS %7.1f MiB   connections open %d\n", what, wallMs,
                gateway.sent / 1048576.0, PeakRssKiB() / 1024.0, gateway.open);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    constexpr auto kHang = std::chrono::seconds(5);

    // A gateway that takes the connection and never answers.
    QTcpServer gateway;
    QList<QTcpSocket *> held;
    QObject::connect(&gateway, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *s = gateway.nextPendingConnection())
            held.append(s);
    });
    if (!gateway.listen(QHostAddress::LocalHost, 0)) {
        std::fprintf(stderr, "cannot listen: %s\n", qPrintable(gateway.errorString()));
        return 1;
    }
    const QUrl base = *ParseGatewayBase(QStringLiteral("127.0.0.1:%1").arg(gateway.serverPort()));

    std::printf("Target: under 1 %% of one core during each wait.\n");

    Inet inet(kHang);
    measure("send to a silent gateway (5 s time-out)", [&] {
        if (!inet.Execute(GatewayEndpoint(base), BuildBody(u"7333", u"Иван", u"Привет")))
            return false;
        return waitForEnd(inet) && inet.outcome() == Inet::Outcome::TimedOut;
    });

    measure("3 s hold (single-shot timer)", [] {
        QEventLoop loop;
        QTimer::singleShot(std::chrono::seconds(3), Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
        return true;
    });

    std::printf("\nA 200 with an endless chunked body. Target: peak memory stays where it was.\n");
    printMemory("before", EndlessGateway(), 0);
    {
        EndlessGateway endless;
        const QUrl endlessBase = *ParseGatewayBase(QStringLiteral("127.0.0.1:%1").arg(endless.serverPort()));
        Inet send(std::chrono::seconds(60));
        QElapsedTimer wall;
        wall.start();
        send.Execute(GatewayEndpoint(endlessBase), BuildBody(u"7333", u"Иван", u"Привет"));
        const bool ended = waitForEnd(send);
        std::printf("send ended %s, outcome %s\n", ended ? "normally" : "abnormally",
                    send.delivered() ? "delivered" : "not delivered");
        printMemory("send: at the verdict", endless, double(wall.elapsed()));
        waitMs(3000);  // the gateway would go on sending, had the connection stayed
        printMemory("send: 3 s later", endless, double(wall.elapsed()));

        // For comparison: a client that waits for the end of the body (and
        // throws each piece away as it comes), for 2 s.
        QNetworkAccessManager manager;
        QNetworkRequest request(GatewayEndpoint(endlessBase));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        QNetworkReply *reply = manager.post(request, BuildBody(u"7333", u"Иван", u"Привет"));
        QObject::connect(reply, &QIODevice::readyRead, reply, [reply] { reply->skip(reply->bytesAvailable()); });
        const qint64 sentBefore = endless.sent;
        wall.restart();
        waitMs(2000);
        reply->abort();
        delete reply;
        std::printf("(waiting for the whole body: %.1f MiB arrived in 2 s)\n", (endless.sent - sentBefore) / 1048576.0);
        printMemory("for comparison: waiting for the body, 2 s", endless, double(wall.elapsed()));
    }

    // For comparison: the polling wait these replace, for one second.
    measure("polling loop for 1 s (for comparison)", [] {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 1000)
            QCoreApplication::processEvents();
        return true;
    });
    return 0;
}
