// obj_score: a floating message in the tunnel. It rises toward height 48 while it pops open with a bounce, holds,
// then flies toward the viewer faster and faster and is gone once it has passed behind the viewer.
#include "GameFunctions.h"
#include "GameScript.h"

using game::Value;

void qil_Object_obj_score_PreCreate_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_score_PreCreate_0");
    B(event_inherited)();
    LINE(1);
    I(z) = 16;
}

void qil_Object_obj_score_Create_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_score_Create_0");
    (void)other;
    LINE(1);
    I(scale) = 0;
    I(text) = "";
    I(yspeed) = 0;
    I(wait_longer) = false;
    I(color) = -1;
}

// Step: lift, pop open, release once the lift has reached 48, fly.
void qil_Object_obj_score_Step_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_score_Step_0");
    const Value g = G(game_speed);
    LINE(2);
    const Value target = I(wait_longer) ? Value(48) : Value(48 + 1.0 / 32);
    I(z) = B(lerp)(I(z), target, Value(1) - B(power)(0.875, g));
    LINE(4);
    if (I(scale).Get() < Value(1))
        I(scale) += g / Value(32);
    else
        I(scale) = 1;
    LINE(8);
    if (I(z).Get() >= Value(48)) I(yspeed) -= Value(0.125) * g;
    I(y) += I(yspeed) * g;
    if (I(y).Get() < Value(-128)) B(instance_destroy)();
}

// User Event 0: the text centred on its projected point.
void qil_Object_obj_score_Other_10(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_score_Other_10");
    LINE(1);
    B(draw_set_halign)(1);
    B(draw_set_valign)(1);
    B(draw_set_colour)(S(get_color_from_type)(I(color)));
    LINE(4);
    const Value s = S(ease_out_bounce)(0, 2, I(scale));
    S(draw_text_3d)(I(x), I(y), I(z), I(text), s, s, I(image_angle));
    LINE(6);
    B(draw_set_colour)(16777215);
    B(draw_set_valign)(0);
}
