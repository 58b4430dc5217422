/*
 * Keeps a simulated time in microseconds behind the platform clock's interface; timer waits and
 * spin turns move it forward instead of blocking.
 */
#include "support/FakeClock.h"

#include "core/Timing.h"

FakeClock::FakeClock(int64_t frequency, int64_t startMicros) : m_frequency(frequency), m_now(startMicros)
{
    m_previous = platform::SetClock(this);
    Timing_Init();
}

FakeClock::~FakeClock()
{
    platform::SetClock(m_previous == &platform::SystemClock() ? nullptr : m_previous);
    Timing_Init();
}

std::vector<int64_t> FakeClock::TimerWaits() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_timerWaits;
}

int64_t FakeClock::Counter()
{
    // Microseconds scaled to the counter's rate, exact for whole-microsecond rates.
    int64_t us = m_now.load();
    // Scaling seconds and remainder separately keeps the products small: at 1000 counts per
    // second, 1500000 gives 1000 + 500.
    return (us / 1000000) * m_frequency + (us % 1000000) * m_frequency / 1000000;
}

void FakeClock::WaitTimer(int64_t microseconds)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_timerWaits.push_back(microseconds);
    }
    // A zero or negative wait is recorded but moves nothing.
    if (microseconds > 0) m_now.fetch_add(microseconds);
}

void FakeClock::SpinPause()
{
    m_spins.fetch_add(1);
    m_now.fetch_add(m_spinStep);
}
