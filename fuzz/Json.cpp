// JSON texts: json_parse into values (structs, arrays, 64-bit integers) and json_decode into data-structure maps
// and lists; what was read is written back out.
#include "FuzzSupport.h"
#include "io/Json.h"
#include "library/DsTables.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz_Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text = Fuzz_Text(data, size);
    Fuzz_ResetHeap();
    Fuzz_Refusable([&] {
        RValue value = RValue_MakeUndefined();
        if (Json_Parse(text.c_str(), text.size(), &value)) (void)Json_Stringify(&value);
        RValue_Free(&value);
        int32_t map = Json_DecodeToDsMap(text.c_str(), -1);
        if (map >= 0) (void)Json_Encode(map);
    });
    DS_FreeAll();
    Fuzz_ResetHeap();
    return 0;
}
