#pragma once

#include <QObject>

#include <functional>

namespace telvoro {

// The order in which the commands that wait (a send, the reload of the
// information panel, a box's command) go on after their waits. Each used to
// wait in an event loop nested in whatever ran when it started, so a command
// started during another's wait finished first and only then let the other
// go on. The commands now wait for signals and timers instead, and keep that
// order through this stack: each pass enters when it starts, resumes through
// resume() and leaves when it is done.
//
// The program's end abandons every pass (AppLifetime::beginShutdown): a
// resume() of an abandoned pass does nothing, so no command carries on with
// its work while the program ends.
namespace NestedOrder {

using Token = quint64;

// A pass of owner begins. A pass whose owner is destroyed counts as left.
Token enter(QObject *owner);

// Runs then now when token is the innermost pass, else once every pass
// entered after it has left. Nothing happens for a pass that has left or
// was abandoned. then may call leave(token).
void resume(Token token, std::function<void()> then);

// The pass is over; a pass waiting for it to leave goes on now.
void leave(Token token);

// Whether the pass is still running (entered, neither left nor abandoned).
bool running(Token token);

// The program is ending: every pass is dropped without going on.
void abandonAll();

}  // namespace NestedOrder

}  // namespace telvoro
