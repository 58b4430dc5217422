// obj_cube: a spinning wire cube that glides in, hovers at depth 256 firing enemy bullets, and after a fixed time
// breaks away, circling the tunnel and accelerating past the players while it keeps firing.
#include "GameFunctions.h"
#include "GameScript.h"

using game::Value;

void qil_Object_obj_cube_PreCreate_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_cube_PreCreate_0");
    B(event_inherited)();
    I(dir) = 0;
    I(z) = 16;
}

// spawn_bullet(): the volley sound, then one bullet 8 depth units in front of the cube at its height.
RValue* qil_Script_anon_spawn_bullet_qil_Object_obj_cube_Create_0(CInstance* self, CInstance* other, RValue* result,
                                                                   int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon_spawn_bullet_qil_Object_obj_cube_Create_0");
    S(sfx_play)(8);
    Value bullet = B(instance_create_layer)(I(x), I(y) - 8, G(layer), obj_enemybullet);
    Of(bullet, V(z)) = I(z);
    return game::Return(result, Value());
}

void qil_Object_obj_cube_Create_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_cube_Create_0");
    B(event_inherited)();
    I(dir) = B(choose)(-1, 1);
    I(bullet_counter) = 64;
    I(xspeed) = 0;
    I(yspeed) = 0;
    I(counter) = 600;
    I(move) = false;
    I(spawn_bullet) = game::Method(qil_Script_anon_spawn_bullet_qil_Object_obj_cube_Create_0, self);
}

// Step: the break-away countdown, the firing rhythm, then the hover towards 256 or the acceleration.
void qil_Object_obj_cube_Step_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_cube_Step_0");
    if (I(counter) > 0)
        I(counter) -= G(game_speed);
    else
        I(move) = true;
    if (I(bullet_counter) > 0) {
        I(bullet_counter) -= G(game_speed);
    } else {
        I(bullet_counter) = 45;
        M(I(spawn_bullet))();
    }
    if (I(move)) {
        I(yspeed) -= G(game_speed) / 16;
        I(xspeed) += I(dir) * G(game_speed) / 16;
    } else {
        I(y) = B(lerp)(I(y), 256, 1 - B(power)(0.984375, G(game_speed)));
    }
}

void qil_Object_obj_cube_Step_2(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_cube_Step_2");
    B(event_inherited)();
    I(x) += I(xspeed) * G(game_speed);
    I(y) += I(yspeed) * G(game_speed);
}

// User Event 0: twelve edges as a line list, spinning with the clock; the top square 1.25 times as wide around
// the tunnel as the bottom one.
void qil_Object_obj_cube_Other_10(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_cube_Other_10");
    Value a = I(current_time) * 0.17578125;
    B(draw_set_colour)(G(color_alt));
    B(draw_set_alpha)(I(alpha));
    B(draw_primitive_begin)(2);
    const Value x = I(x), y = I(y), z = I(z);
    for (Value t = a; t < a + 360; t += 90) {
        Value cx = B(lengthdir_x)(10, t), cy = B(lengthdir_y)(10, t);
        Value nx = B(lengthdir_x)(10, t + 90), ny = B(lengthdir_y)(10, t + 90);
        S(draw_vertex_3d)(x + cx, y + cy, z);
        S(draw_vertex_3d)(x + nx, y + ny, z);
        S(draw_vertex_3d)(x + cx, y + cy, z);
        S(draw_vertex_3d)(x + 1.25 * cx, y + cy, z + 28);
        S(draw_vertex_3d)(x + 1.25 * cx, y + cy, z + 28);
        S(draw_vertex_3d)(x + 1.25 * nx, y + ny, z + 28);
    }
    B(draw_primitive_end)();
    B(draw_set_alpha)(1);
    B(draw_set_colour)(16777215);
}
