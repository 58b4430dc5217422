// The game data file as the start-up reads it: the header pass, then the chunk walk with every chunk reader. What
// the readers built goes as the program's shut-down frees it, and the runner's state back to its start.
#include "FuzzSupport.h"
#include "runner/StartUp.h"
#include "support/RunnerReset.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz_Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0xFFFFFFFFu) return 0;
    RunnerReset_All();
    g_LoadedGame.image.assign(data, data + size);
    const std::vector<uint8_t>& image = g_LoadedGame.image;
    Fuzz_Refusable([&] {
        if (LoadGameHeader(image.data(), static_cast<uint32_t>(size)))
            ProcessChunks(image.data(), static_cast<uint32_t>(size));
    });
    Runner_FreeModules();
    RunnerReset_All();
    return 0;
}
