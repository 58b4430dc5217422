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
    CALL_BUILTIN(event_inherited)();
}

// create_surface = function() { surf = surface_create(room_width, room_height); }
RValue* TUNNEL_CREATE_SURFACE(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon_qil_Object_obj_tunnel_Create_0_create_surface_qil_Object_obj_tunnel_Create_0");
    (void)argc;
    (void)args;
    LINE(2);
    SELF_VAR(surf) = CALL_BUILTIN(surface_create)(SELF_VAR(room_width), SELF_VAR(room_height));
    return game::Return(result, Value());
}

// recreate_surface = function() { surface_free(surf); create_surface(); }
RValue* TUNNEL_RECREATE_SURFACE(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon_qil_Object_obj_tunnel_Create_0_recreate_surface_qil_Object_obj_tunnel_Create_0");
    (void)argc;
    (void)args;
    LINE(6);
    CALL_BUILTIN(surface_free)(SELF_VAR(surf));
    CALL_METHOD(SELF_VAR(create_surface))();
    return game::Return(result, Value());
}

void qil_Object_obj_tunnel_Create_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_tunnel_Create_0");
    LINE(1);
    SELF_VAR(create_surface) = game::Method(TUNNEL_CREATE_SURFACE, self);
    LINE(5);
    SELF_VAR(recreate_surface) = game::Method(TUNNEL_RECREATE_SURFACE, self);
    LINE(10);
    CALL_METHOD(SELF_VAR(create_surface))();
    SELF_VAR(tunnel_offset) = 0;
    SELF_VAR(tunnel_alpha) = 1;
}

// Step: scroll, then turn the view toward the players and set the view offsets.
void qil_Object_obj_tunnel_Step_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_tunnel_Step_0");
    const Value gs = GLOBAL_VAR(game_speed);
    LINE(1);
    SELF_VAR(tunnel_offset) += gs * Value(8);
    LINE(3);
    const Value rot = GLOBAL_VAR(view_rot);
    const Value px = CALL_SCRIPT(get_player_x)();
    const Value diff = CALL_SCRIPT(get_position_diff)(rot, px);
    LINE(6);
    Value r = 0.125;
    if (CALL_BUILTIN(instance_number)(obj_player) > Value(1))
        r = r / (CALL_BUILTIN(abs)(CALL_SCRIPT(get_player_diff)()) / Value(256) * Value(2) + Value(1));
    LINE(9);
    GLOBAL_VAR(view_rot) = CALL_BUILTIN(lerp)(rot, rot - diff, Value(1) - CALL_BUILTIN(power)(Value(1) - r, gs));
    if (GLOBAL_VAR(view_rot).Get() < Value(0)) GLOBAL_VAR(view_rot) += 256;
    LINE(12);
    const Value a =
        CALL_BUILTIN(sqrt)(CALL_BUILTIN(max)(GLOBAL_VAR(shake), 0)) * (Value(1) + GLOBAL_VAR(level) / Value(6));
    GLOBAL_VAR(view_x) = CALL_BUILTIN(random_range)(-a, a);
    GLOBAL_VAR(view_y) = CALL_BUILTIN(min)(GLOBAL_VAR(tunnel_sides), 8) * Value(4) +
                         CALL_BUILTIN(sin)(SELF_VAR(current_time) / Value(1024)) + CALL_BUILTIN(random_range)(-a, a);
}

namespace {

// The arrowhead on the wall under each ship, at half alpha.
void TunnelDraw_Arrowheads(CInstance* self, CInstance* other)
{
    CALL_BUILTIN(draw_set_alpha)(0.5);
    WITH(obj_player)
    {
        const Value x = SELF_VAR(x), y = SELF_VAR(y);
        CALL_BUILTIN(draw_primitive_begin)(3);
        CALL_SCRIPT(draw_vertex_3d)(x, y + Value(8), 0);
        CALL_SCRIPT(draw_vertex_3d)(x - Value(4), y - Value(8), 0);
        CALL_SCRIPT(draw_vertex_3d)(x, y, 0);
        CALL_SCRIPT(draw_vertex_3d)(x + Value(4), y - Value(8), 0);
        CALL_SCRIPT(draw_vertex_3d)(x, y + Value(8), 0);
        CALL_BUILTIN(draw_primitive_end)();
    }
}

// The grid: rings every 64 units of depth, lengthwise lines on the polygon's corners, each point fading with its
// depth; a tunnel of more than 13 sides has none.
void TunnelDraw_Grid(CInstance* self, CInstance* other)
{
    const Value sides = GLOBAL_VAR(tunnel_sides);
    if (!(sides <= Value(13))) return;
    const Value s = Value(256) / sides;
    const Value d0 = Value(-128) - (SELF_VAR(tunnel_offset).Get() % Value(64));
    for (Value d = d0; d <= Value(1024); d += Value(64)) {
        CALL_BUILTIN(draw_primitive_begin)(3);
        CALL_BUILTIN(draw_set_alpha)(CALL_SCRIPT(get_depth)(d));
        for (Value j = 0; j <= Value(256); j += s)
            CALL_SCRIPT(draw_vertex_3d)(j, d, 0, true, false);
        CALL_BUILTIN(draw_primitive_end)();
    }
    for (Value j = 0; j <= Value(256); j += s) {
        CALL_BUILTIN(draw_primitive_begin)(3);
        for (Value d = d0; d <= Value(1024); d += Value(64)) {
            CALL_BUILTIN(draw_set_alpha)(CALL_SCRIPT(get_depth)(d));
            CALL_SCRIPT(draw_vertex_3d)(j, d, 0, true, false);
        }
        CALL_BUILTIN(draw_primitive_end)();
    }
}

// The draw pass's order: every 3D object's id by its depth, farthest first, in a grid of n rows.
Value TunnelDraw_SortModels(CInstance* self, CInstance* other, Value* n)
{
    *n = CALL_BUILTIN(instance_number)(obj_3dparent);
    const Value grid = CALL_BUILTIN(ds_grid_create)(2, *n);
    int32_t k = 0;
    WITH(obj_3dparent)
    {
        CALL_BUILTIN(ds_grid_set)(grid, 0, k, SELF_VAR(id));
        CALL_BUILTIN(ds_grid_set)(grid, 1, k, SELF_VAR(y));
        ++k;
    }
    CALL_BUILTIN(ds_grid_sort)(grid, 1, false);
    return grid;
}

// The draw pass: each visible object's model (its User Event 0) in the grid's order; the grid goes after.
void TunnelDraw_RunModels(CInstance* self, CInstance* other, const Value& grid, const Value& n)
{
    for (int32_t i = 0; i < n.I32(); ++i) {
        WITH(CALL_BUILTIN(ds_grid_get)(grid, 0, i))
        {
            if (SELF_VAR(visible)) CALL_BUILTIN(event_user)(0);
        }
    }
    CALL_BUILTIN(ds_grid_destroy)(grid);
}

} // namespace

// Draw: the arrowheads and the grid into the tunnel's surface (made again when lost), the surface laid over the
// frame in the light colour, then the draw pass.
void qil_Object_obj_tunnel_Draw_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_tunnel_Draw_0");
    LINE(1);
    if (!CALL_BUILTIN(surface_exists)(SELF_VAR(surf))) CALL_METHOD(SELF_VAR(create_surface))();
    LINE(3);
    CALL_BUILTIN(surface_set_target)(SELF_VAR(surf));
    CALL_BUILTIN(draw_clear_alpha)(16777215, 0);
    LINE(6);
    TunnelDraw_Arrowheads(self, other);
    LINE(16);
    TunnelDraw_Grid(self, other);
    LINE(34);
    CALL_BUILTIN(draw_set_alpha)(1);
    CALL_BUILTIN(surface_reset_target)();
    CALL_BUILTIN(draw_surface_ext)(SELF_VAR(surf), 0, 0, 1, 1, 0, GLOBAL_VAR(color_light),
                                   SELF_VAR(tunnel_alpha) * Value(0.875));
    LINE(38);
    Value n;
    const Value grid = TunnelDraw_SortModels(self, other, &n);
    LINE(46);
    TunnelDraw_RunModels(self, other, grid, n);
}

void qil_Object_obj_tunnel_CleanUp_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_tunnel_CleanUp_0");
    CALL_BUILTIN(surface_free)(SELF_VAR(surf));
}
