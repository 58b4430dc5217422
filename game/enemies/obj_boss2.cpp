// obj_boss2: the second boss. It glides in to depth 320 while circling the tunnel in one direction, bobs and rocks,
// and fires fans of five bullets; in challenge 6 its end also ends the first player's run.
#include "GameFunctions.h"
#include "GameScript.h"
#include "enemies/boss_life.h"

using game::Value;

namespace {
constexpr double kPi = 3.141592653589793;
} // namespace

void qil_Object_obj_boss2_PreCreate_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_boss2_PreCreate_0");
    B(event_inherited)();
    I(dir) = 0;
    I(z) = 72;
}

// spawn_bullet(): the volley sound, then a fan of five bullets drifting -1, -0.5, 0, 0.5 and 1.
RValue* qil_Script_anon_spawn_bullet_qil_Object_obj_boss2_Create_0(CInstance* self, CInstance* other, RValue* result,
                                                                    int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon_spawn_bullet_qil_Object_obj_boss2_Create_0");
    S(sfx_play)(8);
    for (double drift : {-1.0, -0.5, 0.0, 0.5, 1.0}) {
        Value bullet = B(instance_create_layer)(I(x), I(y) - 8, G(layer), obj_enemybullet);
        Of(bullet, V(z)) = I(z) - 48;
        Of(bullet, V(xspeed)) = drift;
    }
    return game::Return(result, Value());
}

void qil_Object_obj_boss2_Create_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_boss2_Create_0");
    B(event_inherited)();
    I(spawn_bullet) = game::Method(qil_Script_anon_spawn_bullet_qil_Object_obj_boss2_Create_0, self);
    I(dir) = B(choose)(-1, 1);
}

// Step: volleys by life, the phase, circling once at its depth, the approach to 320 and the bob.
void qil_Object_obj_boss2_Step_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_boss2_Step_0");
    Value life_factor = Boss_LifeFactor(I(life));
    if (I(bullet_counter) > 0) {
        I(bullet_counter) -= G(game_speed);
    } else {
        I(bullet_counter) = 64 * life_factor;
        M(I(spawn_bullet))();
    }
    I(counter) += G(game_speed) / 64;
    if (!(I(y) < 320)) I(x) += G(game_speed) * life_factor / 8 * I(dir);
    I(y) = B(lerp)(I(y), 320, 1 - B(power)(0.9921875, G(game_speed)));
    I(z) = 64 + 8 * B(sin)(I(counter) * kPi);
}

// Destroy: in challenge 6 the first player's ship dies with the boss, and on the web platform the play time is
// submitted as the challenge score.
void qil_Object_obj_boss2_Destroy_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_boss2_Destroy_0");
    if (B(instance_exists)(obj_player) && G(challenge_type) == 6) {
        M(Of(obj_player, V(die)))();
        if (I(os_type) == 24) S(kzp_submit_challenge_score)(Of(obj_controller, V(game_time)).Get());
    }
}

// User Event 0: sprite 8, one frame a second, ten times its size, rocking, dimmed by the hit flash.
void qil_Object_obj_boss2_Other_10(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_boss2_Other_10");
    Value rock = 15 * B(sin)(I(current_time) / 1000 * kPi);
    S(draw_sprite_3d)(8, I(current_time) / 1000, I(x), I(y), I(z), 10, 10, rock, G(color_alt),
                      I(alpha) * 0.875 - I(hurt) / 16, Value(), Value());
}
