#include "platform/SeamRegistry.h"

namespace {

constexpr int32_t kCapacity = 256;

// Filled during static initialisation, before main: a fixed array, so that no allocation runs that early.
struct SeamTable
{
    SeamRecord records[kCapacity];
    int32_t count = 0;
};

SeamTable& Table()
{
    static SeamTable table;
    return table;
}

} // namespace

bool Seam_Register(const char* file, const char* name, const void* address, size_t bytes)
{
    SeamTable& t = Table();
    if (t.count >= kCapacity) return false;
    t.records[t.count++] = SeamRecord{file, name, address, bytes / sizeof(void*)};
    return true;
}

int32_t Seam_Count()
{
    return Table().count;
}

const SeamRecord& Seam_At(int32_t index)
{
    return Table().records[index];
}
