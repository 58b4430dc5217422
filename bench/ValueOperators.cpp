// The common operators on script values: arithmetic against the same arithmetic on plain C++ numbers in the
// same loop, string concatenation, array element reads, and copies of values that hold no reference.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "core/RefDynamicArrayOfRValue.h"
#include "core/StackTrace.h"
#include "core/ValueOperators.h"

namespace {

// A thousand operands folded into one accumulator per iteration: script values through the operator, and the
// same numbers as plain C++ values (the baseline each is compared with). Items are operations. Both
// accumulators are kept in memory after every operation, as script variables are, so that the baseline
// is not a register loop the script value can never be.
constexpr int kOperands = 1000;

template <typename T> inline void KeepInMemory(T* p)
{
    asm volatile("" : : "r"(p) : "memory");
}

template <typename T> T Operand(int i)
{
    return static_cast<T>(1 + (i & 7));
}
template <typename T> RValue ValueOf(T x)
{
    if constexpr (std::is_same_v<T, double>) return RValue_MakeReal(x);
    else if constexpr (std::is_same_v<T, int32_t>) return RValue_MakeInt32(x);
    else return RValue_MakeInt64(x);
}

enum class Op
{
    Add,
    Sub,
    Mul
};

template <typename T, Op op> void BM_Plain(benchmark::State& state)
{
    T xs[kOperands];
    for (int i = 0; i < kOperands; ++i)
        xs[i] = Operand<T>(i);
    T acc = 1;
    for (auto _ : state) {
        for (int i = 0; i < kOperands; ++i) {
            if constexpr (op == Op::Add) acc += xs[i];
            else if constexpr (op == Op::Sub) acc -= xs[i];
            else acc *= xs[i];
            KeepInMemory(&acc);
        }
        if constexpr (op == Op::Mul) acc = 1; // keep reals finite
    }
    state.SetItemsProcessed(state.iterations() * kOperands);
}

template <typename T, Op op> void BM_Value(benchmark::State& state)
{
    RValue xs[kOperands];
    for (int i = 0; i < kOperands; ++i)
        xs[i] = ValueOf<T>(Operand<T>(i));
    RValue acc = ValueOf<T>(1);
    for (auto _ : state) {
        for (int i = 0; i < kOperands; ++i) {
            if constexpr (op == Op::Add) RValue_AddAssign(&acc, &xs[i]);
            else if constexpr (op == Op::Sub) RValue_SubAssign(&acc, &xs[i]);
            else RValue_MulAssign(&acc, &xs[i]);
            KeepInMemory(&acc);
        }
        if constexpr (op == Op::Mul) acc = ValueOf<T>(1);
    }
    state.SetItemsProcessed(state.iterations() * kOperands);
}

BENCHMARK(BM_Plain<double, Op::Add>);
BENCHMARK(BM_Value<double, Op::Add>);
BENCHMARK(BM_Plain<double, Op::Mul>);
BENCHMARK(BM_Value<double, Op::Mul>);
BENCHMARK(BM_Plain<int32_t, Op::Add>);
BENCHMARK(BM_Value<int32_t, Op::Add>);
BENCHMARK(BM_Plain<int32_t, Op::Sub>);
BENCHMARK(BM_Value<int32_t, Op::Sub>);
BENCHMARK(BM_Plain<int32_t, Op::Mul>);
BENCHMARK(BM_Value<int32_t, Op::Mul>);
BENCHMARK(BM_Plain<int64_t, Op::Add>);
BENCHMARK(BM_Value<int64_t, Op::Add>);
BENCHMARK(BM_Plain<int64_t, Op::Mul>);
BENCHMARK(BM_Value<int64_t, Op::Mul>);

// The post-increment of compiled code on an int32 and on a real, against ++ on plain numbers.
template <typename T> void BM_PlainIncrement(benchmark::State& state)
{
    T n = 0;
    for (auto _ : state) {
        for (int i = 0; i < kOperands; ++i) {
            T before = n++;
            KeepInMemory(&before);
            KeepInMemory(&n);
        }
    }
    state.SetItemsProcessed(state.iterations() * kOperands);
}
template <typename T> void BM_ValueIncrement(benchmark::State& state)
{
    RValue n = ValueOf<T>(0);
    RValue before = RValue_MakeReal(0);
    for (auto _ : state) {
        for (int i = 0; i < kOperands; ++i) {
            RValue_PostIncrement(&n, &before);
            KeepInMemory(&before);
            KeepInMemory(&n);
        }
    }
    state.SetItemsProcessed(state.iterations() * kOperands);
}
BENCHMARK(BM_PlainIncrement<double>);
BENCHMARK(BM_ValueIncrement<double>);
BENCHMARK(BM_PlainIncrement<int32_t>);
BENCHMARK(BM_ValueIncrement<int32_t>);

// a[i] += b[i] over two arrays of a thousand numbers: plain C++ arrays (each store kept, as a script's element
// store is, so the baseline is not a vector loop), and script arrays through the element access compiled code
// makes (the element of a for writing, the element of b read with its bounds checked) and the compound
// assignment, under the owner token a compiled function sets on entry. Items are element operations.
template <typename T> void BM_PlainArrayAddAssign(benchmark::State& state)
{
    T a[kOperands], b[kOperands];
    for (int i = 0; i < kOperands; ++i) {
        a[i] = 0;
        b[i] = Operand<T>(i);
    }
    for (auto _ : state) {
        for (int i = 0; i < kOperands; ++i) {
            a[i] += b[i];
            KeepInMemory(&a[i]);
        }
    }
    benchmark::DoNotOptimize(a[kOperands - 1]);
    state.SetItemsProcessed(state.iterations() * kOperands);
}
template <typename T> void BM_ScriptArrayAddAssign(benchmark::State& state)
{
    ArrayOwnerScope owner(1);
    RValue a = RValue_MakeUndefined(), b = RValue_MakeUndefined();
    RValue_MakeNewArray(&a);
    RValue_MakeNewArray(&b);
    a.arr->Resize(kOperands);
    b.arr->Resize(kOperands);
    for (int i = 0; i < kOperands; ++i) {
        a.arr->m_elements[i] = ValueOf<T>(0);
        b.arr->m_elements[i] = ValueOf<T>(Operand<T>(i));
    }
    for (auto _ : state) {
        for (int i = 0; i < kOperands; ++i) {
            RValue* element = RValue_ArrayElementForWrite(&a, i);
            RValue_AddAssign(element, RValue_ArrayElementChecked(&b, i));
            KeepInMemory(element);
        }
    }
    benchmark::DoNotOptimize(a.arr->m_elements[kOperands - 1].v64);
    state.SetItemsProcessed(state.iterations() * kOperands);
    RValue_Free(&a);
    RValue_Free(&b);
}
// The same with the operator alone on the two arrays' cells, as a loop that has its element pointers already.
template <typename T> void BM_ScriptArrayCellsAddAssign(benchmark::State& state)
{
    RValue a = RValue_MakeUndefined(), b = RValue_MakeUndefined();
    RValue_MakeNewArray(&a);
    RValue_MakeNewArray(&b);
    a.arr->Resize(kOperands);
    b.arr->Resize(kOperands);
    for (int i = 0; i < kOperands; ++i) {
        a.arr->m_elements[i] = ValueOf<T>(0);
        b.arr->m_elements[i] = ValueOf<T>(Operand<T>(i));
    }
    RValue* cellsA = a.arr->m_elements;
    const RValue* cellsB = b.arr->m_elements;
    for (auto _ : state) {
        for (int i = 0; i < kOperands; ++i) {
            RValue_AddAssign(&cellsA[i], &cellsB[i]);
            KeepInMemory(&cellsA[i]);
        }
    }
    benchmark::DoNotOptimize(cellsA[kOperands - 1].v64);
    state.SetItemsProcessed(state.iterations() * kOperands);
    RValue_Free(&a);
    RValue_Free(&b);
}
BENCHMARK(BM_PlainArrayAddAssign<double>);
BENCHMARK(BM_ScriptArrayAddAssign<double>);
BENCHMARK(BM_ScriptArrayCellsAddAssign<double>);
BENCHMARK(BM_PlainArrayAddAssign<int32_t>);
BENCHMARK(BM_ScriptArrayAddAssign<int32_t>);
BENCHMARK(BM_ScriptArrayCellsAddAssign<int32_t>);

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
