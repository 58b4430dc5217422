// The collector under a heap that churns as a game's does, one scheduled step after every round of changes:
// structs held by the global object through arrays, 1% of them replaced every step, and holders that get a new
// struct every step. The steps must keep pace: once the step minimum has followed the allocation rate, the
// object table stays flat, within twice the reachable objects plus one step's garbage, and every replaced object
// is freed within a bounded number of completed collections and of steps. The same bound holds for a heap of
// instances, each given a new struct every step, of which 1% are destroyed and replaced by new ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <random>
#include <unordered_map>
#include <vector>

#include "core/GCCollect.h"
#include "core/Timing.h"
#include "platform/Clock.h"
#include "TickingClock.h"
#include "support/HeapFixture.h"

namespace {

constexpr int32_t kArrays = 40;
constexpr int32_t kPerArray = 100;
constexpr int32_t kReplacedPerStep = kArrays * kPerArray / 100;
constexpr int32_t kHolders = 200;
constexpr int32_t kGarbagePerStep = kReplacedPerStep + kHolders;
constexpr int32_t kTagVariable = 1;
constexpr int32_t kChildVariable = 2;

class CollectorChurn : public CollectorHeapFixture
{
protected:
    void SetUp() override
    {
        CollectorHeapFixture::SetUp();
        TickingClock::Instance().Install();
        // The collector reads the clock every 32 units of work; at 2.5 microseconds a reading (about 80 ns a unit,
        // what the work costs on a heap this small, which stays in the cache) a step of 400 microseconds does
        // about 5,000 units.
        TickingClock::Instance().SetStep(20);
    }
    void TearDown() override
    {
        CollectorHeapFixture::TearDown();
        TickingClock::Instance().Uninstall();
    }

    ZBObjectBase* NewTagged()
    {
        ZBObjectBase* s = NewStruct();
        RValue tag = RValue_MakeReal(static_cast<double>(++m_nextTag));
        s->AssignVariable(kTagVariable, &tag);
        return s;
    }
    static void SetElement(RefDynamicArrayOfRValue* array, int32_t index, ZBObjectBase* object)
    {
        RValue v = ObjectValue(object);
        GCOwnerScope owner(array);
        RValue_Assign(&array->m_elements[index], &v);
    }
    static int64_t TagOf(ZBObjectBase* object)
    {
        RValue* cell = object->FindVar(kTagVariable);
        return cell != nullptr ? static_cast<int64_t>(cell->real) : 0;
    }
    static ZBObjectBase* ElementObject(RefDynamicArrayOfRValue* array, int32_t index)
    {
        return static_cast<ZBObjectBase*>(array->m_elements[index].ptr);
    }
    // The tags of the registered objects, read from the table (freed objects are never touched).
    static std::unordered_map<int64_t, ZBObjectBase*> RegisteredTags()
    {
        std::unordered_map<int64_t, ZBObjectBase*> tags;
        GCObjectTable& table = GC_ObjectTable();
        for (int32_t i = 0; i < table.m_capacity; ++i)
            if (ZBObjectBase* o = table.m_entries[i]; o != nullptr && o->m_kind == OBJECT_KIND_STRUCT)
                if (int64_t tag = TagOf(o)) tags[tag] = o;
        return tags;
    }

    int64_t m_nextTag = 0;
};

TEST_F(CollectorChurn, TableStaysBoundedAndReplacedObjectsAreFreedWithinAFewCollections)
{
    ZBObjectBase* global = GC_GetGlobalObject();
    std::vector<RefDynamicArrayOfRValue*> arrays;
    for (int32_t a = 0; a < kArrays; ++a) {
        RefDynamicArrayOfRValue* array = RefDynamicArrayOfRValue::Create();
        array->Resize(kPerArray);
        RValue v = RValue_MakeUndefined();
        v.arr = array;
        v.kind = KIND_ARRAY;
        global->AssignVariable(5000 + a, &v);
        GCOwnerScope none(nullptr);
        RValue_Free(&v);
        for (int32_t i = 0; i < kPerArray; ++i)
            SetElement(array, i, NewTagged());
        arrays.push_back(array);
    }
    std::vector<ZBObjectBase*> holders;
    for (int32_t h = 0; h < kHolders; ++h) {
        holders.push_back(NewTagged());
        RValue v = ObjectValue(holders.back());
        global->AssignVariable(6000 + h, &v);
    }
    GC_Collect(4);
    const int32_t reachableAtStart = GC_ObjectTable().m_count;

    std::mt19937 rng(2024);
    // Tags of replaced objects with the number of collections completed and the step when they were dropped.
    struct Dropped
    {
        int32_t completed;
        int32_t step;
    };
    std::map<int64_t, Dropped> dropped;
    int32_t largestTable = 0, completed = 0, mostCollectionsToFree = 0, mostStepsToFree = 0;
    constexpr int kSteps = 3000;
    constexpr int kWarmSteps = 500;
    constexpr int32_t kCollectionsToFree = 12;
    constexpr int32_t kStepsToFree = 150;
    for (int step = 0; step < kSteps; ++step) {
        for (int32_t r = 0; r < kReplacedPerStep; ++r) {
            RefDynamicArrayOfRValue* array = arrays[rng() % arrays.size()];
            const int32_t index = static_cast<int32_t>(rng() % kPerArray);
            dropped[TagOf(ElementObject(array, index))] = {completed, step};
            SetElement(array, index, NewTagged());
        }
        for (ZBObjectBase* holder : holders) {
            RValue* old = holder->FindVar(kChildVariable);
            if (old != nullptr && (old->kind & RVALUE_KIND_MASK) == KIND_OBJECT && old->ptr != nullptr)
                dropped[TagOf(static_cast<ZBObjectBase*>(old->ptr))] = {completed, step};
            RValue v = ObjectValue(NewTagged());
            holder->AssignVariable(kChildVariable, &v);
        }
        const int32_t frameBefore = GC_GetStats().frame;
        GC_Collect(-1);
        if (!GC_CollectionInProgress() && GC_GetStats().frame != frameBefore) ++completed;
        // The step minimum follows the allocation rate over several hundred steps; from then on the table holds.
        if (step >= kWarmSteps) {
            largestTable = std::max(largestTable, GC_ObjectTable().m_count);
            ASSERT_LE(GC_ObjectTable().m_count, reachableAtStart * 2 + kGarbagePerStep) << "step " << step;
        }

        if (step % 100 == 99) {
            auto registered = RegisteredTags();
            for (auto it = dropped.begin(); it != dropped.end();) {
                if (registered.count(it->first) == 0) {
                    it = dropped.erase(it);
                    continue;
                }
                const int32_t waited = completed - it->second.completed;
                mostCollectionsToFree = std::max(mostCollectionsToFree, waited);
                mostStepsToFree = std::max(mostStepsToFree, step - it->second.step);
                EXPECT_LE(waited, kCollectionsToFree) << "object " << it->first << " dropped " << waited
                                                      << " collections ago is still registered (step " << step
                                                      << ")";
                EXPECT_LE(step - it->second.step, kStepsToFree)
                    << "object " << it->first << " dropped at step " << it->second.step
                    << " is still registered (step " << step << ")";
                ++it;
            }
        }
    }
    EXPECT_GT(completed, 60) << "collections should complete all along";
    RecordProperty("largest_table", largestTable);
    RecordProperty("most_collections_to_free", mostCollectionsToFree);
    RecordProperty("most_steps_to_free", mostStepsToFree);
}

// Instances held through an array, as a game's instances are held by its lists: each gets a new struct every
// step, and 1% of them are destroyed (out of the id map, no longer held) and replaced by new instances. A
// destroyed instance, and the struct it held, must leave the table within the bound of the struct heap: twice
// the reachable objects (the instances and the structs they hold) plus one step's garbage.
TEST_F(CollectorChurn, DestroyedInstancesLeaveTheTableWithinTheBound)
{
    constexpr int32_t kInstances = 400;
    constexpr int32_t kDestroyedPerStep = kInstances / 100;
    constexpr int32_t kInstanceGarbagePerStep = kInstances + 2 * kDestroyedPerStep;
    int32_t nextId = 100000;
    auto newInstance = [&nextId]() {
        auto* instance = new CInstance(0, 0, nextId++, 0, false);
        CInstance_IdMapAdd(instance);
        return instance;
    };
    RefDynamicArrayOfRValue* holder = RefDynamicArrayOfRValue::Create();
    holder->Resize(kInstances);
    {
        RValue v = RValue_MakeUndefined();
        v.arr = holder;
        v.kind = KIND_ARRAY;
        GC_GetGlobalObject()->AssignVariable(7000, &v);
        GCOwnerScope none(nullptr);
        RValue_Free(&v);
    }
    for (int32_t i = 0; i < kInstances; ++i)
        SetElement(holder, i, newInstance());
    auto giveStructs = [&]() {
        for (int32_t i = 0; i < kInstances; ++i) {
            auto* instance = static_cast<CInstance*>(ElementObject(holder, i));
            RValue v = ObjectValue(NewTagged());
            GCOwnerScope owner(instance);
            instance->AssignVariable(kChildVariable, &v);
        }
    };
    // The reachable objects as the heap stands in every step: the instances with the structs they hold.
    giveStructs();
    GC_Collect(4);
    const int32_t reachable = GC_ObjectTable().m_count;
    ASSERT_GE(reachable, 2 * kInstances);

    std::mt19937 rng(77);
    std::vector<int32_t> destroyedIds;
    int32_t largestTable = 0, completed = 0;
    constexpr int kSteps = 3000;
    constexpr int kWarmSteps = 500;
    for (int step = 0; step < kSteps; ++step) {
        for (int32_t d = 0; d < kDestroyedPerStep; ++d) {
            const int32_t index = static_cast<int32_t>(rng() % kInstances);
            auto* destroyed = static_cast<CInstance*>(ElementObject(holder, index));
            CInstance_IdMapRemove(destroyed);
            if (step >= kWarmSteps && destroyedIds.size() < 200) destroyedIds.push_back(destroyed->m_id);
            SetElement(holder, index, newInstance());
        }
        giveStructs();
        const int32_t frameBefore = GC_GetStats().frame;
        GC_Collect(-1);
        if (!GC_CollectionInProgress() && GC_GetStats().frame != frameBefore) ++completed;
        if (step >= kWarmSteps) {
            largestTable = std::max(largestTable, GC_ObjectTable().m_count);
            ASSERT_LE(GC_ObjectTable().m_count, reachable * 2 + kInstanceGarbagePerStep) << "step " << step;
        }
    }
    EXPECT_GT(completed, 60) << "collections should complete all along";
    // Every destroyed instance has left the table: none of the registered instances is one of them.
    GCObjectTable& table = GC_ObjectTable();
    for (int32_t i = 0; i < table.m_capacity; ++i) {
        ZBObjectBase* o = table.m_entries[i];
        if (o == nullptr || o->m_kind != OBJECT_KIND_INSTANCE) continue;
        const int32_t id = static_cast<CInstance*>(o)->m_id;
        EXPECT_EQ(std::find(destroyedIds.begin(), destroyedIds.end(), id), destroyedIds.end())
            << "destroyed instance " << id << " is still registered";
    }
    RecordProperty("largest_table", largestTable);
}

} // namespace
