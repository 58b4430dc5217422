/*
 * Paces frames by sleeping for most of the frame period and then waiting for the vertical blank.
 * Display_ChooseSyncInterval, or Display_WaitWithoutPresent for a frame without a present, runs
 * GR_D3D_WaitForVSync, which measures each blank wait and carries the frame's timing error into
 * the next. Display_UpdateRefresh supplies the refresh rate against which those waits are judged.
 * All of them share g_timing, whose vsyncFallback flag turns the waits off until a monitor change,
 * a display reset or DisplayTiming_Reset clears it.
 */
#include "render/DisplayTiming.h"

#include "platform/SeamRegistry.h"

#include "core/Timing.h"
#include "platform/window/Window.h"
#include "render/DrawingFlags.h"
#include "render/GRDevice.h"
#include "render/RenderLog.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

DisplayTimingState g_timing;
int64_t (*g_drain)(int64_t) = nullptr;
SEAM_REGISTER(g_drain);

void EmptyRing()
{
    // Equal head and tail mean an empty ring, so the old samples can stay in place.
    g_timing.head = g_timing.tail = g_timing.overCount = 0;
}

void FallBack(const char* message)
{
    Render_Log("%s", message);
    g_timing.vsyncFallback = true;
    EmptyRing();
}

int32_t VBlankCount()
{
    return g_timing.vblankCount >= 0 ? g_timing.vblankCount : GR_Display().swapInterval;
}

} // namespace

DisplayTimingState& DisplayTiming_State() { return g_timing; }

void DisplayTiming_Reset()
{
    g_timing = DisplayTimingState{};
    // The flags hold their own copy of the rate, which must follow the restored 60.
    Graphics_Flags().displayFrequency = g_timing.refresh;
}

DisplaySettings Display_Settings()
{
    const GRDisplay& d = GR_Display();
    return DisplaySettings{d.vsync, g_timing.refresh, Graphics_Flags().sleepTiming, g_timing.vsyncFallback,
                           d.swapInterval};
}

void Display_SetFrameInputs(int32_t gameSpeed, int32_t vblankCount)
{
    g_timing.gameSpeed = gameSpeed;
    // The clamp removes the -1 marker, so after the first call the device's swap interval is no
    // longer consulted.
    g_timing.vblankCount = std::clamp(vblankCount, 0, 4);
}

void Display_SetRecycleDrain(int64_t (*drain)(int64_t)) { g_drain = drain; }

void DisplayTiming_ClearFallback() { g_timing.vsyncFallback = false; }

bool GR_D3D_WaitForVSync()
{
    DisplayTimingState& t = g_timing;
    // On the first call this stays -1, which skips the error update below because there is no
    // earlier frame to measure from.
    t.previousStamp = t.lastStamp;
    const int64_t now = Timing_Time();
    // Times are in microseconds: game speed 60 gives a period of 16666.
    const int64_t framePeriod = static_cast<int64_t>(1e6 / std::max(1, t.gameSpeed));
    const double refreshPeriod = 1e6 / std::max(1.0f, t.refresh);
    if (t.lastStamp == -1) t.lastStamp = now;

    bool result;
    if (GR_Display().displayResetCountdown == 1) {
        result = false;
    } else if (VBlankCount() < 1) {
        result = true;
    } else if (now - t.lastStamp - t.timingError >= framePeriod) {
        result = true; // already late: present at once
    } else {
        // Stops 1500 microseconds short so that the blank is not slept through: at speed 60, with
        // nothing elapsed and no error, it sleeps 15166.
        int64_t sleep = std::clamp<int64_t>(framePeriod - 1500 - (now - t.lastStamp) + t.timingError, 0, 1000000);
        // The drain may use up part of the sleep; its answer is clamped so that it can never
        // lengthen it.
        if (g_drain && sleep > 0) sleep = std::clamp<int64_t>(g_drain(sleep), 0, sleep);
        if (sleep > 0) Timing_Wait(sleep, true);
        platform::window::Window* w = GR_Display().window;
        int32_t output = w ? w->GetOutputIndex() : -1;
        int64_t before = Timing_Time();
        if (output < 0 || !w->WaitForVBlank(output)) {
            FallBack("Vsync timing not supported in this output configuration - reverting to sleep-based timing\n");
        } else {
            int64_t sample = Timing_Time() - before;
            const double limit = 1.1 * refreshPeriod;
            int32_t next = (t.head + 1) % DisplayTiming_RingSize;
            // One slot stays free to tell a full ring from an empty one, so at most 59 samples are
            // held and the oldest leaves first.
            if (next == t.tail) {
                // The limit follows the current refresh rate, so an old sample may be judged
                // differently now than when it was counted; the test on overCount keeps it from
                // going below 0.
                if (static_cast<double>(t.ring[t.tail]) > limit && t.overCount > 0) --t.overCount;
                t.tail = (t.tail + 1) % DisplayTiming_RingSize;
            }
            t.ring[t.head] = sample;
            if (static_cast<double>(sample) > limit) ++t.overCount;
            t.head = next;
            if (t.overCount >= 10) FallBack("Vsync wait times out of bounds - reverting to sleep based timing\n");
        }
        result = false;
    }

    t.lastStamp = Timing_Time();
    if (t.previousStamp != -1) {
        int64_t bound = static_cast<int64_t>(refreshPeriod);
        // A frame that took 17666 against a period of 16666 leaves an error of -1000, making the
        // next one due 1000 sooner. The bound of one refresh period stops a long stall from being
        // repaid over many frames.
        t.timingError = std::clamp(t.previousStamp + t.timingError - t.lastStamp + framePeriod, -bound, bound);
    }
    return result;
}

uint32_t Display_ChooseSyncInterval()
{
    GRDisplay& d = GR_Display();
    if (Graphics_Flags().sleepTiming || g_timing.vsyncFallback) {
        d.vsyncWaitTime = 0;
        return d.vsync ? 1u : 0u;
    }
    int64_t before = Timing_Time();
    bool noWait = GR_D3D_WaitForVSync();
    d.vsyncWaitTime = Timing_Time() - before;
    // A late frame still presents with interval 1; 0 needs both a skipped wait and a blank count
    // of 0.
    return (!noWait || VBlankCount() != 0) ? 1u : 0u;
}

void Display_WaitWithoutPresent()
{
    if (Graphics_Flags().sleepTiming || g_timing.vsyncFallback) return;
    GR_D3D_WaitForVSync();
}

void Display_UpdateRefresh()
{
    DisplayTimingState& t = g_timing;
    platform::window::Window* w = GR_Display().window;
    if (!w) return;
    double composition = w->GetCompositionRefreshRate();
    if (composition > 0.0) {
        t.compositionRefresh = t.refresh = static_cast<float>(composition);
        t.compositionKnown = true;
    }
    int32_t monitor = w->GetOutputIndex();
    // lastMonitor starts at -2, so the first call counts as a change even when the output index is
    // -1.
    if (monitor != t.lastMonitor) {
        t.lastMonitor = monitor;
        t.vsyncFallback = false;
        EmptyRing();
    }
    std::vector<platform::window::DisplayOutput> outputs = w->GetOutputs();
    if (monitor >= 0 && monitor < static_cast<int32_t>(outputs.size())) {
        float f = static_cast<float>(outputs[monitor].refreshRate);
        // 59.94 against 60 is within 1% and leaves the rate alone; 144 against 60 replaces it, and
        // the cap below then applies.
        if (f > 0.0f && std::max(f, t.refresh) / std::min(f, t.refresh) > 1.01f) t.refresh = f;
    }
    // Without a compositor rate there is nothing to cap the monitor's rate with.
    if (t.compositionKnown) t.refresh = std::min(t.refresh, t.compositionRefresh);
    Graphics_Flags().displayFrequency = t.refresh;
}
