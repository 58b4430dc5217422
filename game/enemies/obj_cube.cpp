// obj_cube: a spinning wire cube that glides in, hovers at depth 256 firing enemy bullets, and after a fixed time
// breaks away, circling the tunnel and accelerating past the players while it keeps firing.
#include "GameFunctions.h"
#include "GameScript.h"

using game::Value;

void qil_Object_obj_cube_PreCreate_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_cube_PreCreate_0");
    CALL_BUILTIN(event_inherited)();
    SELF_VAR(dir) = 0;
    SELF_VAR(z) = 16;
}

// spawn_bullet(): the volley sound, then one bullet 8 depth units in front of the cube at its height.
RValue* qil_Script_anon_spawn_bullet_qil_Object_obj_cube_Create_0(CInstance* self, CInstance* other, RValue* result,
                                                                   int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon_spawn_bullet_qil_Object_obj_cube_Create_0");
    CALL_SCRIPT(sfx_play)(8);
    Value bullet =
        CALL_BUILTIN(instance_create_layer)(SELF_VAR(x), SELF_VAR(y) - 8, GLOBAL_VAR(layer), obj_enemybullet);
    TARGET_VAR(bullet, z) = SELF_VAR(z);
    return game::Return(result, Value());
}

void qil_Object_obj_cube_Create_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_cube_Create_0");
    CALL_BUILTIN(event_inherited)();
    SELF_VAR(dir) = CALL_BUILTIN(choose)(-1, 1);
    SELF_VAR(bullet_counter) = 64;
    SELF_VAR(xspeed) = 0;
    SELF_VAR(yspeed) = 0;
    SELF_VAR(counter) = 600;
    SELF_VAR(move) = false;
    SELF_VAR(spawn_bullet) = game::Method(qil_Script_anon_spawn_bullet_qil_Object_obj_cube_Create_0, self);
}

// Step: the break-away countdown, the firing rhythm, then the hover towards 256 or the acceleration.
void qil_Object_obj_cube_Step_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_cube_Step_0");
    if (SELF_VAR(counter) > 0)
        SELF_VAR(counter) -= GLOBAL_VAR(game_speed);
    else
        SELF_VAR(move) = true;
    if (SELF_VAR(bullet_counter) > 0) {
        SELF_VAR(bullet_counter) -= GLOBAL_VAR(game_speed);
    } else {
        SELF_VAR(bullet_counter) = 45;
        CALL_METHOD(SELF_VAR(spawn_bullet))();
    }
    if (SELF_VAR(move)) {
        SELF_VAR(yspeed) -= GLOBAL_VAR(game_speed) / 16;
        SELF_VAR(xspeed) += SELF_VAR(dir) * GLOBAL_VAR(game_speed) / 16;
    } else {
        SELF_VAR(y) = CALL_BUILTIN(lerp)(SELF_VAR(y), 256, 1 - CALL_BUILTIN(power)(0.984375, GLOBAL_VAR(game_speed)));
    }
}

void qil_Object_obj_cube_Step_2(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_cube_Step_2");
    CALL_BUILTIN(event_inherited)();
    SELF_VAR(x) += SELF_VAR(xspeed) * GLOBAL_VAR(game_speed);
    SELF_VAR(y) += SELF_VAR(yspeed) * GLOBAL_VAR(game_speed);
}

// User Event 0: twelve edges as a line list, spinning with the clock; the top square 1.25 times as wide around
// the tunnel as the bottom one.
void qil_Object_obj_cube_Other_10(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_cube_Other_10");
    Value a = SELF_VAR(current_time) * 0.17578125;
    CALL_BUILTIN(draw_set_colour)(GLOBAL_VAR(color_alt));
    CALL_BUILTIN(draw_set_alpha)(SELF_VAR(alpha));
    CALL_BUILTIN(draw_primitive_begin)(2);
    const Value x = SELF_VAR(x), y = SELF_VAR(y), z = SELF_VAR(z);
    for (Value t = a; t < a + 360; t += 90) {
        Value cx = CALL_BUILTIN(lengthdir_x)(10, t), cy = CALL_BUILTIN(lengthdir_y)(10, t);
        Value nx = CALL_BUILTIN(lengthdir_x)(10, t + 90), ny = CALL_BUILTIN(lengthdir_y)(10, t + 90);
        CALL_SCRIPT(draw_vertex_3d)(x + cx, y + cy, z);
        CALL_SCRIPT(draw_vertex_3d)(x + nx, y + ny, z);
        CALL_SCRIPT(draw_vertex_3d)(x + cx, y + cy, z);
        CALL_SCRIPT(draw_vertex_3d)(x + 1.25 * cx, y + cy, z + 28);
        CALL_SCRIPT(draw_vertex_3d)(x + 1.25 * cx, y + cy, z + 28);
        CALL_SCRIPT(draw_vertex_3d)(x + 1.25 * nx, y + ny, z + 28);
    }
    CALL_BUILTIN(draw_primitive_end)();
    CALL_BUILTIN(draw_set_alpha)(1);
    CALL_BUILTIN(draw_set_colour)(16777215);
}
