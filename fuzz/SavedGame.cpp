// The saved-game format (game_load_buffer): the linked game runs once; each input is queued as a saved game in a
// buffer and loaded as the next step would load it, which must check it whole (a damaged save or one of another
// game loads nothing) before the game-level values, globals, cameras, rooms and instances are replaced. No frame
// runs after a load: what the loader restores is the finding's subject, and a script error of the game's own
// events would end the process.
#include <cstdlib>

#include "FuzzSupport.h"
#include "io/BufferTable.h"
#include "runner/GameSaveLoad.h"
#include "support/GameDriver.h"

namespace {

GameDriver* g_savedGameDriver = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz_Setup();
    g_savedGameDriver = new GameDriver();
    if (!g_savedGameDriver->Start()) __builtin_trap();
    g_savedGameDriver->RunFrames(10);
    // The game shuts down before the statics its modules hold go (the leak check runs after both).
    std::atexit([] {
        delete g_savedGameDriver;
        g_savedGameDriver = nullptr;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 24)) return 0;
    const int32_t index = Buffer_Create(static_cast<int32_t>(size > 0 ? size : 1), 1 /* grow */, 1);
    if (size > 0) Buffer_WriteBytes(index, data, static_cast<int32_t>(size));
    Fuzz_Refusable([&] {
        if (Game_LoadFromBuffer(index)) (void)Game_ProcessQueuedLoad();
    });
    Game_ClearQueuedLoad();
    Buffer_Free(index);
    return 0;
}
