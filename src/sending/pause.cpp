/*
 * Sleeps in nested event loops until a monotonic deadline, checking for the program's end before,
 * during and after the wait.
 */
#include "sending/pause.h"

#include "core/lifetime.h"
#include "sending/waitloop.h"

#include <QDeadlineTimer>
#include <QTimer>

#include <cmath>

namespace telvoro {

bool Pause(double seconds)
{
    if (AppLifetime::isShuttingDown())
        return false;
    // Rounds up: 0.0004 s becomes 1 ms, a negative time 0.
    const auto ms = qint64(std::ceil(std::max(0.0, seconds) * 1000.0));
    // Monotonic: a clock set back during the pause does not stretch it.
    const QDeadlineTimer deadline(ms, Qt::PreciseTimer);
    // A timer that fires before the deadline leaves some milliseconds over; the next round waits
    // for just those.
    for (;;) {
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            return !AppLifetime::isShuttingDown();
        WaitLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [&loop] { loop.finish(); });
        timer.start(std::chrono::milliseconds(left));
        if (!loop.run())
            return false;
    }
}

}  // namespace telvoro
