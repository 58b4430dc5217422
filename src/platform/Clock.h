// The machine's clock and timer waits, shaped after the performance counter,
// the tick count and waitable timers the runner was written against. The clock
// in force can be swapped (tests install a fake one that they advance by hand).
#pragma once

#include <cstdint>

namespace platform {

class IClock
{
public:
    virtual ~IClock() = default;
    // Counts per second of Counter(); 0 when the machine has no such counter.
    virtual int64_t CounterFrequency() = 0;
    virtual int64_t Counter() = 0;
    // Milliseconds since an arbitrary start, for machines without a counter.
    virtual int64_t TickCountMs() = 0;
    // Blocks the calling thread for the given number of microseconds (<= 0 returns at once).
    virtual void WaitTimer(int64_t microseconds) = 0;
    // Called once per turn of a busy wait, to give the processor away briefly.
    virtual void SpinPause() = 0;
};

// The clock in force: the installed one, else the system clock.
IClock& Clock();
// Installs a clock (null restores the system clock); returns the one in force before.
IClock* SetClock(IClock* clock);
// The monotonic system clock, whatever is installed.
IClock& SystemClock();

} // namespace platform
