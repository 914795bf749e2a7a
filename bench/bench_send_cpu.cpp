// How much processor time the send command's two waits use: one request to
// a gateway that never answers (ended by the hard time-out) and one pause.
// A polling wait takes a whole core; these should take next to nothing.
// Prints figures; never fails on time.

#include "sending/formbody.h"
#include "sending/gatewayaddress.h"
#include "sending/inet.h"
#include "sending/pause.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/resource.h>
#endif

namespace {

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
        return inet.WaitForEnd() && inet.outcome() == Inet::Outcome::TimedOut;
    });

    measure("Pause(3)", [] { return Pause(3); });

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
