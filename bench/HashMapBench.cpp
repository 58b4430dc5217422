// HashMap with int keys against std::unordered_map: insertion, lookup and erasure of
// N distinct keys. Then lookups of 20,000 dense keys (0, 1, 2, ...) against 20,000 strided ones (multiples of
// 4096) in every kind of internal map (HashMap with the script-order int hash, with the mixing hash, with pointer
// keys; the chained id table with key and with mixed buckets), with absl's flat_hash_map beside them when the
// build found it (Debian's libabsl-dev, used by this benchmark only).
#include "core/Hash.h"
#include "core/HashMap.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <unordered_map>
#include <vector>

#ifdef TAVRINE_BENCH_ABSL
#include <absl/container/flat_hash_map.h>
#endif

namespace {

// The seed is fixed, so every call with the same n returns the same keys in the same order. The
// HashMap and std::unordered_map runs therefore work on identical input.
std::vector<int32_t> Keys(int64_t n)
{
    std::mt19937 rng(1234);
    std::vector<int32_t> keys(static_cast<size_t>(n));
    // The mask clears bit 31, so keys lie between 0 and INT32_MAX. The miss loops of the two Find
    // benchmarks depend on this: a key with that bit set can't be in the map.
    for (auto& k : keys)
        k = static_cast<int32_t>(rng() & 0x7FFFFFFF);
    return keys;
}

void HashMap_Insert(benchmark::State& state)
{
    auto keys = Keys(state.range(0));
    for (auto _ : state) {
        // The map is built and destroyed inside the loop body, so both costs count towards a pass
        // along with the insertions.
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
        // Nothing is reserved, so the rehashing done while the map grows is timed too.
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
    // Shuffling after the fill makes the lookup order differ from the insertion order. StdMap_Find
    // uses the same seed on the same keys and so looks them up in the same order.
    std::mt19937 rng(99);
    std::shuffle(keys.begin(), keys.end(), rng);
    for (auto _ : state) {
        // The sum is 64 bits wide because keys go up to 2^31 - 1, and adding a few of them would
        // overflow an int32_t.
        int64_t sum = 0;
        for (int32_t k : keys)
            sum += map.Find(k)->value;
        // Misses: keys with bit 31 set are never inserted.
        for (int32_t k : keys)
            sum += map.Find(k | INT32_MIN) != nullptr;
        benchmark::DoNotOptimize(sum);
    }
    // Each pass makes one hit and one miss per key, hence the factor of 2: 1,000 keys count as
    // 2,000 items.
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
        // Setting bit 31 makes the key negative, for example 5 becomes -2147483643, so these
        // lookups all miss.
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
        // Erasing empties the map, so each pass needs a freshly filled one. The fill runs with the
        // clock stopped, and only the deletions and the destruction of the map afterwards are
        // timed.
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
        // Keys go out in the order they were inserted, as in HashMap_Erase.
        for (int32_t k : keys)
            map.erase(k);
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// ---- dense against strided keys: 20,000 hits a pass, in a shuffled order.
constexpr int32_t kStridedCount = 20000;

std::vector<int32_t> LookupKeys(int64_t stride)
{
    std::vector<int32_t> keys(kStridedCount);
    // The product is computed in 64 bits and then narrowed. With stride 4096 the largest key is
    // 19,999 * 4096 = 81,915,904, which fits; a stride above 107,379 would not.
    for (int32_t i = 0; i < kStridedCount; ++i)
        keys[static_cast<size_t>(i)] = static_cast<int32_t>(i * stride);
    std::mt19937 rng(7);
    std::shuffle(keys.begin(), keys.end(), rng);
    return keys;
}

// Only Ops differs between instantiations, so a difference in time comes from how keys are hashed
// and compared. The map is filled before the timed loop, in the same shuffled order the lookups
// use.
template <typename Ops> void IntMapLookup(benchmark::State& state)
{
    const auto keys = LookupKeys(state.range(0));
    HashMap<int32_t, int32_t, Ops> map(8);
    for (int32_t k : keys)
        map.Insert(k, k);
    for (auto _ : state) {
        int64_t sum = 0;
        // Every key looked up was inserted above, so the result is dereferenced without a null
        // check.
        for (int32_t k : keys)
            sum += *map.FindValue(k);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kStridedCount);
}

void HashMap_ScriptOrderInt_Lookup(benchmark::State& state)
{
    IntMapLookup<HashMapKeyOps<int32_t>>(state);
}

void HashMap_MixedInt_Lookup(benchmark::State& state)
{
    IntMapLookup<HashMapMixedKeyOps<int32_t>>(state);
}

// Pointer keys: addresses `stride` bytes apart (1 stands for 16, a block of the smallest pool).
void HashMap_Pointer_Lookup(benchmark::State& state)
{
    const int64_t stride = state.range(0) == 1 ? 16 : state.range(0);
    std::vector<char*> keys(kStridedCount);
    // The addresses are made up and belong to no allocation. They serve as key values only and
    // must never be dereferenced.
    char* base = reinterpret_cast<char*>(uintptr_t{0x7f1200000000});
    for (int32_t i = 0; i < kStridedCount; ++i)
        keys[static_cast<size_t>(i)] = base + i * stride;
    std::mt19937 rng(7);
    std::shuffle(keys.begin(), keys.end(), rng);
    HashMap<char*, int32_t, HashMapKeyOps<void*>> map(8);
    for (char* k : keys)
        map.Insert(k, 1);
    for (auto _ : state) {
        int64_t sum = 0;
        for (char* k : keys)
            sum += *map.FindValue(k);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kStridedCount);
}

struct StridedValue
{
    virtual ~StridedValue() = default;
    int32_t n = 0;
};

template <typename Buckets> void IdTableLookup(benchmark::State& state)
{
    const auto keys = LookupKeys(state.range(0));
    // Sized as the tables of ids are: a fixed bucket count, here one bucket for every 16 ids.
    Hash<StridedValue, Buckets> table(kStridedCount / 16);
    for (int32_t k : keys)
        table.Insert(k, new StridedValue);
    for (auto _ : state) {
        int64_t sum = 0;
        // n stays 0, so the added 1 makes each hit count, and a pass sums to 20,000.
        for (int32_t k : keys)
            sum += table.Find(k)->n + 1;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kStridedCount);
}

void Hash_KeyBuckets_Lookup(benchmark::State& state)
{
    IdTableLookup<HashKeyBuckets>(state);
}

void Hash_MixedBuckets_Lookup(benchmark::State& state)
{
    IdTableLookup<HashMixedBuckets>(state);
}

#ifdef TAVRINE_BENCH_ABSL
void AbslFlatHashMap_Lookup(benchmark::State& state)
{
    const auto keys = LookupKeys(state.range(0));
    // Growth happens during the fill, before timing starts, so only lookups are measured.
    absl::flat_hash_map<int32_t, int32_t> map;
    for (int32_t k : keys)
        map[k] = k;
    for (auto _ : state) {
        int64_t sum = 0;
        for (int32_t k : keys)
            sum += map.find(k)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kStridedCount);
}
#endif

} // namespace

// Each Arg is a separate run and reaches the function as state.range(0), here the number of keys.
BENCHMARK(HashMap_Insert)->Arg(1000)->Arg(100000);
BENCHMARK(StdMap_Insert)->Arg(1000)->Arg(100000);
BENCHMARK(HashMap_Find)->Arg(1000)->Arg(100000);
BENCHMARK(StdMap_Find)->Arg(1000)->Arg(100000);
BENCHMARK(HashMap_Erase)->Arg(1000)->Arg(100000);
BENCHMARK(StdMap_Erase)->Arg(1000)->Arg(100000);

// Argument: the key stride (1 dense, 4096 strided).
BENCHMARK(HashMap_ScriptOrderInt_Lookup)->Arg(1)->Arg(4096);
BENCHMARK(HashMap_MixedInt_Lookup)->Arg(1)->Arg(4096);
BENCHMARK(HashMap_Pointer_Lookup)->Arg(1)->Arg(4096);
BENCHMARK(Hash_KeyBuckets_Lookup)->Arg(1)->Arg(4096);
BENCHMARK(Hash_MixedBuckets_Lookup)->Arg(1)->Arg(4096);
#ifdef TAVRINE_BENCH_ABSL
// The function exists only when TAVRINE_BENCH_ABSL is defined, so its registration needs the same
// guard.
BENCHMARK(AbslFlatHashMap_Lookup)->Arg(1)->Arg(4096);
#endif
