// Display timing with a fake clock and fake display outputs: vertical-blank waits and the
// fallback to sleep-based timing, late frames, the refresh-rate rule; and the display reset on
// the recording device: applying pending sizes, centring, full screen and back.
#include "support/FakeClock.h"
#include "support/GraphicsFixtures.h"

#include "render/DisplayReset.h"
#include "render/DisplayTiming.h"
#include "render/DrawingFlags.h"
#include "render/Surfaces.h"
#include "render/WindowOperations.h"
#include "runner/MainWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

using namespace graphicstest;
using platform::window::Bounds;
using platform::window::DisplayOutput;

namespace {

int CountLog(const std::string& text) { return static_cast<int>(std::count(LogLines().begin(), LogLines().end(), text)); }

const std::string OutOfBounds = "Vsync wait times out of bounds - reverting to sleep based timing\n";
const std::string NotSupported =
    "Vsync timing not supported in this output configuration - reverting to sleep-based timing\n";

class DisplayTimingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LogLines().clear();
        Render_SetLogSink(CaptureLog);
        clock = std::make_unique<FakeClock>();
        platform::window::WindowDesc wd;
        window = platform::window::CreateHeadlessWindow(wd);
        GR_Display().window = window.get();
        GR_Display().displayResetCountdown = 0;
        GR_Display().vsync = true;
        DisplayTiming_Reset();
        Graphics_Flags().sleepTiming = false;
        Display_SetFrameInputs(60, 1);
        DisplayOutput a, b;
        a.desktop = Bounds{0, 0, 1920, 1080};
        a.refreshRate = 60;
        b.desktop = Bounds{1920, 0, 1920, 1080};
        b.refreshRate = 60;
        window->SetOutputs({a, b});
    }
    void TearDown() override
    {
        GR_Display().window = nullptr;
        GR_Display().vsync = false;
        DisplayTiming_Reset();
        Display_SetRecycleDrain(nullptr);
        Render_SetLogSink(nullptr);
        clock.reset();
    }
    void SetOutputRates(int32_t first, int32_t second)
    {
        std::vector<DisplayOutput> outs = window->GetOutputs();
        outs[0].refreshRate = first;
        outs[1].refreshRate = second;
        window->SetOutputs(outs);
    }

    std::unique_ptr<FakeClock> clock;
    std::unique_ptr<platform::window::HeadlessWindow> window;
};

TEST_F(DisplayTimingTest, TheTenthLongWaitSwitchesToSleepTimingAndLogsOnce)
{
    // 30 frames per second on 60 Hz: each frame sleeps, then waits for a blank. A wait of 20 ms
    // is above 1.1 refresh periods (18333 us).
    Display_SetFrameInputs(30, 2);
    window->SetVBlankWait(20000);
    Display_UpdateRefresh(); // after a present: the monitor the window is on is remembered
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(Display_ChooseSyncInterval(), 1u);
        ASSERT_FALSE(DisplayTiming_State().vsyncFallback) << "wait " << i + 1;
    }
    EXPECT_EQ(DisplayTiming_State().overCount, 9);
    EXPECT_EQ(Display_ChooseSyncInterval(), 1u);
    EXPECT_TRUE(DisplayTiming_State().vsyncFallback);
    EXPECT_EQ(window->VBlankWaits(), 10);
    EXPECT_TRUE(Display_Settings().vsyncReverted) << "what the frame pacing sees";
    for (int i = 0; i < 5; ++i)
        Display_ChooseSyncInterval();
    EXPECT_EQ(window->VBlankWaits(), 10) << "sleep-based timing waits for no blank";
    EXPECT_EQ(CountLog(OutOfBounds), 1);

    // The same monitor keeps the fallback; another one tries blank waits again.
    Display_UpdateRefresh();
    EXPECT_TRUE(DisplayTiming_State().vsyncFallback);
    window->SetOutputIndex(1);
    Display_UpdateRefresh();
    EXPECT_FALSE(DisplayTiming_State().vsyncFallback);
    Display_ChooseSyncInterval();
    EXPECT_EQ(window->VBlankWaits(), 11);
}

TEST_F(DisplayTimingTest, ShortWaitsPushLongOnesOutOfTheRing)
{
    // Nine long waits, then many short ones: the long ones leave the 60-sample ring, and nine
    // more long ones do not reach ten.
    Display_SetFrameInputs(30, 2);
    window->SetVBlankWait(20000);
    for (int i = 0; i < 9; ++i)
        GR_D3D_WaitForVSync();
    window->SetVBlankWait(15000);
    for (int i = 0; i < 60; ++i)
        GR_D3D_WaitForVSync();
    EXPECT_EQ(DisplayTiming_State().overCount, 0);
    window->SetVBlankWait(20000);
    for (int i = 0; i < 9; ++i)
        GR_D3D_WaitForVSync();
    EXPECT_EQ(window->VBlankWaits(), 9 + 60 + 9) << "every frame waited for a blank";
    EXPECT_EQ(DisplayTiming_State().overCount, 9);
    EXPECT_FALSE(DisplayTiming_State().vsyncFallback);
    EXPECT_EQ(CountLog(OutOfBounds), 0);
    GR_D3D_WaitForVSync();
    EXPECT_TRUE(DisplayTiming_State().vsyncFallback) << "the tenth in the ring";
}

TEST_F(DisplayTimingTest, AnOutputThatCannotBeWaitedOnFallsBackAtOnce)
{
    window->SetVBlankWait(0, false);
    EXPECT_FALSE(GR_D3D_WaitForVSync());
    EXPECT_TRUE(DisplayTiming_State().vsyncFallback);
    EXPECT_EQ(CountLog(NotSupported), 1);
    EXPECT_EQ(Display_ChooseSyncInterval(), 1u) << "vsync on: interval 1 while sleeping";
    GR_Display().vsync = false;
    EXPECT_EQ(Display_ChooseSyncInterval(), 0u);
    EXPECT_EQ(CountLog(NotSupported), 1);
}

TEST_F(DisplayTimingTest, ALateFrameIsPresentedWithoutSleeping)
{
    window->SetVBlankWait(1000);
    EXPECT_FALSE(GR_D3D_WaitForVSync()); // the first stamp
    size_t sleeps = clock->TimerWaits().size();
    clock->Advance(40000);
    EXPECT_TRUE(GR_D3D_WaitForVSync());
    EXPECT_EQ(clock->TimerWaits().size(), sleeps);
    EXPECT_EQ(window->VBlankWaits(), 1);
}

TEST_F(DisplayTimingTest, AnEarlyFrameSleepsUntilShortlyBeforeItIsDueFreeingObjectsFirst)
{
    static int64_t s_budget = -1;
    s_budget = -1;
    Display_SetRecycleDrain([](int64_t budget) {
        s_budget = budget;
        return budget - 2000; // freeing recycled objects took 2 ms of it
    });
    int64_t start = clock->Now();
    EXPECT_FALSE(GR_D3D_WaitForVSync());
    // 60 frames per second: a frame period of 16666 us, and the pacing wakes 1.5 ms early.
    EXPECT_EQ(s_budget, 16666 - 1500);
    EXPECT_GE(clock->Now() - start, 16666 - 1500 - 2000);
    EXPECT_LT(clock->Now() - start, 16666);
    EXPECT_EQ(window->VBlankWaits(), 1);
}

TEST_F(DisplayTimingTest, VsyncOffOrAPendingResetDoNotWait)
{
    Display_SetFrameInputs(60, 0);
    EXPECT_TRUE(GR_D3D_WaitForVSync());
    EXPECT_EQ(Display_ChooseSyncInterval(), 0u);
    Display_SetFrameInputs(60, 1);
    GR_Display().displayResetCountdown = 1;
    EXPECT_FALSE(GR_D3D_WaitForVSync());
    EXPECT_EQ(window->VBlankWaits(), 0);
    GR_Display().displayResetCountdown = 0;
    Graphics_Flags().sleepTiming = true;
    EXPECT_EQ(Display_ChooseSyncInterval(), 1u);
    EXPECT_EQ(window->VBlankWaits(), 0) << "sleep-based timing chosen by the script";
}

TEST_F(DisplayTimingTest, AFrameWithoutPresentWaitsOnlyWhileBlankTimingIsInUse)
{
    Display_WaitWithoutPresent();
    EXPECT_EQ(window->VBlankWaits(), 1) << "the frame keeps its time on the blank";
    Graphics_Flags().sleepTiming = true;
    Display_WaitWithoutPresent();
    EXPECT_EQ(window->VBlankWaits(), 1) << "sleep-based timing: the frame loop's sleep paces it";
    Graphics_Flags().sleepTiming = false;
    window->SetVBlankWait(0, false);
    Display_WaitWithoutPresent();
    Display_WaitWithoutPresent();
    EXPECT_EQ(CountLog(NotSupported), 1) << "after the fallback the wait is not tried again";
}

TEST_F(DisplayTimingTest, TheRefreshRateFollowsTheCompositorAndTheMonitor)
{
    struct Case
    {
        int32_t monitor;
        double composition;
        float want;
    };
    const Case cases[] = {
        {60, 59.9, 59.9f},  // within 1%: the compositor's rate stays
        {144, 60.0, 60.0f}, // the smaller of the two wins
        {75, 60.0, 60.0f},
        {50, 60.0, 50.0f},
        {144, 0.0, 144.0f}, // no compositor rate: nothing caps the monitor's
    };
    for (const Case& c : cases) {
        DisplayTiming_Reset();
        SetOutputRates(c.monitor, c.monitor);
        window->SetCompositionRefreshRate(c.composition);
        Display_UpdateRefresh();
        EXPECT_FLOAT_EQ(DisplayTiming_State().refresh, c.want) << c.monitor << " Hz, compositor " << c.composition;
        EXPECT_FLOAT_EQ(Graphics_Flags().displayFrequency, c.want);
    }
}

// --- display reset ----------------------------------------------------------------------

class DisplayResetTest : public RecordedGraphicsTest
{
protected:
    void SetUp() override
    {
        RecordedGraphicsTest::SetUp();
        Display_ResetState() = DisplayResetState{};
        GR_Display().displayResetCountdown = 0;
        GR_Display().displayWidth = 1920;
        GR_Display().displayHeight = 1080;
        Surface_ResetPass();
        LogLines().clear();
    }
    void TearDown() override
    {
        Surface_ResetPass();
        Display_ResetState() = DisplayResetState{};
        GRDisplay& d = GR_Display();
        d.fullScreenWanted = d.fullScreenNow = false;
        d.displayResetCountdown = 0;
        RecordedGraphicsTest::TearDown();
    }
    bool Logged(const char* text) const { return CountLog(text) > 0; }
};

TEST_F(DisplayResetTest, APendingSizeEqualToTheCurrentSizeDoesNotCentre)
{
    window->SetPosition(7, 9);
    Display_ResetState().pendingWidth = 320;
    Display_ResetState().pendingHeight = 200;
    Display_Reset();
    EXPECT_TRUE(Logged("Resizing swap chain...\n"));
    EXPECT_FALSE(Logged("Resizing window...\n"));
    EXPECT_EQ(Window_GetX(), 7);
    EXPECT_EQ(Window_GetY(), 9);
    EXPECT_EQ(Display_ResetState().pendingWidth, -1);
    EXPECT_FALSE(Display_ResetState().rectangleSet);
}

TEST_F(DisplayResetTest, ANewSizeResizesAndCentresTheWindow)
{
    int32_t s = Surface_Create(8, 8, -1);
    Window_SetSize(400, 300);
    EXPECT_EQ(Display_GetResetCountdown(), 10);
    Display_Reset();
    EXPECT_TRUE(Logged("Resizing window...\n"));
    EXPECT_EQ(Window_GetClientWidth(), 400);
    EXPECT_EQ(Window_GetClientHeight(), 300);
    EXPECT_EQ(Window_GetX(), (1920 - 400) / 2);
    EXPECT_EQ(Window_GetY(), (1080 - 300) / 2);
    EXPECT_EQ(GR_Display().swapChainWidth, 400);
    EXPECT_EQ(GR_GetFrameTargetWidth(), 400);
    EXPECT_EQ(Window_GetRenderWidth(), 400);
    EXPECT_EQ(Window_GetRenderHeight(), 300);
    EXPECT_EQ(GR_GetFrameTarget()->width, 400);
    EXPECT_FALSE(Surface_Exists(s)) << "the reset frees every surface";
}

TEST_F(DisplayResetTest, AnExplicitRectangleIsNotCentred)
{
    Window_SetRectangle(30, 40, 500, 350);
    Display_Reset();
    EXPECT_FALSE(Logged("Resizing window...\n"));
    EXPECT_EQ(Window_GetX(), 30);
    EXPECT_EQ(GR_Display().swapChainWidth, 500);
}

TEST_F(DisplayResetTest, TheStepsBeforeTheResetApplyThePendingSizeInPlace)
{
    window->SetPosition(11, 12);
    Window_SetSize(360, 240);
    Display_ResetStep();
    EXPECT_EQ(Window_GetClientWidth(), 360);
    EXPECT_EQ(Window_GetX(), 11);
    EXPECT_EQ(Display_ResetState().pendingWidth, 360) << "the reset itself still follows";
}

// The countdown as the frame loop runs it: its steps give the window the new size at once, and the reset that
// ends it still gives the frame target, the swap chain and the drawing size the new size, larger or smaller.
TEST_F(DisplayResetTest, TheCountdownGivesTheFrameTargetTheNewSizeAfterItsStepsResizedTheWindow)
{
    const int32_t sizes[][2] = {{640, 360}, {160, 100}, {480, 270}};
    for (const auto& size : sizes) {
        LogLines().clear();
        Window_SetSize(size[0], size[1]);
        for (int32_t countdown = Display_GetResetCountdown(); countdown > 1; countdown = Display_GetResetCountdown()) {
            Display_ResetStep();
            Display_SetResetCountdown(countdown - 1);
        }
        ASSERT_EQ(Window_GetClientWidth(), size[0]) << "the steps resize the window";
        Display_Reset();
        Display_SetResetCountdown(0);
        EXPECT_EQ(GR_Display().swapChainWidth, size[0]);
        EXPECT_EQ(GR_Display().swapChainHeight, size[1]);
        EXPECT_EQ(GR_GetFrameTargetWidth(), size[0]) << size[0] << " x " << size[1];
        EXPECT_EQ(GR_GetFrameTargetHeight(), size[1]);
        ASSERT_NE(GR_GetFrameTarget(), nullptr);
        EXPECT_EQ(GR_GetFrameTarget()->width, size[0]);
        EXPECT_EQ(Window_GetRenderWidth(), size[0]);
        EXPECT_EQ(Window_GetRenderHeight(), size[1]);
        EXPECT_TRUE(Logged("Resizing window...\n")) << "a new size is centred";
    }
}

TEST_F(DisplayResetTest, LeavingFullScreenRestoresTheWindowedSize)
{
    Window_SetFullscreen(true);
    Display_Reset();
    EXPECT_TRUE(window->IsFullscreen());
    EXPECT_TRUE(GR_Display().fullScreenNow);
    EXPECT_EQ(GR_Display().swapChainWidth, 1920);
    EXPECT_EQ(GR_Display().swapChainHeight, 1080);

    Window_SetFullscreen(false);
    Display_Reset();
    EXPECT_FALSE(window->IsFullscreen());
    EXPECT_FALSE(GR_Display().fullScreenNow);
    EXPECT_EQ(Window_GetClientWidth(), 320);
    EXPECT_EQ(Window_GetClientHeight(), 200);
    EXPECT_EQ(GR_Display().swapChainWidth, 320);
    EXPECT_EQ(GR_GetFrameTargetWidth(), 320);
}

// A window that reports its size late, as a platform window whose client size is cached and updated only when the
// window's resize event is handled. The frames run as the frame loop runs them: the window's events, then one step
// of the display-reset countdown.
class LateSizeEventsTest : public DisplayResetTest
{
protected:
    void SetUp() override
    {
        DisplayResetTest::SetUp();
        window->SetLateSizeEvents(true);
        Window_State().skipFirstSize = false;
    }
    void TearDown() override
    {
        Window_State().skipFirstSize = true;
        Window_State().resized = false;
        DisplayResetTest::TearDown();
    }
    void RunFrames(int32_t frames)
    {
        for (int32_t n = 0; n < frames; ++n) {
            platform::window::Event e;
            while (window->PollEvent(&e))
                Window_Proc(e);
            Display_RunResetCountdown();
        }
    }
    void ExpectSize(int32_t w, int32_t h, const char* what)
    {
        int32_t aw = 0, ah = 0;
        window->GetAppliedClientSize(&aw, &ah);
        EXPECT_EQ(aw, w) << what << ": the window";
        EXPECT_EQ(ah, h) << what << ": the window";
        EXPECT_EQ(GR_Display().swapChainWidth, w) << what << ": the swap chain";
        EXPECT_EQ(GR_Display().swapChainHeight, h) << what << ": the swap chain";
        EXPECT_EQ(GR_GetFrameTargetWidth(), w) << what << ": the frame target";
        EXPECT_EQ(GR_GetFrameTargetHeight(), h) << what << ": the frame target";
        EXPECT_EQ(Window_GetRenderWidth(), w) << what << ": the drawing size";
    }
};

TEST_F(LateSizeEventsTest, ARequestForTheSizeFromBeforeAResizeWhoseEventIsLateStillResizes)
{
    Window_SetSize(640, 360);
    RunFrames(10);
    ExpectSize(640, 360, "the first request");
    ASSERT_EQ(Window_GetClientWidth(), 320) << "the window has not reported its new size yet";

    // Back to the size the window still reports: the display has applied another one, so this is a change.
    LogLines().clear();
    Window_SetSize(320, 200);
    EXPECT_EQ(Display_GetResetCountdown(), 10) << "the request was taken as already done";
    RunFrames(10);
    ExpectSize(320, 200, "the second request");
    EXPECT_TRUE(Logged("Resizing swap chain...\n"));

    // Now the window reports both sizes, the first one well after the reset that made it: neither is the user's.
    window->DeliverSizeEvents();
    RunFrames(12);
    EXPECT_EQ(Window_GetClientWidth(), 320);
    ExpectSize(320, 200, "after the late reports");

    // A request for the size the display has applied starts nothing, whatever the window still reports.
    Window_SetSize(640, 360);
    RunFrames(10);
    window->DeliverSizeEvents();
    RunFrames(1);
    Window_SetSize(640, 360);
    EXPECT_EQ(Display_GetResetCountdown(), 0);
}

// A request back to the size the display has applied, made while the countdown of another size runs (a game that
// steps its window size again as soon as the new size shows: the picture, stretched to the window, shows whole once
// the countdown's steps have resized the window, before the reset): the window ends at the requested size, also when
// the request comes in the countdown's last frame, when no step is left to give the window the size.
TEST_F(LateSizeEventsTest, ARequestBackToTheAppliedSizeDuringAnotherSizesCountdownEndsAtIt)
{
    for (const bool rectangle : {false, true}) {
        for (int32_t frames = 1; frames <= 9; ++frames) {
            SCOPED_TRACE((rectangle ? "a rectangle" : "a size") + std::string(" asked for back after ") +
                         std::to_string(frames) + " frames of the countdown");
            Window_SetSize(640, 360);
            RunFrames(frames);
            if (rectangle)
                Window_SetRectangle(30, 40, 320, 200);
            else
                Window_SetSize(320, 200);
            RunFrames(12);
            window->DeliverSizeEvents();
            RunFrames(12);
            ExpectSize(320, 200, "the size asked for last");
            if (rectangle) {
                EXPECT_EQ(Window_GetX(), 30);
                EXPECT_EQ(Window_GetY(), 40);
            }
        }
    }
}

TEST_F(LateSizeEventsTest, AUserResizeStillResetsTheDisplay)
{
    platform::window::Event e;
    e.type = platform::window::EventType::Resized;
    e.width = 500;
    e.height = 280;
    e.sizeKind = 0;
    window->PushEvent(e);
    RunFrames(1);
    EXPECT_EQ(Display_GetResetCountdown(), 9) << "the countdown started and took its first step";
    RunFrames(9);
    ExpectSize(500, 280, "the user's size");

    // Again after the display's own resize has been reported late.
    Window_SetSize(640, 360);
    RunFrames(10);
    window->DeliverSizeEvents();
    e.width = 700;
    e.height = 400;
    window->PushEvent(e);
    RunFrames(11);
    ExpectSize(700, 400, "the user's second size");
}

} // namespace
