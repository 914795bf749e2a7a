#pragma once

namespace telvoro {

// Waits the given seconds on a monotonic clock while the window stays
// responsive: a nested event loop that sleeps until an event or its timer
// wakes it. Returns false when the program is ending (AppLifetime), in which
// case the caller must return at once without touching anything.
[[nodiscard]] bool Pause(double seconds);

}  // namespace telvoro
