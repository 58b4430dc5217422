// The common operators on script values: real addition, string concatenation, array element reads, and
// copies of values that hold no reference.
#include <benchmark/benchmark.h>

#include "core/RefDynamicArrayOfRValue.h"
#include "core/ValueOperators.h"

namespace {

void BM_RealAddAssign(benchmark::State& state)
{
    RValue acc = RValue_MakeReal(0);
    RValue one = RValue_MakeReal(1.5);
    for (auto _ : state) {
        RValue_AddAssign(&acc, &one);
        benchmark::DoNotOptimize(acc);
    }
}
BENCHMARK(BM_RealAddAssign);

void BM_Int32AddAssignReal(benchmark::State& state)
{
    RValue one = RValue_MakeReal(1.0);
    for (auto _ : state) {
        RValue acc = RValue_MakeInt32(3);
        RValue_AddAssign(&acc, &one); // becomes a real: the out-of-line path
        benchmark::DoNotOptimize(acc);
    }
}
BENCHMARK(BM_Int32AddAssignReal);

void BM_StringConcat(benchmark::State& state)
{
    RValue base = RValue_MakeUndefined();
    RValue_SetString(&base, "player_score_");
    RValue tail = RValue_MakeUndefined();
    RValue_SetString(&tail, "12345");
    RValue s = RValue_MakeUndefined();
    for (auto _ : state) {
        RValue_Copy(&s, &base);
        RValue_AddAssign(&s, &tail);
        benchmark::DoNotOptimize(s);
    }
    RValue_Free(&s);
    RValue_Free(&base);
    RValue_Free(&tail);
}
BENCHMARK(BM_StringConcat);

void BM_ArrayRead(benchmark::State& state)
{
    RValue a = RValue_MakeUndefined();
    RValue_MakeNewArray(&a);
    a.arr->Resize(1024);
    for (int i = 0; i < 1024; ++i)
        a.arr->m_elements[i] = RValue_MakeReal(i);
    RValue result = RValue_MakeUndefined();
    int32_t i = 0;
    for (auto _ : state) {
        RValue_GetArrayElement(&result, &a, nullptr, i, false, false);
        i = (i + 1) & 1023;
        benchmark::DoNotOptimize(result);
    }
    RValue_Free(&a);
}
BENCHMARK(BM_ArrayRead);

void BM_ArrayAppend(benchmark::State& state)
{
    const int32_t n = static_cast<int32_t>(state.range(0));
    RValue x = RValue_MakeReal(1);
    for (auto _ : state) {
        RValue a = RValue_MakeUndefined();
        for (int32_t i = 0; i < n; ++i)
            RValue_SetArrayElement(&a, &x, nullptr, i);
        benchmark::DoNotOptimize(a);
        RValue_Free(&a);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ArrayAppend)->Arg(1000)->Arg(100000);

void BM_CopyAndFreeReal(benchmark::State& state)
{
    RValue src = RValue_MakeReal(2.5);
    RValue dst = RValue_MakeReal(0);
    for (auto _ : state) {
        RValue_Copy(&dst, &src);
        benchmark::DoNotOptimize(dst);
        RValue_Free(&dst);
    }
}
BENCHMARK(BM_CopyAndFreeReal);

void BM_CopyString(benchmark::State& state)
{
    RValue src = RValue_MakeUndefined();
    RValue_SetString(&src, "shared");
    RValue dst = RValue_MakeUndefined();
    for (auto _ : state) {
        RValue_Copy(&dst, &src); // atomic count up, and down for the previous copy
        benchmark::DoNotOptimize(dst);
    }
    RValue_Free(&dst);
    RValue_Free(&src);
}
BENCHMARK(BM_CopyString);

} // namespace
