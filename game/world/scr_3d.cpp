// scr_3d: the tunnel projection and the drawing routines that put the engine's drawing into tunnel coordinates.
//
// A point is given by its direction around the tunnel axis (256 to a turn), its depth (larger is farther; 1152 is
// the vanishing depth) and its height above the wall. Coords turns it into a screen position, the perspective
// term and the angle that makes a sprite or text face the axis; every routine below draws through it.
#include <cmath>

#include "GameFunctions.h"
#include "GameScript.h"
#include "core/ValueText.h"
#include "library/MathFunctions.h"

using game::Value;

namespace {

// The script's arithmetic on an argument: a value that is not a number raises the operator's run-time error.
double Number(const Value& v)
{
    if (!v.IsNumber()) {
        Value probe(v);
        probe -= Value(0);
    }
    return v.Real();
}

// The script's greater-than of reals, with the math epsilon.
bool Greater(double a, double b)
{
    return a - b > g_MathEpsilon;
}

// A flag argument left out or undefined counts as true.
Value FlagOrTrue(const Value& v)
{
    return v.IsUndefined() ? Value(true) : v;
}

// Where a point of the tunnel lands on the screen: the four members of a Coords struct.
struct ScreenPoint
{
    double dir;
    double scale;
    double x;
    double y;
};

// The body of Coords(pos_x, pos_y, pos_z, in_tunnel, on_face) up to its member stores, in the frame of the call
// (`frame_`, for the lines its errors report).
ScreenPoint Project(CompiledFrame& frame_, CInstance* self, const Value& arg_x, const Value& arg_y,
                    const Value& arg_z, const Value& flag_tunnel, const Value& flag_face)
{
    const Value in_tunnel = FlagOrTrue(flag_tunnel);
    const Value on_face = FlagOrTrue(flag_face);
    const double cx = Number(SELF_VAR(room_width)) / 2;
    const double cy = Number(SELF_VAR(room_height)) / 2;

    LINE(4);
    double dir = 0;
    double pos_x = Number(arg_x);
    double pos_y = std::max(-128.0, Number(arg_y));
    double pos_z = Number(arg_z);
    double sx, sy;
    if (in_tunnel) {
        const double sides = GLOBAL_VAR(tunnel_sides).Get().Real();
        const double view_rot = GLOBAL_VAR(view_rot).Get().Real();
        double r = std::max(0.0, 128 - std::min(sides, 4.0) * 4 - pos_z);
        double d = on_face ? r * Math_Cos(MATH_PI / sides) : r;
        double a = (pos_x - view_rot) / 256 * 360 - 90;
        const double twist = GLOBAL_VAR(twist).Get().Real();
        if (Greater(twist, 0)) a += pos_y / 11.25 * twist;
        sx = Math_LengthdirX(static_cast<float>(d), static_cast<float>(a)) + cx - GLOBAL_VAR(view_x).Get().Real();
        sy = Math_LengthdirY(static_cast<float>(d), static_cast<float>(a)) + cy - GLOBAL_VAR(view_y).Get().Real();
        const double curve = GLOBAL_VAR(curve).Get().Real();
        if (Greater(curve, 0)) {
            double c = pos_y * (0.125 + sides / 64) * curve;
            double b = view_rot / 256 * 360;
            sx += Math_LengthdirX(static_cast<float>(c), static_cast<float>(b));
            sy += Math_LengthdirY(static_cast<float>(c), static_cast<float>(b));
        }
        dir = a + 90;
    } else {
        sx = pos_x + cx;
        sy = pos_z + cy;
    }
    LINE(30);
    const double scale = pos_y / (-pos_y / 144 - 1) / 128;
    return ScreenPoint{dir, scale, sx - (cx - sx) * scale, sy - (cy - sy) * scale};
}

// `new Coords(...)` whose struct goes no further than the caller's next reads of its members: the same projection
// in a frame of the constructor's name (errors report the same call stack and lines), without making the struct,
// storing its members and leaving it to the collector.
ScreenPoint CoordsOf(CInstance* self, const Value& arg_x, const Value& arg_y, const Value& arg_z,
                     const Value& flag_tunnel, const Value& flag_face)
{
    CompiledFrame frame_("qil_Script_Coords", self);
    return Project(frame_, self, arg_x, arg_y, arg_z, flag_tunnel, flag_face);
}

} // namespace

// function Coords(pos_x, pos_y, pos_z, in_tunnel = true, on_face = true) constructor
RValue* qil_Script_Coords(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_Coords");
    (void)other;
    game::ConstructorPrologue(self, "Coords", qil_Script_Coords);
    const ScreenPoint c = Project(frame_, self, ARG(0), ARG(1), ARG(2), ARG(3), ARG(4));
    SELF_VAR(dir) = c.dir;
    SELF_VAR(scale) = c.scale;
    SELF_VAR(x) = c.x;
    SELF_VAR(y) = c.y;
    return game::Return(result, Value());
}

// function draw_sprite_3d(sprite, subimg, pos_x, pos_y, pos_z, xscale, yscale, rot, colour, opacity,
//                         in_tunnel = true, on_face = true)
RValue* qil_Script_draw_sprite_3d(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_draw_sprite_3d");
    LINE(38);
    const ScreenPoint c = CoordsOf(self, ARG(2), ARG(3), ARG(4), FlagOrTrue(ARG(10)), FlagOrTrue(ARG(11)));
    const Value scale = c.scale;
    if (scale < Value(-1)) return game::Return(result, Value());
    Value f = scale + Value(1);
    CALL_BUILTIN(draw_sprite_ext)(ARG(0), ARG(1), c.x, c.y, ARG(5) * f, ARG(6) * f, ARG(7) + Value(c.dir), ARG(8),
                                  ARG(9));
    return game::Return(result, Value());
}

// function draw_text_3d(pos_x, pos_y, pos_z, label, xscale, yscale, angle, in_tunnel = true, on_face = true)
RValue* qil_Script_draw_text_3d(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_draw_text_3d");
    LINE(46);
    const ScreenPoint c = CoordsOf(self, ARG(0), ARG(1), ARG(2), FlagOrTrue(ARG(7)), FlagOrTrue(ARG(8)));
    const Value scale = c.scale;
    if (scale < Value(-1)) return game::Return(result, Value());
    Value f = scale + Value(1);
    CALL_SCRIPT(draw_text_ext_transformed_fix)(c.x, c.y, ARG(3), 12, 256, ARG(4) * f, ARG(5) * f,
                                               ARG(6) + Value(c.dir));
    return game::Return(result, Value());
}

// function draw_vertex_3d(pos_x, pos_y, pos_z, in_tunnel = true, on_face = true)
RValue* qil_Script_draw_vertex_3d(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_draw_vertex_3d");
    LINE(54);
    const ScreenPoint c = CoordsOf(self, ARG(0), ARG(1), ARG(2), FlagOrTrue(ARG(3)), FlagOrTrue(ARG(4)));
    CALL_BUILTIN(draw_vertex)(c.x, c.y);
    return game::Return(result, Value());
}

// function draw_vertex_3d_rotate(centre_x, centre_y, offset_x, offset_y, pos_z, angle, in_tunnel = true,
//                                on_face = true)
RValue* qil_Script_draw_vertex_3d_rotate(CInstance* self, CInstance* other, RValue* result, int32_t argc,
                                         RValue** args)
{
    GAME_SCRIPT("qil_Script_draw_vertex_3d_rotate");
    LINE(60);
    const double angle = Number(ARG(5));
    const Value co = Math_Snap(std::cos(angle * MATH_PI / 180.0));
    const Value si = Math_Snap(std::sin(angle * MATH_PI / 180.0));
    const Value offset_x = ARG(2), offset_y = ARG(3);
    CALL_SCRIPT(draw_vertex_3d)(ARG(0) + offset_x * co + offset_y * si, ARG(1) + offset_y * co - offset_x * si, ARG(4),
                                FlagOrTrue(ARG(6)), FlagOrTrue(ARG(7)));
    return game::Return(result, Value());
}

// function get_depth(pos_y): the grid's fade, 1 at depth -128 and 0 at 1024, not clamped.
RValue* qil_Script_get_depth(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_get_depth");
    (void)self;
    (void)other;
    LINE(67);
    return game::Return(result, Value(1) - (ARG(0) - Value(-128)) / Value(1152));
}

// function draw_ufo(step): the saucer's two stacked wire prisms at self's place, turning with the clock.
RValue* qil_Script_draw_ufo(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_draw_ufo");
    LINE(72);
    const Value step = ARG(0);
    const Value t = SELF_VAR(current_time) * Value(0.17578125);
    CALL_BUILTIN(draw_set_colour)(GLOBAL_VAR(color_alt).Get());
    CALL_BUILTIN(draw_set_alpha)(SELF_VAR(alpha).Get());
    CALL_BUILTIN(draw_primitive_begin)(2);
    const Value x = SELF_VAR(x), y = SELF_VAR(y), z = SELF_VAR(z);
    for (Value i = t; i < t + Value(360); i += step) {
        const Value j = i + step;
        const float fi = static_cast<float>(i.Real()), fj = static_cast<float>(j.Real());
        const double A = Math_LengthdirX(10, fi), B = Math_LengthdirX(10, fj);
        const double C = Math_LengthdirY(10, fi), D = Math_LengthdirY(10, fj);
        const double E = Math_LengthdirX(5, fi), F = Math_LengthdirX(5, fj);
        const double G = Math_LengthdirY(5, fi), H = Math_LengthdirY(5, fj);
        auto vertex = [&](double dx, double dy, double dz) { CALL_SCRIPT(draw_vertex_3d)(x + dx, y + dy, z + dz); };
        vertex(A, C, 0);
        vertex(B, D, 0);
        vertex(A, C, 0);
        vertex(A, C, 12);
        vertex(A, C, 12);
        vertex(B, D, 12);
        vertex(E, G, 12);
        vertex(F, H, 12);
        vertex(E, G, 12);
        vertex(E, G, 28);
        vertex(E, G, 28);
        vertex(F, H, 28);
    }
    CALL_BUILTIN(draw_primitive_end)();
    CALL_BUILTIN(draw_set_alpha)(1);
    CALL_BUILTIN(draw_set_colour)(16777215);
    return game::Return(result, Value());
}

// The script file's body: defines its constructor and functions as globals.
RValue* qil_GlobalScript_scr_3d(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_GlobalScript_scr_3d");
    (void)other;
    (void)argc;
    (void)args;
    GLOBAL_VAR(Coords) = game::Method(qil_Script_Coords, static_cast<ZBObjectBase*>(nullptr));
    GLOBAL_VAR(draw_sprite_3d) = game::Method(qil_Script_draw_sprite_3d, game::Global());
    GLOBAL_VAR(draw_text_3d) = game::Method(qil_Script_draw_text_3d, game::Global());
    GLOBAL_VAR(draw_vertex_3d) = game::Method(qil_Script_draw_vertex_3d, game::Global());
    GLOBAL_VAR(draw_vertex_3d_rotate) = game::Method(qil_Script_draw_vertex_3d_rotate, game::Global());
    GLOBAL_VAR(get_depth) = game::Method(qil_Script_get_depth, game::Global());
    GLOBAL_VAR(draw_ufo) = game::Method(qil_Script_draw_ufo, game::Global());
    return game::Return(result, Value());
}
