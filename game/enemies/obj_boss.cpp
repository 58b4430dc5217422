// obj_boss: the first boss. It glides in to depth 320, follows the players around the tunnel, bobs and rocks,
// and fires pairs of bullets whose drift sweeps from side to side with its phase.
#include "GameFunctions.h"
#include "GameScript.h"
#include "enemies/boss_life.h"

using game::Value;

namespace {
constexpr double kPi = 3.141592653589793;
} // namespace

void qil_Object_obj_boss_PreCreate_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_boss_PreCreate_0");
    B(event_inherited)();
    I(dir) = 0;
    I(z) = 64;
}

// spawn_bullet(): the volley sound, then two bullets drifting to the same side, the second twice as fast.
RValue* qil_Script_anon_spawn_bullet_qil_Object_obj_boss_Create_0(CInstance* self, CInstance* other, RValue* result,
                                                                   int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon_spawn_bullet_qil_Object_obj_boss_Create_0");
    S(sfx_play)(8);
    Value sweep = B(sin)(I(counter) * kPi / 2);
    Value first = B(instance_create_layer)(I(x), I(y) - 8, G(layer), obj_enemybullet);
    Of(first, V(z)) = I(z) - 48;
    Of(first, V(xspeed)) = sweep / 2;
    Value second = B(instance_create_layer)(I(x), I(y) - 8, G(layer), obj_enemybullet);
    Of(second, V(z)) = I(z) - 48;
    Of(second, V(xspeed)) = sweep;
    return game::Return(result, Value());
}

void qil_Object_obj_boss_Create_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_boss_Create_0");
    B(event_inherited)();
    I(spawn_bullet) = game::Method(qil_Script_anon_spawn_bullet_qil_Object_obj_boss_Create_0, self);
}

// Step: volleys by life, the phase, following the players the shorter way, the approach to 320 and the bob.
void qil_Object_obj_boss_Step_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_boss_Step_0");
    Value life_factor = Boss_LifeFactor(I(life));
    if (I(bullet_counter) > 0) {
        I(bullet_counter) -= G(game_speed);
    } else {
        I(bullet_counter) = 24 * life_factor;
        M(I(spawn_bullet))();
    }
    I(counter) += G(game_speed) / 64 * life_factor;
    Value target = I(x) - S(get_position_diff)(I(x), S(get_player_x)());
    I(x) = B(lerp)(I(x), target, 1 - B(power)(0.96875, G(game_speed)));
    I(y) = B(lerp)(I(y), 320, 1 - B(power)(0.9921875, G(game_speed)));
    I(z) = 64 + 8 * B(sin)(I(counter) * kPi);
}

// User Event 0: sprite 3, ten times its size, rocking 15 degrees each way, dimmed by the hit flash.
void qil_Object_obj_boss_Other_10(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_boss_Other_10");
    Value rock = 15 * B(sin)(I(current_time) / 1000 * kPi);
    S(draw_sprite_3d)(3, 0, I(x), I(y), I(z), 10, 10, rock, G(color_alt), I(alpha) * 0.875 - I(hurt) / 16, Value(),
                      Value());
}
