// scr_colors: the 32 colour themes and the 4 colour-blind palettes, and the functions that pick the theme colours,
// blend neighbouring themes, put the cycling colour in place of -1 and ease the displayed colours.
#include "GameFunctions.h"
#include "GameScript.h"

using game::Value;

RValue* qil_GlobalScript_scr_colors(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_GlobalScript_scr_colors");
    (void)argc;
    (void)args;
    ZBObjectBase* global = game::Global();
    LINE(1);
    GLOBAL_VAR(get_color_from_type) = game::Method(qil_Script_get_color_from_type, global);
    GLOBAL_VAR(Palette) = game::Method(qil_Script_Palette, static_cast<ZBObjectBase*>(nullptr));
    GLOBAL_VAR(get_color) = game::Method(qil_Script_get_color, global);
    GLOBAL_VAR(merge_color_safe) = game::Method(qil_Script_merge_color_safe, global);
    GLOBAL_VAR(get_dark_color) = game::Method(qil_Script_get_dark_color, global);
    GLOBAL_VAR(get_light_color) = game::Method(qil_Script_get_light_color, global);
    GLOBAL_VAR(get_alt_color) = game::Method(qil_Script_get_alt_color, global);
    GLOBAL_VAR(get_alt2_color) = game::Method(qil_Script_get_alt2_color, global);
    LINE(90);
    // The position in the array is the theme index, and ThemeColor wraps indexes with a literal
    // 32, so adding or removing a theme means changing that number too. Colours are stored as blue
    // * 65536 + green * 256 + red: 59903 is 233 * 256 + 255, a yellow with red 255 and green 233.
    // A -1 asks for the cycling colour, as in "Pendulum" at index 8, where only the dark colour is
    // fixed.
    GLOBAL_VAR(colors) = game::Array({
        NEW(Palette, 720897, 15989759, 5119738, 59903, "Deep Harbor"),
        NEW(Palette, 1560049, 720897, 2556159, 16333079, "Chalkboard"),
        NEW(Palette, 1120523, 2621207, 16777215, 59903, "Far Meadow"),
        NEW(Palette, 12020763, 16777215, 1043967, 6004733, "Copper Kettle"),
        NEW(Palette, 3750373, 0, 16777215, 14803213, "Glass Tower"),
        NEW(Palette, 0, 16777215, 16733695, 16777045, "Night Owl"),
        NEW(Palette, 3352835, 15061361, 12156411, 16777215, "Peach Fizz"),
        NEW(Palette, 4247794, 10485856, 10485856, 16777215, "Quiet Hours"),
        NEW(Palette, 0, -1, -1, -1, "Pendulum"),
        NEW(Palette, 8778196, 2827805, 5405002, 5737821, "Dim Lantern"),
        NEW(Palette, 0, 255, 255, 255, "Wireframe"),
        NEW(Palette, 15989759, 720897, 2556159, 16721664, "Paper White"),
        NEW(Palette, 12952320, 16777215, 16777215, 3824895, "Kite Flight"),
        NEW(Palette, 5361037, 3093287, 11401709, 59903, "Gold Rush"),
        NEW(Palette, 792371, 9285067, 59903, 16771455, "Phantom Lane"),
        NEW(Palette, 5978941, 15199217, 8214523, 9164753, "Heartstrings"),
        NEW(Palette, 774649, 197581, 16777215, 0, "Ember Glow"),
        NEW(Palette, 10485856, 16777215, 4247794, 4247794, "Victory Lap"),
        NEW(Palette, 0, 4210752, 8421504, -1, "Eclipse"),
        NEW(Palette, 6532925, 16777215, 5198163, 9587638, "Lime Soda"),
        NEW(Palette, 2825671, 16777215, 3784505, 59903, "Snow Globe"),
        NEW(Palette, 16777215, 4009445, 3486513, -1, "Four Winds"),
        NEW(Palette, 0, 5636095, 5592575, 5635925, "Old Monitor"),
        NEW(Palette, 10438117, 16777215, 16777215, 3486513, "Marshmallow"),
        NEW(Palette, 4140801, 15855601, 7829503, 59903, "Twilight"),
        NEW(Palette, 3743007, 11789791, 7305159, 16777215, "Daybreak"),
        NEW(Palette, 8289796, 16777215, 8257536, 327679, "Cassette"),
        NEW(Palette, 1507367, 16252901, 9240815, 16638720, "Garden City"),
        NEW(Palette, 11134463, 5058816, 2169305, 12957563, "Lighthouse"),
        NEW(Palette, 4141869, 15986667, 13614983, 11239263, "Frost Pine"),
        NEW(Palette, 0, 16777215, 5592575, 16777045, "Amber Terminal"),
        NEW(Palette, -1, 0, -1, -1, "Kaleidoscope"),
    });
    LINE(124);
    // These are indexed directly by the colorblind setting, 0 to 3, without wrapping. ThemeColor
    // returns their fields as they stand, so a -1 would not be replaced here and each entry needs
    // four real colours.
    GLOBAL_VAR(colors2) = game::Array({
        NEW(Palette, 0, 16777215, 16748823, 2614271, "Protanopia"),
        NEW(Palette, 0, 16777215, 16748823, 49151, "Deuteranopia"),
        NEW(Palette, 0, 16777215, 1250303, 16768256, "Tritanopia"),
        NEW(Palette, 0, 16777215, 12566463, 14671839, "Monochromacy"),
    });
    return result;
}

// Palette(dark, light, alt, alt2, name)
RValue* qil_Script_Palette(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_Palette");
    (void)other;
    game::ConstructorPrologue(self, "qil_Script_Palette", qil_Script_Palette);
    SELF_VAR(dark) = ARG(0);
    SELF_VAR(light) = ARG(1);
    SELF_VAR(alt) = ARG(2);
    SELF_VAR(alt2) = ARG(3);
    SELF_VAR(name) = ARG(4);
    return result;
}

// get_color_from_type(color_type): the displayed colour of a colour type number, undefined for any other value.
RValue* qil_Script_get_color_from_type(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_get_color_from_type");
    (void)other;
    Value type = ARG(0);
    // The type numbers follow the field order of Palette. The values returned are the globals
    // currently on display, not the targets that the get_..._color functions work out.
    if (type == Value(0)) return game::Return(result, GLOBAL_VAR(color_dark));
    if (type == Value(1)) return game::Return(result, GLOBAL_VAR(color_light));
    if (type == Value(2)) return game::Return(result, GLOBAL_VAR(color_alt));
    if (type == Value(3)) return game::Return(result, GLOBAL_VAR(color_alt2));
    return result;
}

// get_color(): the forced theme, or the automatic theme index.
RValue* qil_Script_get_color(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_get_color");
    (void)other;
    (void)argc;
    (void)args;
    Value forced = GLOBAL_VAR(forced_color);
    // Theme 0 is a valid choice, so "nothing forced" is -1 and the test is for anything above it.
    if (forced > Value(-1)) return game::Return(result, forced);
    return game::Return(result, GLOBAL_VAR(current_color));
}

namespace {

// The shared scheme of the four target functions: the colour-blind palette when one is chosen, else the theme at
// the effective index, blended between two themes while the index is fractional, the cycling colour for -1.
Value ThemeColor(CInstance* self, CInstance* other, const game::Var& field, const Value& hue, const Value& saturation,
                 const Value& brightness)
{
    // The colour-blind setting is tested first and therefore overrides a forced theme as well as
    // the automatic one.
    if (GLOBAL_VAR(colorblind) > Value(-1))
        return GLOBAL_VAR(colors2).At(GLOBAL_VAR(colorblind).Get().I32()).Get(field);
    Value c = CALL_SCRIPT(get_color)();
    if (c == CALL_BUILTIN(floor)(c)) {
        // The remainder lets the index run past the end of the table: 32 gives theme 0 again and
        // 33 gives theme 1.
        Value col = GLOBAL_VAR(colors).At((c % Value(32)).I32()).Get(field);
        if (col == Value(-1)) col = CALL_BUILTIN(make_color_hsv)(hue, saturation, brightness);
        return col;
    }
    // Each neighbour is wrapped separately, so the last theme blends into the first. At 31.25 the
    // floor is 31 and the ceiling 32 wraps to 0.
    Value col1 = GLOBAL_VAR(colors).At((CALL_BUILTIN(floor)(c) % Value(32)).I32()).Get(field);
    Value col2 = GLOBAL_VAR(colors).At((CALL_BUILTIN(ceil)(c) % Value(32)).I32()).Get(field);
    // The -1 marks must be replaced before blending, because -1 is not a colour that can be mixed.
    // Both sides get the same cycling colour, so two neighbours marked -1 blend without a visible
    // change.
    if (col1 == Value(-1)) col1 = CALL_BUILTIN(make_color_hsv)(hue, saturation, brightness);
    if (col2 == Value(-1)) col2 = CALL_BUILTIN(make_color_hsv)(hue, saturation, brightness);
    // The fraction is the share of the second theme: an index of 5.25 gives three quarters of
    // theme 5 and one quarter of theme 6.
    return CALL_BUILTIN(merge_color)(col1, col2, c - CALL_BUILTIN(floor)(c));
}

// current_time counts milliseconds, so the result grows by 1 every 100 ms. Used as a hue modulo
// 255, it takes 25.5 seconds to go once round the colour circle; at 30000 ms the value is 300 and
// the hue 45.
Value CurrentTimeTenths(CInstance* self)
{
    return SELF_VAR(current_time) / Value(100);
}

} // namespace

// The target for the dark colour, at half saturation and full brightness when it cycles. It shares
// hue and saturation with the light colour, so a theme with -1 in both fields would show them
// alike; no entry in the table does that.
RValue* qil_Script_get_dark_color(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_get_dark_color");
    (void)argc;
    (void)args;
    return game::Return(
        result, ThemeColor(self, other, VAR_NAME(dark), CurrentTimeTenths(self) % Value(255), Value(127), Value(255)));
}

RValue* qil_Script_get_light_color(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_get_light_color");
    (void)argc;
    (void)args;
    return game::Return(
        result, ThemeColor(self, other, VAR_NAME(light), CurrentTimeTenths(self) % Value(255), Value(127), Value(255)));
}

// When cycling, this colour runs 127 steps ahead of the light one, about half the circle, and is
// fully saturated, which keeps the two apart. At 30000 ms the hue is (300 + 127) % 255 = 172,
// against 45 for the light colour.
RValue* qil_Script_get_alt_color(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_get_alt_color");
    (void)argc;
    (void)args;
    return game::Return(result,
                        ThemeColor(self, other, VAR_NAME(alt), (CurrentTimeTenths(self) + Value(127)) % Value(255),
                                   Value(255), Value(255)));
}

// When cycling, this colour trails the light one by 63 steps, about a quarter of the circle, and
// is slightly darker at brightness 223. At 30000 ms the hue is (300 - 63) % 255 = 237.
RValue* qil_Script_get_alt2_color(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_get_alt2_color");
    (void)argc;
    (void)args;
    return game::Return(result, ThemeColor(self, other, VAR_NAME(alt2),
                                           (CurrentTimeTenths(self) - Value(63)) % Value(255), Value(255), Value(223)));
}

// merge_color_safe(from_color, to_color): one easing step towards the target while the theme index is whole.
RValue* qil_Script_merge_color_safe(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_merge_color_safe");
    Value from = ARG(0);
    Value to = ARG(1);
    Value c = CALL_SCRIPT(get_color)();
    // Easing applies only while the index is whole. During a blend the target itself moves
    // gradually, so it is returned directly, and easing on top would make the display lag behind.
    // With dt at 1, a step covers 1/8 of the remaining gap, or 1/20 with slow transitions, so the
    // change slows as it nears the target.
    if (c == CALL_BUILTIN(floor)(c) && from != to)
        return game::Return(result,
                            CALL_BUILTIN(merge_color)(from, to,
                                                      GLOBAL_VAR(slow_transitions) ? GLOBAL_VAR(dt) / Value(20)
                                                                                   : GLOBAL_VAR(dt) / Value(8)));
    return game::Return(result, to);
}
