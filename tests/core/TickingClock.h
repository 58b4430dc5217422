// A clock for collector tests, shared by their suites.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/Timing.h"
#include "platform/Clock.h"

// A clock that moves 10 microseconds at every reading: with a budget of 0 each collector step stops at its
// first clock check, so a collection spans many steps whatever the speed of the machine. It lives for the whole
// process, since the collector's thread may still read the clock in force while a test ends.
class TickingClock final : public platform::IClock
{
public:
    static TickingClock& Instance()
    {
        static TickingClock* clock = new TickingClock();
        return *clock;
    }
    void Install()
    {
        m_previous = platform::SetClock(this);
        Timing_Init();
    }
    void Uninstall()
    {
        platform::SetClock(m_previous == &platform::SystemClock() ? nullptr : m_previous);
        Timing_Init();
    }
    int64_t CounterFrequency() override { return 1000000; }
    int64_t Counter() override { return m_now.fetch_add(10) + 10; }
    int64_t TickCountMs() override { return m_now.load() / 1000; }
    void WaitTimer(int64_t microseconds) override { platform::SystemClock().WaitTimer(microseconds); }
    void SpinPause() override { platform::SystemClock().SpinPause(); }

private:
    std::atomic<int64_t> m_now{1000000};
    platform::IClock* m_previous = nullptr;
};
