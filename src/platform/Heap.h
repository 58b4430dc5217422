// The C heap's own statistics.
#pragma once

namespace platform {

struct HeapUsage
{
    long long inUse; // bytes in blocks handed out (including large mapped blocks)
    long long held;  // bytes the heap keeps free for later requests
};

HeapUsage QueryHeapUsage();

} // namespace platform
