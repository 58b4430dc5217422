// The room-transition requests: each leaves a code (and for a chosen room, the room) in the persistent game
// object, whose Begin Step plays the closing animation and then makes the change.
#include "GameFunctions.h"
#include "GameScript.h"

#include "script/GlobalVariables.h"
#include "script/VariableAccess.h"

using game::Value;

namespace {
// transition of every active persistent game object becomes the code; no such instance is no error.
void RequestTransition(int64_t code)
{
    Value v = Value::Int64(code);
    Variable_SetOfTargetId(obj_persistent, VAR_NAME(transition).Id(), ARRAY_INDEX_NONE, v.ptr());
}
} // namespace

RValue* qil_Script_transition_next(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_transition_next");
    (void)other;
    (void)argc;
    (void)args;
    RequestTransition(1);
    return result;
}

RValue* qil_Script_transition_restart(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_transition_restart");
    (void)other;
    (void)argc;
    (void)args;
    RequestTransition(2);
    return result;
}

RValue* qil_Script_transition_reset(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_transition_reset");
    (void)other;
    (void)argc;
    (void)args;
    RequestTransition(3);
    return result;
}

// transition_goto(room): code 4, then the room; with no persistent game object the room's write raises the
// missing-instance error.
RValue* qil_Script_transition_goto(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_transition_goto");
    (void)other;
    RequestTransition(4);
    Value room = ARG(0);
    Variable_SetOfTargetIdChecked(obj_persistent, VAR_NAME(myroom).Id(), ARRAY_INDEX_NONE, room.ptr());
    return result;
}

RValue* qil_GlobalScript_scr_transitions(CInstance* self, CInstance* other, RValue* result, int32_t argc,
                                         RValue** args)
{
    GAME_SCRIPT("qil_GlobalScript_scr_transitions");
    (void)other;
    (void)argc;
    (void)args;
    GLOBAL_VAR(transition_next) = game::Method(qil_Script_transition_next, self);
    GLOBAL_VAR(transition_restart) = game::Method(qil_Script_transition_restart, self);
    GLOBAL_VAR(transition_reset) = game::Method(qil_Script_transition_reset, self);
    GLOBAL_VAR(transition_goto) = game::Method(qil_Script_transition_goto, self);
    return result;
}
