// obj_obstacle: a block filling one side of the tunnel over a short stretch of depth, coming down at a fixed
// speed. It cannot be shot; it destroys the bullets it touches, players are hit by it and enemies die on it.
// obj_obstacle_wave, the obstacle of the waves, is its child with nothing of its own.
#include "GameFunctions.h"
#include "GameScript.h"

using game::Value;

void qil_Object_obj_obstacle_PreCreate_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_obstacle_PreCreate_0");
    CALL_BUILTIN(event_inherited)();
}

// Create: a 16-unit mask scaled to one side of the tunnel, as deep as it is wide.
void qil_Object_obj_obstacle_Create_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_obstacle_Create_0");
    SELF_VAR(image_xscale) = Value(256) / GLOBAL_VAR(tunnel_sides) / 16;
    SELF_VAR(image_yscale) = SELF_VAR(image_xscale);
    SELF_VAR(alpha) = 0;
}

// Step: 8 depth units per unit of game speed; gone once past the near edge by its own half depth; one touching
// bullet destroyed per step.
void qil_Object_obj_obstacle_Step_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_obstacle_Step_0");
    SELF_VAR(y) -= 8 * GLOBAL_VAR(game_speed);
    if (SELF_VAR(y) < Value(-128) - Value(256) / GLOBAL_VAR(tunnel_sides) / 32) CALL_BUILTIN(instance_destroy)();
    Value hit = CALL_SCRIPT(collision_check)(obj_bulletparent);
    if (hit) CALL_BUILTIN(instance_destroy)(hit);
}

// End Step: the fade with depth and its own wrap of x (the parent's End Step is not run).
void qil_Object_obj_obstacle_Step_2(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_obstacle_Step_2");
    SELF_VAR(alpha) = CALL_BUILTIN(clamp)((896 - SELF_VAR(y)) / 128 + 1, 0, 1);
    if (SELF_VAR(x) < 0) SELF_VAR(x) += 256;
    if (SELF_VAR(x) > 256) SELF_VAR(x) -= 256;
}

// User Event 0: the block's twelve edges as one line strip of 16 vertices on the tunnel's corners.
void qil_Object_obj_obstacle_Other_10(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_obstacle_Other_10");
    CALL_BUILTIN(draw_set_colour)(GLOBAL_VAR(color_light));
    CALL_BUILTIN(draw_set_alpha)(SELF_VAR(alpha));
    CALL_BUILTIN(draw_primitive_begin)(3);
    const Value z0 = SELF_VAR(z);
    const Value z1 = z0 + SELF_VAR(image_xscale) * 32;
    // Corners as (right?, bottom?, top of the block?), in the order of the strip.
    static const int kCorners[16][3] = {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}, {0, 1, 0},
                                        {0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0},
                                        {1, 1, 0}, {1, 0, 0}, {1, 0, 1}, {1, 1, 1}};
    for (const auto& c : kCorners) {
        Value vx = c[0] ? SELF_VAR(bbox_right) : SELF_VAR(bbox_left);
        Value vy = c[1] ? SELF_VAR(bbox_bottom) : SELF_VAR(bbox_top);
        CALL_SCRIPT(draw_vertex_3d)(vx, vy, c[2] ? z1 : z0, true, false);
    }
    CALL_BUILTIN(draw_primitive_end)();
    CALL_BUILTIN(draw_set_alpha)(1);
    CALL_BUILTIN(draw_set_colour)(16777215);
}
