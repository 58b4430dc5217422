#include "runner/RegisterBuiltins.h"

#include "core/Console.h"
#include "runner/HighScore.h"

void Runner_RegisterBuiltins()
{
    DebugConsole->Output("HighScore..");
    HighScore_Load();
    DebugConsole->Output("Fini\n");
}
