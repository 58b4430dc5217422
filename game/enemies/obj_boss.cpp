// obj_boss: the first boss. It glides in to depth 320, follows the players around the tunnel, bobs and rocks,
// and fires pairs of bullets whose drift sweeps from side to side with its phase.
#include "GameFunctions.h"
#include "GameScript.h"
#include "enemies/boss_life.h"

using game::Value;
using game::kPi;

void qil_Object_obj_boss_PreCreate_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_boss_PreCreate_0");
    CALL_BUILTIN(event_inherited)();
    SELF_VAR(dir) = 0;
    SELF_VAR(z) = 64;
}

// spawn_bullet(): the volley sound, then two bullets drifting to the same side, the second twice as fast.
RValue* qil_Script_anon_spawn_bullet_qil_Object_obj_boss_Create_0(CInstance* self, CInstance* other, RValue* result,
                                                                   int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon_spawn_bullet_qil_Object_obj_boss_Create_0");
    CALL_SCRIPT(sfx_play)(8);
    Value sweep = CALL_BUILTIN(sin)(SELF_VAR(counter) * kPi / 2);
    Value first = CALL_BUILTIN(instance_create_layer)(SELF_VAR(x), SELF_VAR(y) - 8, GLOBAL_VAR(layer), obj_enemybullet);
    TARGET_VAR(first, z) = SELF_VAR(z) - 48;
    TARGET_VAR(first, xspeed) = sweep / 2;
    Value second =
        CALL_BUILTIN(instance_create_layer)(SELF_VAR(x), SELF_VAR(y) - 8, GLOBAL_VAR(layer), obj_enemybullet);
    TARGET_VAR(second, z) = SELF_VAR(z) - 48;
    TARGET_VAR(second, xspeed) = sweep;
    return game::Return(result, Value());
}

void qil_Object_obj_boss_Create_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_boss_Create_0");
    CALL_BUILTIN(event_inherited)();
    SELF_VAR(spawn_bullet) = game::Method(qil_Script_anon_spawn_bullet_qil_Object_obj_boss_Create_0, self);
}

// Step: volleys by life, the phase, following the players the shorter way, the approach to 320 and the bob.
void qil_Object_obj_boss_Step_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_boss_Step_0");
    Value life_factor = Boss_LifeFactor(SELF_VAR(life));
    if (SELF_VAR(bullet_counter) > 0) {
        SELF_VAR(bullet_counter) -= GLOBAL_VAR(game_speed);
    } else {
        SELF_VAR(bullet_counter) = 24 * life_factor;
        CALL_METHOD(SELF_VAR(spawn_bullet))();
    }
    SELF_VAR(counter) += GLOBAL_VAR(game_speed) / 64 * life_factor;
    Value target = SELF_VAR(x) - CALL_SCRIPT(get_position_diff)(SELF_VAR(x), CALL_SCRIPT(get_player_x)());
    SELF_VAR(x) = CALL_BUILTIN(lerp)(SELF_VAR(x), target, 1 - CALL_BUILTIN(power)(0.96875, GLOBAL_VAR(game_speed)));
    SELF_VAR(y) = CALL_BUILTIN(lerp)(SELF_VAR(y), 320, 1 - CALL_BUILTIN(power)(0.9921875, GLOBAL_VAR(game_speed)));
    SELF_VAR(z) = 64 + 8 * CALL_BUILTIN(sin)(SELF_VAR(counter) * kPi);
}

// User Event 0: sprite 3, ten times its size, rocking 15 degrees each way, dimmed by the hit flash.
void qil_Object_obj_boss_Other_10(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_boss_Other_10");
    Value rock = 15 * CALL_BUILTIN(sin)(SELF_VAR(current_time) / 1000 * kPi);
    CALL_SCRIPT(draw_sprite_3d)(3, 0, SELF_VAR(x), SELF_VAR(y), SELF_VAR(z), 10, 10, rock, GLOBAL_VAR(color_alt),
                                SELF_VAR(alpha) * 0.875 - SELF_VAR(hurt) / 16, Value(), Value());
}
