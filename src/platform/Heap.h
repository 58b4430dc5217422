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

// A region of `bytes` (a multiple of LargePageBytes) starting on a large-page boundary, zero-filled, which the
// system is asked to back with large pages: a heap of many small blocks spread over it then needs far fewer
// address translations. Never given back. Null when the system has no room.
constexpr unsigned long LargePageBytes = 2ul << 20;
void* ReserveLargePageRegion(unsigned long bytes);

} // namespace platform
