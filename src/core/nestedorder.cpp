#include "core/nestedorder.h"

#include <QPointer>

#include <algorithm>
#include <vector>

namespace telvoro {

namespace {

struct Pass
{
    NestedOrder::Token token = 0;
    QPointer<QObject> owner;
    std::function<void()> pending;  // its resume, held back while a later pass runs
};

std::vector<Pass> g_passes;  // innermost last
NestedOrder::Token g_next = 1;
bool g_draining = false;

std::vector<Pass>::iterator find(NestedOrder::Token token)
{
    return std::find_if(g_passes.begin(), g_passes.end(), [token](const Pass &p) { return p.token == token; });
}

// Lets the innermost pass go on while it has a resume waiting; a pass
// whose owner is gone is dropped on the way.
void drain()
{
    if (g_draining)
        return;
    g_draining = true;
    while (!g_passes.empty()) {
        Pass &top = g_passes.back();
        if (!top.owner) {
            g_passes.pop_back();
            continue;
        }
        if (!top.pending)
            break;
        const std::function<void()> then = std::exchange(top.pending, nullptr);
        then();
    }
    g_draining = false;
}

}  // namespace

namespace NestedOrder {

Token enter(QObject *owner)
{
    const Token token = g_next++;
    g_passes.push_back(Pass{token, owner, nullptr});
    return token;
}

void resume(Token token, std::function<void()> then)
{
    const auto it = find(token);
    if (it == g_passes.end() || !it->owner)
        return;
    it->pending = std::move(then);
    drain();
}

void leave(Token token)
{
    const auto it = find(token);
    if (it == g_passes.end())
        return;
    g_passes.erase(it);
    drain();
}

bool running(Token token)
{
    return find(token) != g_passes.end();
}

void abandonAll()
{
    g_passes.clear();
}

}  // namespace NestedOrder

}  // namespace telvoro
