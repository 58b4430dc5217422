// The game's own save file ("data.json" in the save area) read by the game's own code: the program starts the
// linked game with the input as its save, the persistent object's creation reads and applies it (settings,
// theme, colour mode, sector, last name), and a few frames run with what it set. A damaged save must start the
// game on its defaults, never stop it.
#include "FuzzSupport.h"
#include "support/GameDriver.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz_Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GameDriver::Settings settings;
    settings.saveFile.assign(reinterpret_cast<const char*>(data), size);
    GameDriver driver(settings);
    if (!driver.Start()) __builtin_trap(); // the game starts whatever its save holds
    driver.RunFrames(4);
    if (!driver.Running()) __builtin_trap();
    return 0;
}
