// System clock over CLOCK_MONOTONIC and clock_nanosleep.
#include "platform/Clock.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <sched.h>

namespace platform {
namespace {

// Converts seconds to nanoseconds here and doubles as the counter frequency, so Counter() and
// CounterFrequency() stay in the same unit.
constexpr int64_t kNanosPerSecond = 1000000000;

int64_t MonotonicNanos()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * kNanosPerSecond + ts.tv_nsec;
}

class MonotonicClock final : public IClock
{
public:
    int64_t CounterFrequency() override { return kNanosPerSecond; }
    int64_t Counter() override { return MonotonicNanos(); }
    int64_t TickCountMs() override { return MonotonicNanos() / 1000000; }

    void WaitTimer(int64_t microseconds) override
    {
        if (microseconds <= 0) return;
        // Absolute deadline, so that a signal interrupting the wait does not lengthen it.
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // Summing in nanoseconds lets the division below carry into the seconds: 5 s 999999000 ns
        // plus 2 microseconds is 6000001000 ns, hence 6 s and 1000 ns. clock_nanosleep rejects a
        // tv_nsec of a full second or more.
        int64_t deadline = static_cast<int64_t>(now.tv_sec) * kNanosPerSecond + now.tv_nsec + microseconds * 1000;
        timespec until;
        until.tv_sec = static_cast<time_t>(deadline / kNanosPerSecond);
        until.tv_nsec = static_cast<long>(deadline % kNanosPerSecond);
        // The error number is the return value, not errno; the same absolute deadline is simply
        // waited for again.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        }
    }

    void SpinPause() override { sched_yield(); }
};

MonotonicClock g_monotonic;
std::atomic<IClock*> g_installed{nullptr};

} // namespace

IClock& SystemClock() { return g_monotonic; }

IClock& Clock()
{
    IClock* c = g_installed.load(std::memory_order_acquire);
    return c ? *c : g_monotonic;
}

IClock* SetClock(IClock* clock)
{
    // A single atomic swap, so concurrent callers each get the clock they displaced. Only the
    // pointer is kept: the caller owns the clock and must keep it alive while in use.
    IClock* previous = g_installed.exchange(clock, std::memory_order_acq_rel);
    return previous ? previous : &g_monotonic;
}

} // namespace platform
