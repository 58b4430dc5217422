// obj_ufo_back: a three-sided wire saucer that starts at the near edge, flies away into the tunnel, brakes, turns
// and comes back at a fixed speed until it leaves at the near edge.
#include "GameFunctions.h"
#include "GameScript.h"

using game::Value;

void qil_Object_obj_ufo_back_PreCreate_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_ufo_back_PreCreate_0");
    CALL_BUILTIN(event_inherited)();
    SELF_VAR(dir) = 0;
    SELF_VAR(z) = 16;
}

void qil_Object_obj_ufo_back_Create_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_ufo_back_Create_0");
    CALL_BUILTIN(event_inherited)();
    SELF_VAR(xspeed) = 0;
    SELF_VAR(yspeed) = 12;
}

// Step: brakes by 8 x game speed / 64 per step, then holds at exactly -7.
void qil_Object_obj_ufo_back_Step_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_ufo_back_Step_0");
    if (SELF_VAR(yspeed) > -7)
        SELF_VAR(yspeed) -= 8 * GLOBAL_VAR(game_speed) / 64;
    else
        SELF_VAR(yspeed) = -7;
}

void qil_Object_obj_ufo_back_Step_2(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_ufo_back_Step_2");
    CALL_BUILTIN(event_inherited)();
    SELF_VAR(x) += SELF_VAR(xspeed) * GLOBAL_VAR(game_speed);
    SELF_VAR(y) += SELF_VAR(yspeed) * GLOBAL_VAR(game_speed);
}

void qil_Object_obj_ufo_back_Other_10(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_ufo_back_Other_10");
    CALL_SCRIPT(draw_ufo)(120);
}
