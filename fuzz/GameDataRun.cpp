// The game data file loaded as the start-up loads it and, when it loads, run as the program runs it: the
// preparation (the global-init code), the game's start with its first room, and a few steps, headless on the
// recording device and a clock that does not wait. Built with the bytecode load's mutator (BytecodeMutator.cpp),
// so that what a damaged file's counts and offsets make of the code is executed, not only verified.
//
// A run is bounded in steps and in the interpreter's work: the interpreter pumps the window every 4,096 branches,
// and once an input has spent its pumps or its time each pump raises a run-time error that ends the code running
// (the program's own ending of a game whose error no script catches follows).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "FuzzSupport.h"
#include "core/CInstance.h"
#include "core/FrameTimer.h"
#include "core/GCCollect.h"
#include "core/RunTimeError.h"
#include "core/WindowMessages.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/GRDevice.h"
#include "room/EventDispatch.h"
#include "runner/FrameLoop.h"
#include "runner/GameData.h"
#include "runner/MainWindow.h"
#include "runner/RoomFlow.h"
#include "runner/RunState.h"
#include "runner/StartUp.h"
#include "script/CompiledGame.h"
#include "script/Interpreter.h"
#include "support/FakeClock.h"
#include "support/InputReset.h"
#include "support/RunnerReset.h"

// A pass installs the program's crash handler only with its switch; the sanitizer keeps the fatal signals.
extern "C" const char* __asan_default_options()
{
    return "allow_user_segv_handler=0:handle_segv=1:handle_sigbus=1:handle_sigfpe=1:handle_sigill=1:handle_abort=1";
}

namespace {

constexpr int32_t kSteps = 4;
constexpr int32_t kPumps = 64; // 64 x 4,096 branches
constexpr std::chrono::milliseconds kTime{250};
constexpr int32_t kWindowWidth = 64, kWindowHeight = 48;

int32_t g_pumps = 0;
std::chrono::steady_clock::time_point g_deadline;

// The interpreter's pump: the input's budget, counted only while code runs (the frame's pacing pumps too).
void SpendBudget()
{
    if (VM_CurrentExec() == nullptr) return;
    if (++g_pumps <= kPumps && std::chrono::steady_clock::now() < g_deadline) return;
    g_RunState.running = false; // no further step
    VM_ThrowError("the input's run is over");
}

// The start of a pass as the program makes it, with the input as the game file; false when it does not load.
bool StartPass(const uint8_t* data, size_t size)
{
    if (!Runner_InitModules()) return false;
    WindowMessages_SetPump(SpendBudget);
    platform::gfx::SetDeviceFactory(platform::gfx::CreateRecordingDevice);
    MainWindowSettings window;
    window.headless = true;
    Window_Configure(window);
    if (!Window_Create(kWindowWidth, kWindowHeight) ||
        !GR_D3D_Init(Window_State().window.get(), kWindowWidth, kWindowHeight, 0)) {
        std::fprintf(stderr, "fuzz: no headless window or recording device\n");
        std::abort();
    }
    InputReset_All();
    g_LoadedGame.image.assign(data, data + size);
    const std::vector<uint8_t>& image = g_LoadedGame.image;
    if (!LoadGameHeader(image.data(), static_cast<uint32_t>(image.size())) || !LoadGameData()) return false;
    GC_SetHeadless(true);
    g_pumps = 0;
    g_deadline = std::chrono::steady_clock::now() + kTime;
    if (!PrepareGame()) return false;
    Run_Start();
    return true;
}

// What a pass leaves goes as the program's shut-down frees it, and the frame loop's state back to its start.
void EndPassState()
{
    Runner_FreeModules();
    Run_ResetPass();
    platform::gfx::SetDeviceFactory(nullptr);
    CInstance_ResetPrototype();
    g_RunState = RunState{};
    RoomChangeCode = -1;
    Run_FrameSettings() = FrameLoopSettings{};
    g_FrameTimer = CFrameTimer{};
    CompiledGame_SetInfo(nullptr);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz_Setup();
    VM_SetUncaughtExitRoutine(Fuzz_EndPass);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0xFFFFFFFFu) return 0;
    RunnerReset_All();
    FakeClock clock;
    try {
        Fuzz_Refusable([&] {
            if (!StartPass(data, size)) return;
            for (int32_t step = 0; step < kSteps && g_RunState.running; ++step)
                Run_Frame();
            if (g_RunState.running) {
                g_RunState.running = false;
                Run_GameEnd();
            }
        });
    } catch (const FuzzPassEnded&) {
    }
    EndPassState();
    RunnerReset_All();
    return 0;
}
