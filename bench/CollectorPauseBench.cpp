// Collection pauses: a heap of 100,000 small structs held by the global object through arrays of 1,000, of
// which 1% is replaced every step before the collector's step runs. Reported per step: the main-thread time of
// GC_Collect(-1), with the default budget of 100 microseconds, with the thread on and off; the time of a
// full collection; and the time of a collection of generation 3 after 30 steps' churn (30,000 structs replaced),
// which frees them, promotes the young survivors and compacts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "core/GCCollect.h"
#include "core/Timing.h"
#include "core/GCHeap.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/ZBObjectBase.h"

namespace {

constexpr int32_t kObjects = 100000;
constexpr int32_t kPerArray = 1000;

struct Heap
{
    std::vector<RefDynamicArrayOfRValue*> arrays;
    std::mt19937 rng{42};

    Heap()
    {
        Timing_Init(); // the collector's budget needs the microsecond counter, not the millisecond tick
        MemoryManager_Init(); // small blocks from the pools, as the program sets it up
        GC_ResetHeap();
        GC_ResetCollector();
        GC_BeginGameLoad(0);
        GC_EndGameLoad();
        ZBObjectBase* global = GC_GetGlobalObject();
        for (int32_t a = 0; a < kObjects / kPerArray; ++a) {
            RefDynamicArrayOfRValue* array = RefDynamicArrayOfRValue::Create();
            array->Resize(kPerArray);
            for (int32_t i = 0; i < kPerArray; ++i)
                Put(array, i);
            RValue v = RValue_MakeUndefined();
            v.arr = array;
            v.kind = KIND_ARRAY;
            global->AssignVariable(5000 + a, &v);
            GCOwnerScope none(nullptr);
            RValue_Free(&v);
            arrays.push_back(array);
        }
        GC_CollectAll();
    }
    void Put(RefDynamicArrayOfRValue* array, int32_t index)
    {
        ZBObjectBase* s = ZBObjectBase_New(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
        RValue x = RValue_MakeReal(index);
        s->AssignVariable(1, &x);
        RValue v = RValue_MakeUndefined();
        v.obj = s;
        v.kind = KIND_OBJECT;
        GCOwnerScope owner(array);
        RValue_Assign(&array->m_elements[index], &v);
    }
    void Churn()
    {
        for (int32_t i = 0; i < kObjects / 100; ++i)
            Put(arrays[rng() % arrays.size()], static_cast<int32_t>(rng() % kPerArray));
    }
};

void CollectorStep(benchmark::State& state)
{
    static bool threadStarted = false;
    bool useThread = state.range(0) != 0;
    if (useThread && !threadStarted) {
        GC_StartThread();
        threadStarted = true;
    }
    GC_SetMultithreaded(useThread);
    Heap heap;
    std::vector<double> pauses;
    pauses.reserve(static_cast<size_t>(state.max_iterations));
    for (auto _ : state) {
        state.PauseTiming();
        heap.Churn();
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        GC_Collect(-1);
        double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        pauses.push_back(us);
    }
    std::sort(pauses.begin(), pauses.end());
    state.counters["median_us"] = pauses[pauses.size() / 2];
    state.counters["p99_us"] = pauses[pauses.size() * 99 / 100];
    state.counters["worst_us"] = pauses.back();
    GC_SetMultithreaded(true);
}
BENCHMARK(CollectorStep)->Arg(0)->Arg(1)->Iterations(1000)->Unit(benchmark::kMicrosecond);

// Times `collect` after every `churnSteps` steps' churn of the heap, with the thread off.
template <typename Collect> void TimeCollections(benchmark::State& state, int churnSteps, Collect collect)
{
    GC_SetMultithreaded(false);
    Heap heap;
    for (auto _ : state) {
        state.PauseTiming();
        for (int k = 0; k < churnSteps; ++k)
            heap.Churn();
        state.ResumeTiming();
        collect();
    }
    GC_SetMultithreaded(true);
}

void FullCollection(benchmark::State& state)
{
    TimeCollections(state, 1, [] { GC_CollectAll(); });
}
BENCHMARK(FullCollection)->Iterations(20)->Unit(benchmark::kMillisecond);

void PromotingCollection(benchmark::State& state)
{
    TimeCollections(state, 30, [] { GC_Collect(3); });
}
BENCHMARK(PromotingCollection)->Iterations(40)->Unit(benchmark::kMillisecond);

} // namespace
