// The runner's memory manager: every block the runner allocates, resizes or frees
// goes through these entry points. Small sizes come from block pools once the
// manager is initialised; everything else from the C heap behind a tracking header.
#pragma once

#include <cstddef>
#include <cstdint>

using MemoryFailureHook = void (*)(const char* message, bool flag);
using MemoryReportCallback = void (*)(void* user, const char* name, long long bytes);

void MemoryManager_Init();
void* MemoryManager_Alloc(size_t size, const char* file, int line, bool clear);
void* MemoryManager_AllocAligned(size_t size, size_t alignment, const char* file, int line, bool clear);
void MemoryManager_Free(const void* block);
void* MemoryManager_Realloc(void* block, size_t size, const char* file, int line);
bool MemoryManager_IsOwnBlock(const void* block);
void MemoryManager_SetFailureHook(MemoryFailureHook hook);

template <typename T>
inline void MemoryManager_ReallocRef(T*& block, size_t size, const char* file, int line)
{
    block = static_cast<T*>(MemoryManager_Realloc(block, size, file, line));
}

#define MM_ALLOC(size, clear) MemoryManager_Alloc((size), __FILE__, __LINE__, (clear))
#define MM_REALLOC(block, size) MemoryManager_Realloc((block), (size), __FILE__, __LINE__)
#define MM_FREE(block) MemoryManager_Free(block)
