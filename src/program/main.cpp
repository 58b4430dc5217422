// Program entry of the runner. In the game's program its compiled code is linked in and its descriptor is handed
// to the runner before the game data is loaded and bound to it (compiled mode). The program built without a
// compiled game hands none: the game data file's own code runs in the interpreter.
#include <cstdio>
#include <cstring>

#include "debug/DebugLink.h"
#include "platform/StopSignals.h"
#include "runner/RunState.h"
#include "script/CompiledGame.h"

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-version") == 0 || std::strcmp(argv[i], "--version") == 0) {
#if TAVRINE_HAS_GAME
            std::printf("tavrine %s\n", TAVRINE_VERSION);
#else
            std::printf("runner %s\n", TAVRINE_VERSION);
#endif
            return 0;
        }
    }
    // SIGTERM and SIGINT end the game, and the process within two seconds even when a dialog or a script holds it.
    platform::InstallStopSignals();
#if TAVRINE_HAS_GAME
    static CompiledGameInfo game;
    if (CompiledCode_GetInfo(&game)) CompiledGame_SetInfo(&game);
#endif
    Runner_SetDebuggerRoutines(Debug_ProgramRoutines());
    return Runner_Main(argc, argv);
}
