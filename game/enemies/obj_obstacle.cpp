// obj_obstacle: a block filling one side of the tunnel over a short stretch of depth, coming down at a fixed
// speed. It cannot be shot; it destroys the bullets it touches, players are hit by it and enemies die on it.
// obj_obstacle_wave, the obstacle of the waves, is its child with nothing of its own.
#include "GameFunctions.h"
#include "GameScript.h"

using game::Value;

void qil_Object_obj_obstacle_PreCreate_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_obstacle_PreCreate_0");
    B(event_inherited)();
}

// Create: a 16-unit mask scaled to one side of the tunnel, as deep as it is wide.
void qil_Object_obj_obstacle_Create_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_obstacle_Create_0");
    I(image_xscale) = Value(256) / G(tunnel_sides) / 16;
    I(image_yscale) = I(image_xscale);
    I(alpha) = 0;
}

// Step: 8 depth units per unit of game speed; gone once past the near edge by its own half depth; one touching
// bullet destroyed per step.
void qil_Object_obj_obstacle_Step_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_obstacle_Step_0");
    I(y) -= 8 * G(game_speed);
    if (I(y) < Value(-128) - Value(256) / G(tunnel_sides) / 32) B(instance_destroy)();
    Value hit = S(collision_check)(obj_bulletparent);
    if (hit) B(instance_destroy)(hit);
}

// End Step: the fade with depth and its own wrap of x (the parent's End Step is not run).
void qil_Object_obj_obstacle_Step_2(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_obstacle_Step_2");
    I(alpha) = B(clamp)((896 - I(y)) / 128 + 1, 0, 1);
    if (I(x) < 0) I(x) += 256;
    if (I(x) > 256) I(x) -= 256;
}

// User Event 0: the block's twelve edges as one line strip of 16 vertices on the tunnel's corners.
void qil_Object_obj_obstacle_Other_10(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_obstacle_Other_10");
    B(draw_set_colour)(G(color_light));
    B(draw_set_alpha)(I(alpha));
    B(draw_primitive_begin)(3);
    const Value z0 = I(z);
    const Value z1 = z0 + I(image_xscale) * 32;
    // Corners as (right?, bottom?, top of the block?), in the order of the strip.
    static const int kCorners[16][3] = {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}, {0, 1, 0},
                                        {0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0},
                                        {1, 1, 0}, {1, 0, 0}, {1, 0, 1}, {1, 1, 1}};
    for (const auto& c : kCorners) {
        Value vx = c[0] ? I(bbox_right) : I(bbox_left);
        Value vy = c[1] ? I(bbox_bottom) : I(bbox_top);
        S(draw_vertex_3d)(vx, vy, c[2] ? z1 : z0, true, false);
    }
    B(draw_primitive_end)();
    B(draw_set_alpha)(1);
    B(draw_set_colour)(16777215);
}
