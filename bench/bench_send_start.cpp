// How soon telvoro-send's request reaches the gateway: the time from the
// start of the process to the whole request having arrived at a loopback
// gateway in this process, and to the process's end, beside a minimal Qt
// console program that posts the same body (bench_send_minimal). The
// sender runs from a copy in a folder of its own, so its journal is written
// there, as a user's would be.
//
//   bench_send_start [runs]      default 20 runs of each, alternating

#include "sending/formbody.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Answers one form POST per connection and notes when its body is complete.
class Gateway : public QObject
{
public:
    // Listens on a free loopback port. The server lives in the main thread, so requests are taken
    // in only while measure() processes events.
    Gateway()
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    bool arrived() const { return m_arrived; }
    void reset() { m_arrived = false; }

private:
    // Called for each piece that arrives; returns until the head and the whole announced body are
    // in, then notes the arrival and answers.
    void read(QTcpSocket *socket)
    {
        QByteArray &data = m_buffers[socket];
        data += socket->readAll();
        const qsizetype end = data.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        qsizetype length = 0;
        for (const QByteArray &line : data.left(end).split('\n')) {
            // The name is 15 characters long, and trimming removes the space and the carriage
            // return left by the split. "Content-Length: 42" gives 42; without the header the
            // length stays 0.
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        if (data.size() < end + 4 + length)
            return;
        // Set before the answer is written, so the arrival time doesn't include answering.
        m_arrived = true;
        // The reference taken above ends with this entry; data must not be used after this line.
        m_buffers.remove(socket);
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    bool m_arrived = false;
};

// A time of -1 means that the event was not seen, and print() leaves such values out.
struct Sample
{
    double arrivedMs = -1;
    double endedMs = -1;
    int exitCode = -1;
};

// Runs the program once and watches for two events, the complete request at the gateway and the
// end of the process. The clock starts before the process does, so the cost of launching it is
// included.
Sample measure(Gateway &gateway, const QString &program, const QStringList &arguments)
{
    Sample sample;
    gateway.reset();
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    // A program that reads its standard input sees the end at once and doesn't wait for more.
    process.closeWriteChannel();
    // Gives up after 30 s, leaving endedMs at -1; the process object kills a program still running
    // when it is destroyed.
    while (clock.elapsed() < 30000) {
        // This call also drives the gateway above, so the flag is checked straight after the
        // events that may have set it.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
        if (sample.arrivedMs < 0 && gateway.arrived())
            sample.arrivedMs = clock.nsecsElapsed() / 1e6;
        if (process.state() == QProcess::NotRunning) {
            sample.endedMs = clock.nsecsElapsed() / 1e6;
            break;
        }
    }
    sample.exitCode = process.exitCode();
    return sample;
}

void print(const char *what, std::vector<Sample> samples)
{
    // The member pointer picks which of the two times to report, so both go through the same
    // filtering and sorting.
    auto report = [&](const char *label, double Sample::*field) {
        std::vector<double> values;
        for (const Sample &s : samples) {
            if (s.*field >= 0)
                values.push_back(s.*field);
        }
        if (values.empty()) {
            std::printf("  %-34s %-14s no figures\n", what, label);
            return;
        }
        std::sort(values.begin(), values.end());
        // For an even number of runs this is the upper of the two middle values: with 20, the
        // eleventh in order.
        std::printf("  %-34s %-14s median %6.1f ms   min %6.1f   max %6.1f   (%zu runs)\n", what, label,
                    values[values.size() / 2], values.front(), values.back(), values.size());
    };
    report("request arrived", &Sample::arrivedMs);
    report("process ended", &Sample::endedMs);
    int failed = 0;
    for (const Sample &s : samples)
        failed += s.exitCode != 0;
    if (failed)
        std::printf("  %-34s %d runs did not end with exit code 0\n", what, failed);
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Text that isn't a number reads as 0 and is raised to one run.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 20;

    QTemporaryDir folder;
    const QString sender = folder.filePath(QFileInfo(QStringLiteral(TELVORO_SEND_PATH)).fileName());
    if (!folder.isValid() || !QFile::copy(QStringLiteral(TELVORO_SEND_PATH), sender)) {
        std::fprintf(stderr, "cannot copy telvoro-send into a temporary folder\n");
        return 1;
    }
    // The copy needs the owner's execute right to be started.
    QFile::setPermissions(sender, QFile::permissions(sender) | QFile::ExeOwner);

    Gateway gateway;
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(gateway.port());
    // The ampersand separates fields in a form body, so this text makes the encoding matter.
    const QString phone = QStringLiteral("7333"), name = QStringLiteral("Иван"), text = QStringLiteral("Привет & пока");
    const QStringList sendArguments{QStringLiteral("-p"),     phone, QStringLiteral("-n"),        name,
                                    QStringLiteral("-t"),     text,  QStringLiteral("--gateway"), base,
                                    QStringLiteral("--quiet")};
    // The minimal program gets the body ready-made, so building it is not part of its time.
    const QStringList minimalArguments{base + QStringLiteral("/sms/index.php?"),
                                       QString::fromLatin1(telvoro::BuildBody(phone, name, text))};

    // One of each first, so that both start from a warm file cache.
    measure(gateway, sender, sendArguments);
    measure(gateway, QStringLiteral(TELVORO_SEND_MINIMAL_PATH), minimalArguments);
    std::vector<Sample> send, minimal;
    // Taking turns spreads any slow change in the machine's speed over both programs.
    for (int i = 0; i < runs; ++i) {
        send.push_back(measure(gateway, sender, sendArguments));
        minimal.push_back(measure(gateway, QStringLiteral(TELVORO_SEND_MINIMAL_PATH), minimalArguments));
    }
    std::printf("From the process's start (goal: the request in under 50 ms):\n");
    print("telvoro-send", send);
    print("minimal Qt console POST", minimal);
    // Looked up beside the copied sender while the temporary folder still exists; it tells whether
    // the measured runs included writing a journal.
    const bool journal = QFileInfo::exists(folder.filePath(QStringLiteral("journal.tvj")));
    std::printf("  telvoro-send's journal: %s\n", journal ? "written (journal.tvj)" : "not written");
    return 0;
}
