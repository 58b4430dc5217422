// The C heap's own statistics, and pages given back to the system.
#pragma once

namespace platform {

struct HeapUsage
{
    long long inUse; // bytes in blocks handed out (including large mapped blocks)
    long long held;  // bytes the heap keeps free for later requests
};

HeapUsage QueryHeapUsage();

// Gives the pages of [address, address + bytes) back to the system (both page-aligned); they read as zeros after.
void DiscardPages(void* address, unsigned long bytes);

// A region of `bytes` (a multiple of LargePageBytes) starting on a large-page boundary, zero-filled. With
// `largePages` the system is asked to back it with large pages: a heap of many small blocks spread over it then
// needs far fewer address translations, but the first touch of any byte of a large page clears all of it. Without,
// it is backed by ordinary pages only, of which the system clears just those touched. Never given back. Null when
// the system has no room.
constexpr unsigned long LargePageBytes = 2ul << 20;
void* ReservePageRegion(unsigned long bytes, bool largePages);

} // namespace platform
