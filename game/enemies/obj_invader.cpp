// obj_invader: a sprite enemy coming down the tunnel at a fixed 12 depth units per step, drifting around the
// tunnel when it was given a sideways speed.
#include "GameFunctions.h"
#include "GameScript.h"

using game::Value;

void qil_Object_obj_invader_PreCreate_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_invader_PreCreate_0");
    B(event_inherited)();
    I(dir) = 0;
    I(z) = 16;
}

void qil_Object_obj_invader_Create_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_invader_Create_0");
    B(event_inherited)();
    I(xspeed) = 0;
}

// Step: the depth falls by exactly 12, whatever the game speed.
void qil_Object_obj_invader_Step_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_invader_Step_0");
    I(y) -= 12;
}

// End Step: the parent's part, then the drift by the frame time.
void qil_Object_obj_invader_Step_2(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_invader_Step_2");
    B(event_inherited)();
    I(x) += I(xspeed) * G(dt);
}

// User Event 0: sprite 10, one frame a second, three times its size.
void qil_Object_obj_invader_Other_10(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_invader_Other_10");
    S(draw_sprite_3d)(10, I(current_time) / 1000, I(x), I(y), I(z), 3, 3, 0, G(color_alt), I(alpha), Value(), Value());
}
