/*
 * Runs the game one frame at a time: works out the target speed, waits, then steps and draws.
 * Run_Frame waits before the work, so the measured length in g_frame covers the previous frame's
 * work and this wait. The work happens under the buffer mutex, and ApplyRoomChange then acts on
 * the code the step left behind. Settings, hooks and the game-change flag are plain globals that
 * other code fills through the Run_ functions. Run_FrameStartReset belongs before the first frame,
 * so that its elapsed time counts from then.
 */
#include "runner/FrameLoop.h"

#include "platform/SeamRegistry.h"
#include "audio/AudioSystem.h"
#include "runner/GameSaveLoad.h"

#include <algorithm>

#include "core/ArgumentFetch.h"
#include "core/FrameTimer.h"
#include "core/GCCollect.h"
#include "core/MemoryManager.h"
#include "core/Mutex.h"
#include "core/RunTimeError.h"
#include "core/Timing.h"
#include "core/ZBObjectBase.h"
#include "datafile/GeneralInfo.h"
#include "input/Gamepad.h"
#include "input/InputState.h"
#include "input/VirtualKeys.h"
#include "io/BufferTable.h"
#include "overlay/DebugOverlay.h"
#include "render/DisplayReset.h"
#include "render/DisplayTiming.h"
#include "render/DrawingFlags.h"
#include "render/GRDevice.h"
#include "room/EventDispatch.h"
#include "room/Room.h"
#include "runner/GameStep.h"
#include "runner/MainWindow.h"
#include "runner/Profiler.h"
#include "runner/RoomFlow.h"
#include "runner/RunState.h"

namespace {

FrameLoopSettings g_settings;
FrameHooks g_hooks;
SEAM_REGISTER(g_hooks);
void (*g_testPoint)() = nullptr; // a test entry point, not a seam: see Run_SetFrameTestPoint
FrameState g_frame;
bool g_gameChangePending = false;

bool PresentBlocks()
{
    // A setting of 0 or more overrides the test; a negative one leaves the answer to the device
    // and window.
    if (g_settings.presentBlocks >= 0) return g_settings.presentBlocks != 0;
    const MainWindowState& w = Window_State();
    return GR_D3D_Device() != nullptr && w.window != nullptr && !w.settings.headless;
}

// Acts on the room-change code after the step; false when the main loop ends.
bool ApplyRoomChange()
{
    // A pending game change outranks whatever the step asked for, even a room switch, and ends the
    // loop through the same branch as -100.
    if (g_gameChangePending) RoomChangeCode = -400;
    switch (RoomChangeCode) {
    case -1:
        return true;
    case -100:
    case -400:
        g_RunState.running = false;
        return false;
    case -300:
        // Cleared before the load, so that events raised during it are not held back as in a room
        // change.
        RoomChangeCode = -1;
        IO_Clear();
        Game_LoadRequestedSave();
        return true;
    case -200:
        Run_GameEnd();
        Gamepad_AnnounceConnected();
        Run_GameStart();
        return true;
    default:
        // Codes of 0 and above are room indices; an unlisted negative code does nothing and the
        // loop goes on.
        if (RoomChangeCode >= 0) SwitchRoom(RoomChangeCode);
        return true;
    }
}

} // namespace

FrameLoopSettings& Run_FrameSettings()
{
    return g_settings;
}

void Run_SetFrameHooks(const FrameHooks& hooks)
{
    g_hooks = hooks;
}

void Run_SetFrameTestPoint(void (*routine)())
{
    g_testPoint = routine;
}

const FrameHooks& Run_FrameHooks()
{
    return g_hooks;
}

FrameState& Run_FrameState()
{
    return g_frame;
}

void Run_SetGameChangePending(bool pending)
{
    g_gameChangePending = pending;
}

Mutex& Run_BufferMutex()
{
    return Buffer_Mutex();
}

int32_t Run_FPS()
{
    return FrameRate_Value();
}

float Run_MeasuredFrameRate()
{
    // Times are in microseconds: a length of 20000 gives 50. A length of 0 gives 0 rather than a
    // division by zero.
    return g_frame.lastLength > 0 ? static_cast<float>(1000000.0 / static_cast<double>(g_frame.lastLength)) : 0.0f;
}

void Run_FrameStartReset(int64_t now)
{
    g_frame.previousFrameTime = now;
    g_frame.framesRun = false;
    FrameRate_Reset(now);
}

int64_t Run_DrainRecycledObjects(int64_t budget)
{
    return ZBObjectBase_DrainRecycled(budget);
}

int32_t Run_Frame()
{
    Arg_ResetStringBuffer();
    MemoryManager_NextFrame();

    int64_t now = Timing_Time();
    g_frame.frameStart = now;
    // Keeps the elapsed time from going negative when the stored time lies ahead of the clock.
    g_frame.previousFrameTime = std::min(g_frame.previousFrameTime, now);

    int32_t speed = 60;
    bool paced = true;
    if (GeneralInfo_Get().newerTool) {
        g_FrameTimer.Tick();
        // With a set speed of 0 or less the frame is unpaced, but speed stays 60 for the code that
        // needs a number.
        if (g_FrameTimer.m_setSpeed > 0.0)
            speed = static_cast<int32_t>(g_FrameTimer.GetFPS());
        else
            paced = false;
    } else if (Run_Room != nullptr) {
        if (Run_Room->m_speed <= 0) Run_Room->m_speed = 1;
        speed = Run_Room->m_speed;
    }
    g_frame.gameSpeed = speed;
    GC_SetGameSpeed(static_cast<double>(speed));

    g_frame.lastWait = 0;
    if (g_settings.pacingEnabled) {
        DisplaySettings display = Display_Settings();
        FramePacingInput in;
        in.speed = speed;
        in.paced = paced;
        in.elapsed = g_frame.frameStart - g_frame.previousFrameTime;
        in.sleepOnlyTiming = display.sleepTiming;
        in.vsyncReverted = display.vsyncReverted || g_settings.vsyncReverted;
        in.vsyncEnabled = display.vsync;
        in.refreshRate = display.refresh;
        // The present is handed the swap interval only while vsync is on; without it the present returns at
        // once, whatever the display, and the frame must sleep its wait.
        in.presentBlocks = PresentBlocks() && display.vsync;
        in.firstFrame = !g_frame.framesRun;
        in.previousSwapInterval = display.swapInterval;
        FramePacing pacing = FramePacing_Compute(in);
        g_frame.framesRun = true;
        g_frame.swapInterval = pacing.swapInterval;
        GR_Display().swapInterval = pacing.swapInterval;
        Display_SetFrameInputs(speed, display.vsync ? pacing.swapInterval : 0);
        int64_t wait = pacing.wait;
        g_frame.lastWait = wait;
        // Spare time goes to draining recycled objects first; only the rest that this returns is
        // slept.
        if (wait > 0) wait = Run_DrainRecycledObjects(wait);
        if (wait > 0) Timing_Sleep(wait, true);
    }
    // A stop seen here returns before the mutex is taken, so there is nothing to unlock.
    if (!g_RunState.running) return 60;

    now = Timing_Time();
    g_frame.lastLength = now - g_frame.previousFrameTime;
    g_frame.previousFrameTime = now;
    FrameRate_Count(now);

    Mutex& lock = Run_BufferMutex();
    lock.Lock();
    try {
        Audio_Tick();
        if (g_testPoint != nullptr) g_testPoint();
        // While paused, audio and the debugger hook still tick but the game does not step. The
        // mutex has no scope object here, so this early return unlocks by hand.
        if (g_RunState.debuggerPaused) {
            if (g_hooks.debuggerTick != nullptr) g_hooks.debuggerTick();
            lock.Unlock();
            ++g_frame.totalFrames;
            return speed;
        }
        Display_RunResetCountdown();
        Profiler::BeginFrame();
        Start_Frame();
        DebugOverlay_BeginFrame();
        Profiler::BeginStep();
        DoAStep();
        Profiler::EndStep();
        VirtualKeys_Draw();
        DebugOverlay_Draw();
        End_Frame(RoomChangeCode < 0 && Graphics_Flags().drawEvents);
        Profiler::EndFrame();
        // Comes after End_Frame and Profiler::EndFrame, so a room switch falls between whole
        // frames.
        if (!ApplyRoomChange()) {
            lock.Unlock();
            return 60;
        }
        if (g_hooks.debuggerTick != nullptr) g_hooks.debuggerTick();
    } catch (const ZBQILException& e) {
        lock.Unlock();
        ++g_frame.totalFrames;
        VM_ReportUncaughtException(e.Value());
    }
    lock.Unlock();
    ++g_frame.totalFrames;

    if (GeneralInfo_Get().newerTool) return static_cast<int32_t>(g_FrameTimer.GetFPS());
    if (Run_Room != nullptr) {
        if (Run_Room->m_speed <= 0) Run_Room->m_speed = 1;
        return Run_Room->m_speed;
    }
    return 60;
}
