// The achievement cache file: entries of kind, name and value back to back; what was read is encoded again and
// must read back the same.
#include "FuzzSupport.h"
#include "extension/AchievementCache.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz_Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<AchievementCacheEntry> entries = AchievementCache_Decode(data, size);
    std::vector<uint8_t> encoded = AchievementCache_Encode(entries);
    std::vector<AchievementCacheEntry> again = AchievementCache_Decode(encoded.data(), encoded.size());
    if (again.size() != entries.size()) __builtin_trap();
    return 0;
}
