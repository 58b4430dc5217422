// One whole pass of the runner per input, as the program runs it headless: the game file read, the header pass,
// the window and device, the chunk walk, the preparation and the start of the game. Built twice: as the plain
// runner, and with FUZZ_COMPILED_GAME as a program with compiled code linked in (the binding of the compiled
// game to the file's code entries).
#include "FuzzSupport.h"
#include "core/GCCollect.h"
#include "core/RunTimeError.h"
#include "runner/RunState.h"
#include "runner/StartUp.h"
#include "support/RunnerReset.h"

#if FUZZ_COMPILED_GAME
#include "core/CInstance.h"
#include "core/StackTrace.h"

namespace {

// Code entries named like those of the seed files; their bodies do nothing (headless passes run no frames).
void Nothing(CInstance*, CInstance*) {}
RValue* NothingScript(CInstance*, CInstance*, RValue* result, int32_t, RValue**)
{
    return result;
}
CompiledSymbol g_stepSymbol{"qil_Object_obj_fuzz_Step_0", 100000};
CompiledSymbol g_createSymbol{"qil_Object_obj_fuzz_Create_0", 100001};
CompiledSymbol g_scriptSymbol{"qil_Script_fuzz_script", 100002};
CompiledCodeEntry g_table[] = {
    {"qil_Object_obj_fuzz_Step_0", nullptr, Nothing, &g_stepSymbol},
    {"qil_Object_obj_fuzz_Create_0", nullptr, Nothing, &g_createSymbol},
    {"qil_Script_fuzz_script", NothingScript, nullptr, &g_scriptSymbol},
};
CompiledSymbol g_variable{"score", 100003};
CompiledSymbol* g_variables[] = {&g_variable, nullptr};
CompiledSymbol* g_none[] = {nullptr};

void InstallCompiledGame()
{
    static CompiledGameInfo info;
    info.codeEntryCount = static_cast<int32_t>(sizeof g_table / sizeof g_table[0]);
    info.codeTable = g_table;
    info.variableSymbols = g_variables;
    info.functionSymbols = g_none;
    info.stackTraceRoot = &VM_StackTraceHead;
    CompiledGame_SetInfo(&info);
}

} // namespace
#endif

// A headless pass installs the program's crash handler, which would write its report and end the process with
// nothing said: the sanitizer keeps the fatal signals, so a crash is reported and its input kept.
extern "C" const char* __asan_default_options()
{
    return "allow_user_segv_handler=0:handle_segv=1:handle_sigbus=1:handle_sigfpe=1:handle_sigill=1:handle_abort=1";
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz_Setup();
    VM_SetUncaughtExitRoutine(Fuzz_EndPass);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The program ends at once, by design, when the game file is empty (nothing to load).
    if (size == 0) return 0;
    std::string path = Fuzz_WriteFile("game.win", data, size);
    RunnerReset_All();
#if FUZZ_COMPILED_GAME
    InstallCompiledGame();
#endif
    const char* argv[] = {"tavrine", "-headless", "-game", path.c_str()};
    try {
        Fuzz_Refusable([&] { Runner_Main(4, argv); });
    } catch (const FuzzPassEnded&) {
        Runner_PostQuit();
        Runner_FreeModules();
        ProcessMessages();
        Run_ResetPass();
        Scheduler_Release();
    }
    GC_StopThread(); // the pass's collector thread must not outlive its heap
    RunnerReset_All();
    return 0;
}
