// The room and game control built-ins: thin shells over runner/RoomControl.h.
#include "core/ArgumentFetch.h"
#include "core/RValue.h"
#include "core/Timing.h"
#include "room/RoomTable.h"
#include "runner/GameBuiltins.h"
#include "runner/RoomControl.h"
#include "runner/RoomFlow.h"
#include "runner/RunState.h"
#include "script/BuiltinFunctions.h"
#include "script/BuiltinResults.h"

namespace {

void F_RoomGoto(BUILTIN_ARGS)
{
    Room_Goto(Arg_GetInt32(args, 0));
}

void F_RoomGotoNext(BUILTIN_ARGS)
{
    Room_GotoNext();
}

void F_RoomGotoPrevious(BUILTIN_ARGS)
{
    Room_GotoPrevious();
}

void F_RoomRestart(BUILTIN_ARGS)
{
    // A persistent room keeps its run-time copy through the switch, so restarting it brings back
    // its instances as they were and does not run its creation code again.
    Room_Goto(Run_CurrentRoomIndex());
}

void F_RoomNext(BUILTIN_ARGS)
{
    int32_t n = Arg_GetInt32(args, 0);
    // A missing room or the last one gives -1 without an error, whereas room_goto_next throws when
    // the current room is the last.
    Builtin_SetReal(result, Room_Exists(n) && n != Room_Last() ? Room_Next(n) : -1);
}

void F_RoomPrevious(BUILTIN_ARGS)
{
    int32_t n = Arg_GetInt32(args, 0);
    Builtin_SetReal(result, Room_Exists(n) && n != Room_First() ? Room_Previous(n) : -1);
}

void F_GameEnd(BUILTIN_ARGS)
{
    Game_EndWithCode(argc, args);
}

void F_GameRestart(BUILTIN_ARGS)
{
    Game_Restart();
}

void F_Sleep(BUILTIN_ARGS)
{
    int32_t ms = Arg_GetInt32(args, 0);
    // Milliseconds become microseconds. The cast comes before the multiplication because 3000000
    // ms would give 3000000000, more than 32 bits signed can hold. Zero and negative times return
    // at once.
    if (ms > 0) Timing_Sleep(static_cast<int64_t>(ms) * 1000, false);
}

void F_SchedulerResolutionSet(BUILTIN_ARGS)
{
    // Lasts at most until the next pass, as Runner_Main sets the resolution again before each
    // start-up.
    Scheduler_SetResolution(Arg_GetInt32(args, 0));
}

void F_SchedulerResolutionGet(BUILTIN_ARGS)
{
    Builtin_SetReal(result, Scheduler_GetResolution());
}

void F_TransitionStub(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1);
}

} // namespace

const BuiltinTableEntry* RoomControlBuiltins_Table(size_t* count)
{
    // The table is static, so the returned pointer stays valid after the call. The third value is
    // the argument count, with -1 for game_end because its exit code is optional.
    static const BuiltinTableEntry kEntries[] = {
        {"room_goto", F_RoomGoto, 1},
        {"room_goto_next", F_RoomGotoNext, 0},
        {"room_goto_previous", F_RoomGotoPrevious, 0},
        {"room_restart", F_RoomRestart, 0},
        {"room_next", F_RoomNext, 1},
        {"room_previous", F_RoomPrevious, 1},
        {"game_end", F_GameEnd, -1},
        {"game_restart", F_GameRestart, 0},
        {"sleep", F_Sleep, 1},
        {"scheduler_resolution_set", F_SchedulerResolutionSet, 1},
        {"scheduler_resolution_get", F_SchedulerResolutionGet, 0},
        {"transition_define", F_TransitionStub, 2},
        {"transition_exists", F_TransitionStub, 1},
    };
    *count = sizeof(kEntries) / sizeof(kEntries[0]);
    return kEntries;
}
