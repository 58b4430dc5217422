// Small-block allocation speed: the C heap against the memory manager's
// pools, on one thread and on four at once (the manager also serves other
// libraries' threads through the global operator new).
#include "core/MemoryManager.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

namespace {

constexpr int kBatch = 64;
constexpr size_t kSizes[] = {8, 16, 24, 32, 48, 64, 96, 128, 200, 256, 400, 512};
// Sizes the pools do not serve: C-heap blocks behind the tracking header.
constexpr size_t kLargeSizes[] = {600, 1000, 2000, 4096, 8000, 16385};

template <typename Alloc, typename Free, size_t N = sizeof kSizes / sizeof kSizes[0]>
void AllocFreeBatches(benchmark::State& state, Alloc alloc, Free release, const size_t (&sizes)[N] = kSizes)
{
    void* blocks[kBatch];
    uint32_t x = 12345u + static_cast<uint32_t>(state.thread_index());
    for (auto _ : state) {
        for (void*& b : blocks) {
            x = x * 1664525u + 1013904223u;
            b = alloc(sizes[(x >> 16) % N]);
            static_cast<char*>(b)[0] = 1;
        }
        benchmark::DoNotOptimize(blocks);
        for (void* b : blocks) release(b);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_CHeap(benchmark::State& state)
{
    AllocFreeBatches(state, [](size_t n) { return std::malloc(n); }, [](void* b) { std::free(b); });
}

void BM_Manager(benchmark::State& state)
{
    if (state.thread_index() == 0) MemoryManager_Init();
    AllocFreeBatches(
        state, [](size_t n) { return MemoryManager_Alloc(n, __FILE__, __LINE__, false); },
        [](void* b) { MemoryManager_Free(b); });
}

void BM_ManagerCleared(benchmark::State& state)
{
    if (state.thread_index() == 0) MemoryManager_Init();
    AllocFreeBatches(
        state, [](size_t n) { return MemoryManager_Alloc(n, __FILE__, __LINE__, true); },
        [](void* b) { MemoryManager_Free(b); });
}

void BM_CHeapLarge(benchmark::State& state)
{
    AllocFreeBatches(state, [](size_t n) { return std::malloc(n); }, [](void* b) { std::free(b); }, kLargeSizes);
}

void BM_ManagerLarge(benchmark::State& state)
{
    if (state.thread_index() == 0) MemoryManager_Init();
    AllocFreeBatches(
        state, [](size_t n) { return MemoryManager_Alloc(n, __FILE__, __LINE__, false); },
        [](void* b) { MemoryManager_Free(b); }, kLargeSizes);
}

// The program's own state: its module start switches the pools on, and the global operator new, which every
// library in the process goes through, takes its blocks from them.
void BM_ProgramNew(benchmark::State& state)
{
    if (state.thread_index() == 0) MemoryManager_Init();
    AllocFreeBatches(state, [](size_t n) { return ::operator new(n); }, [](void* b) { ::operator delete(b); });
}

// The same before the module start: every block from the C heap behind the tracking header.
void BM_NewBeforeStart(benchmark::State& state)
{
    if (state.thread_index() == 0) MemoryManager_EnablePools(false);
    AllocFreeBatches(state, [](size_t n) { return ::operator new(n); }, [](void* b) { ::operator delete(b); });
    if (state.thread_index() == 0) MemoryManager_Init();
}

} // namespace

BENCHMARK(BM_CHeap)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_Manager)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_ManagerCleared)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_CHeapLarge)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_ManagerLarge)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_ProgramNew)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_NewBeforeStart)->Threads(1)->Threads(4)->UseRealTime();
