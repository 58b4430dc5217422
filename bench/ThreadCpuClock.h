// The CPU time of the calling thread, for figures that hold on a loaded machine (time spent waiting for the CPU is
// not counted).
#pragma once

#include <time.h>

inline double ThreadCpuMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}
