// obj_ufo_back: a three-sided wire saucer that starts at the near edge, flies away into the tunnel, brakes, turns
// and comes back at a fixed speed until it leaves at the near edge.
#include "GameFunctions.h"
#include "GameScript.h"

using game::Value;

void qil_Object_obj_ufo_back_PreCreate_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_ufo_back_PreCreate_0");
    B(event_inherited)();
    I(dir) = 0;
    I(z) = 16;
}

void qil_Object_obj_ufo_back_Create_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_ufo_back_Create_0");
    B(event_inherited)();
    I(xspeed) = 0;
    I(yspeed) = 12;
}

// Step: brakes by 8 x game speed / 64 per step, then holds at exactly -7.
void qil_Object_obj_ufo_back_Step_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_ufo_back_Step_0");
    if (I(yspeed) > -7)
        I(yspeed) -= 8 * G(game_speed) / 64;
    else
        I(yspeed) = -7;
}

void qil_Object_obj_ufo_back_Step_2(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_ufo_back_Step_2");
    B(event_inherited)();
    I(x) += I(xspeed) * G(game_speed);
    I(y) += I(yspeed) * G(game_speed);
}

void qil_Object_obj_ufo_back_Other_10(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_ufo_back_Other_10");
    S(draw_ufo)(120);
}
