// Memory manager: header blocks on the C heap. Every block handed out carries a
// 32-byte tracking header (link, requested size, two guard words) in front of it.
#include "core/MemoryManager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kGuard1 = 0xB10C6A7Du;
constexpr uint32_t kGuard2 = 0x5AFEB10Cu;
constexpr size_t kHeader = 32;

struct BlockHeader
{
    uint64_t link;
    int32_t size;
    uint32_t guard1;
    uint32_t guard2;
    uint8_t unused[12];
};
static_assert(sizeof(BlockHeader) == kHeader);

MemoryFailureHook g_failureHook = nullptr;

BlockHeader* HeaderOf(const void* block)
{
    return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(block)) - kHeader);
}

} // namespace

void MemoryManager_Init() {}

void MemoryManager_SetFailureHook(MemoryFailureHook hook) { g_failureHook = hook; }

void* MemoryManager_Alloc(size_t size, const char*, int, bool clear)
{
    if (size == 0) return nullptr;
    auto* h = static_cast<BlockHeader*>(std::malloc(size + kHeader));
    if (!h) {
        if (g_failureHook) {
            char text[1024];
            std::snprintf(text, sizeof text, "Memory allocation failed: Attempting to allocate %llu bytes\n",
                          static_cast<unsigned long long>(size));
            g_failureHook(text, true);
        }
        return nullptr;
    }
    h->link = 0;
    h->size = static_cast<int32_t>(size);
    h->guard1 = kGuard1;
    h->guard2 = kGuard2;
    void* block = reinterpret_cast<char*>(h) + kHeader;
    if (clear) std::memset(block, 0, size);
    return block;
}

void* MemoryManager_AllocAligned(size_t size, size_t alignment, const char* file, int line, bool clear)
{
    (void)size; (void)alignment; (void)file; (void)line; (void)clear;
    std::abort(); // replaced by the pooled manager
}

bool MemoryManager_IsOwnBlock(const void*) { return false; }

void MemoryManager_Free(const void* block)
{
    if (!block) return;
    std::free(HeaderOf(block));
}

void* MemoryManager_Realloc(void* block, size_t size, const char* file, int line)
{
    if (!block) return MemoryManager_Alloc(size, file, line, true);
    size_t old = static_cast<size_t>(HeaderOf(block)->size);
    if (size == old) return block;
    if (size == 0) {
        MemoryManager_Free(block);
        return nullptr;
    }
    void* fresh = MemoryManager_Alloc(size, file, line, true);
    if (fresh) std::memcpy(fresh, block, old < size ? old : size);
    MemoryManager_Free(block);
    return fresh;
}
