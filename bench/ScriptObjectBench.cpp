// Script objects on the hot paths: a struct made, filled and dropped in a loop (recycled objects and cells),
// member stores through the write barrier, and lookups with prototype fallback.
#include <benchmark/benchmark.h>

#include "core/GCHeap.h"
#include "core/RValue.h"
#include "core/VariableNames.h"
#include "core/ZBObjectBase.h"

namespace {

void StructChurn(benchmark::State& state)
{
    // The ids are resolved once, outside the loop, so the name lookup is not part of the measured
    // cost.
    int32_t ids[4] = {Code_Variable_GetId("bx"), Code_Variable_GetId("by"), Code_Variable_GetId("bhp"),
                      Code_Variable_GetId("bspeed")};
    RValue value = RValue_MakeReal(1.5);
    for (auto _ : state) {
        ZBObjectBase* object = ZBObjectBase_New(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
        for (int32_t id : ids)
            object->AssignVariable(id, &value);
        benchmark::DoNotOptimize(object->GetOrAddVariable(ids[2]));
        // Giving the struct back in the same pass keeps the number of live objects constant and
        // lets the next pass reuse it.
        object->FreeAndRecycle(true);
    }
}
BENCHMARK(StructChurn);

void BarrierSameGeneration(benchmark::State& state)
{
    ZBObjectBase* a = ZBObjectBase_New(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    ZBObjectBase* b = ZBObjectBase_New(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    for (auto _ : state) {
        // Both structs are fresh and neither has been aged, so this is the barrier's case without
        // an old owner.
        GC_WriteBarrier(a, b);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BarrierSameGeneration);

void BarrierOldToYoungRepeated(benchmark::State& state)
{
    ZBObjectBase* old = ZBObjectBase_New(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    // The generation is set by hand instead of ageing the struct through collections. The same
    // pair is then stored again and again, so after the first pass the barrier meets a reference
    // it has already seen.
    old->m_generation = 4;
    ZBObjectBase* young = ZBObjectBase_New(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    for (auto _ : state) {
        GC_WriteBarrier(old, young);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BarrierOldToYoungRepeated);

void InheritedRead(benchmark::State& state)
{
    int32_t id = Code_Variable_GetId("inherited");
    ZBObjectBase* proto = ZBObjectBase_New(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    RValue value = RValue_MakeReal(2);
    proto->AssignVariable(id, &value);
    ZBObjectBase* object = ZBObjectBase_New(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    // The variable is assigned to the prototype alone, so the lookup has to miss on the object and
    // go on to this link.
    object->m_prototype = proto;
    for (auto _ : state)
        benchmark::DoNotOptimize(object->GetOrAddVariable(id));
}
BENCHMARK(InheritedRead);

} // namespace
