// The collector over 10,000 game steps of two churning heaps, with the collector's thread off and on:
// - structs: 100,000 small structs held by the global object through 100 arrays of 1,000, 1% replaced
//   before every step;
// - instances: 1,000 instances held through an array, each given a new string and a new small struct every
//   step, and 1% of them replaced by new instances.
// Reported: the main-thread time of GC_Collect(-1) per step (median, p99, worst, in microseconds), the
// largest object table count against the reachable objects (the count after the first round of changes and a
// full collection: the instances' structs are reachable too), the collections completed, and the resident memory at the start, after 500 steps and at the end
// (MB) with the growth of the largest afterwards over the figure at 500 steps. For scale, a fixed piece of arithmetic calibrated to about
// 400 µs (the step's ceiling) is timed after every step as well (control_p99_us, control_worst_us): whatever
// it takes beyond its median is the machine's own (interrupts, a virtual machine's host), not the collector's.
// The steps follow each other without the frame's wait, about a thousand a second; as the frame loop does every
// frame, the collector is told the game speed, here the rate at which the steps come (the collector's thread
// paces itself by it: told 60 a second, it would look for work about once in ten of these steps).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/CInstance.h"
#include "core/GCCollect.h"
#include "core/GCHeap.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/Timing.h"
#include "core/ZBObjectBase.h"

namespace {

constexpr int kSteps = 10000;
constexpr int kWarmSteps = 500;

int64_t ResidentBytes()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<int64_t>(resident) * 4096;
}

// Dependent arithmetic on registers alone: no memory traffic, no allocation.
uint64_t ControlWork(uint64_t rounds)
{
    uint64_t x = 88172645463325252ull;
    for (uint64_t i = 0; i < rounds; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
    }
    return x;
}

double MicrosSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

// Rounds of ControlWork that take about 400 µs here (the fastest of a few tries).
uint64_t CalibrateControl()
{
    constexpr uint64_t kTrial = 1 << 20;
    double best = 1e30;
    for (int i = 0; i < 5; ++i) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(ControlWork(kTrial));
        best = std::min(best, MicrosSince(start));
    }
    return static_cast<uint64_t>(static_cast<double>(kTrial) * 400.0 / std::max(best, 1.0));
}

RValue ObjectValue(ZBObjectBase* object)
{
    RValue v = RValue_MakeUndefined();
    v.obj = object;
    v.kind = object->m_kind == OBJECT_KIND_ARRAY ? KIND_ARRAY : KIND_OBJECT;
    return v;
}

// Stores an object into an array element through the barrier.
void StoreElement(RefDynamicArrayOfRValue* array, int32_t index, ZBObjectBase* object)
{
    RValue v = RValue_MakeUndefined();
    v.obj = object;
    v.kind = KIND_OBJECT;
    GCOwnerScope owner(array);
    RValue_Assign(&array->m_elements[index], &v);
}

RefDynamicArrayOfRValue* NewGlobalArray(int32_t slot, int32_t length)
{
    RefDynamicArrayOfRValue* array = RefDynamicArrayOfRValue::Create();
    array->Resize(length);
    RValue v = ObjectValue(array);
    GC_GetGlobalObject()->AssignVariable(slot, &v);
    GCOwnerScope none(nullptr);
    RValue_Free(&v);
    return array;
}

ZBObjectBase* NewStruct(double x)
{
    ZBObjectBase* s = ZBObjectBase_New(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    RValue v = RValue_MakeReal(x);
    s->AssignVariable(1, &v);
    return s;
}

struct StructHeap
{
    static constexpr int32_t kObjects = 100000, kPerArray = 1000;
    std::vector<RefDynamicArrayOfRValue*> arrays;
    std::mt19937 rng{42};

    StructHeap()
    {
        for (int32_t a = 0; a < kObjects / kPerArray; ++a) {
            arrays.push_back(NewGlobalArray(5000 + a, kPerArray));
            for (int32_t i = 0; i < kPerArray; ++i)
                StoreElement(arrays.back(), i, NewStruct(i));
        }
    }
    void Churn()
    {
        for (int32_t i = 0; i < kObjects / 100; ++i)
            StoreElement(arrays[rng() % arrays.size()], static_cast<int32_t>(rng() % kPerArray),
                         NewStruct(static_cast<double>(i)));
    }
};

struct InstanceHeap
{
    static constexpr int32_t kInstances = 1000;
    RefDynamicArrayOfRValue* holder;
    std::mt19937 rng{7};
    static inline int32_t nextId = 200000; // ids stay unique across runs
    int64_t step = 0;

    InstanceHeap()
    {
        holder = NewGlobalArray(6000, kInstances);
        for (int32_t i = 0; i < kInstances; ++i)
            StoreElement(holder, i, NewInstance());
    }
    CInstance* NewInstance()
    {
        auto* instance = new CInstance(0, 0, nextId++, 0, false);
        CInstance_IdMapAdd(instance);
        return instance;
    }
    void Churn()
    {
        ++step;
        for (int32_t i = 0; i < kInstances / 100; ++i)
            StoreElement(holder, static_cast<int32_t>(rng() % kInstances), NewInstance());
        const std::string text = "score " + std::to_string(step);
        for (int32_t i = 0; i < kInstances; ++i) {
            auto* instance = static_cast<CInstance*>(holder->m_elements[i].obj);
            RValue s = RValue_MakeUndefined();
            RValue_SetString(&s, text.c_str());
            RValue o = ObjectValue(NewStruct(static_cast<double>(i)));
            {
                GCOwnerScope owner(instance);
                instance->AssignVariable(1, &s);
                instance->AssignVariable(2, &o);
            }
            GCOwnerScope none(nullptr);
            RValue_Free(&s);
        }
    }
};

template <typename Heap> void Run(benchmark::State& state)
{
    // The program starts the collector's thread once at start-up whatever the setting; the setting only says
    // whether collections hand their freeing to it. Sets the collector is done with are deleted there either way.
    static bool threadStarted = false;
    const bool useThread = state.range(0) != 0;
    if (!threadStarted) {
        GC_StartThread();
        threadStarted = true;
    }
    Timing_Init();
    // The memory manager as the program sets it up at start: small blocks from its pools.
    MemoryManager_Init();
    GC_ResetCollector();
    GC_ResetHeap();
    GC_SetMultithreaded(useThread);
    GC_BeginGameLoad(0);
    GC_EndGameLoad();
    auto* heap = new Heap();
    // The reachable objects as the heap stands in every step: after one round of changes (the instances then
    // hold their structs) and a full collection.
    heap->Churn();
    GC_CollectAll();
    GC_Collect(0); // the thread switch is taken over at the end of a marking phase
    const int32_t reachable = GC_ObjectTable().m_count;
    std::vector<double> pauses, control;
    pauses.reserve(kSteps);
    control.reserve(kSteps);
    const uint64_t controlRounds = CalibrateControl();
    int32_t largestTable = 0, collections = 0, largestObjects = 0, threadBusySteps = 0;
    int64_t residentAtWarm = 0, residentMax = 0;
    const int64_t residentAtStart = ResidentBytes();
    auto stepStart = std::chrono::steady_clock::now();
    double stepMicros = 1000.0;
    for (auto _ : state) {
        state.PauseTiming();
        // The game speed from the steps' own rate, smoothed over a few dozen steps.
        stepMicros = 0.95 * stepMicros + 0.05 * std::max(MicrosSince(stepStart), 1.0);
        stepStart = std::chrono::steady_clock::now();
        GC_SetGameSpeed(1e6 / stepMicros);
        heap->Churn();
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        GC_Collect(-1);
        pauses.push_back(MicrosSince(start));
        state.PauseTiming();
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(ControlWork(controlRounds));
        control.push_back(MicrosSince(start));
        largestTable = std::max(largestTable, GC_ObjectTable().m_count);
        // Objects in the table and on the struct recycle list: what is held in memory, garbage or kept for reuse.
        largestObjects = std::max(largestObjects, GC_ObjectTable().m_count + ZBObjectBase_RecycledCount(OBJECT_KIND_STRUCT));
        if (GC_ThreadRequested() != GC_ThreadDone()) ++threadBusySteps;
        if (GC_GetStats().valid) ++collections;
        if (pauses.size() == kWarmSteps) residentAtWarm = ResidentBytes();
        if (pauses.size() > kWarmSteps) residentMax = std::max(residentMax, ResidentBytes());
        state.ResumeTiming();
    }
    std::sort(pauses.begin(), pauses.end());
    state.counters["median_us"] = pauses[pauses.size() / 2];
    state.counters["p99_us"] = pauses[pauses.size() * 99 / 100];
    state.counters["worst_us"] = pauses.back();
    std::sort(control.begin(), control.end());
    state.counters["control_median_us"] = control[control.size() / 2];
    state.counters["control_p99_us"] = control[control.size() * 99 / 100];
    state.counters["control_worst_us"] = control.back();
    state.counters["reachable"] = reachable;
    state.counters["table_max"] = largestTable;
    state.counters["table_max_per_reachable"] = static_cast<double>(largestTable) / std::max(reachable, 1);
    state.counters["objects_max"] = largestObjects;
    state.counters["thread_busy_steps"] = threadBusySteps;
    state.counters["collections"] = collections;
    state.counters["rss_start_mb"] = static_cast<double>(residentAtStart) / (1 << 20);
    state.counters["rss_500_mb"] = static_cast<double>(residentAtWarm) / (1 << 20);
    state.counters["rss_end_mb"] = static_cast<double>(ResidentBytes()) / (1 << 20);
    state.counters["rss_growth_pct"] =
        residentAtWarm > 0 ? 100.0 * static_cast<double>(residentMax - residentAtWarm) / residentAtWarm : 0.0;
    // The heap's objects stay with the collector; a new run starts from a reset heap.
    delete heap;
    GC_SetMultithreaded(true);
    GC_SetGameSpeed(60);
}

void StructChurn(benchmark::State& state)
{
    Run<StructHeap>(state);
}
void InstanceChurn(benchmark::State& state)
{
    Run<InstanceHeap>(state);
}
BENCHMARK(StructChurn)->Arg(0)->Arg(1)->Iterations(kSteps)->Unit(benchmark::kMicrosecond);
BENCHMARK(InstanceChurn)->Arg(0)->Arg(1)->Iterations(kSteps)->Unit(benchmark::kMicrosecond);

} // namespace
