#pragma once

#ifdef __unix__
#include <sys/resource.h>
#endif

// The process's peak resident memory so far, in KiB (-1 where unknown).
inline long PeakRssKiB()
{
#ifdef __unix__
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;  // KiB on Linux
#else
    return -1;
#endif
}
