// telvoro-send: sends one SMS from a script or a terminal, the same request
// the main window sends, into the same journal.

#include "send/sendtool.h"

#include <QCoreApplication>

#ifndef TELVORO_GATEWAY
#error "TELVORO_GATEWAY must be defined by the build"
#endif

int main(int argc, char *argv[])
{
    telvoro::PrepareStandardStreams();
    // Names the per-user data folder: the window's, whatever this file is called.
    QCoreApplication::setApplicationName(QStringLiteral("telvoro"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TELVORO_VERSION));
    QCoreApplication app(argc, argv);
    return telvoro::RunSendTool(QCoreApplication::arguments().mid(1), QStringLiteral(TELVORO_GATEWAY));
}
