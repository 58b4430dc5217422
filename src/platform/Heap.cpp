/*
 * Reports the C heap's statistics and handles page ranges directly through mmap, munmap and
 * madvise, outside that heap.
 */
#include "platform/Heap.h"

#include <cstdint>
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

void* ReservePageRegion(unsigned long bytes, bool largePages)
{
    // One large page more than asked, so that the region can start on a boundary; the ends are unmapped.
    const unsigned long mapped = bytes + LargePageBytes;
    void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto base = reinterpret_cast<uintptr_t>(raw);
    // Rounds up to a 2 MiB boundary. With base 0x300000 and 0x200000 bytes, the mapping ends at
    // 0x700000 and start is 0x400000; the head up to there and the tail from 0x600000 are
    // unmapped.
    const uintptr_t start = (base + LargePageBytes - 1) & ~static_cast<uintptr_t>(LargePageBytes - 1);
    if (start > base) munmap(raw, start - base);
    if (base + mapped > start + bytes) munmap(reinterpret_cast<void*>(start + bytes), base + mapped - (start + bytes));
    // Only advice: its result is ignored, and the region is usable either way.
    madvise(reinterpret_cast<void*>(start), bytes, largePages ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
    return reinterpret_cast<void*>(start);
}

} // namespace platform
