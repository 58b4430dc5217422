// obj_background: the full-frame background of a room, three or four sets of slanted bands drawn into a surface
// with a blend that inverts what lies under each shape, so crossing bands cancel. The pattern scrolls half a pixel
// a step and wraps every cell; the flashing inversion keeps the three-set patterns continuous across the wrap.
#include "GameFunctions.h"
#include "GameScript.h"

using game::Value;

#define BACKGROUND_FN(name) qil_Script_anon_qil_Object_obj_background_Create_0_##name##_qil_Object_obj_background_Create_0
#define BACKGROUND_FN_NAME(name)                                                                                       \
    "qil_Script_anon_qil_Object_obj_background_Create_0_" #name "_qil_Object_obj_background_Create_0"

void qil_Object_obj_background_PreCreate_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_background_PreCreate_0");
    B(event_inherited)();
    LINE(1);
    I(type) = 0;
}

// create_surface = function() { surf = surface_create(room_width, room_height); }
RValue* BACKGROUND_FN(create_surface)(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT(BACKGROUND_FN_NAME(create_surface));
    (void)other;
    (void)argc;
    (void)args;
    LINE(8);
    I(surf) = B(surface_create)(I(room_width), I(room_height));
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
    B(surface_free)(I(surf));
    M(I(create_surface))();
    return game::Return(result, Value());
}

// draw_ver_line = function(k): one set of vertical bands, two triangles each, one cell wide and two cells apart.
RValue* BACKGROUND_FN(draw_ver_line)(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT(BACKGROUND_FN_NAME(draw_ver_line));
    LINE(19);
    const Value k = Arg(0);
    for (Value n = -I(thickness).Get();
         n < (I(room_width) + I(width) - I(startpoint) * k) / I(width) + I(thickness); n += Value(2)) {
        const Value w = I(width), t = I(thickness), d = I(dir), H = I(room_height);
        const Value x0 = I(startpoint) * k + n * w;
        B(draw_vertex)(x0, 0);
        B(draw_vertex)(x0 + w * d, 0);
        B(draw_vertex)(x0 + w * (t + Value(1)) * d, H);
        B(draw_vertex)(x0, 0);
        B(draw_vertex)(x0 + w * t * d, H);
        B(draw_vertex)(x0 + w * (t + Value(1)) * d, H);
    }
    return game::Return(result, Value());
}

// draw_hor_line = function(k): the same with the axes exchanged.
RValue* BACKGROUND_FN(draw_hor_line)(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT(BACKGROUND_FN_NAME(draw_hor_line));
    LINE(31);
    const Value k = Arg(0);
    for (Value n = -I(thickness).Get();
         n < (I(room_height) + I(width) - I(startpoint) * k) / I(width) + I(thickness); n += Value(2)) {
        const Value w = I(width), t = I(thickness), d = I(dir), W = I(room_width);
        const Value y0 = I(startpoint) * k + n * w;
        B(draw_vertex)(0, y0);
        B(draw_vertex)(0, y0 + w * d);
        B(draw_vertex)(W, y0 + w * (t + Value(1)) * d);
        B(draw_vertex)(0, y0);
        B(draw_vertex)(W, y0 + w * t * d);
        B(draw_vertex)(W, y0 + w * (t + Value(1)) * d);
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
    if (I(flashing)) B(draw_rectangle)(0, 0, I(room_width), I(room_height), false);
    return game::Return(result, Value());
}

void qil_Object_obj_background_Create_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_background_Create_0");
    LINE(1);
    I(width) = 90;
    I(thickness) = 2;
    I(dir) = -1;
    I(startpoint) = 0;
    I(flashing) = false;
    I(create_surface) = game::Method(BACKGROUND_FN(create_surface), self);
    I(recreate_surface) = game::Method(BACKGROUND_FN(recreate_surface), self);
    LINE(15);
    M(I(create_surface))();
    I(draw_ver_line) = game::Method(BACKGROUND_FN(draw_ver_line), self);
    I(draw_hor_line) = game::Method(BACKGROUND_FN(draw_hor_line), self);
    I(draw_flashing) = game::Method(BACKGROUND_FN(draw_flashing), self);
}

// End Step: scroll; a wrap moves every set by one cell and toggles the inversion.
void qil_Object_obj_background_Step_2(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_background_Step_2");
    (void)other;
    LINE(1);
    I(startpoint) += G(game_speed) / Value(2);
    if (I(startpoint).Get() >= I(width).Get()) {
        I(startpoint) -= I(width);
        I(flashing) = !I(flashing);
    }
}

void qil_Object_obj_background_Draw_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_background_Draw_0");
    LINE(1);
    if (!B(surface_exists)(I(surf))) M(I(create_surface))();
    LINE(3);
    B(draw_clear)(B(merge_color)(G(color_dark), G(color_light), 0.0625));
    B(surface_set_target)(I(surf));
    B(draw_clear_alpha)(0, 0);
    B(gpu_set_blendmode_ext)(10, 6);
    B(draw_primitive_begin)(4);
    LINE(8);
    const Value type = I(type);
    if (type == Value(0)) {
        M(I(draw_hor_line))(1);
        M(I(draw_hor_line))(-1);
        M(I(draw_ver_line))(1);
        M(I(draw_ver_line))(-1);
    } else if (type == Value(1)) {
        M(I(draw_ver_line))(1);
        M(I(draw_ver_line))(-1);
        M(I(draw_hor_line))(1);
        M(I(draw_flashing))();
    } else if (type == Value(2)) {
        M(I(draw_hor_line))(1);
        M(I(draw_hor_line))(-1);
        M(I(draw_ver_line))(1);
        M(I(draw_flashing))();
    }
    LINE(27);
    B(draw_primitive_end)();
    B(gpu_set_blendmode)(0);
    B(surface_reset_target)();
    const Value a = I(type).Get() > Value(0) ? Value(0.125 / 1.5) : Value(0.125);
    B(draw_surface_ext)(I(surf), 0, 0, 1, 1, 0, B(merge_color)(G(color_dark), G(color_light), a), 1);
}

void qil_Object_obj_background_CleanUp_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_background_CleanUp_0");
    B(surface_free)(I(surf));
}
