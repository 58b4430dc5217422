// Frame pacing: the frame timer of games from the newer tool, the wait and swap interval of a frame, and the
// frame-rate counter behind `fps`.
#pragma once

#include <cstdint>

class CFrameTimer {
public:
    void Reset();
    void SetFPS(double speed);
    void Tick();
    double GetFPS() const;

    int64_t m_accumulatedTime = 0;
    int64_t m_timeStamp = 0;
    bool m_paused = false;
    double m_setSpeed = 0.0;
    int64_t m_lastFrameLength = 0;
};

extern CFrameTimer g_FrameTimer;

// What decides how a frame waits.
struct FramePacingInput
{
    int32_t speed = 60;          // game speed of the frame
    bool paced = true;           // false for a newer-tool frame without a set speed
    int64_t elapsed = 0;         // µs since the previous frame began
    bool sleepOnlyTiming = false;
    bool vsyncReverted = false;
    bool vsyncEnabled = false;
    float refreshRate = 60.0f;
    // True when presenting really waits for the swap interval. A display that returns at once (headless, or
    // vsync switched off in the driver) cannot pace the frame, so the frame then sleeps its wait.
    bool presentBlocks = true;
    // The loop's first frame: where the display's refresh would pace it but the present does not block, it is not
    // held back by sleeping in the present's place, as there is no earlier frame to space it from.
    bool firstFrame = false;
    int32_t previousSwapInterval = 0; // kept when the swap interval is not chosen here
};

struct FramePacing
{
    int32_t swapInterval = 0;
    int64_t wait = 0; // µs to spend before the frame starts
};

FramePacing FramePacing_Compute(const FramePacingInput& in);

// Frames begun per whole clock second: call once per frame with the time; `FrameRate_Value` is the count of
// the previous second (the `fps` built-in).
void FrameRate_Reset(int64_t now);
void FrameRate_Count(int64_t now);
int32_t FrameRate_Value();
