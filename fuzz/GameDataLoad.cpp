// The game data file as the start-up reads it: the header pass, then the chunk walk with every chunk reader. The
// runner's state goes back to its start around each input.
#include "FuzzSupport.h"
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
    RunnerReset_All();
    return 0;
}
