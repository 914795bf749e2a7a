#pragma once

#include <QString>

#include <functional>

namespace telvoro {

class Form1;

// What a build of the program adds to its start; the shipped program adds
// nothing. The test build follows the program through these.
struct ProgramHooks
{
    // After the single-instance check, before the gateway address is parsed:
    // may replace it, and prepare what the window needs.
    std::function<void(QString &gateway)> beforeWindow;
    // The main window is made; its load has not begun.
    std::function<void(Form1 &form)> windowMade;
};

// The whole program, from QApplication to the end of its event loop: the
// translations, the data folder, one running copy per folder, the gateway
// (builtInGateway, fixed at build time), the main window and the requests
// to end. Returns the exit code.
int RunProgram(int argc, char *argv[], const QString &builtInGateway, const ProgramHooks &hooks = {});

}  // namespace telvoro
