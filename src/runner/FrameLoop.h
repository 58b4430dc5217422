// One frame of the main loop (Run_Frame): pace to the game speed, then under the frame's buffer lock tick audio,
// start the rendered frame, run one game step, end and present the frame, and act on the pending room change.
// Waiting time is first spent destroying recycled script objects, then slept away, or left to the vertical sync.
#pragma once

#include <cstdint>

class Mutex;

// Settings of the pacing that belong to other areas (display, debugger link); tests set them directly.
struct FrameLoopSettings
{
    bool pacingEnabled = true;  // the debugger link may switch pacing off
    bool vsyncReverted = false; // the display found vsync waits out of bounds and went back to sleeping
    // Whether presenting waits for the swap interval: -1 decide from the display (a real window with a device
    // waits; headless or no device does not), 0 no, 1 yes.
    int32_t presentBlocks = -1;
};
FrameLoopSettings& Run_FrameSettings();

// What the debugger link does inside the frame: the link stands above the runner, which reaches it only through
// this routine, installed by the link's start-up (Debug_StartUp) when "-debug" asks for a debugger. Null does
// nothing.
struct FrameHooks
{
    void (*debuggerTick)() = nullptr; // the debugger link's poll
};
const FrameHooks& Run_FrameHooks();
void Run_SetFrameHooks(const FrameHooks& hooks);

// Test entry point, which the program never sets: a routine the frame runs right after the audio tick, that is
// after the frame's sleep and inside the frame's hold on the buffer table, so that a test can look at the frame
// or act from there (null: nothing).
void Run_SetFrameTestPoint(void (*routine)());

struct FrameState
{
    int64_t frameStart = 0;
    int64_t previousFrameTime = 0;
    int32_t gameSpeed = 60;
    int64_t totalFrames = 0;
    int32_t swapInterval = 0;
    int64_t lastWait = 0;   // µs the last frame spent waiting (draining and sleeping)
    int64_t lastLength = 0; // µs between the starts of the last two frames
    bool framesRun = false; // a frame has been paced since the loop began
};
FrameState& Run_FrameState();

// The game-change request (another game file after this one): while set, the frame stops the game.
void Run_SetGameChangePending(bool pending);

// Before the first frame: previous frame time and the frame-rate counter start at `now`.
void Run_FrameStartReset(int64_t now);
// One frame; returns the game speed in frames per second (60 when the loop was not running or just ended).
int32_t Run_Frame();
// Destroys recycled script objects for at most `budget` µs; returns what is left of it.
int64_t Run_DrainRecycledObjects(int64_t budget);
// "g_pBufferMutex" (the buffer table's lock), held from the audio tick to the end of the room change, so other
// threads reach buffers only between frames.
Mutex& Run_BufferMutex();
// The `fps` value: frames begun in the previous clock second.
int32_t Run_FPS();
// The `fps_real` value: frames per second by the length of the last frame (its work and its wait).
float Run_MeasuredFrameRate();
