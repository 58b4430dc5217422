// obj_cow: the shield pickup a defeated boss leaves. It is thrown away from the players, falls back towards them,
// and gives the player who touches it a shield, then rises, shows "SHIELD" and bursts.
#include "GameFunctions.h"
#include "GameScript.h"

using game::Value;

void qil_Object_obj_cow_PreCreate_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_cow_PreCreate_0");
    CALL_BUILTIN(event_inherited)();
    SELF_VAR(z) = 16;
}

// collect(player): once only; the sound, the cow stops and jitters, the player holds exactly one shield.
RValue* qil_Script_anon_collect_qil_Object_obj_cow_Create_0(CInstance* self, CInstance* other, RValue* result,
                                                             int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon_collect_qil_Object_obj_cow_Create_0");
    Value player = ARG(0);
    if (!SELF_VAR(collected)) {
        SELF_VAR(collected) = true;
        CALL_SCRIPT(sfx_play)(11);
        SELF_VAR(xspeed) = 0;
        SELF_VAR(yspeed) = 0;
        SELF_VAR(shake) = 4;
        TARGET_VAR(player, extra_life) = 1;
    }
    return game::Return(result, Value());
}

void qil_Object_obj_cow_Create_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_cow_Create_0");
    SELF_VAR(collected) = false;
    SELF_VAR(scale) = 1;
    SELF_VAR(text_scale) = 0;
    SELF_VAR(xspeed) = CALL_BUILTIN(random_range)(-1, 1);
    SELF_VAR(yspeed) = 4;
    SELF_VAR(shake) = 0;
    SELF_VAR(collect) = game::Method(qil_Script_anon_collect_qil_Object_obj_cow_Create_0, self);
    SELF_VAR(alpha) = 0;
    SELF_VAR(image_xscale) = 2;
    SELF_VAR(image_yscale) = 2;
}

// Step: the collected animation or the flight, the removal past the players, then the pickup test.
void qil_Object_obj_cow_Step_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_cow_Step_0");
    if (SELF_VAR(collected)) {
        SELF_VAR(z) = CALL_BUILTIN(lerp)(SELF_VAR(z), 56.03125, 1 - CALL_BUILTIN(power)(0.875, GLOBAL_VAR(game_speed)));
        if (SELF_VAR(text_scale) < 1)
            SELF_VAR(text_scale) += 0.03125 * GLOBAL_VAR(game_speed);
        else
            SELF_VAR(text_scale) = 1;
        if (SELF_VAR(z) >= 56) SELF_VAR(scale) -= 0.125 * GLOBAL_VAR(game_speed);
        if (SELF_VAR(shake) > 0)
            SELF_VAR(shake) -= 0.125 * GLOBAL_VAR(game_speed);
        else
            SELF_VAR(shake) = 0;
        if (SELF_VAR(scale) <= 0) {
            for (int i = 0; i < 16; ++i) {
                Value particle =
                    CALL_BUILTIN(instance_create_layer)(SELF_VAR(x), SELF_VAR(y), GLOBAL_VAR(layer), obj_particle);
                TARGET_VAR(particle, z) = SELF_VAR(z);
                TARGET_VAR(particle, xspeed) = CALL_BUILTIN(random_range)(-1.5, 1.5);
                TARGET_VAR(particle, yspeed) = CALL_BUILTIN(random_range)(-1.5, 1.5);
                TARGET_VAR(particle, zspeed) = CALL_BUILTIN(random_range)(2, 5);
                TARGET_VAR(particle, grav) = 0.125;
                TARGET_VAR(particle, life) = CALL_BUILTIN(random_range)(16, 32);
                TARGET_VAR(particle, color) = Value::Int32(3);
            }
            CALL_BUILTIN(instance_destroy)();
        }
    } else {
        SELF_VAR(xspeed) -= CALL_BUILTIN(sign)(SELF_VAR(xspeed)) * GLOBAL_VAR(game_speed) / 32;
        SELF_VAR(yspeed) -= GLOBAL_VAR(game_speed) / 32;
        SELF_VAR(x) += SELF_VAR(xspeed) * GLOBAL_VAR(game_speed);
        SELF_VAR(y) += SELF_VAR(yspeed) * GLOBAL_VAR(game_speed);
    }
    if (SELF_VAR(y) < -128) CALL_BUILTIN(instance_destroy)();
    Value player = CALL_SCRIPT(collision_check)(obj_player);
    if (player) CALL_METHOD(SELF_VAR(collect))(player);
}

// End Step: the fade with depth, then the x wrap of the 3D parent.
void qil_Object_obj_cow_Step_2(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_cow_Step_2");
    SELF_VAR(alpha) = CALL_BUILTIN(clamp)((896 - SELF_VAR(y)) / 128 + 1, 0, 1);
    CALL_BUILTIN(event_inherited)();
}

// User Event 0: sprite 7 with its jitter, and the "SHIELD" text growing with a bounce once collected.
void qil_Object_obj_cow_Other_10(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_cow_Other_10");
    Value shake = SELF_VAR(shake);
    Value jx = CALL_BUILTIN(random_range)(-shake, shake);
    Value jy = CALL_BUILTIN(random_range)(-shake, shake);
    Value jz = CALL_BUILTIN(random_range)(-shake, shake);
    CALL_SCRIPT(draw_sprite_3d)(7, 0, SELF_VAR(x) + jx, SELF_VAR(y) + jy, SELF_VAR(z) + jz,
                                SELF_VAR(scale) * SELF_VAR(image_xscale), SELF_VAR(scale) * SELF_VAR(image_yscale),
                                SELF_VAR(image_angle), GLOBAL_VAR(color_alt2), SELF_VAR(alpha));
    CALL_BUILTIN(draw_set_halign)(1);
    CALL_BUILTIN(draw_set_valign)(1);
    CALL_BUILTIN(draw_set_colour)(GLOBAL_VAR(color_alt2));
    Value t = CALL_SCRIPT(ease_out_bounce)(0, 1, SELF_VAR(text_scale));
    CALL_SCRIPT(draw_text_3d)(SELF_VAR(x), SELF_VAR(y), SELF_VAR(z) + 28, "SHIELD",
                              t * SELF_VAR(scale) * SELF_VAR(image_xscale),
                              t * SELF_VAR(scale) * SELF_VAR(image_yscale), SELF_VAR(image_angle));
    CALL_BUILTIN(draw_set_colour)(16777215);
    CALL_BUILTIN(draw_set_valign)(0);
}
