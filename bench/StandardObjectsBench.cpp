// The standard objects on their hot paths: Array.prototype.sort of 100,000 numbers and of 100,000 short
// strings (default comparator: texts by bytes) next to std::sort over the same values in the same order, and
// property get and set through the property layer on a struct of 20 members.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/RValue.h"
#include "core/ZBObjectBase.h"
#include "objectmodel/ArrayObject.h"
#include "objectmodel/Properties.h"
#include "objectmodel/PropertyIterator.h"
#include "objectmodel/StandardSupport.h"

namespace {

constexpr int kCount = 100000;

std::vector<double> Numbers()
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> d(-1e6, 1e6);
    std::vector<double> v(kCount);
    for (double& x : v)
        x = std::floor(d(random) * 100) / 100; // two decimals, like scores and positions
    return v;
}

std::vector<std::string> ShortStrings()
{
    std::mt19937 random(11);
    std::uniform_int_distribution<int> letter('a', 'z'), length(3, 10);
    std::vector<std::string> v(kCount);
    for (std::string& s : v) {
        int n = length(random);
        for (int i = 0; i < n; ++i)
            s += static_cast<char>(letter(random));
    }
    return v;
}

// Sorts copies of the cells through the Array.prototype.sort member: each round puts the original order back
// (raw cells: the strings' references stay with `values`) and sorts.
void SortThroughMember(benchmark::State& state, const std::vector<RValue>& values)
{
    RValue array = RValue_MakeUndefined();
    JS_NewArray(&array, kCount);
    ZBObjectBase* store = JS_ElementStoreOf(array.obj);
    store->m_slotCount = kCount;
    ZBObjectBase* sort = nullptr;
    {
        RValue f = RValue_MakeOfKind(KIND_UNSET);
        JS_Get(g_JSArrayPrototype, &f, "sort");
        sort = f.obj;
    }
    for (auto _ : state) {
        std::memcpy(store->m_slots, values.data(), sizeof(RValue) * kCount);
        RValue result = RValue_MakeUndefined();
        static_cast<CScriptRef*>(sort)->m_nativeRoutine(result, AsInstanceArg(array.obj), nullptr, 0, nullptr);
        benchmark::DoNotOptimize(store->m_slots[0].v64);
    }
    for (int i = 0; i < kCount; ++i)
        store->m_slots[i] = RValue_MakeOfKind(KIND_UNSET);
    store->m_slotCount = 0;
}

void EnsurePrototype()
{
    if (g_JSArrayPrototype == nullptr) JS_InitArrayObjects(nullptr);
}

void ArraySortNumbers(benchmark::State& state)
{
    EnsurePrototype();
    std::vector<RValue> values;
    for (double d : Numbers())
        values.push_back(RValue_MakeReal(d));
    SortThroughMember(state, values);
}
BENCHMARK(ArraySortNumbers)->Unit(benchmark::kMillisecond);

void StdSortNumbers(benchmark::State& state)
{
    const std::vector<double> original = Numbers();
    std::vector<double> v(original.size());
    for (auto _ : state) {
        std::copy(original.begin(), original.end(), v.begin());
        std::sort(v.begin(), v.end());
        benchmark::DoNotOptimize(v.data());
    }
}
BENCHMARK(StdSortNumbers)->Unit(benchmark::kMillisecond);

void ArraySortShortStrings(benchmark::State& state)
{
    EnsurePrototype();
    std::vector<RValue> values;
    for (const std::string& s : ShortStrings()) {
        RValue v = RValue_MakeUndefined();
        RValue_SetString(&v, s.c_str());
        values.push_back(v);
    }
    SortThroughMember(state, values);
    for (RValue& v : values)
        RValue_Free(&v);
}
BENCHMARK(ArraySortShortStrings)->Unit(benchmark::kMillisecond);

void StdSortShortStrings(benchmark::State& state)
{
    const std::vector<std::string> original = ShortStrings();
    std::vector<std::string> v(original.size());
    for (auto _ : state) {
        std::copy(original.begin(), original.end(), v.begin());
        std::sort(v.begin(), v.end());
        benchmark::DoNotOptimize(v.data());
    }
}
BENCHMARK(StdSortShortStrings)->Unit(benchmark::kMillisecond);

// 20 members; each round reads and writes every one through JS_Get and JS_Put.
void StructGetSet20(benchmark::State& state)
{
    ZBObjectBase* o = JS_NewPlainObject();
    std::vector<std::string> names;
    for (int i = 0; i < 20; ++i) {
        names.push_back("member" + std::to_string(i));
        RValue v = RValue_MakeReal(i);
        JS_Put(o, names.back().c_str(), &v, false);
    }
    double sum = 0;
    for (auto _ : state) {
        for (const std::string& n : names) {
            RValue v = RValue_MakeOfKind(KIND_UNSET);
            JS_Get(o, &v, n.c_str());
            sum += v.real;
            v.real += 1;
            JS_Put(o, n.c_str(), &v, false);
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * 20);
}
BENCHMARK(StructGetSet20);

} // namespace
