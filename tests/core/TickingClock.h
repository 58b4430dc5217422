// A clock for collector tests, shared by their suites.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/Timing.h"
#include "platform/Clock.h"

// A clock that moves 10 microseconds at every reading (or what SetStep sets): with a budget of 0 each collector
// step stops at its first clock check, so a collection spans many steps whatever the speed of the machine. It
// lives for the whole process, since the collector's thread may still read the clock in force while a test ends.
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
        m_step = kDefaultStep;
    }
    // How far each reading moves the clock, in eighths of a microsecond, until Uninstall.
    void SetStep(int64_t eighths) { m_step = eighths; }
    int64_t CounterFrequency() override { return 8000000; }
    int64_t Counter() override
    {
        const int64_t step = m_step.load();
        return m_now.fetch_add(step) + step;
    }
    int64_t TickCountMs() override { return m_now.load() / 8000; }
    void WaitTimer(int64_t microseconds) override { platform::SystemClock().WaitTimer(microseconds); }
    void SpinPause() override { platform::SystemClock().SpinPause(); }

private:
    static constexpr int64_t kDefaultStep = 80;
    std::atomic<int64_t> m_now{8000000};
    std::atomic<int64_t> m_step{kDefaultStep};
    platform::IClock* m_previous = nullptr;
};
