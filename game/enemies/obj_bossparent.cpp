// obj_bossparent: turns an enemy into a boss: 200 hits of life with a flash per hit, player bullets only (no
// obstacle crashes), and a defeat with its own sound, a "+250" text and a cow before the enemy parent's death.
#include "GameFunctions.h"
#include "GameScript.h"

using game::Value;

void qil_Object_obj_bossparent_PreCreate_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_bossparent_PreCreate_0");
    CALL_BUILTIN(event_inherited)();
    SELF_VAR(dir) = 0;
    SELF_VAR(z) = 64;
}

// collisions(): at most one player bullet per step, each costing one life.
RValue* qil_Script_anon_collisions_qil_Object_obj_bossparent_Create_0(CInstance* self, CInstance* other,
                                                                       RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon_collisions_qil_Object_obj_bossparent_Create_0");
    Value hit = CALL_SCRIPT(collision_check)(obj_playerbullet);
    if (hit) {
        CALL_BUILTIN(instance_destroy)(hit);
        CALL_METHOD(SELF_VAR(get_hurt))();
    }
    return game::Return(result, Value());
}

// get_hurt(): one hit; the hit that takes life below 0 is the defeat.
RValue* qil_Script_anon_get_hurt_qil_Object_obj_bossparent_Create_0(CInstance* self, CInstance* other, RValue* result,
                                                                     int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon_get_hurt_qil_Object_obj_bossparent_Create_0");
    SELF_VAR(life) -= 1;
    if (SELF_VAR(life) < 0) {
        CALL_SCRIPT(sfx_play)(5);
        Value text = CALL_BUILTIN(instance_create_layer)(SELF_VAR(x), SELF_VAR(y), GLOBAL_VAR(layer), obj_score);
        TARGET_VAR(text, z) = SELF_VAR(z);
        TARGET_VAR(text, text) = "+250";
        TARGET_VAR(text, color) = Value::Int32(2);
        TARGET_VAR(text, wait_longer) = true;
        CALL_BUILTIN(instance_create_layer)(SELF_VAR(x), SELF_VAR(y), GLOBAL_VAR(layer), obj_cow);
        CALL_METHOD(SELF_VAR(die))(true, 250);
    } else {
        CALL_SCRIPT(sfx_play)(4);
        SELF_VAR(hurt) = 8;
    }
    return game::Return(result, Value());
}

void qil_Object_obj_bossparent_Create_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_bossparent_Create_0");
    CALL_BUILTIN(event_inherited)();
    SELF_VAR(collisions) = game::Method(qil_Script_anon_collisions_qil_Object_obj_bossparent_Create_0, self);
    SELF_VAR(bullet_counter) = 120;
    SELF_VAR(counter) = 0;
    SELF_VAR(yspeed) = 0;
    SELF_VAR(life) = 200;
    SELF_VAR(hurt) = 0;
    SELF_VAR(get_hurt) = game::Method(qil_Script_anon_get_hurt_qil_Object_obj_bossparent_Create_0, self);
    SELF_VAR(image_xscale) = 8;
    SELF_VAR(image_yscale) = 1;
}

// End Step: the enemy parent's part (with the boss's own collisions), the flash countdown, the depth speed.
void qil_Object_obj_bossparent_Step_2(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_bossparent_Step_2");
    CALL_BUILTIN(event_inherited)();
    if (SELF_VAR(hurt) > 0)
        SELF_VAR(hurt) -= GLOBAL_VAR(game_speed);
    else
        SELF_VAR(hurt) = 0;
    SELF_VAR(y) += SELF_VAR(yspeed) * GLOBAL_VAR(game_speed);
}
