/*
 * Gives scripts their timeline functions by thin handlers over the timeline store.
 * InitTimeLineFunctions registers one table that pairs each script name with its handler and
 * argument count, so a handler is reachable only through its row there. The handlers read their
 * arguments by position, with the timeline index first. Those that edit a timeline do nothing when
 * the index yields no timeline, the queries answer -1, and only deletion raises an error.
 */
#include "sequence/TimeLineBuiltins.h"

#include "core/ArgumentFetch.h"
#include "core/CInstance.h"
#include "core/Console.h"
#include "core/RValue.h"
#include "core/RunTimeError.h"
#include "library/TypeFunctions.h"
#include "objectmodel/TypeConversion.h"
#include "script/BuiltinFunctions.h"
#include "script/BuiltinResults.h"
#include "script/BuiltinTable.h"
#include "sequence/TimeLine.h"

namespace {

// The result may be null, so callers test the pointer before using it.
CTimeLine* TimeLineArg(RValue* args)
{
    return TimeLine_Data(Arg_GetInt32(args, 0));
}

void F_TimeLineExists(BUILTIN_ARGS)
{
    Builtin_SetReal(result, TimeLine_Exists(Arg_GetInt32(args, 0)) ? 1.0 : 0.0);
}
void F_TimeLineGetName(BUILTIN_ARGS)
{
    Builtin_SetText(result, TimeLine_Name(Arg_GetInt32(args, 0)));
}
void F_TimeLineAdd(BUILTIN_ARGS)
{
    Builtin_SetReal(result, TimeLine_Add());
}
void F_TimeLineDelete(BUILTIN_ARGS)
{
    // Set before the argument is read and the index checked, so the result already holds a number
    // if an error cuts the call short.
    Builtin_SetReal(result, 0.0);
    const int32_t index = Arg_GetInt32(args, 0);
    if (!TimeLine_Exists(index)) VM_ThrowErrorText("Trying to delete non-existing timeline.");
    Builtin_SetReal(result, TimeLine_Delete(index) ? 1.0 : 0.0);
}
void F_TimeLineClear(BUILTIN_ARGS)
{
    if (CTimeLine* t = TimeLineArg(args)) t->Clear();
}
void F_TimeLineMomentClear(BUILTIN_ARGS)
{
    if (CTimeLine* t = TimeLineArg(args)) t->ClearMoment(Arg_GetInt32(args, 1));
}
void F_TimeLineMomentAdd(BUILTIN_ARGS)
{
    // Adds no moment: the call only writes this notice, whatever its three arguments are.
    DiagnosticConsole.Output("timeline_moment_add :: deprecated function\n");
}
void F_TimeLineMomentAddScript(BUILTIN_ARGS)
{
    CTimeLine* t = TimeLineArg(args);
    if (t == nullptr) return;
    const int32_t step = Arg_GetInt32(args, 1);
    // The script may come as a callable value, whose index is taken from its object, or as a plain
    // number.
    const int32_t script = JS_IsCallable(&args[2]) ? Method_GetIndex(args[2].obj) : Arg_GetInt32(args, 2);
    // A step that already has a moment gets its script replaced, so a second call for step 30 does
    // not add a second entry.
    if (t->FindMoment(step) < 0)
        t->AddMoment(step, script);
    else
        t->SetMomentScript(step, script);
}
void F_TimeLineSize(BUILTIN_ARGS)
{
    const CTimeLine* t = TimeLineArg(args);
    // -1 tells a missing timeline from an empty one, whose count is 0.
    Builtin_SetReal(result, t != nullptr ? t->GetMomentCount() : -1);
}
void F_TimeLineMaxMoment(BUILTIN_ARGS)
{
    const CTimeLine* t = TimeLineArg(args);
    // The last entry counts as the highest step, which holds only while moments are kept in
    // ascending order of step.
    Builtin_SetReal(result, t != nullptr ? t->GetMomentTime(t->GetMomentCount() - 1) : -1);
}

const BuiltinTableEntry kTimeLineFunctions[] = {
    {"timeline_exists", F_TimeLineExists, 1},
    {"timeline_get_name", F_TimeLineGetName, 1},
    {"timeline_add", F_TimeLineAdd, 0},
    {"timeline_delete", F_TimeLineDelete, 1},
    {"timeline_clear", F_TimeLineClear, 1},
    {"timeline_moment_clear", F_TimeLineMomentClear, 2},
    {"timeline_moment_add", F_TimeLineMomentAdd, 3},
    {"timeline_moment_add_script", F_TimeLineMomentAddScript, 3},
    {"timeline_size", F_TimeLineSize, 1},
    {"timeline_max_moment", F_TimeLineMaxMoment, 1},
};

} // namespace

void InitTimeLineFunctions()
{
    Code_Function_AddTable(kTimeLineFunctions);
}
