/*
 * Measures microseconds since Timing_Init and sleeps for short spans. Timing_Init must run first,
 * on the main thread, because it records the clock's frequency, the starting stamp and the thread
 * whose precise sleeps pump window messages. Precise sleeps combine a timer wait with a spin loop
 * that checks Timing_Time.
 */
#include "core/Timing.h"

#include "core/WindowMessages.h"
#include "platform/Clock.h"
#include "platform/Threads.h"

#include <atomic>

namespace {

constexpr int64_t kMaxSleepMicros = 3000000;

std::atomic<int64_t> g_frequency{0};
std::atomic<int64_t> g_startStamp{0};
std::atomic<int> g_sleepMargin{10};
std::atomic<uint64_t> g_mainThread{0};
thread_local uint64_t t_threadId = 0;

uint64_t ThisThread()
{
    if (t_threadId == 0) t_threadId = platform::CurrentThreadId();
    return t_threadId;
}

} // namespace

void Timing_Init()
{
    platform::IClock& clock = platform::Clock();
    int64_t frequency = clock.CounterFrequency();
    if (frequency < 0) frequency = 0;
    int64_t start = frequency > 0 ? clock.Counter() : clock.TickCountMs() * 1000;
    g_frequency.store(frequency, std::memory_order_relaxed);
    // Release pairs with the acquire load in Timing_Time, so a reader that sees this stamp also
    // sees the frequency stored before it.
    g_startStamp.store(start, std::memory_order_release);
    g_mainThread.store(ThisThread(), std::memory_order_release);
}

int64_t Timing_Time()
{
    platform::IClock& clock = platform::Clock();
    int64_t start = g_startStamp.load(std::memory_order_acquire);
    int64_t frequency = g_frequency.load(std::memory_order_relaxed);
    if (frequency <= 0) return clock.TickCountMs() * 1000 - start;
    // Split the division so that a fast counter cannot overflow the product.
    int64_t delta = clock.Counter() - start;
    // At 10000000 ticks a second, 25000000 ticks give 2000000 plus 500000 microseconds.
    return (delta / frequency) * 1000000 + (delta % frequency) * 1000000 / frequency;
}

int64_t Timing_StartStamp() { return g_startStamp.load(std::memory_order_acquire); }

void Timing_Sleep(int64_t microseconds, bool precise)
{
    if (microseconds <= 0) return;
    if (microseconds > kMaxSleepMicros) microseconds = kMaxSleepMicros;
    platform::IClock& clock = platform::Clock();
    if (!precise) {
        clock.WaitTimer(microseconds);
        return;
    }
    int64_t start = Timing_Time();
    int margin = g_sleepMargin.load(std::memory_order_relaxed);
    if (margin < 0) margin = 0;
    // For 16600 microseconds and a margin of 10 the timer gets 6 ms and the loop spins through the
    // rest.
    int64_t ms = (microseconds - static_cast<int64_t>(margin) * 1000) / 1000;
    if (ms > 0) clock.WaitTimer(ms * 1000);
    for (;;) {
        if (ThisThread() == g_mainThread.load(std::memory_order_acquire)) {
            WindowMessages_Pump();
        }
        int64_t elapsed = Timing_Time() - start;
        // A negative elapsed time means the clock went back; leaving then avoids an overlong wait.
        if (elapsed >= microseconds || elapsed < 0) return;
        clock.SpinPause();
    }
}

int Timing_GetSleepMargin() { return g_sleepMargin.load(std::memory_order_relaxed); }
void Timing_SetSleepMargin(int milliseconds) { g_sleepMargin.store(milliseconds, std::memory_order_relaxed); }
