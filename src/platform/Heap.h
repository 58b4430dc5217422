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

} // namespace platform
