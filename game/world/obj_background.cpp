// obj_background: the full-frame background of a room, three or four sets of slanted bands drawn into a surface
// with a blend that inverts what lies under each shape, so crossing bands cancel. The pattern scrolls half a pixel
// a step and wraps every cell; the flashing inversion keeps the three-set patterns continuous across the wrap.
#include "GameFunctions.h"
#include "GameScript.h"

using game::Value;

// Four methods bound in Create do the surface and band work for the events. Each step advances
// startpoint, which the draw pass reads as the shared offset of its band sets: k = 1 moves a set
// one way and k = -1 the other. Draw fills surf with bands, then lays it tinted over a plain
// backdrop. The surface is made in Create, remade in Draw when it has been lost or through
// recreate_surface when the room size changes, and freed in CleanUp.
#define BACKGROUND_FN(name) qil_Script_anon_qil_Object_obj_background_Create_0_##name##_qil_Object_obj_background_Create_0
// The text must spell the same name as BACKGROUND_FN, so a change to one pattern needs the same
// change in the other.
#define BACKGROUND_FN_NAME(name)                                                                                       \
    "qil_Script_anon_qil_Object_obj_background_Create_0_" #name "_qil_Object_obj_background_Create_0"

void qil_Object_obj_background_PreCreate_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_background_PreCreate_0");
    CALL_BUILTIN(event_inherited)();
    LINE(1);
    // PreCreate runs before Create, so type has a value before any other event here reads it.
    SELF_VAR(type) = 0;
}

// create_surface = function() { surf = surface_create(room_width, room_height); }
RValue* BACKGROUND_FN(create_surface)(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT(BACKGROUND_FN_NAME(create_surface));
    (void)other;
    (void)argc;
    (void)args;
    LINE(8);
    // The old handle is overwritten without being freed, so a caller that may still hold a live
    // surface goes through recreate_surface.
    SELF_VAR(surf) = CALL_BUILTIN(surface_create)(SELF_VAR(room_width), SELF_VAR(room_height));
    return game::Return(result, Value());
}

// recreate_surface = function() { surface_free(surf); create_surface(); }
RValue* BACKGROUND_FN(recreate_surface)(CInstance* self, CInstance* other, RValue* result, int32_t argc,
                                        RValue** args)
{
    GAME_SCRIPT(BACKGROUND_FN_NAME(recreate_surface));
    (void)argc;
    (void)args;
    LINE(12);
    // Freed before the handle is replaced; otherwise the old surface would stay in video memory
    // with nothing referring to it.
    CALL_BUILTIN(surface_free)(SELF_VAR(surf));
    CALL_METHOD(SELF_VAR(create_surface))();
    return game::Return(result, Value());
}

// draw_ver_line = function(k): one set of vertical bands, two triangles each, one cell wide and two cells apart.
RValue* BACKGROUND_FN(draw_ver_line)(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT(BACKGROUND_FN_NAME(draw_ver_line));
    LINE(19);
    const Value k = ARG(0);
    // The bounds reach beyond the room because a band shifts by thickness cells between its two
    // ends. With width 90, thickness 2, startpoint 0 and a room 426 wide, the limit is 516 / 90 +
    // 2 = 7.73, so n runs -2, 0, 2, 4, 6.
    for (Value n = -SELF_VAR(thickness).Get();
         n <
         (SELF_VAR(room_width) + SELF_VAR(width) - SELF_VAR(startpoint) * k) / SELF_VAR(width) + SELF_VAR(thickness);
         n += Value(2)) {
        const Value w = SELF_VAR(width), t = SELF_VAR(thickness), d = SELF_VAR(dir), H = SELF_VAR(room_height);
        const Value x0 = SELF_VAR(startpoint) * k + n * w;
        // With dir -1, width 90 and x0 = 540, the band covers x 450 to 540 at the top and 270 to
        // 360 at the bottom: it starts off a 426-pixel room and slants into it.
        CALL_BUILTIN(draw_vertex)(x0, 0);
        CALL_BUILTIN(draw_vertex)(x0 + w * d, 0);
        CALL_BUILTIN(draw_vertex)(x0 + w * (t + Value(1)) * d, H);
        CALL_BUILTIN(draw_vertex)(x0, 0);
        CALL_BUILTIN(draw_vertex)(x0 + w * t * d, H);
        CALL_BUILTIN(draw_vertex)(x0 + w * (t + Value(1)) * d, H);
    }
    return game::Return(result, Value());
}

// draw_hor_line = function(k): the same with the axes exchanged.
RValue* BACKGROUND_FN(draw_hor_line)(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT(BACKGROUND_FN_NAME(draw_hor_line));
    LINE(31);
    const Value k = ARG(0);
    // In a room 240 high at startpoint 0 the limit is 330 / 90 + 2 = 5.67, so n ends at 4. That
    // last band has y0 = 360, below the room at the left edge, yet crosses y 90 to 180 at the
    // right edge; without the added thickness it would be missing.
    for (Value n = -SELF_VAR(thickness).Get();
         n <
         (SELF_VAR(room_height) + SELF_VAR(width) - SELF_VAR(startpoint) * k) / SELF_VAR(width) + SELF_VAR(thickness);
         n += Value(2)) {
        const Value w = SELF_VAR(width), t = SELF_VAR(thickness), d = SELF_VAR(dir), W = SELF_VAR(room_width);
        const Value y0 = SELF_VAR(startpoint) * k + n * w;
        CALL_BUILTIN(draw_vertex)(0, y0);
        CALL_BUILTIN(draw_vertex)(0, y0 + w * d);
        CALL_BUILTIN(draw_vertex)(W, y0 + w * (t + Value(1)) * d);
        CALL_BUILTIN(draw_vertex)(0, y0);
        CALL_BUILTIN(draw_vertex)(W, y0 + w * t * d);
        CALL_BUILTIN(draw_vertex)(W, y0 + w * (t + Value(1)) * d);
    }
    return game::Return(result, Value());
}

// draw_flashing = function() { if (flashing) draw_rectangle(0, 0, room_width, room_height, false); }
RValue* BACKGROUND_FN(draw_flashing)(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT(BACKGROUND_FN_NAME(draw_flashing));
    (void)argc;
    (void)args;
    LINE(43);
    // Drawn under the same inverting blend as the bands, the rectangle swaps filled and empty
    // areas over the whole surface.
    if (SELF_VAR(flashing)) CALL_BUILTIN(draw_rectangle)(0, 0, SELF_VAR(room_width), SELF_VAR(room_height), false);
    return game::Return(result, Value());
}

void qil_Object_obj_background_Create_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_background_Create_0");
    LINE(1);
    SELF_VAR(width) = 90;
    SELF_VAR(thickness) = 2;
    SELF_VAR(dir) = -1;
    SELF_VAR(startpoint) = 0;
    SELF_VAR(flashing) = false;
    SELF_VAR(create_surface) = game::Method(BACKGROUND_FN(create_surface), self);
    SELF_VAR(recreate_surface) = game::Method(BACKGROUND_FN(recreate_surface), self);
    LINE(15);
    // The method variable has to be assigned before this call, and the surface takes the room size
    // current at this moment.
    CALL_METHOD(SELF_VAR(create_surface))();
    SELF_VAR(draw_ver_line) = game::Method(BACKGROUND_FN(draw_ver_line), self);
    SELF_VAR(draw_hor_line) = game::Method(BACKGROUND_FN(draw_hor_line), self);
    SELF_VAR(draw_flashing) = game::Method(BACKGROUND_FN(draw_flashing), self);
}

// End Step: scroll; a wrap moves every set by one cell and toggles the inversion.
void qil_Object_obj_background_Step_2(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_background_Step_2");
    (void)other;
    LINE(1);
    SELF_VAR(startpoint) += GLOBAL_VAR(game_speed) / Value(2);
    // Subtracting width instead of resetting to 0 keeps the overshoot, so the motion stays even:
    // at game_speed 1, 89.75 becomes 90.25 and wraps to 0.25.
    if (SELF_VAR(startpoint).Get() >= SELF_VAR(width).Get()) {
        SELF_VAR(startpoint) -= SELF_VAR(width);
        // Bands are one cell wide and two apart, so a one-cell jump swaps bands and gaps, which
        // inverts that set. Three such inversions leave the picture inverted and this toggle
        // undoes it; four cancel by themselves, so type 0 never draws the rectangle.
        SELF_VAR(flashing) = !SELF_VAR(flashing);
    }
}

void qil_Object_obj_background_Draw_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_background_Draw_0");
    LINE(1);
    // Surfaces are volatile and can vanish while the game runs, so their existence is tested
    // before each use as a target.
    if (!CALL_BUILTIN(surface_exists)(SELF_VAR(surf))) CALL_METHOD(SELF_VAR(create_surface))();
    LINE(3);
    // This clear must come before surface_set_target, since it colours the backdrop and not surf.
    CALL_BUILTIN(draw_clear)(CALL_BUILTIN(merge_color)(GLOBAL_VAR(color_dark), GLOBAL_VAR(color_light), 0.0625));
    CALL_BUILTIN(surface_set_target)(SELF_VAR(surf));
    // The inversions need an empty start: a spot under an even number of shapes ends empty, one
    // under an odd number ends filled. Leftovers of the previous frame would upset that count.
    CALL_BUILTIN(draw_clear_alpha)(0, 0);
    CALL_BUILTIN(gpu_set_blendmode_ext)(10, 6);
    CALL_BUILTIN(draw_primitive_begin)(4);
    LINE(8);
    const Value type = SELF_VAR(type);
    // Any other type draws no bands, which leaves just the backdrop visible.
    if (type == Value(0)) {
        CALL_METHOD(SELF_VAR(draw_hor_line))(1);
        CALL_METHOD(SELF_VAR(draw_hor_line))(-1);
        CALL_METHOD(SELF_VAR(draw_ver_line))(1);
        CALL_METHOD(SELF_VAR(draw_ver_line))(-1);
    } else if (type == Value(1)) {
        CALL_METHOD(SELF_VAR(draw_ver_line))(1);
        CALL_METHOD(SELF_VAR(draw_ver_line))(-1);
        CALL_METHOD(SELF_VAR(draw_hor_line))(1);
        CALL_METHOD(SELF_VAR(draw_flashing))();
    } else if (type == Value(2)) {
        CALL_METHOD(SELF_VAR(draw_hor_line))(1);
        CALL_METHOD(SELF_VAR(draw_hor_line))(-1);
        CALL_METHOD(SELF_VAR(draw_ver_line))(1);
        CALL_METHOD(SELF_VAR(draw_flashing))();
    }
    LINE(27);
    CALL_BUILTIN(draw_primitive_end)();
    // Blend mode and target are both restored before surf is drawn, so it is composited normally
    // and not onto itself.
    CALL_BUILTIN(gpu_set_blendmode)(0);
    CALL_BUILTIN(surface_reset_target)();
    // The three-set types get a fainter tint, about 0.083 of the way from color_dark to
    // color_light instead of 0.125, against 0.0625 for the backdrop.
    const Value a = SELF_VAR(type).Get() > Value(0) ? Value(0.125 / 1.5) : Value(0.125);
    CALL_BUILTIN(draw_surface_ext)(SELF_VAR(surf), 0, 0, 1, 1, 0,
                                   CALL_BUILTIN(merge_color)(GLOBAL_VAR(color_dark), GLOBAL_VAR(color_light), a), 1);
}

void qil_Object_obj_background_CleanUp_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_background_CleanUp_0");
    // Surfaces are not released along with the instance that holds their handle, so this has to be
    // done explicitly.
    CALL_BUILTIN(surface_free)(SELF_VAR(surf));
}
