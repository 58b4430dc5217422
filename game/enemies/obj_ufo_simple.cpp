// obj_ufo_simple: a four-sided wire saucer coming down the tunnel, braking from a high speed to a cruising speed
// while it sways from side to side around the point where it was created.
#include "GameFunctions.h"
#include "GameScript.h"

using game::Value;
using game::kPi;

void qil_Object_obj_ufo_simple_PreCreate_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_ufo_simple_PreCreate_0");
    CALL_BUILTIN(event_inherited)();
    SELF_VAR(dir) = 0;
    SELF_VAR(z) = 16;
}

void qil_Object_obj_ufo_simple_Create_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_ufo_simple_Create_0");
    CALL_BUILTIN(event_inherited)();
    SELF_VAR(dir) = 0;
    SELF_VAR(counter) = 0;
    SELF_VAR(yspeed) = -16;
}

// Step: the sway (8 units to either side, a period of counter 2), then the braking towards exactly -6.
void qil_Object_obj_ufo_simple_Step_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_ufo_simple_Step_0");
    SELF_VAR(counter) += GLOBAL_VAR(game_speed) / 64;
    SELF_VAR(x) = SELF_VAR(xstart) + CALL_BUILTIN(sin)(SELF_VAR(counter) * kPi) * 8 * SELF_VAR(dir);
    if (SELF_VAR(yspeed) < -6)
        SELF_VAR(yspeed) += Value(1.0 / 6.0) * GLOBAL_VAR(game_speed);
    else
        SELF_VAR(yspeed) = -6;
}

void qil_Object_obj_ufo_simple_Step_2(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_ufo_simple_Step_2");
    CALL_BUILTIN(event_inherited)();
    SELF_VAR(y) += SELF_VAR(yspeed) * GLOBAL_VAR(game_speed);
}

void qil_Object_obj_ufo_simple_Other_10(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_ufo_simple_Other_10");
    CALL_SCRIPT(draw_ufo)(90);
}
