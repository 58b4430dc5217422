// obj_score: a floating message in the tunnel. It rises toward height 48 while it pops open with a bounce, holds,
// then flies toward the viewer faster and faster and is gone once it has passed behind the viewer.
#include "GameFunctions.h"
#include "GameScript.h"

using game::Value;

void qil_Object_obj_score_PreCreate_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_score_PreCreate_0");
    CALL_BUILTIN(event_inherited)();
    LINE(1);
    SELF_VAR(z) = 16;
}

void qil_Object_obj_score_Create_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_score_Create_0");
    (void)other;
    LINE(1);
    SELF_VAR(scale) = 0;
    SELF_VAR(text) = "";
    SELF_VAR(yspeed) = 0;
    SELF_VAR(wait_longer) = false;
    SELF_VAR(color) = -1;
}

// Step: lift, pop open, release once the lift has reached 48, fly.
void qil_Object_obj_score_Step_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_score_Step_0");
    const Value g = GLOBAL_VAR(game_speed);
    LINE(2);
    const Value target = SELF_VAR(wait_longer) ? Value(48) : Value(48 + 1.0 / 32);
    SELF_VAR(z) = CALL_BUILTIN(lerp)(SELF_VAR(z), target, Value(1) - CALL_BUILTIN(power)(0.875, g));
    LINE(4);
    if (SELF_VAR(scale).Get() < Value(1))
        SELF_VAR(scale) += g / Value(32);
    else
        SELF_VAR(scale) = 1;
    LINE(8);
    if (SELF_VAR(z).Get() >= Value(48)) SELF_VAR(yspeed) -= Value(0.125) * g;
    SELF_VAR(y) += SELF_VAR(yspeed) * g;
    if (SELF_VAR(y).Get() < Value(-128)) CALL_BUILTIN(instance_destroy)();
}

// User Event 0: the text centred on its projected point.
void qil_Object_obj_score_Other_10(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_score_Other_10");
    LINE(1);
    CALL_BUILTIN(draw_set_halign)(1);
    CALL_BUILTIN(draw_set_valign)(1);
    CALL_BUILTIN(draw_set_colour)(CALL_SCRIPT(get_color_from_type)(SELF_VAR(color)));
    LINE(4);
    const Value s = CALL_SCRIPT(ease_out_bounce)(0, 2, SELF_VAR(scale));
    CALL_SCRIPT(draw_text_3d)(SELF_VAR(x), SELF_VAR(y), SELF_VAR(z), SELF_VAR(text), s, s, SELF_VAR(image_angle));
    LINE(6);
    CALL_BUILTIN(draw_set_colour)(16777215);
    CALL_BUILTIN(draw_set_valign)(0);
}
