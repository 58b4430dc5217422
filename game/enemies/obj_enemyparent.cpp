// obj_enemyparent: the parent of every enemy and of both bosses. It gives them the height above the tunnel wall,
// the methods `die` (the only place where an enemy awards points) and `collisions` (hits by player bullets and
// crashes into obstacles), the fade-in with depth and the removal outside the playing depths.
#include "GameFunctions.h"
#include "GameScript.h"

using game::Value;

// Variable definitions: the inherited ones, then the height of the model.
void qil_Object_obj_enemyparent_PreCreate_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_enemyparent_PreCreate_0");
    CALL_BUILTIN(event_inherited)();
    SELF_VAR(z) = 16;
}

// die(by_player, reward = 1): destroys the enemy with its sound, shake, score and particles.
RValue* qil_Script_anon_die_qil_Object_obj_enemyparent_Create_0(CInstance* self, CInstance* other, RValue* result,
                                                                 int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon_die_qil_Object_obj_enemyparent_Create_0");
    Value by_player = ARG(0);
    Value reward = ARG(1);
    if (reward == Value()) reward = 1;
    CALL_BUILTIN(instance_destroy)();
    if (by_player) {
        CALL_SCRIPT(sfx_play)(14, false, false);
        GLOBAL_VAR(game_score) += reward;
        CALL_SCRIPT(screen_shake)(8);
    } else {
        if (!CALL_BUILTIN(audio_is_playing)(14)) CALL_SCRIPT(sfx_play)(14, false, false);
        CALL_SCRIPT(screen_shake)(1);
    }
    // 32 particles for a reward of 1, 128 for 250 (truncated toward zero).
    const Value spread = (reward - 1) / 249;
    const int32_t count = static_cast<int32_t>((Value(32) + spread * 96).Real());
    for (int32_t i = 0; i < count; ++i) {
        Value px = CALL_BUILTIN(random_range)(SELF_VAR(bbox_left), SELF_VAR(bbox_right));
        Value py = CALL_BUILTIN(random_range)(SELF_VAR(bbox_top), SELF_VAR(bbox_bottom));
        Value particle = CALL_BUILTIN(instance_create_layer)(px, py, GLOBAL_VAR(layer), obj_particle);
        TARGET_VAR(particle, z) = SELF_VAR(z);
        TARGET_VAR(particle, xspeed) = CALL_BUILTIN(random_range)(-1.5, 1.5);
        TARGET_VAR(particle, yspeed) = CALL_BUILTIN(random_range)(-1.5, 1.5);
        TARGET_VAR(particle, zspeed) = CALL_BUILTIN(random_range)(2, 5);
        TARGET_VAR(particle, grav) = 0.125;
        TARGET_VAR(particle, life) = CALL_BUILTIN(random_range)(24, 32) * (Value(1) + spread * 4);
        TARGET_VAR(particle, color) = 2;
    }
    return game::Return(result, Value());
}

// collisions(): a player bullet destroys the enemy for a point; an obstacle destroys it for none.
RValue* qil_Script_anon_collisions_qil_Object_obj_enemyparent_Create_0(CInstance* self, CInstance* other,
                                                                        RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon_collisions_qil_Object_obj_enemyparent_Create_0");
    Value hit = CALL_SCRIPT(collision_check)(obj_playerbullet);
    if (hit) {
        CALL_BUILTIN(instance_destroy)(hit);
        CALL_METHOD(SELF_VAR(die))(true);
    }
    if (CALL_SCRIPT(collision_check)(obj_obstacle)) CALL_METHOD(SELF_VAR(die))(false);
    return game::Return(result, Value());
}

// Create: the two methods and the opacity (the inherited Create is not run).
void qil_Object_obj_enemyparent_Create_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_enemyparent_Create_0");
    SELF_VAR(die) = game::Method(qil_Script_anon_die_qil_Object_obj_enemyparent_Create_0, self);
    SELF_VAR(collisions) = game::Method(qil_Script_anon_collisions_qil_Object_obj_enemyparent_Create_0, self);
    SELF_VAR(alpha) = 0;
}

// End Step: the x wrap of the 3D parent, the hit tests, the fade with depth, the xstart wrap and the removal
// outside the depths -128 to 1024.
void qil_Object_obj_enemyparent_Step_2(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_enemyparent_Step_2");
    CALL_BUILTIN(event_inherited)();
    CALL_METHOD(SELF_VAR(collisions))();
    SELF_VAR(alpha) = CALL_BUILTIN(clamp)((896 - SELF_VAR(y)) / 128 + 1, 0, 1);
    if (SELF_VAR(xstart) < 0) SELF_VAR(xstart) += 256;
    if (SELF_VAR(xstart) > 256) SELF_VAR(xstart) -= 256;
    if (SELF_VAR(y) < -128 || SELF_VAR(y) > 1024) CALL_BUILTIN(instance_destroy)();
}
