/*
 * Checks that constructing a FakeClock makes it the clock that platform::Clock() returns and that
 * destroying it brings back the one before, nested fakes included, and that the real system timer
 * waits no shorter than asked.
 */
#include "platform/Clock.h"

#include "support/FakeClock.h"

#include <gtest/gtest.h>

namespace {

TEST(PlatformClock, FakeClockIsInstalledForItsLifetime)
{
    platform::IClock* before = &platform::Clock();
    {
        FakeClock fake;
        EXPECT_EQ(&platform::Clock(), &fake);
        {
            FakeClock inner;
            EXPECT_EQ(&platform::Clock(), &inner);
        }
        EXPECT_EQ(&platform::Clock(), &fake);
    }
    EXPECT_EQ(&platform::Clock(), before);
    EXPECT_EQ(before, &platform::SystemClock());
}

TEST(PlatformClock, SystemTimerWaitsAtLeastTheTime)
{
    platform::IClock& clock = platform::SystemClock();
    ASSERT_GT(clock.CounterFrequency(), 0);
    int64_t start = clock.Counter();
    clock.WaitTimer(15000);
    // Ticks are multiplied before the division, so rounding down loses less than one microsecond.
    int64_t elapsedMicros = (clock.Counter() - start) * 1000000 / clock.CounterFrequency();
    EXPECT_GE(elapsedMicros, 15000);
    EXPECT_LT(elapsedMicros, 2000000);
}

} // namespace
