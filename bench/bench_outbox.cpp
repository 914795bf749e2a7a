// The outbox: how long its window takes to open on 10,000 items (goal: under
// 100 ms), what arming the timer again after a change costs (goal: under
// 1 ms; the look at the file that precedes it runs on the outbox's own
// thread), and how late a due item's request reaches a loopback gateway
// (goal: within 1 s of its time). Prints figures only; never fails on time.

#include "outbox/outbox.h"
#include "outbox/outboxfile.h"
#include "outbox/outboxwindow.h"
#include "sending/gatewaysend.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace telvoro;

namespace {

OutboxItem Item(int i, qint64 due)
{
    OutboxItem item;
    item.phone = QStringLiteral("+7900%1").arg(i, 7, 10, QLatin1Char('0'));
    item.name = QStringLiteral("Отправитель %1").arg(i % 50);
    item.text = QStringLiteral("Сообщение номер %1: привет, как дела?\r\nВторая строка текста").arg(i);
    item.due = due;
    return item;
}

double Median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

}  // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QList<OutboxItem> items;
    for (int i = 0; i < OutboxFile::MaxItems; ++i)
        items.append(Item(i, now + 3'600'000 + qint64(i) * 60'000));
    QElapsedTimer clock;
    clock.start();
    if (!OutboxFile(dir.path()).add(items)) {
        std::fprintf(stderr, "could not write the outbox\n");
        return 1;
    }
    std::printf("write 10,000 items: %lld ms\n", clock.elapsed());

    OutboxSettings settings;
    settings.folder = dir.path();
    settings.gateway.base = QUrl(QStringLiteral("http://127.0.0.1:9"));
    Outbox outbox(settings);
    clock.restart();
    outbox.start();
    if (!QTest::qWaitFor([&] { return outbox.items().size() == OutboxFile::MaxItems; }, 30000))
        return 1;
    std::printf("first look at 10,000 items (the outbox's thread): %lld ms\n", clock.elapsed());

    // The window over the items in memory: made, shown and painted.
    QList<double> opens;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer open;
        open.start();
        auto *window = new OutboxWindow(&outbox, OutboxWindow::Kind::All, nullptr);
        window->show();
        if (!QTest::qWaitForWindowExposed(window))
            return 1;
        QCoreApplication::processEvents();
        opens.append(open.nsecsElapsed() / 1e6);
        delete window;
    }
    std::printf("outbox window on 10,000 items, open to painted: median %.1f ms (goal < 100)\n", Median(opens));

    // Arming again: what the window's thread does after each change.
    QList<double> arms;
    for (int run = 0; run < 200; ++run) {
        QElapsedTimer arm;
        arm.start();
        outbox.arm();
        arms.append(arm.nsecsElapsed() / 1e6);
    }
    std::printf("arming the timer on 10,000 items: median %.3f ms (goal < 1)\n", Median(arms));

    // A due item's request against a loopback listener, 2 s ahead.
    QTemporaryDir sendDir;
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    qint64 arrived = 0;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket *socket = server.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [&arrived, socket] {
            if (!arrived)
                arrived = QDateTime::currentMSecsSinceEpoch();
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nOK");
            socket->disconnectFromHost();
        });
    });
    OutboxSettings sendSettings;
    sendSettings.folder = sendDir.path();
    sendSettings.gateway.base = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()));
    Outbox sender(sendSettings);
    sender.start();
    const qint64 due = QDateTime::currentMSecsSinceEpoch() + 2000;
    bool queued = false;
    sender.schedule({Item(1, due)}, [&queued](const QString &) { queued = true; });
    if (!QTest::qWaitFor([&] { return arrived != 0; }, 10000))
        return 1;
    std::printf("a due item's request reached the gateway %lld ms after its time (goal < 1000)\n", arrived - due);
    return 0;
}
