// Display timing: pacing frames against the vertical blank of the output that shows the window.
// Before a frame is due the pacing sleeps (spending the time on freeing recycled objects first),
// waits for the blank, picks the sync interval of the present and keeps the refresh rate up to
// date; when the waits cannot be trusted (no blank to wait on, or 10 of the last 60 waits over
// 1.1 refresh periods) it falls back to sleep-based timing until the window changes monitor.
#pragma once

#include <cstdint>

constexpr int32_t DisplayTiming_RingSize = 60;

struct DisplayTimingState
{
    float compositionRefresh = 60.0f; // what the compositor reports
    float refresh = 60.0f;            // the rate used for timing (display_get_frequency)
    bool compositionKnown = false;    // the compositor reported a rate at least once
    bool vsyncFallback = false;
    int64_t ring[DisplayTiming_RingSize] = {};
    int32_t head = 0, tail = 0, overCount = 0;
    int32_t lastMonitor = -2;
    int64_t lastStamp = -1, previousStamp = -1;
    int64_t timingError = 0;
    int32_t gameSpeed = 60;
    int32_t vblankCount = -1; // -1: the device's swap interval stands in until the frame loop sets it
};
DisplayTimingState& DisplayTiming_State();
// Back to the start values.
void DisplayTiming_Reset();

// What the frame pacing reads of the display: vsync enabled, the refresh rate used for timing,
// sleep-only timing chosen by the script, blank timing given up, and the device's swap interval.
struct DisplaySettings
{
    bool vsync;
    float refresh;
    bool sleepTiming;
    bool vsyncReverted;
    int32_t swapInterval;
};
DisplaySettings Display_Settings();

// Set by the frame loop every frame: the game speed (frames per second) and the number of
// refreshes per game frame (0 when vsync is off; at most 4).
void Display_SetFrameInputs(int32_t gameSpeed, int32_t vblankCount);
// Frees recycled objects for at most the given microseconds and returns what is left.
void Display_SetRecycleDrain(int64_t (*drain)(int64_t budget));

// Sleeps until shortly before the frame is due and waits for the vertical blank; false when it
// waited for the blank itself, true when it did not wait (late frame, vsync off).
bool GR_D3D_WaitForVSync();
// The sync interval of the present (runs the wait above unless sleep-based timing is chosen or
// the fallback is on); the time spent waiting goes to GR_Display().vsyncWaitTime.
uint32_t Display_ChooseSyncInterval();
// A frame that ends without a present still keeps the frame's time: it runs the wait above, unless
// sleep-based timing is chosen or the fallback is on (where the frame loop's sleep paces it).
void Display_WaitWithoutPresent();
// After every present: the compositor's rate, a change of monitor (which re-enables blank
// waits), the monitor's own rate when it differs by more than 1%, and the smaller of the two.
void Display_UpdateRefresh();
// The display reset gives blank waits another chance.
void DisplayTiming_ClearFallback();
