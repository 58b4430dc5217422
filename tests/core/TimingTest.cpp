/*
 * Checks the microsecond time and the two kinds of sleep, mostly on a fake clock that records
 * timer waits and counts spins, so that results are exact and no real time passes. Plain sleep is
 * a single timer wait, while precise sleep waits for most of the time and spins through the rest.
 * The last two tests run on the real clock with loose limits.
 */
#include "core/Timing.h"

#include "core/Thread.h"
#include "core/WindowMessages.h"
#include "support/FakeClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

class TimingTest : public testing::Test
{
protected:
    void SetUp() override { Timing_SetSleepMargin(10); }
    // The margin and the pump outlive a test, so both are reset here.
    void TearDown() override
    {
        Timing_SetSleepMargin(10);
        WindowMessages_SetPump(nullptr);
    }
};

TEST_F(TimingTest, TimeCountsMicrosecondsFromInit)
{
    FakeClock clock;
    EXPECT_EQ(Timing_Time(), 0);
    clock.Advance(1500);
    EXPECT_EQ(Timing_Time(), 1500);
    EXPECT_EQ(Timing_StartStamp(), 5000000); // the fake counter runs at 1 MHz from 5 s
}

TEST_F(TimingTest, FastCounterDoesNotOverflowOverLongRuns)
{
    FakeClock clock(1000000000); // nanosecond counter
    const int64_t thirtyDays = 30LL * 24 * 3600 * 1000000;
    // Thirty days are about 2.6e15 nanoseconds; multiplying that by 1000000 before dividing by the
    // frequency would pass the int64 limit of about 9.2e18.
    clock.Advance(thirtyDays + 7);
    EXPECT_EQ(Timing_Time(), thirtyDays + 7);
}

TEST_F(TimingTest, WithoutCounterUsesTickCount)
{
    FakeClock clock(0, 2000000);
    EXPECT_EQ(Timing_StartStamp(), 2000000);
    clock.Advance(2500);
    EXPECT_EQ(Timing_Time(), 2000); // millisecond ticks
}

TEST_F(TimingTest, PlainSleepIsOneTimerWaitCappedAtThreeSeconds)
{
    // Zero and negative requests return without any wait, and 5000000 becomes one wait of 3000000.
    struct Case
    {
        int64_t ask;
        std::vector<int64_t> waits;
    } cases[] = {{1000, {1000}}, {5000000, {3000000}}, {0, {}}, {-20, {}}};
    for (const Case& c : cases) {
        FakeClock clock;
        Timing_Sleep(c.ask, false);
        EXPECT_EQ(clock.TimerWaits(), c.waits) << c.ask;
        EXPECT_EQ(clock.SpinCount(), 0) << c.ask;
    }
}

TEST_F(TimingTest, PreciseSleepWaitsLessTheMarginThenSpins)
{
    // The timer part is (ask - margin * 1000) / 1000 in whole milliseconds: (16000 - 10000) / 1000
    // = 6 gives 6000. A margin of -5 taken as it is would give 9, a wait of 9000 for a request of
    // 4500.
    struct Case
    {
        int margin;
        int64_t ask;
        std::vector<int64_t> waits;
    } cases[] = {
        {10, 16000, {6000}},          // 6 ms on the timer, the rest spinning
        {10, 5000, {}},               // shorter than the margin: spin only
        {10, 10999, {}},              // (10999 - 10000) / 1000 truncates to 0
        {0, 16500, {16000}},          // whole milliseconds only
        {10, 5000000, {2990000}},     // capped at 3 s
        {-5, 4500, {4000}},           // a negative margin counts as 0
    };
    for (const Case& c : cases) {
        FakeClock clock;
        clock.SetSpinStep(100);
        Timing_SetSleepMargin(c.margin);
        Timing_Sleep(c.ask, true);
        int64_t expected = c.ask > 3000000 ? 3000000 : c.ask;
        EXPECT_EQ(clock.TimerWaits(), c.waits) << c.ask;
        EXPECT_GE(Timing_Time(), expected) << c.ask;
        // A spin moves the clock by 100, so the overshoot must stay under one spin.
        EXPECT_LT(Timing_Time(), expected + 100) << c.ask;
        EXPECT_GT(clock.SpinCount(), 0) << c.ask;
    }
}

TEST_F(TimingTest, PreciseSleepStopsWhenTheClockGoesBack)
{
    FakeClock clock;
    // A spin now takes the clock a second back, further from the end of the sleep, so the loop has
    // to give up at the first backward reading.
    clock.SetSpinStep(-1000000);
    Timing_Sleep(2000, true);
    EXPECT_EQ(clock.SpinCount(), 1);
}

std::atomic<int> g_pumps{0};
void CountPump() { g_pumps.fetch_add(1); }

TEST_F(TimingTest, PreciseSleepPumpsMessagesOnlyOnTheMainThread)
{
    FakeClock clock; // Timing_Init makes this thread the main thread
    clock.SetSpinStep(1000);
    WindowMessages_SetPump(CountPump);
    g_pumps = 0;
    Timing_Sleep(5000, true);
    // 5000 is below the margin of 10 ms, so the whole sleep is spun; at 1000 a spin that takes at
    // least five spins.
    EXPECT_GE(g_pumps.load(), 5);

    g_pumps = 0;
    Thread worker;
    ASSERT_TRUE(Thread::Start(
        &worker,
        [](Thread*) -> int64_t {
            Timing_Sleep(5000, true);
            return 0;
        },
        nullptr, "sleeper", 1));
    Thread::Wait(&worker);
    EXPECT_EQ(g_pumps.load(), 0);
}

TEST_F(TimingTest, RealClockSleepsAtLeastTheTime)
{
    // Takes a fresh start stamp, as the last one may come from another test's fake clock.
    Timing_Init();
    for (bool precise : {false, true}) {
        int64_t start = Timing_Time();
        Timing_Sleep(20000, precise);
        int64_t took = Timing_Time() - start;
        EXPECT_GE(took, 20000) << precise;
        EXPECT_LT(took, 2000000) << precise; // loose: the machine may be busy
    }
}

TEST_F(TimingTest, RealClockIsMonotonic)
{
    Timing_Init();
    int64_t last = Timing_Time();
    for (int k = 0; k < 10000; ++k) {
        int64_t now = Timing_Time();
        // Equal readings pass, since two calls can fall within the same microsecond.
        ASSERT_GE(now, last);
        last = now;
    }
}

} // namespace
