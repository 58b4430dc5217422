// buffer_write and buffer_read of u8, f32 and f64 values through the built-ins, called by table index with
// values as compiled game code calls them, 1,000 values a pass into a fixed buffer (then buffer_seek to the
// start, counted in the pass). The floor in the same program: a built-in that only returns, called with the same
// number of arguments. Items are values.
#include <benchmark/benchmark.h>

#include "core/RValue.h"
#include "io/Buffer.h"
#include "io/BufferBuiltins.h"
#include "io/BufferTable.h"
#include "script/BuiltinFunctions.h"
#include "script/BuiltinTable.h"
#include "script/CompiledCode.h"

namespace {

constexpr int kValuesAPass = 1000;

void F_BenchOnlyReturns(BUILTIN_ARGS)
{
    (void)result;
    (void)self;
    (void)other;
    (void)argc;
    (void)args;
}

struct BufferBench
{
    int32_t write = -1, read = -1, seek = -1, floor = -1;
    RValue buffer = RValue_MakeReal(-1);

    BufferBench()
    {
        Buffer_FreeAll();
        Code_Function_Free();
        InitBufferFunctions();
        Code_Function_Add("bench_only_returns", F_BenchOnlyReturns, -1, 0);
        Code_Function_Find("buffer_write", &write);
        Code_Function_Find("buffer_read", &read);
        Code_Function_Find("buffer_seek", &seek);
        Code_Function_Find("bench_only_returns", &floor);
        buffer = RValue_MakeReal(Buffer_Create(kValuesAPass * 8, BUFFER_FIXED, 1));
    }
    ~BufferBench()
    {
        Buffer_FreeAll();
        Code_Function_Free();
    }
    void Rewind()
    {
        RValue result = RValue_MakeUndefined(), start = RValue_MakeReal(0), zero = RValue_MakeReal(0);
        CompiledCallBuiltin(nullptr, nullptr, &result, seek, {&buffer, &start, &zero});
    }
};

void BufferWrite(benchmark::State& state)
{
    BufferBench b;
    RValue type = RValue_MakeReal(static_cast<double>(state.range(0)));
    RValue value = RValue_MakeReal(0), result = RValue_MakeUndefined();
    for (auto _ : state) {
        for (int i = 0; i < kValuesAPass; ++i) {
            value.real = static_cast<double>(i & 127);
            CompiledCallBuiltin(nullptr, nullptr, &result, b.write, {&b.buffer, &type, &value});
        }
        b.Rewind();
    }
    benchmark::DoNotOptimize(result.real);
    state.SetItemsProcessed(state.iterations() * kValuesAPass);
}

void BufferRead(benchmark::State& state)
{
    BufferBench b;
    RValue type = RValue_MakeReal(static_cast<double>(state.range(0)));
    RValue value = RValue_MakeReal(7), result = RValue_MakeUndefined();
    for (int i = 0; i < kValuesAPass; ++i)
        CompiledCallBuiltin(nullptr, nullptr, &result, b.write, {&b.buffer, &type, &value});
    b.Rewind();
    // The value's payload bits are summed as an integer: a u8 read gives an int32 value, whose bits read as a
    // double are a subnormal number, and adding those would time the processor's slow subnormal path, not the call.
    uint64_t sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < kValuesAPass; ++i) {
            CompiledCallBuiltin(nullptr, nullptr, &result, b.read, {&b.buffer, &type});
            sum += result.v64;
        }
        b.Rewind();
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kValuesAPass);
}

// The floor: the same calls to a built-in that only returns (three arguments as buffer_write takes, two as
// buffer_read), with the same seek a pass.
void OnlyReturnsFloor(benchmark::State& state)
{
    BufferBench b;
    RValue type = RValue_MakeReal(BUFFER_F64);
    RValue value = RValue_MakeReal(0), result = RValue_MakeUndefined();
    const bool three = state.range(0) == 3;
    for (auto _ : state) {
        for (int i = 0; i < kValuesAPass; ++i) {
            value.real = static_cast<double>(i & 127);
            if (three)
                CompiledCallBuiltin(nullptr, nullptr, &result, b.floor, {&b.buffer, &type, &value});
            else
                CompiledCallBuiltin(nullptr, nullptr, &result, b.floor, {&b.buffer, &type});
        }
        b.Rewind();
    }
    benchmark::DoNotOptimize(result.real);
    state.SetItemsProcessed(state.iterations() * kValuesAPass);
}

} // namespace

// Argument: the value type (1 u8, 8 f32, 9 f64); for the floor, the number of arguments.
BENCHMARK(BufferWrite)->Arg(BUFFER_U8)->Arg(BUFFER_F32)->Arg(BUFFER_F64);
BENCHMARK(BufferRead)->Arg(BUFFER_U8)->Arg(BUFFER_F32)->Arg(BUFFER_F64);
BENCHMARK(OnlyReturnsFloor)->Arg(3)->Arg(2);
