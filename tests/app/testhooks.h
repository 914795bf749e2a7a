#pragma once

#include <QString>

class Form1;

// Compiled into telvoro-testbuild only, never into the shipped program: lets
// the child-process tests point the binary at a loopback gateway and follow
// what it does through markers on its standard output.
namespace TestHooks {

// TELVORO_TEST_GATEWAY, when set, replaces the built-in gateway address.
QString gatewayOverride(const QString &builtIn);

// Markers printed (one line each, flushed):
//   box <icon> <title>|<text>     a message box, answered at once when
//                                 TELVORO_TEST_ANSWER_BOXES is set (to
//                                 "hold": never answered)
//   first-paint                   the main window has been painted
//   txtName [<text>]              after the first paint
//   page-loaded ok|failed         each finished load of the information page
//   status <text>|<tool tip>      each change of the status line
//   action-started <name>         TELVORO_TEST_ACTION began (send, reload, pause)
//   action-returned <name>        ... and its handler returned
void install(Form1 &form);

}  // namespace TestHooks
