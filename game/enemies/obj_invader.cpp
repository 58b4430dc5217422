// obj_invader: a sprite enemy coming down the tunnel at a fixed 12 depth units per step, drifting around the
// tunnel when it was given a sideways speed.
#include "GameFunctions.h"
#include "GameScript.h"

using game::Value;

void qil_Object_obj_invader_PreCreate_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_invader_PreCreate_0");
    CALL_BUILTIN(event_inherited)();
    SELF_VAR(dir) = 0;
    SELF_VAR(z) = 16;
}

void qil_Object_obj_invader_Create_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_invader_Create_0");
    CALL_BUILTIN(event_inherited)();
    SELF_VAR(xspeed) = 0;
}

// Step: the depth falls by exactly 12, whatever the game speed.
void qil_Object_obj_invader_Step_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_invader_Step_0");
    SELF_VAR(y) -= 12;
}

// End Step: the parent's part, then the drift by the frame time.
void qil_Object_obj_invader_Step_2(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_invader_Step_2");
    CALL_BUILTIN(event_inherited)();
    SELF_VAR(x) += SELF_VAR(xspeed) * GLOBAL_VAR(dt);
}

// User Event 0: sprite 10, one frame a second, three times its size.
void qil_Object_obj_invader_Other_10(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_invader_Other_10");
    CALL_SCRIPT(draw_sprite_3d)(10, SELF_VAR(current_time) / 1000, SELF_VAR(x), SELF_VAR(y), SELF_VAR(z), 3, 3, 0,
                                GLOBAL_VAR(color_alt), SELF_VAR(alpha), Value(), Value());
}
