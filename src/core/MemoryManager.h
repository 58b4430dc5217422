// The runner's memory manager: every block the runner allocates, resizes or
// frees goes through these entry points, and so does the global operator new
// (when pools are built in). Once MemoryManager_Init has run, requests of 1 to
// 512 bytes and of exactly 16384 bytes come from size-class pools (8, 16, 32,
// 64, 128, 256, 512 and 16384-byte blocks); every other request, and every
// request before MemoryManager_Init, comes from the C heap behind a 32-byte
// tracking header. All operations may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

// The global operator new and delete are the manager's when the pools are built in, except under the thread
// sanitizer, whose run-time brings its own (its shared form, which ours could replace, does not start on this
// system); a pooled thread-sanitizer build serves the manager's entry points from the pools.
#if defined(__SANITIZE_THREAD__)
#define TAVRINE_REPLACES_NEW 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TAVRINE_REPLACES_NEW 0
#endif
#endif
#ifndef TAVRINE_REPLACES_NEW
#define TAVRINE_REPLACES_NEW TAVRINE_POOLS
#endif

// Called when an allocation fails, with the message and a flag (set). Start-up
// installs the run-time error reporter, which throws a script error on the
// thread that installed the hook; on any other thread the manager logs the
// message and stops the process instead of calling the hook.
using MemoryFailureHook = void (*)(const char* message, bool flag);
using MemoryReportCallback = void (*)(void* user, const char* name, long long bytes);
// Takes the manager's diagnostics (a complete line ending in "\n") in place of
// the consoles.
using MemoryLogSink = void (*)(const char* text);

void MemoryManager_Init();
bool MemoryManager_PoolsEnabled();
// Switches the pools on or off after start (tests use it to get back the state
// before MemoryManager_Init); blocks of both kinds stay freeable. Without pools
// built in, the pools stay off.
void MemoryManager_EnablePools(bool enabled);

void* MemoryManager_Alloc(size_t size, const char* file, int line, bool clear);
void* MemoryManager_AllocAligned(size_t size, size_t alignment, const char* file, int line, bool clear);
// Gives the whole pages inside [offset, offset + bytes) of a block back to the system; what they held is lost
// (they read as zeros afterwards). For a large block about to be freed: its pages can go a share at a time, so
// that the free itself costs little.
void MemoryManager_DiscardPages(void* block, size_t offset, size_t bytes);
void MemoryManager_Free(const void* block);
void* MemoryManager_Realloc(void* block, size_t size, const char* file, int line);
// True for a block with the tracking header, directly or as an aligned block;
// false for null, pool blocks and blocks the manager did not hand out.
bool MemoryManager_IsOwnBlock(const void* block);
// The block size of the pool the block came from, or 0 when it is not a pool block.
size_t MemoryManager_PoolBlockSize(const void* block);
// Bytes usable in a block the manager handed out; -1 for any other address.
long long MemoryManager_UsableSize(const void* block);

void MemoryManager_SetFailureHook(MemoryFailureHook hook);
// A test double: redirects the manager's diagnostics (null: back to the consoles).
void MemoryManager_SetLogSink(MemoryLogSink sink);

// Measures the heap, reports it as "totalUsed" to the callback (when given)
// and logs "Total memory used = ..." .
void MemoryManager_ReportTotal(MemoryReportCallback callback, void* user);
// Bytes in use and bytes held: the C heap's figures, with the free blocks of
// the pools and the free value cells of script objects moved from the first
// to the second.
void MemoryManager_MeasureHeap(long long* inUse, long long* held);
// Bytes in the free blocks of every pool (the manager's, and the unpooled
// buckets registered to be counted).
long long MemoryManager_PoolBytes();

struct MemoryPoolStats
{
    int blockSize;
    int blocksInUse;
    int blocksFree;
    int pages;
};
// The counts of the size class serving the given request size; false when no
// pool serves that size.
bool MemoryManager_GetPoolStats(size_t requestSize, MemoryPoolStats* stats);

// Runs the routine on the calling thread with every lock of the allocation path held and the thread's own cache
// of free blocks emptied: an allocation or free through the manager inside it waits forever. For tests of code
// that must not allocate (the crash report of a fault raised inside the allocator).
void MemoryManager_RunWithAllocatorLocked(void (*routine)(void*), void* user);

class CBucketBase;
// Counts an unpooled bucket in the heap measurement; inPoolBytes also counts
// it in MemoryManager_PoolBytes.
void MemoryManager_RegisterBucket(CBucketBase* bucket, bool inPoolBytes);

// The memory event log: records "EVNT", a 4-byte little-endian length and the
// text, buffered (bufferSize 0 writes each record straight through). Nothing in
// the runner opens it; it is for investigations.
bool MemoryManager_OpenEventLog(const char* path, size_t bufferSize);
void MemoryManager_CloseEventLog();
void MemoryManager_LogEvent(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Diagnostic brackets around allocations; they do nothing.
void MemoryManager_PushContext(const char* name);
void MemoryManager_PopContext();
void MemoryManager_OnMainLoopStart();
void MemoryManager_NextFrame();
long long MemoryManager_FrameCount();

template <typename T>
inline void MemoryManager_ReallocRef(T*& block, size_t size, const char* file, int line)
{
    block = static_cast<T*>(MemoryManager_Realloc(block, size, file, line));
}

#define MM_ALLOC(size, clear) MemoryManager_Alloc((size), __FILE__, __LINE__, (clear))
#define MM_REALLOC(block, size) MemoryManager_Realloc((block), (size), __FILE__, __LINE__)
#define MM_FREE(block) MemoryManager_Free(block)
