// The game data file as the start-up reads it: the header pass, then the chunk walk with every chunk reader. What
// the readers built goes as the program's shut-down frees it, and the runner's state back to its start. (The
// bytecode load's target, GameDataRun.cpp, also runs what loads.)
#include "FuzzSupport.h"
#include "runner/GameData.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz_Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_ReadGameImage(data, size, [](const uint8_t* image, uint32_t length) {
        if (LoadGameHeader(image, length)) ProcessChunks(image, length);
    });
    return 0;
}
