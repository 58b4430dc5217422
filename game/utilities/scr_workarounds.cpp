// scr_workarounds: all of the game's text goes through these four functions, which draw at whole-pixel positions.
#include "GameFunctions.h"
#include "GameScript.h"

using game::Value;

RValue* qil_GlobalScript_scr_workarounds(CInstance* self, CInstance* other, RValue* result, int32_t argc,
                                         RValue** args)
{
    GAME_SCRIPT("qil_GlobalScript_scr_workarounds");
    (void)other;
    (void)argc;
    (void)args;
    ZBObjectBase* global = game::Global();
    G(draw_text_ext_transformed_fix) = game::Method(qil_Script_draw_text_ext_transformed_fix, global);
    G(draw_text_transformed_fix) = game::Method(qil_Script_draw_text_transformed_fix, global);
    G(draw_text_fix) = game::Method(qil_Script_draw_text_fix, global);
    G(draw_text_ext_fix) = game::Method(qil_Script_draw_text_ext_fix, global);
    return result;
}

namespace {
// Scale 1 on both axes and no rotation, tested in this order with the language's equality.
bool Untransformed(const Value& xscale, const Value& yscale, const Value& angle)
{
    return xscale == Value(1) && yscale == Value(1) && angle == Value(0);
}
} // namespace

// draw_text_fix(x, y, text): lines 12 pixels apart, no wrapping.
RValue* qil_Script_draw_text_fix(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_draw_text_fix");
    Value x = B(round)(Arg(0));
    Value y = B(round)(Arg(1));
    B(draw_text_ext)(x, y, Arg(2), 12, -1);
    return result;
}

// draw_text_ext_fix(x, y, text, separation, width)
RValue* qil_Script_draw_text_ext_fix(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_draw_text_ext_fix");
    Value x = B(round)(Arg(0));
    Value y = B(round)(Arg(1));
    B(draw_text_ext)(x, y, Arg(2), Arg(3), Arg(4));
    return result;
}

// draw_text_transformed_fix(x, y, text, xscale, yscale, angle)
RValue* qil_Script_draw_text_transformed_fix(CInstance* self, CInstance* other, RValue* result, int32_t argc,
                                             RValue** args)
{
    GAME_SCRIPT("qil_Script_draw_text_transformed_fix");
    Value x = B(round)(Arg(0));
    Value y = B(round)(Arg(1));
    if (Untransformed(Arg(3), Arg(4), Arg(5)))
        B(draw_text)(x, y, Arg(2));
    else
        B(draw_text_transformed)(x, y, Arg(2), Arg(3), Arg(4), Arg(5));
    return result;
}

// draw_text_ext_transformed_fix(x, y, text, separation, width, xscale, yscale, angle)
RValue* qil_Script_draw_text_ext_transformed_fix(CInstance* self, CInstance* other, RValue* result, int32_t argc,
                                                 RValue** args)
{
    GAME_SCRIPT("qil_Script_draw_text_ext_transformed_fix");
    Value x = B(round)(Arg(0));
    Value y = B(round)(Arg(1));
    if (Untransformed(Arg(5), Arg(6), Arg(7)))
        B(draw_text_ext)(x, y, Arg(2), Arg(3), Arg(4));
    else
        B(draw_text_ext_transformed)(x, y, Arg(2), Arg(3), Arg(4), Arg(5), Arg(6), Arg(7));
    return result;
}
