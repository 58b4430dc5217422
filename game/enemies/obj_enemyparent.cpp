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
    B(event_inherited)();
    I(z) = 16;
}

// die(by_player, reward = 1): destroys the enemy with its sound, shake, score and particles.
RValue* qil_Script_anon_die_qil_Object_obj_enemyparent_Create_0(CInstance* self, CInstance* other, RValue* result,
                                                                 int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon_die_qil_Object_obj_enemyparent_Create_0");
    Value by_player = Arg(0);
    Value reward = Arg(1);
    if (reward == Value()) reward = 1;
    B(instance_destroy)();
    if (by_player) {
        S(sfx_play)(14, false, false);
        G(game_score) += reward;
        S(screen_shake)(8);
    } else {
        if (!B(audio_is_playing)(14)) S(sfx_play)(14, false, false);
        S(screen_shake)(1);
    }
    // 32 particles for a reward of 1, 128 for 250 (truncated toward zero).
    const Value spread = (reward - 1) / 249;
    const int32_t count = static_cast<int32_t>((Value(32) + spread * 96).Real());
    for (int32_t i = 0; i < count; ++i) {
        Value px = B(random_range)(I(bbox_left), I(bbox_right));
        Value py = B(random_range)(I(bbox_top), I(bbox_bottom));
        Value particle = B(instance_create_layer)(px, py, G(layer), obj_particle);
        Of(particle, V(z)) = I(z);
        Of(particle, V(xspeed)) = B(random_range)(-1.5, 1.5);
        Of(particle, V(yspeed)) = B(random_range)(-1.5, 1.5);
        Of(particle, V(zspeed)) = B(random_range)(2, 5);
        Of(particle, V(grav)) = 0.125;
        Of(particle, V(life)) = B(random_range)(24, 32) * (Value(1) + spread * 4);
        Of(particle, V(color)) = 2;
    }
    return game::Return(result, Value());
}

// collisions(): a player bullet destroys the enemy for a point; an obstacle destroys it for none.
RValue* qil_Script_anon_collisions_qil_Object_obj_enemyparent_Create_0(CInstance* self, CInstance* other,
                                                                        RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon_collisions_qil_Object_obj_enemyparent_Create_0");
    Value hit = S(collision_check)(obj_playerbullet);
    if (hit) {
        B(instance_destroy)(hit);
        M(I(die))(true);
    }
    if (S(collision_check)(obj_obstacle)) M(I(die))(false);
    return game::Return(result, Value());
}

// Create: the two methods and the opacity (the inherited Create is not run).
void qil_Object_obj_enemyparent_Create_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_enemyparent_Create_0");
    I(die) = game::Method(qil_Script_anon_die_qil_Object_obj_enemyparent_Create_0, self);
    I(collisions) = game::Method(qil_Script_anon_collisions_qil_Object_obj_enemyparent_Create_0, self);
    I(alpha) = 0;
}

// End Step: the x wrap of the 3D parent, the hit tests, the fade with depth, the xstart wrap and the removal
// outside the depths -128 to 1024.
void qil_Object_obj_enemyparent_Step_2(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_enemyparent_Step_2");
    B(event_inherited)();
    M(I(collisions))();
    I(alpha) = B(clamp)((896 - I(y)) / 128 + 1, 0, 1);
    if (I(xstart) < 0) I(xstart) += 256;
    if (I(xstart) > 256) I(xstart) -= 256;
    if (I(y) < -128 || I(y) > 1024) B(instance_destroy)();
}
