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
    GLOBAL_VAR(draw_text_ext_transformed_fix) = game::Method(qil_Script_draw_text_ext_transformed_fix, global);
    GLOBAL_VAR(draw_text_transformed_fix) = game::Method(qil_Script_draw_text_transformed_fix, global);
    GLOBAL_VAR(draw_text_fix) = game::Method(qil_Script_draw_text_fix, global);
    GLOBAL_VAR(draw_text_ext_fix) = game::Method(qil_Script_draw_text_ext_fix, global);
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
    Value x = CALL_BUILTIN(round)(ARG(0));
    Value y = CALL_BUILTIN(round)(ARG(1));
    CALL_BUILTIN(draw_text_ext)(x, y, ARG(2), 12, -1);
    return result;
}

// draw_text_ext_fix(x, y, text, separation, width)
RValue* qil_Script_draw_text_ext_fix(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_draw_text_ext_fix");
    Value x = CALL_BUILTIN(round)(ARG(0));
    Value y = CALL_BUILTIN(round)(ARG(1));
    CALL_BUILTIN(draw_text_ext)(x, y, ARG(2), ARG(3), ARG(4));
    return result;
}

// draw_text_transformed_fix(x, y, text, xscale, yscale, angle)
RValue* qil_Script_draw_text_transformed_fix(CInstance* self, CInstance* other, RValue* result, int32_t argc,
                                             RValue** args)
{
    GAME_SCRIPT("qil_Script_draw_text_transformed_fix");
    Value x = CALL_BUILTIN(round)(ARG(0));
    Value y = CALL_BUILTIN(round)(ARG(1));
    if (Untransformed(ARG(3), ARG(4), ARG(5)))
        CALL_BUILTIN(draw_text)(x, y, ARG(2));
    else
        CALL_BUILTIN(draw_text_transformed)(x, y, ARG(2), ARG(3), ARG(4), ARG(5));
    return result;
}

// draw_text_ext_transformed_fix(x, y, text, separation, width, xscale, yscale, angle)
RValue* qil_Script_draw_text_ext_transformed_fix(CInstance* self, CInstance* other, RValue* result, int32_t argc,
                                                 RValue** args)
{
    GAME_SCRIPT("qil_Script_draw_text_ext_transformed_fix");
    Value x = CALL_BUILTIN(round)(ARG(0));
    Value y = CALL_BUILTIN(round)(ARG(1));
    if (Untransformed(ARG(5), ARG(6), ARG(7)))
        CALL_BUILTIN(draw_text_ext)(x, y, ARG(2), ARG(3), ARG(4));
    else
        CALL_BUILTIN(draw_text_ext_transformed)(x, y, ARG(2), ARG(3), ARG(4), ARG(5), ARG(6), ARG(7));
    return result;
}
