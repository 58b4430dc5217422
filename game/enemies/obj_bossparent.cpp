// obj_bossparent: turns an enemy into a boss: 200 hits of life with a flash per hit, player bullets only (no
// obstacle crashes), and a defeat with its own sound, a "+250" text and a cow before the enemy parent's death.
#include "GameFunctions.h"
#include "GameScript.h"

using game::Value;

void qil_Object_obj_bossparent_PreCreate_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_bossparent_PreCreate_0");
    B(event_inherited)();
    I(dir) = 0;
    I(z) = 64;
}

// collisions(): at most one player bullet per step, each costing one life.
RValue* qil_Script_anon_collisions_qil_Object_obj_bossparent_Create_0(CInstance* self, CInstance* other,
                                                                       RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon_collisions_qil_Object_obj_bossparent_Create_0");
    Value hit = S(collision_check)(obj_playerbullet);
    if (hit) {
        B(instance_destroy)(hit);
        M(I(get_hurt))();
    }
    return game::Return(result, Value());
}

// get_hurt(): one hit; the hit that takes life below 0 is the defeat.
RValue* qil_Script_anon_get_hurt_qil_Object_obj_bossparent_Create_0(CInstance* self, CInstance* other, RValue* result,
                                                                     int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon_get_hurt_qil_Object_obj_bossparent_Create_0");
    I(life) -= 1;
    if (I(life) < 0) {
        S(sfx_play)(5);
        Value text = B(instance_create_layer)(I(x), I(y), G(layer), obj_score);
        Of(text, V(z)) = I(z);
        Of(text, V(text)) = "+250";
        Of(text, V(color)) = Value::Int32(2);
        Of(text, V(wait_longer)) = true;
        B(instance_create_layer)(I(x), I(y), G(layer), obj_cow);
        M(I(die))(true, 250);
    } else {
        S(sfx_play)(4);
        I(hurt) = 8;
    }
    return game::Return(result, Value());
}

void qil_Object_obj_bossparent_Create_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_bossparent_Create_0");
    B(event_inherited)();
    I(collisions) = game::Method(qil_Script_anon_collisions_qil_Object_obj_bossparent_Create_0, self);
    I(bullet_counter) = 120;
    I(counter) = 0;
    I(yspeed) = 0;
    I(life) = 200;
    I(hurt) = 0;
    I(get_hurt) = game::Method(qil_Script_anon_get_hurt_qil_Object_obj_bossparent_Create_0, self);
    I(image_xscale) = 8;
    I(image_yscale) = 1;
}

// End Step: the enemy parent's part (with the boss's own collisions), the flash countdown, the depth speed.
void qil_Object_obj_bossparent_Step_2(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_bossparent_Step_2");
    B(event_inherited)();
    if (I(hurt) > 0)
        I(hurt) -= G(game_speed);
    else
        I(hurt) = 0;
    I(y) += I(yspeed) * G(game_speed);
}
