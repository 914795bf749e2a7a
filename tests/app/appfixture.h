#pragma once

#include "app/infopanel.h"
#include "core/lifetime.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

// The main window ends the program with QCoreApplication::exit(), which
// leaves every later event loop returning at once until the outermost
// loop has run. Tests build many windows in one process: this runs one
// short outermost loop so that the next window starts afresh.
inline void ResetAfterShutdown()
{
    if (!AppLifetime::isShuttingDown())
        return;
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    AppLifetime::resetForTesting();
}

// A QtTest main that prepares the information panel as the program does
// (Chromium needs --no-sandbox when the tests run as root) and keeps the application
// alive when its last window closes, as the program does.
#define TELVORO_APP_TEST_MAIN(TestClass)                                                                               \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        PrepareInfoPanel();                                                                                            \
        QApplication app(argc, argv);                                                                                  \
        QApplication::setQuitOnLastWindowClosed(false);                                                                \
        TestClass test;                                                                                                \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
