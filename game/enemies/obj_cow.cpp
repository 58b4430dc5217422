// obj_cow: the shield pickup a defeated boss leaves. It is thrown away from the players, falls back towards them,
// and gives the player who touches it a shield, then rises, shows "SHIELD" and bursts.
#include "GameFunctions.h"
#include "GameScript.h"

using game::Value;

void qil_Object_obj_cow_PreCreate_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_cow_PreCreate_0");
    B(event_inherited)();
    I(z) = 16;
}

// collect(player): once only; the sound, the cow stops and jitters, the player holds exactly one shield.
RValue* qil_Script_anon_collect_qil_Object_obj_cow_Create_0(CInstance* self, CInstance* other, RValue* result,
                                                             int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon_collect_qil_Object_obj_cow_Create_0");
    Value player = Arg(0);
    if (!I(collected)) {
        I(collected) = true;
        S(sfx_play)(11);
        I(xspeed) = 0;
        I(yspeed) = 0;
        I(shake) = 4;
        Of(player, V(extra_life)) = 1;
    }
    return game::Return(result, Value());
}

void qil_Object_obj_cow_Create_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_cow_Create_0");
    I(collected) = false;
    I(scale) = 1;
    I(text_scale) = 0;
    I(xspeed) = B(random_range)(-1, 1);
    I(yspeed) = 4;
    I(shake) = 0;
    I(collect) = game::Method(qil_Script_anon_collect_qil_Object_obj_cow_Create_0, self);
    I(alpha) = 0;
    I(image_xscale) = 2;
    I(image_yscale) = 2;
}

// Step: the collected animation or the flight, the removal past the players, then the pickup test.
void qil_Object_obj_cow_Step_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_cow_Step_0");
    if (I(collected)) {
        I(z) = B(lerp)(I(z), 56.03125, 1 - B(power)(0.875, G(game_speed)));
        if (I(text_scale) < 1)
            I(text_scale) += 0.03125 * G(game_speed);
        else
            I(text_scale) = 1;
        if (I(z) >= 56) I(scale) -= 0.125 * G(game_speed);
        if (I(shake) > 0)
            I(shake) -= 0.125 * G(game_speed);
        else
            I(shake) = 0;
        if (I(scale) <= 0) {
            for (int i = 0; i < 16; ++i) {
                Value particle = B(instance_create_layer)(I(x), I(y), G(layer), obj_particle);
                Of(particle, V(z)) = I(z);
                Of(particle, V(xspeed)) = B(random_range)(-1.5, 1.5);
                Of(particle, V(yspeed)) = B(random_range)(-1.5, 1.5);
                Of(particle, V(zspeed)) = B(random_range)(2, 5);
                Of(particle, V(grav)) = 0.125;
                Of(particle, V(life)) = B(random_range)(16, 32);
                Of(particle, V(color)) = Value::Int32(3);
            }
            B(instance_destroy)();
        }
    } else {
        I(xspeed) -= B(sign)(I(xspeed)) * G(game_speed) / 32;
        I(yspeed) -= G(game_speed) / 32;
        I(x) += I(xspeed) * G(game_speed);
        I(y) += I(yspeed) * G(game_speed);
    }
    if (I(y) < -128) B(instance_destroy)();
    Value player = S(collision_check)(obj_player);
    if (player) M(I(collect))(player);
}

// End Step: the fade with depth, then the x wrap of the 3D parent.
void qil_Object_obj_cow_Step_2(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_cow_Step_2");
    I(alpha) = B(clamp)((896 - I(y)) / 128 + 1, 0, 1);
    B(event_inherited)();
}

// User Event 0: sprite 7 with its jitter, and the "SHIELD" text growing with a bounce once collected.
void qil_Object_obj_cow_Other_10(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_cow_Other_10");
    Value shake = I(shake);
    Value jx = B(random_range)(-shake, shake);
    Value jy = B(random_range)(-shake, shake);
    Value jz = B(random_range)(-shake, shake);
    S(draw_sprite_3d)(7, 0, I(x) + jx, I(y) + jy, I(z) + jz, I(scale) * I(image_xscale), I(scale) * I(image_yscale),
                      I(image_angle), G(color_alt2), I(alpha));
    B(draw_set_halign)(1);
    B(draw_set_valign)(1);
    B(draw_set_colour)(G(color_alt2));
    Value t = S(ease_out_bounce)(0, 1, I(text_scale));
    S(draw_text_3d)(I(x), I(y), I(z) + 28, "SHIELD", t * I(scale) * I(image_xscale), t * I(scale) * I(image_yscale),
                    I(image_angle));
    B(draw_set_colour)(16777215);
    B(draw_set_valign)(0);
}
