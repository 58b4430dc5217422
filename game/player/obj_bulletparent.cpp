// obj_bulletparent: the parent of every bullet. It drifts its bullets sideways and removes the ones that have
// passed behind the viewer.
#include "GameFunctions.h"
#include "GameScript.h"

using game::Value;

void qil_Object_obj_bulletparent_PreCreate_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_bulletparent_PreCreate_0");
    CALL_BUILTIN(event_inherited)();
}

void qil_Object_obj_bulletparent_Create_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_bulletparent_Create_0");
    (void)other;
    LINE(1);
    SELF_VAR(xspeed) = 0;
}

// End Step: the direction wrap first, then this step's drift.
void qil_Object_obj_bulletparent_Step_2(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_bulletparent_Step_2");
    CALL_BUILTIN(event_inherited)();
    LINE(2);
    SELF_VAR(x) += SELF_VAR(xspeed) * GLOBAL_VAR(game_speed);
    if (SELF_VAR(y).Get() < Value(-128)) CALL_BUILTIN(instance_destroy)();
}
