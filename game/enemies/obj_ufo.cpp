// obj_ufo: the saucer of the waves. It comes down the tunnel swaying, flies one loop in depth while it drifts
// around the tunnel, then races past the players. obj_ufo_random flies the same way as an object of its own.
#include "GameFunctions.h"
#include "GameScript.h"

using game::Value;

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
}

void qil_Object_obj_ufo_PreCreate_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_ufo_PreCreate_0");
    B(event_inherited)();
    I(dir) = 0;
    I(z) = 16;
}

void qil_Object_obj_ufo_Create_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_ufo_Create_0");
    B(event_inherited)();
    I(xspeed) = 0;
    I(yspeed) = -8;
    I(state) = 0;
    I(counter) = 0;
}

// Step: 0 the approach with a sway of 32 units, 1 the loop with the drift held at 1.5, 2 the exit.
void qil_Object_obj_ufo_Step_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_ufo_Step_0");
    Value state = I(state);
    if (state == 0) {
        I(counter) += G(game_speed) / 64;
        I(x) = I(xstart) + B(sin)(I(counter) * kPi) * 32 * I(dir);
        if (I(y) <= 256) {
            I(state) = 1;
            I(counter) = 0;
        }
    } else if (state == 1) {
        I(counter) += G(game_speed) / 32;
        if (B(abs)(I(xspeed)) < 1.5)
            I(xspeed) += I(dir) / 24 * G(game_speed);
        else
            I(xspeed) = I(dir) * 1.5;
        I(yspeed) += B(sin)(I(counter)) / 4 * G(game_speed);
        if (I(counter) >= kTwoPi) I(state) = 2;
    }
}

void qil_Object_obj_ufo_Step_2(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_ufo_Step_2");
    B(event_inherited)();
    I(x) += I(xspeed) * G(game_speed);
    I(y) += I(yspeed) * G(game_speed);
}

void qil_Object_obj_ufo_Other_10(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_ufo_Other_10");
    S(draw_ufo)(60);
}
