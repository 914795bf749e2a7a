#pragma once

#include "app/infopanel.h"
#include "support/programend.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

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
