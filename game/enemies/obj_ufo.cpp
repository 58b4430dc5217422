// obj_ufo: the saucer of the waves. It comes down the tunnel swaying, flies one loop in depth while it drifts
// around the tunnel, then races past the players. obj_ufo_random flies the same way as an object of its own.
#include "GameFunctions.h"
#include "GameScript.h"

using game::Value;
using game::kPi;

namespace {
constexpr double kTwoPi = 2 * kPi;
}

void qil_Object_obj_ufo_PreCreate_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_ufo_PreCreate_0");
    CALL_BUILTIN(event_inherited)();
    SELF_VAR(dir) = 0;
    SELF_VAR(z) = 16;
}

void qil_Object_obj_ufo_Create_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_ufo_Create_0");
    CALL_BUILTIN(event_inherited)();
    SELF_VAR(xspeed) = 0;
    SELF_VAR(yspeed) = -8;
    SELF_VAR(state) = 0;
    SELF_VAR(counter) = 0;
}

// Step: 0 the approach with a sway of 32 units, 1 the loop with the drift held at 1.5, 2 the exit.
void qil_Object_obj_ufo_Step_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_ufo_Step_0");
    Value state = SELF_VAR(state);
    if (state == 0) {
        SELF_VAR(counter) += GLOBAL_VAR(game_speed) / 64;
        SELF_VAR(x) = SELF_VAR(xstart) + CALL_BUILTIN(sin)(SELF_VAR(counter) * kPi) * 32 * SELF_VAR(dir);
        if (SELF_VAR(y) <= 256) {
            SELF_VAR(state) = 1;
            SELF_VAR(counter) = 0;
        }
    } else if (state == 1) {
        SELF_VAR(counter) += GLOBAL_VAR(game_speed) / 32;
        if (CALL_BUILTIN(abs)(SELF_VAR(xspeed)) < 1.5)
            SELF_VAR(xspeed) += SELF_VAR(dir) / 24 * GLOBAL_VAR(game_speed);
        else
            SELF_VAR(xspeed) = SELF_VAR(dir) * 1.5;
        SELF_VAR(yspeed) += CALL_BUILTIN(sin)(SELF_VAR(counter)) / 4 * GLOBAL_VAR(game_speed);
        if (SELF_VAR(counter) >= kTwoPi) SELF_VAR(state) = 2;
    }
}

void qil_Object_obj_ufo_Step_2(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_ufo_Step_2");
    CALL_BUILTIN(event_inherited)();
    SELF_VAR(x) += SELF_VAR(xspeed) * GLOBAL_VAR(game_speed);
    SELF_VAR(y) += SELF_VAR(yspeed) * GLOBAL_VAR(game_speed);
}

void qil_Object_obj_ufo_Other_10(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_ufo_Other_10");
    CALL_SCRIPT(draw_ufo)(60);
}
