// The runner's microsecond clock and the sleeps of the frame pacing. Time comes
// from the platform clock in force, so a test clock drives both.
#pragma once

#include <cstdint>

// Starts the clock: Timing_Time counts from here. Runs first in module
// initialisation, on the main thread (which the precise sleep remembers).
void Timing_Init();
// Microseconds since Timing_Init; may be read from any thread.
int64_t Timing_Time();
// The clock reading taken by Timing_Init: the counter value, or the tick count
// in milliseconds x 1000 on a machine without a counter.
int64_t Timing_StartStamp();
// Sleeps for at most 3 seconds. Plain: one timer wait for the whole time.
// Precise: a timer wait that ends the sleep margin early, then a busy wait
// (pumping the window's messages, WindowMessages_Pump, but only on the main
// thread: the one that ran Timing_Init) until the time is up.
void Timing_Sleep(int64_t microseconds, bool precise);

// The sleep margin in milliseconds (10 at start).
int Timing_GetSleepMargin();
void Timing_SetSleepMargin(int milliseconds);
