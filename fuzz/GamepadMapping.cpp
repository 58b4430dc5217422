// Controller mapping texts ("GUID,name,element:binding,..."), line by line into the mapping database, which is
// written out and emptied again.
#include "FuzzSupport.h"
#include "input/GamepadMapping.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz_Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)GamepadMapping_LoadText(reinterpret_cast<const char*>(data), size);
    std::string written = GamepadMapping_DatabaseText();
    GamepadMapping_FreeDatabase();
    std::string line = Fuzz_Text(data, size);
    if (CGamepadMapping* mapping = GamepadMapping_Parse(line.c_str())) {
        (void)GamepadMapping_ToString(*mapping);
        delete mapping;
    }
    return 0;
}
