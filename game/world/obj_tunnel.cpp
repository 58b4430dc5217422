// obj_tunnel: the polygonal tunnel and the view through it. Each step it scrolls the rings, turns the view after
// the players and sets the view offsets that carry the screen shake and a slow sway; each frame it draws the wire
// grid and an arrowhead under each ship into a surface of its own, lays that surface over the frame, and then
// draws every 3D object, farthest first, by running its model event (User Event 0).
#include "GameFunctions.h"
#include "GameScript.h"

using game::Value;

#define TUNNEL_CREATE_SURFACE qil_Script_anon_qil_Object_obj_tunnel_Create_0_create_surface_qil_Object_obj_tunnel_Create_0
#define TUNNEL_RECREATE_SURFACE                                                                                        \
    qil_Script_anon_qil_Object_obj_tunnel_Create_0_recreate_surface_qil_Object_obj_tunnel_Create_0

void qil_Object_obj_tunnel_PreCreate_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_tunnel_PreCreate_0");
    B(event_inherited)();
}

// create_surface = function() { surf = surface_create(room_width, room_height); }
RValue* TUNNEL_CREATE_SURFACE(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon_qil_Object_obj_tunnel_Create_0_create_surface_qil_Object_obj_tunnel_Create_0");
    (void)argc;
    (void)args;
    LINE(2);
    I(surf) = B(surface_create)(I(room_width), I(room_height));
    return game::Return(result, Value());
}

// recreate_surface = function() { surface_free(surf); create_surface(); }
RValue* TUNNEL_RECREATE_SURFACE(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon_qil_Object_obj_tunnel_Create_0_recreate_surface_qil_Object_obj_tunnel_Create_0");
    (void)argc;
    (void)args;
    LINE(6);
    B(surface_free)(I(surf));
    M(I(create_surface))();
    return game::Return(result, Value());
}

void qil_Object_obj_tunnel_Create_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_tunnel_Create_0");
    LINE(1);
    I(create_surface) = game::Method(TUNNEL_CREATE_SURFACE, self);
    LINE(5);
    I(recreate_surface) = game::Method(TUNNEL_RECREATE_SURFACE, self);
    LINE(10);
    M(I(create_surface))();
    I(tunnel_offset) = 0;
    I(tunnel_alpha) = 1;
}

// Step: scroll, then turn the view toward the players and set the view offsets.
void qil_Object_obj_tunnel_Step_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_tunnel_Step_0");
    const Value gs = G(game_speed);
    LINE(1);
    I(tunnel_offset) += gs * Value(8);
    LINE(3);
    const Value rot = G(view_rot);
    const Value px = S(get_player_x)();
    const Value diff = S(get_position_diff)(rot, px);
    LINE(6);
    Value r = 0.125;
    if (B(instance_number)(obj_player) > Value(1))
        r = r / (B(abs)(S(get_player_diff)()) / Value(256) * Value(2) + Value(1));
    LINE(9);
    G(view_rot) = B(lerp)(rot, rot - diff, Value(1) - B(power)(Value(1) - r, gs));
    if (G(view_rot).Get() < Value(0)) G(view_rot) += 256;
    LINE(12);
    const Value a = B(sqrt)(B(max)(G(shake), 0)) * (Value(1) + G(level) / Value(6));
    G(view_x) = B(random_range)(-a, a);
    G(view_y) = B(min)(G(tunnel_sides), 8) * Value(4) + B(sin)(I(current_time) / Value(1024)) + B(random_range)(-a, a);
}

// Draw: the tunnel image, then the draw pass.
void qil_Object_obj_tunnel_Draw_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_tunnel_Draw_0");
    LINE(1);
    if (!B(surface_exists)(I(surf))) M(I(create_surface))();
    LINE(3);
    B(surface_set_target)(I(surf));
    B(draw_clear_alpha)(16777215, 0);

    // The arrowhead on the wall under each ship.
    LINE(6);
    B(draw_set_alpha)(0.5);
    WITH(obj_player)
    {
        const Value x = I(x), y = I(y);
        B(draw_primitive_begin)(3);
        S(draw_vertex_3d)(x, y + Value(8), 0);
        S(draw_vertex_3d)(x - Value(4), y - Value(8), 0);
        S(draw_vertex_3d)(x, y, 0);
        S(draw_vertex_3d)(x + Value(4), y - Value(8), 0);
        S(draw_vertex_3d)(x, y + Value(8), 0);
        B(draw_primitive_end)();
    }

    // The grid: rings every 64 units of depth, lengthwise lines on the polygon's corners.
    LINE(16);
    const Value sides = G(tunnel_sides);
    if (sides <= Value(13)) {
        const Value s = Value(256) / sides;
        const Value d0 = Value(-128) - (I(tunnel_offset).Get() % Value(64));
        for (Value d = d0; d <= Value(1024); d += Value(64)) {
            B(draw_primitive_begin)(3);
            B(draw_set_alpha)(S(get_depth)(d));
            for (Value j = 0; j <= Value(256); j += s)
                S(draw_vertex_3d)(j, d, 0, true, false);
            B(draw_primitive_end)();
        }
        for (Value j = 0; j <= Value(256); j += s) {
            B(draw_primitive_begin)(3);
            for (Value d = d0; d <= Value(1024); d += Value(64)) {
                B(draw_set_alpha)(S(get_depth)(d));
                S(draw_vertex_3d)(j, d, 0, true, false);
            }
            B(draw_primitive_end)();
        }
    }
    LINE(34);
    B(draw_set_alpha)(1);
    B(surface_reset_target)();
    B(draw_surface_ext)(I(surf), 0, 0, 1, 1, 0, G(color_light), I(tunnel_alpha) * Value(0.875));

    // The draw pass: every visible 3D object's model, farthest first.
    LINE(38);
    const Value n = B(instance_number)(obj_3dparent);
    const Value grid = B(ds_grid_create)(2, n);
    int32_t k = 0;
    WITH(obj_3dparent)
    {
        B(ds_grid_set)(grid, 0, k, I(id));
        B(ds_grid_set)(grid, 1, k, I(y));
        ++k;
    }
    B(ds_grid_sort)(grid, 1, false);
    LINE(46);
    for (int32_t i = 0; i < n.I32(); ++i) {
        WITH(B(ds_grid_get)(grid, 0, i))
        {
            if (I(visible)) B(event_user)(0);
        }
    }
    B(ds_grid_destroy)(grid);
}

void qil_Object_obj_tunnel_CleanUp_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_tunnel_CleanUp_0");
    B(surface_free)(I(surf));
}
