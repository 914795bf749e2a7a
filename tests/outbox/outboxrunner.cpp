// An outbox of its own process: telvoro-outboxrunner <folder> <gateway base> <ms>
// sends what is due in folder's outbox for ms milliseconds, then ends.
#include "outbox/outbox.h"
#include "sending/gatewaysend.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

using namespace telvoro;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 2;
    OutboxSettings settings;
    settings.folder = args.at(1);
    settings.gateway = GatewayConfig::ForFolder(QUrl(args.at(2)), args.at(1));
    settings.gateway.timeout = std::chrono::seconds(10);
    settings.retryAfterUnit = std::chrono::milliseconds(10);
    Outbox outbox(settings);
    QObject::connect(&outbox, &Outbox::sendStarted, [](const QString &id) {
        std::printf("sent %s\n", qPrintable(id));
        std::fflush(stdout);
    });
    outbox.start();
    QTimer::singleShot(args.at(3).toInt(), &app, &QCoreApplication::quit);
    return app.exec();
}
