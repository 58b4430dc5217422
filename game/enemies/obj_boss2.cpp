// obj_boss2: the second boss. It glides in to depth 320 while circling the tunnel in one direction, bobs and rocks,
// and fires fans of five bullets; in challenge 6 its end also ends the first player's run.
#include "GameFunctions.h"
#include "GameScript.h"
#include "enemies/boss_life.h"

using game::Value;
using game::kPi;

void qil_Object_obj_boss2_PreCreate_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_boss2_PreCreate_0");
    CALL_BUILTIN(event_inherited)();
    SELF_VAR(dir) = 0;
    SELF_VAR(z) = 72;
}

// spawn_bullet(): the volley sound, then a fan of five bullets drifting -1, -0.5, 0, 0.5 and 1.
RValue* qil_Script_anon_spawn_bullet_qil_Object_obj_boss2_Create_0(CInstance* self, CInstance* other, RValue* result,
                                                                    int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon_spawn_bullet_qil_Object_obj_boss2_Create_0");
    CALL_SCRIPT(sfx_play)(8);
    for (double drift : {-1.0, -0.5, 0.0, 0.5, 1.0}) {
        Value bullet =
            CALL_BUILTIN(instance_create_layer)(SELF_VAR(x), SELF_VAR(y) - 8, GLOBAL_VAR(layer), obj_enemybullet);
        TARGET_VAR(bullet, z) = SELF_VAR(z) - 48;
        TARGET_VAR(bullet, xspeed) = drift;
    }
    return game::Return(result, Value());
}

void qil_Object_obj_boss2_Create_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_boss2_Create_0");
    CALL_BUILTIN(event_inherited)();
    SELF_VAR(spawn_bullet) = game::Method(qil_Script_anon_spawn_bullet_qil_Object_obj_boss2_Create_0, self);
    SELF_VAR(dir) = CALL_BUILTIN(choose)(-1, 1);
}

// Step: volleys by life, the phase, circling once at its depth, the approach to 320 and the bob.
void qil_Object_obj_boss2_Step_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_boss2_Step_0");
    Value life_factor = Boss_LifeFactor(SELF_VAR(life));
    if (SELF_VAR(bullet_counter) > 0) {
        SELF_VAR(bullet_counter) -= GLOBAL_VAR(game_speed);
    } else {
        SELF_VAR(bullet_counter) = 64 * life_factor;
        CALL_METHOD(SELF_VAR(spawn_bullet))();
    }
    SELF_VAR(counter) += GLOBAL_VAR(game_speed) / 64;
    if (!(SELF_VAR(y) < 320)) SELF_VAR(x) += GLOBAL_VAR(game_speed) * life_factor / 8 * SELF_VAR(dir);
    SELF_VAR(y) = CALL_BUILTIN(lerp)(SELF_VAR(y), 320, 1 - CALL_BUILTIN(power)(0.9921875, GLOBAL_VAR(game_speed)));
    SELF_VAR(z) = 64 + 8 * CALL_BUILTIN(sin)(SELF_VAR(counter) * kPi);
}

// Destroy: in challenge 6 the first player's ship dies with the boss, and on the web platform the play time is
// submitted as the challenge score.
void qil_Object_obj_boss2_Destroy_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_boss2_Destroy_0");
    if (CALL_BUILTIN(instance_exists)(obj_player) && GLOBAL_VAR(challenge_type) == 6) {
        CALL_METHOD(TARGET_VAR(obj_player, die))();
        if (SELF_VAR(os_type) == 24)
            CALL_SCRIPT(kzp_submit_challenge_score)(TARGET_VAR(obj_controller, game_time).Get());
    }
}

// User Event 0: sprite 8, one frame a second, ten times its size, rocking, dimmed by the hit flash.
void qil_Object_obj_boss2_Other_10(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_boss2_Other_10");
    Value rock = 15 * CALL_BUILTIN(sin)(SELF_VAR(current_time) / 1000 * kPi);
    CALL_SCRIPT(draw_sprite_3d)(8, SELF_VAR(current_time) / 1000, SELF_VAR(x), SELF_VAR(y), SELF_VAR(z), 10, 10, rock,
                                GLOBAL_VAR(color_alt), SELF_VAR(alpha) * 0.875 - SELF_VAR(hurt) / 16, Value(), Value());
}
