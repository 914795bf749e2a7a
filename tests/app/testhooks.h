#pragma once

#include "buildplugins.h"

#include <QString>

namespace telvoro {

class Form1;

// Compiled into telvoro-testbuild only, never into the shipped program: lets
// the child-process tests point the binary at a loopback gateway and follow
// what it does through markers on its standard output.
namespace TestHooks {

// TELVORO_TEST_GATEWAY, when set, replaces the built-in gateway address.
QString gatewayOverride(const QString &builtIn);

// TELVORO_TEST_CA, when set, names a PEM file of certificates that the
// send trusts besides the system's store (Qt's OpenSSL back end reads no
// SSL_CERT_FILE). Call before the main window is made.
void trustTestAuthority();

// Markers printed (one line each, flushed):
//   box <icon> <title>|<text>     a message box, answered at once when
//                                 TELVORO_TEST_ANSWER_BOXES is set (to
//                                 "hold": never answered)
//   first-paint                   the main window has been painted
//   txtName [<text>]              after the first paint
//   panel <class>                 the information panel made after the first paint
//   page-loaded ok|failed         each finished load of the information page
//   status <text>|<tool tip>      each change of the status line
//   window-shown, window-hidden   the main window was shown or hidden
//   action-started <name>         TELVORO_TEST_ACTION began (send, reload, hide,
//                                 mailing; stick: the window's thread never returns)
//   mailing-row <row> <status>    a row of the mailing changed (action mailing)
//   action-returned <name>        ... and its handler returned
// TELVORO_TEST_ACTIVATE, when set, activates the window after its first
// paint and puts the caret into txtPhone (the idle benchmark).
void install(Form1 &form);

}  // namespace TestHooks

}  // namespace telvoro
