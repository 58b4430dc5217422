// HashMap with int keys against std::unordered_map: insertion, lookup and erasure of
// N distinct keys.
#include "core/HashMap.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

std::vector<int32_t> Keys(int64_t n)
{
    std::mt19937 rng(1234);
    std::vector<int32_t> keys(static_cast<size_t>(n));
    for (auto& k : keys)
        k = static_cast<int32_t>(rng() & 0x7FFFFFFF);
    return keys;
}

void HashMap_Insert(benchmark::State& state)
{
    auto keys = Keys(state.range(0));
    for (auto _ : state) {
        HashMap<int32_t, int32_t> map(8);
        for (int32_t k : keys)
            map.Insert(k, k);
        benchmark::DoNotOptimize(map.Count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void StdMap_Insert(benchmark::State& state)
{
    auto keys = Keys(state.range(0));
    for (auto _ : state) {
        std::unordered_map<int32_t, int32_t> map;
        for (int32_t k : keys)
            map[k] = k;
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void HashMap_Find(benchmark::State& state)
{
    auto keys = Keys(state.range(0));
    HashMap<int32_t, int32_t> map(8);
    for (int32_t k : keys)
        map.Insert(k, k);
    std::mt19937 rng(99);
    std::shuffle(keys.begin(), keys.end(), rng);
    for (auto _ : state) {
        int64_t sum = 0;
        for (int32_t k : keys)
            sum += map.Find(k)->value;
        // Misses: keys with bit 31 set are never inserted.
        for (int32_t k : keys)
            sum += map.Find(k | INT32_MIN) != nullptr;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}

void StdMap_Find(benchmark::State& state)
{
    auto keys = Keys(state.range(0));
    std::unordered_map<int32_t, int32_t> map;
    for (int32_t k : keys)
        map[k] = k;
    std::mt19937 rng(99);
    std::shuffle(keys.begin(), keys.end(), rng);
    for (auto _ : state) {
        int64_t sum = 0;
        for (int32_t k : keys)
            sum += map.find(k)->second;
        for (int32_t k : keys)
            sum += map.find(k | INT32_MIN) != map.end();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}

void HashMap_Erase(benchmark::State& state)
{
    auto keys = Keys(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        HashMap<int32_t, int32_t> map(8);
        for (int32_t k : keys)
            map.Insert(k, k);
        state.ResumeTiming();
        for (int32_t k : keys)
            map.Delete(k);
        benchmark::DoNotOptimize(map.Count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void StdMap_Erase(benchmark::State& state)
{
    auto keys = Keys(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        std::unordered_map<int32_t, int32_t> map;
        for (int32_t k : keys)
            map[k] = k;
        state.ResumeTiming();
        for (int32_t k : keys)
            map.erase(k);
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(HashMap_Insert)->Arg(1000)->Arg(100000);
BENCHMARK(StdMap_Insert)->Arg(1000)->Arg(100000);
BENCHMARK(HashMap_Find)->Arg(1000)->Arg(100000);
BENCHMARK(StdMap_Find)->Arg(1000)->Arg(100000);
BENCHMARK(HashMap_Erase)->Arg(1000)->Arg(100000);
BENCHMARK(StdMap_Erase)->Arg(1000)->Arg(100000);
