// obj_ufo_simple: a four-sided wire saucer coming down the tunnel, braking from a high speed to a cruising speed
// while it sways from side to side around the point where it was created.
#include "GameFunctions.h"
#include "GameScript.h"

using game::Value;

namespace {
constexpr double kPi = 3.141592653589793;
}

void qil_Object_obj_ufo_simple_PreCreate_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_ufo_simple_PreCreate_0");
    B(event_inherited)();
    I(dir) = 0;
    I(z) = 16;
}

void qil_Object_obj_ufo_simple_Create_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_ufo_simple_Create_0");
    B(event_inherited)();
    I(dir) = 0;
    I(counter) = 0;
    I(yspeed) = -16;
}

// Step: the sway (8 units to either side, a period of counter 2), then the braking towards exactly -6.
void qil_Object_obj_ufo_simple_Step_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_ufo_simple_Step_0");
    I(counter) += G(game_speed) / 64;
    I(x) = I(xstart) + B(sin)(I(counter) * kPi) * 8 * I(dir);
    if (I(yspeed) < -6)
        I(yspeed) += Value(1.0 / 6.0) * G(game_speed);
    else
        I(yspeed) = -6;
}

void qil_Object_obj_ufo_simple_Step_2(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_ufo_simple_Step_2");
    B(event_inherited)();
    I(y) += I(yspeed) * G(game_speed);
}

void qil_Object_obj_ufo_simple_Other_10(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_ufo_simple_Other_10");
    S(draw_ufo)(90);
}
