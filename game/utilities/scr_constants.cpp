// scr_constants: an empty script file; its body defines nothing.
#include "GameFunctions.h"
#include "GameScript.h"

RValue* qil_GlobalScript_scr_constants(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_GlobalScript_scr_constants");
    (void)other;
    (void)argc;
    (void)args;
    return result;
}
