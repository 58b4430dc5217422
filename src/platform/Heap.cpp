#include "platform/Heap.h"

#include <malloc.h>
#include <sys/mman.h>

namespace platform {

HeapUsage QueryHeapUsage()
{
    struct mallinfo2 info = mallinfo2();
    HeapUsage usage;
    usage.inUse = static_cast<long long>(info.uordblks + info.hblkhd);
    usage.held = static_cast<long long>(info.fordblks);
    return usage;
}

void DiscardPages(void* address, unsigned long bytes)
{
    if (bytes > 0) madvise(address, bytes, MADV_DONTNEED);
}

} // namespace platform
