/*
 * Turns requests to change room, restart or end the game into a value in RoomChangeCode: a room
 * index from 0 up, -200 for a restart, -100 for the end, -400 after an error that did not stop the
 * script. Nothing is switched here, so a later request can replace an earlier one until the code
 * is acted on. Run_RoomStart sets it back to -1.
 */
#include "runner/RoomControl.h"

#include <vector>

#include "core/ArgumentFetch.h"
#include "core/Console.h"
#include "core/GCHeap.h"
#include "core/RValue.h"
#include "core/RunTimeError.h"
#include "library/LibraryServices.h"
#include "room/EventDispatch.h"
#include "room/RoomTable.h"
#include "runner/GameCounters.h"
#include "runner/GameData.h"
#include "runner/RoomFlow.h"
#include "runner/RunState.h"
#include "script/CodeTable.h"

namespace {

// True only while Game_End is running, which lets Game_EndWithCode recognise a call made by an end
// script.
bool g_ending = false;
bool g_endScriptsRan = false;

bool Exiting()
{
    // A pending restart (-200) does not count as exiting, so a Room_Goto after it replaces the
    // restart.
    return RoomChangeCode == -400 || RoomChangeCode == -100;
}

} // namespace

void Room_Goto(int32_t index)
{
    if (Exiting()) {
        DiagnosticConsole.Output("Unable to change room when exiting the game\n");
        return;
    }
    GameCounters_Get().transitionKind = 0;
    // The room must exist before the request is stored: a caught error leaves the pending request as it was.
    if (!Room_Exists(index)) {
        VM_ThrowError("Unexisting room number: %d", index);
        RoomChangeCode = -400; // only when errors are silenced
        return;
    }
    RoomChangeCode = index;
}

void Room_GotoNext()
{
    int32_t current = Run_CurrentRoomIndex();
    if (current == Room_Last()) {
        VM_ThrowError("Moving to next room after the last room.");
        RoomChangeCode = -400;
        return;
    }
    Room_Goto(Room_Next(current));
}

void Room_GotoPrevious()
{
    int32_t current = Run_CurrentRoomIndex();
    if (current == Room_First()) {
        VM_ThrowError("Moving to previous room before the first room.");
        RoomChangeCode = -400;
        return;
    }
    Room_Goto(Room_Previous(current));
}

void Game_Restart()
{
    RoomChangeCode = -200;
    const LibraryDataFlags& flags = Library_DataFlags();
    const LibraryServices& s = Library_Services();
    if (flags.newerTool && !flags.quiet && s.Debug_AddMessage != nullptr) s.Debug_AddMessage(2, "Game restarted");
}

bool Game_Ending()
{
    return g_ending;
}

void Game_ResetEndScripts()
{
    g_endScriptsRan = false;
}

void Game_End()
{
    g_ending = true;
    struct ClearEnding
    {
        ~ClearEnding() { g_ending = false; }
    } clear;
    if (!g_endScriptsRan) {
        // Set before the loop, so an end script that gets back into Game_End does not start the
        // scripts again.
        g_endScriptsRan = true;
        std::vector<int32_t> codes = g_LoadedGame.gameEndCode;
        ZBObjectBase* global = GC_GetGlobalObject();
        for (int32_t index : codes) {
            CCode code(index, CODE_KIND_CODE);
            RValue result = RValue_MakeUndefined();
            Code_ExecuteChecked(global, global, &code, &result, 0);
            RValue_Free(&result);
        }
    }
    // Stored after the scripts, so a room change that one of them requested is overwritten by the
    // end request.
    RoomChangeCode = -100;
}

void Game_EndWithCode(int32_t argc, const RValue* args)
{
    // The exit code is taken before the test for a running end. With game_end(2) whose end script
    // calls game_end(5), the line printed shows 2, the inner call returns early and the process
    // exit code becomes 5.
    if (argc >= 1) g_RunState.exitCode = Arg_GetInt32(args, 0);
    if (g_ending) return;
    OutputConsole.Output("###game_end###%d\n", g_RunState.exitCode);
    Game_End();
}

void Compiled_GameEnd(int32_t argc, RValue* args)
{
    Game_EndWithCode(argc, args);
}

void Compiled_GameRestart()
{
    Game_Restart();
}

void Compiled_RoomGotoNext()
{
    Room_GotoNext();
}
