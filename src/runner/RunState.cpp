/*
 * Runs the game's main loop and the process-wide state around it. Each turn draws one frame and
 * then pumps messages; a posted quit or a stop signal clears the running flag there, which ends
 * the loop and lets the game end run. The scheduler functions hold a timer period by capping the
 * sleep margin and put the old margin back on release. Between passes Run_ResetPass clears what
 * the ended game left, so that the next one starts from a known state.
 */
#include "runner/RunState.h"

#include "platform/SeamRegistry.h"

#include <vector>

#include "core/CInstance.h"
#include "core/Console.h"
#include "core/GCHeap.h"
#include "core/Timing.h"
#include "core/ZBObjectBase.h"
#include "datafile/GeneralInfo.h"
#include "input/InputState.h"
#include "io/Folders.h"
#include "platform/StopSignals.h"
#include "platform/Threads.h"
#include "platform/fs/FileSystem.h"
#include "render/Surfaces.h"
#include "room/EventDispatch.h"
#include "room/FrameDrawing.h"
#include "runner/FrameLoop.h"
#include "runner/MainWindow.h"
#include "runner/RoomFlow.h"

RunState g_RunState;

void ProcessMessages()
{
    // A zero id means that no main thread has been recorded yet, so the pump then works on
    // whichever thread calls it.
    if (g_RunState.mainThreadId != 0 && platform::CurrentThreadId() != g_RunState.mainThreadId) return;
    if (Window_State().window && !Window_ProcessMessages()) g_RunState.quitPosted = true;
    // A stop signal ends the game as a closed window does, and keeps doing so: a signal taken before the main
    // loop started still ends it after its first frame.
    if (platform::StopSignalReceived() != 0) g_RunState.quitPosted = true;
    // The post is used up here while quitReceived stays set, so later code can still tell that a
    // quit ended the loop.
    if (g_RunState.quitPosted) {
        g_RunState.quitPosted = false;
        g_RunState.running = false;
        g_RunState.quitReceived = true;
    }
}

namespace {
DebuggerRoutines g_debuggerRoutines;
SEAM_REGISTER(g_debuggerRoutines);
}

void Runner_SetDebuggerRoutines(const DebuggerRoutines& routines)
{
    g_debuggerRoutines = routines;
}

const DebuggerRoutines& Runner_DebuggerRoutines()
{
    return g_debuggerRoutines;
}

void Runner_RunMainLoopWith(const MainLoopRoutines& loop)
{
    if (!g_RunState.noMainLoop && loop.frame != nullptr) {
        while (g_RunState.running) {
            IO_CopyPointersToPrevious();
            loop.frame();
            ProcessMessages();
            // A frame may set noMainLoop itself; the loop then stops with running still true, and
            // the game end below is skipped.
            if (g_RunState.noMainLoop) break;
        }
    }
    if (!g_RunState.running && loop.gameEnd != nullptr) loop.gameEnd();
}

namespace {

void FrameRoutine()
{
    Run_Frame();
}

} // namespace

void Runner_RunMainLoop()
{
    Runner_RunMainLoopWith(MainLoopRoutines{FrameRoutine, Run_GameEnd});
}

void Runner_PostQuit()
{
    // Only raises a flag: the current frame finishes, and the next ProcessMessages on the main
    // thread acts on it.
    g_RunState.quitPosted = true;
}

void Scheduler_Release()
{
    // Without a period in force there is no saved margin to restore, so a repeated call changes
    // nothing.
    if (!g_RunState.schedulerSet) return;
    g_RunState.schedulerSet = false;
    DiagnosticConsole.Output("Unsetting previous scheduler resolution of %d\n",
                             static_cast<int32_t>(g_RunState.schedulerPeriod));
    Timing_SetSleepMargin(g_RunState.savedSleepMargin);
}

void Scheduler_SetResolution(int32_t milliseconds)
{
    // Releasing first keeps the saved margin the original one. With a margin of 10, setting 5 and
    // then 8 restores 10 before lowering it to 8; otherwise 5 would be saved as the original.
    Scheduler_Release();
    if (milliseconds <= 0) return;
    uint32_t period = static_cast<uint32_t>(milliseconds);
    if (period > SCHEDULER_PERIOD_MAX) period = SCHEDULER_PERIOD_MAX;
    if (period < SCHEDULER_PERIOD_MIN) period = SCHEDULER_PERIOD_MIN;
    g_RunState.schedulerPeriod = period;
    g_RunState.schedulerSet = true;
    DiagnosticConsole.Output("Setting scheduler resolution to %d\n", static_cast<int32_t>(period));
    g_RunState.savedSleepMargin = Timing_GetSleepMargin();
    // The margin is only ever lowered: a period of 1000 leaves a margin of 10 as it is.
    if (Timing_GetSleepMargin() > static_cast<int>(period)) Timing_SetSleepMargin(static_cast<int>(period));
}

int32_t Scheduler_GetResolution()
{
    return g_RunState.schedulerSet ? static_cast<int32_t>(g_RunState.schedulerPeriod) : -1;
}

void Run_ResetPass()
{
    GeneralInfo_SetGameFilePath(std::string());
    GameDirectory_Reset();
    SavePrePend_Reset();
    GeneralInfo& info = GeneralInfo_Mutable();
    info.gameId = 0;
    for (auto& b : info.gameIdExtra)
        b = 0;
    g_RunState.running = false;
    g_RunState.quitPosted = false;
    // The ended game's last request (end or stop) must not become the next pass's first room.
    RoomChangeCode = -1;
    Draw_ResetState();
    // A pass that failed before its data loaded may have no global object to drop.
    if (GC_GetGlobalObject() != nullptr) GC_DropGlobalObjects();
    CInstance_ResetPrototype(); // the next pass makes its own
    ZBObjectBase_FreeRecyclePools();
    Surface_ResetPass();
}

int32_t Runner_MoveAtFiles(const std::string& folder)
{
    // The folder is listed in full before the first move, so renaming files cannot disturb the
    // walk.
    std::vector<platform::DirectoryEntry> entries;
    if (!platform::ListDirectory(folder, entries)) return 0;
    const std::string base = folder.empty() || folder == "." ? std::string() : folder + "/";
    int32_t moved = 0;
    for (const auto& e : entries) {
        if (e.isDirectory || e.isHidden || e.isReadOnly || e.isSpecial) continue;
        if (e.name.find('@') == std::string::npos) continue;
        std::vector<std::string> parts;
        size_t start = 0;
        for (;;) {
            size_t at = e.name.find('@', start);
            parts.push_back(e.name.substr(start, at == std::string::npos ? std::string::npos : at - start));
            if (at == std::string::npos) break;
            start = at + 1;
        }
        bool safe = true;
        for (const auto& p : parts)
            if (p.empty() || p == "." || p == "..") safe = false;
        if (!safe) continue;
        std::string target = base;
        bool made = true;
        // Makes one folder level at a time and stops before the last part, which is the file's new
        // name.
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            target += parts[i];
            if (!platform::CreateDirectory(target)) {
                made = false;
                break;
            }
            target += "/";
        }
        target += parts.back();
        if (!made || target.size() > 2047) continue;
        if (platform::RenamePath(base + e.name, target) == 0) ++moved;
    }
    return moved;
}
