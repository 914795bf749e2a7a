#pragma once

#include <QEventLoop>

namespace telvoro {

// A nested event loop for the waits of the send command. It sleeps until an
// event arrives; finish() ends it. run() returns false when something else
// ended it (the application quitting) or the program is ending, in which
// case the waiting code must return without resuming its work.
class WaitLoop
{
public:
    bool run();
    void finish() { m_loop.exit(kFinished); }

private:
    static constexpr int kFinished = 1;
    QEventLoop m_loop;
};

}  // namespace telvoro
