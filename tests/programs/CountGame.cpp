// The compiled code of the count game, linked into a copy of the runner program in place of the game's own
// code: the Step event of obj_counter ends the game with exit code 7 on its 120th step. The game data file is
// written by the runner suite (tests/runner/CountGame.h).
#include "core/RValue.h"
#include "core/StackTrace.h"
#include "script/BuiltinFunctions.h"
#include "script/CompiledGame.h"

namespace {

int g_steps = 0;

void CountStep(CInstance* self, CInstance* other)
{
    if (++g_steps != 120) return;
    int32_t gameEnd = -1;
    if (!Code_Function_Find("game_end", &gameEnd)) return;
    RValue result = RValue_MakeUndefined();
    RValue code = RValue_MakeReal(7);
    RValue* args[] = {&code};
    VM_CallBuiltin(self, other, &result, 1, gameEnd, args);
    RValue_Free(&result);
}

CompiledSymbol g_symbol{"qil_Object_obj_counter_Step_0", 100000};
CompiledCodeEntry g_table[] = {{"qil_Object_obj_counter_Step_0", nullptr, CountStep, &g_symbol}};
CompiledSymbol* g_none[] = {nullptr};

} // namespace

bool CompiledCode_GetInfo(CompiledGameInfo* info)
{
    info->codeEntryCount = 1;
    info->codeTable = g_table;
    info->variableSymbols = g_none;
    info->functionSymbols = g_none;
    info->stackTraceRoot = &VM_StackTraceHead;
    return true;
}
