// A clock for tests: time moves only when the test advances it, or by the
// amount a timer wait asks for, or by a fixed step per busy-wait turn. While a
// FakeClock exists it is the platform clock in force (Timing_* obey it); it
// restores the previous clock when destroyed. Timing_Init is called on install
// so that Timing_Time starts from 0.
#pragma once

#include "platform/Clock.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class FakeClock final : public platform::IClock
{
public:
    // frequency: counts per second (0: a machine without a counter, time in ms ticks).
    explicit FakeClock(int64_t frequency = 1000000, int64_t startMicros = 5000000);
    ~FakeClock() override;
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    void Advance(int64_t microseconds) { m_now.fetch_add(microseconds); }
    void Set(int64_t microseconds) { m_now.store(microseconds); }
    int64_t Now() const { return m_now.load(); }
    // How far each busy-wait turn moves time.
    void SetSpinStep(int64_t microseconds) { m_spinStep = microseconds; }

    std::vector<int64_t> TimerWaits() const;
    int SpinCount() const { return m_spins.load(); }

    int64_t CounterFrequency() override { return m_frequency; }
    int64_t Counter() override;
    int64_t TickCountMs() override { return m_now.load() / 1000; }
    void WaitTimer(int64_t microseconds) override;
    void SpinPause() override;

private:
    int64_t m_frequency;
    std::atomic<int64_t> m_now; // microseconds
    int64_t m_spinStep = 50;
    std::atomic<int> m_spins{0};
    mutable std::mutex m_lock;
    std::vector<int64_t> m_timerWaits;
    platform::IClock* m_previous;
};
