// Frame pacing with a fake clock: the swap-interval and wait table, displays that do not block, the frame
// timer of newer-tool games and the frames-per-second counter.
#include <gtest/gtest.h>

#include "core/FrameTimer.h"
#include "core/Timing.h"
#include "support/FakeClock.h"

TEST(FramePacing, SwapIntervalAndWaitAt60Hz)
{
    struct Case
    {
        int32_t speed;
        bool vsync;
        bool blocks;
        int32_t swap;
        int64_t wait;
    };
    const Case cases[] = {
        {60, true, true, 1, 0},       // the vertical sync paces the frame
        {30, true, true, 2, 0},       // every second refresh
        {50, true, true, 1, 20000},   // r = 1.2: sleeps
        {10, true, true, 1, 100000},  // r = 6: too many refreshes, sleeps
        {60, false, true, 1, 0},      // vsync off but the display still blocks on the interval
        {60, false, false, 1, 16666}, // a display that does not block must still be paced by sleeping
        {30, true, false, 2, 33333},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        FramePacingInput in;
        in.speed = c.speed;
        in.vsyncEnabled = c.vsync;
        in.presentBlocks = c.blocks;
        in.refreshRate = 60.0f;
        FramePacing p = FramePacing_Compute(in);
        EXPECT_EQ(p.swapInterval, c.swap);
        EXPECT_EQ(p.wait, c.wait);
    }
}

TEST(FramePacing, TheLoopsFirstFrameFollowsNoFrame)
{
    // Before the first frame there is nothing to space it from: where the refresh would pace it but the present
    // does not block, the loop's first frame is not held back; frames the refresh does not pace still sleep.
    struct Case
    {
        int32_t speed;
        bool blocks;
        bool first;
        int64_t wait;
    };
    const Case cases[] = {
        {60, false, true, 0},      // the refresh would pace it: shown at once
        {60, false, false, 16666}, // a later frame sleeps in the present's place
        {30, false, true, 0},      // every second refresh
        {50, false, true, 20000},  // r = 1.2: not paced by the refresh, sleeps
        {10, false, true, 100000}, // r = 6: sleeps
        {60, true, true, 0},       // a present that blocks takes the wait over anyway
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.speed << " blocks " << c.blocks << " first " << c.first);
        FramePacingInput in;
        in.speed = c.speed;
        in.presentBlocks = c.blocks;
        in.firstFrame = c.first;
        in.refreshRate = 60.0f;
        EXPECT_EQ(FramePacing_Compute(in).wait, c.wait);
    }
    // The sleep-only method sleeps the first frame too.
    FramePacingInput sleepOnly;
    sleepOnly.sleepOnlyTiming = true;
    sleepOnly.presentBlocks = false;
    sleepOnly.firstFrame = true;
    EXPECT_EQ(FramePacing_Compute(sleepOnly).wait, 16666);
}

TEST(FramePacing, WaitIsReducedByElapsedTimeAndBounded)
{
    FramePacingInput in;
    in.speed = 50;
    in.elapsed = 5000;
    EXPECT_EQ(FramePacing_Compute(in).wait, 15000);
    in.elapsed = 90000000; // a huge gap: no waiting
    EXPECT_EQ(FramePacing_Compute(in).wait, 0);
    in.elapsed = 0;
    in.speed = 1;
    EXPECT_EQ(FramePacing_Compute(in).wait, 1000000);
    in.paced = false; // newer-tool frame without a set speed
    EXPECT_EQ(FramePacing_Compute(in).wait, 0);

    // The sleep-only method keeps the swap interval the display last had and always sleeps.
    FramePacingInput sleepOnly;
    sleepOnly.speed = 60;
    sleepOnly.sleepOnlyTiming = true;
    sleepOnly.vsyncEnabled = true;
    sleepOnly.previousSwapInterval = 3;
    FramePacing p = FramePacing_Compute(sleepOnly);
    EXPECT_EQ(p.swapInterval, 3);
    EXPECT_EQ(p.wait, 16666);
}

TEST(FrameTimerTest, SetSpeedStepsFixedLengthsOtherwiseMeasures)
{
    FakeClock clock;
    CFrameTimer timer;
    timer.SetFPS(0);
    EXPECT_DOUBLE_EQ(timer.GetFPS(), 30.0);
    clock.Advance(20000);
    timer.Tick();
    clock.Advance(25000);
    timer.Tick();
    EXPECT_EQ(timer.m_lastFrameLength, 25000);
    EXPECT_DOUBLE_EQ(timer.GetFPS(), 40.0);

    timer.SetFPS(50);
    int64_t start = timer.m_timeStamp;
    EXPECT_EQ(start, Timing_Time());
    timer.Tick();
    timer.Tick();
    EXPECT_EQ(timer.m_timeStamp, start + 40000); // the clock did not move: set speed, fixed steps
    EXPECT_EQ(timer.m_accumulatedTime, 40000);
    timer.m_paused = true;
    timer.Tick();
    EXPECT_EQ(timer.m_accumulatedTime, 40000);
    EXPECT_DOUBLE_EQ(timer.GetFPS(), 50.0);
}

TEST(FrameRateTest, CountsFramesBegunInThePreviousSecond)
{
    FrameRate_Reset(5000000);
    int64_t now = 5000000;
    for (int i = 0; i < 30; ++i, now += 33333)
        FrameRate_Count(now);
    EXPECT_EQ(FrameRate_Value(), 0); // still in the first second
    // One more frame at 5,999,990 still belongs to second 5: 31 frames were begun in it.
    for (; now < 6000000; now += 33333)
        FrameRate_Count(now);
    FrameRate_Count(6000000);
    EXPECT_EQ(FrameRate_Value(), 31);
    for (int i = 0; i < 10; ++i)
        FrameRate_Count(6100000 + i * 1000);
    FrameRate_Count(7000000);
    EXPECT_EQ(FrameRate_Value(), 11);
    // A clock that goes back counts from there.
    FrameRate_Count(3000000);
    FrameRate_Count(4000000);
    EXPECT_EQ(FrameRate_Value(), 2);
}
