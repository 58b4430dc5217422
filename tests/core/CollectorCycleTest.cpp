#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <random>
#include <set>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/CInstance.h"
#include "core/CScriptRef.h"
#include "core/CWeakRef.h"
#include "core/GCCollect.h"
#include "core/GCObjectContainer.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/Timing.h"
#include "core/VariableNames.h"
#include "platform/Clock.h"
#include "support/HeapFixture.h"
#include "support/WaitFor.h"
#include "TickingClock.h"

namespace {

constexpr int32_t kRootBase = 2000; // variable ids of the global object used as roots
constexpr int32_t kRootSlots = 48;
constexpr int32_t kFieldBase = 3000; // variable ids inside workload objects
constexpr int32_t kFields = 4;

class CollectorCycle : public CollectorHeapFixture
{
protected:
    void SetUp() override
    {
        CollectorHeapFixture::SetUp();
        global = GC_GetGlobalObject();
    }

    // Collector steps with a budget of 0 on the ticking clock (each reading moves it 10 us): every step ends at
    // its first clock check, however fast or busy the machine is. Both are put back when it goes out of scope.
    struct ZeroBudgetSteps
    {
        ZeroBudgetSteps()
        {
            TickingClock::Instance().Install();
            GC_SetTargetFrameTime(0);
        }
        ~ZeroBudgetSteps()
        {
            GC_SetTargetFrameTime(100);
            TickingClock::Instance().Uninstall();
        }
        ZeroBudgetSteps(const ZeroBudgetSteps&) = delete;
        ZeroBudgetSteps& operator=(const ZeroBudgetSteps&) = delete;
    };

    static void Store(ZBObjectBase* container, int32_t id, ZBObjectBase* object)
    {
        RValue v = RValue_MakeUndefined();
        if (object != nullptr) v = ObjectValue(object);
        container->AssignVariable(id, &v);
    }
    static void StoreArray(ZBObjectBase* container, int32_t id, RefDynamicArrayOfRValue* array)
    {
        RValue v = RValue_MakeUndefined();
        v.arr = array;
        v.kind = KIND_ARRAY;
        container->AssignVariable(id, &v);
        GCOwnerScope none(nullptr);
        RValue_Free(&v); // the container holds it now
    }
    static void SetElement(RefDynamicArrayOfRValue* array, int32_t index, ZBObjectBase* object)
    {
        RValue v = ObjectValue(object);
        GCOwnerScope owner(array);
        RValue_Assign(&array->m_elements[index], &v);
    }
    static std::unordered_set<ZBObjectBase*> TableObjects()
    {
        std::unordered_set<ZBObjectBase*> objects;
        GCObjectTable& table = GC_ObjectTable();
        for (int32_t i = 0; i < table.m_capacity; ++i) {
            if (table.m_entries[i] == nullptr) continue;
            objects.insert(table.m_entries[i]);
            // The sweep promotes by the entry's generation figure without reading the object: the two agree.
            EXPECT_EQ(table.m_generations[i], table.m_entries[i]->m_generation) << "entry " << i;
        }
        return objects;
    }
    // The oracle: everything reachable from the global object and the owner stack, by a walk of its own.
    std::unordered_set<ZBObjectBase*> Reachable() const
    {
        std::unordered_set<ZBObjectBase*> seen;
        std::vector<ZBObjectBase*> work;
        auto visit = [&](ZBObjectBase* o) {
            if (o != nullptr && seen.insert(o).second) work.push_back(o);
        };
        auto visitValue = [&](const RValue* v) {
            uint32_t kind = v->kind & RVALUE_KIND_MASK;
            if ((kind == KIND_OBJECT || kind == KIND_ARRAY || kind == KIND_ACCESSOR) && v->ptr != nullptr)
                visit(static_cast<ZBObjectBase*>(v->ptr));
        };
        visit(global);
        for (int32_t i = 0; i < GC_OwnerDepth(); ++i)
            visit(GC_OwnerAt(i));
        while (!work.empty()) {
            ZBObjectBase* o = work.back();
            work.pop_back();
            visit(o->m_prototype);
            o->ForEachVariable([&](int32_t, RValue* cell) { visitValue(cell); });
            if (o->m_kind == OBJECT_KIND_ARRAY) {
                auto* a = static_cast<RefDynamicArrayOfRValue*>(o);
                for (int32_t i = 0; i < a->m_length; ++i)
                    visitValue(&a->m_elements[i]);
            }
            if (o == GC_GetGlobalContainer()) {
                // The container's members are reachable through it.
                for (ZBObjectBase* member : containerMembers)
                    visit(member);
            }
            for (uint32_t i = 0; i < o->m_weakRefCount; ++i)
                visit(reinterpret_cast<ZBObjectBase*>(o->m_weakRefs[i]));
        }
        return seen;
    }
    // Collects to completion and returns what it freed.
    std::unordered_set<ZBObjectBase*> CollectAndDiff(int32_t generation)
    {
        auto before = TableObjects();
        GC_Collect(generation);
        if (GC_ThreadStarted()) GC_WaitForThread();
        auto after = TableObjects();
        std::unordered_set<ZBObjectBase*> freed;
        for (ZBObjectBase* o : before)
            if (after.count(o) == 0) freed.insert(o);
        return freed;
    }

    ZBObjectBase* global = nullptr;
    std::vector<ZBObjectBase*> containerMembers;
};

TEST_F(CollectorCycle, FullCollectionFreesTheUnreachableAndKeepsTheReachable)
{
    ZBObjectBase* viaGlobal = NewStruct();
    ZBObjectBase* nested = NewStruct();
    Store(global, kRootBase, viaGlobal);
    Store(viaGlobal, kFieldBase, nested);
    RefDynamicArrayOfRValue* array = RefDynamicArrayOfRValue::Create();
    array->Resize(2);
    ZBObjectBase* inArray = NewStruct();
    SetElement(array, 1, inArray);
    StoreArray(nested, kFieldBase + 1, array);
    ZBObjectBase* viaContainer = NewStruct();
    GCObjectContainer_Add(viaContainer);
    ZBObjectBase* viaOwnerStack = NewStruct();
    ZBObjectBase* garbage = NewStruct();
    ZBObjectBase* garbageChild = NewStruct();
    Store(garbage, kFieldBase, garbageChild);
    RefDynamicArrayOfRValue* garbageArray = RefDynamicArrayOfRValue::Create();
    // A weak reference to garbage, itself held by the global object: it survives, its target is cleared.
    auto* weak = new CWeakRef();
    weak->Retarget(garbage);
    Store(global, kRootBase + 1, weak);

    std::unordered_set<ZBObjectBase*> freed;
    {
        GCOwnerScope held(viaOwnerStack);
        freed = CollectAndDiff(4);
    }
    EXPECT_EQ(freed, (std::unordered_set<ZBObjectBase*>{garbage, garbageChild, garbageArray}));
    EXPECT_EQ(weak->m_target, nullptr);
    for (ZBObjectBase* kept : {viaGlobal, nested, static_cast<ZBObjectBase*>(array), inArray, viaContainer,
                               viaOwnerStack, static_cast<ZBObjectBase*>(weak)})
        EXPECT_GE(kept->m_tableIndex, 0);
    GCStats stats = GC_GetStats();
    EXPECT_TRUE(stats.valid);
    EXPECT_EQ(stats.freed, 3);
    EXPECT_EQ(stats.generationCollected, 4);

    // Dropping the root frees the chain in the next full collection.
    Store(global, kRootBase, nullptr);
    freed = CollectAndDiff(4);
    // viaGlobal, nested, array, inArray, and viaOwnerStack, which left the owner stack.
    EXPECT_EQ(freed, (std::unordered_set<ZBObjectBase*>{viaGlobal, nested, array, inArray, viaOwnerStack}));
}

TEST_F(CollectorCycle, YoungCollectionsKeepWhatOlderObjectsReach)
{
    ZBObjectBase* old = NewStruct();
    Store(global, kRootBase, old);
    CollectAndDiff(2); // old moves to generation 1
    ASSERT_EQ(old->m_generation, 1);
    ZBObjectBase* young = NewStruct();
    Store(old, kFieldBase, young); // the barrier remembers it
    ZBObjectBase* garbage = NewStruct();
    auto freed = CollectAndDiff(0);
    EXPECT_EQ(freed, (std::unordered_set<ZBObjectBase*>{garbage}));
    EXPECT_EQ(young->m_generation, 0);
    EXPECT_GE(young->m_tableIndex, 0);
}

TEST_F(CollectorCycle, AnEndedGamesYoungArrayLivesUntilTheOldGlobalObjectHoldingItDies)
{
    ASSERT_EQ(global->m_generation, GC_GENERATION_COUNT - 1);
    RefDynamicArrayOfRValue* array = RefDynamicArrayOfRValue::Create();
    array->Resize(1);
    StoreArray(global, kRootBase, array);
    ASSERT_EQ(array->m_generation, 0);
    // The pass ends as the runner ends one: the global object is dropped, and it stays in the heap until a full
    // collection of the next game.
    GC_DropGlobalObjects();
    GC_BeginGameLoad(0);
    GC_EndGameLoad();
    // Every younger collection keeps the array (it moves up with the collections of generations 2 and 3).
    for (int32_t g = 0; g < GC_GENERATION_COUNT - 1; ++g) {
        auto freed = CollectAndDiff(g);
        EXPECT_EQ(freed.count(array), 0u) << "generation " << g;
        ASSERT_GE(array->m_tableIndex, 0) << "generation " << g;
    }
    // The full collection frees the old global object and its array together.
    auto freed = CollectAndDiff(4);
    EXPECT_EQ(freed.count(global), 1u);
    EXPECT_EQ(freed.count(array), 1u);
}

TEST_F(CollectorCycle, AnObjectFreedOutsideTheCollectorLeavesTheRememberedSets)
{
    ZBObjectBase* old = NewStruct();
    SetGeneration(old, 3);
    ZBObjectBase* young = NewStruct();
    Store(old, kFieldBase, young);
    ASSERT_TRUE(GC_Generation(0).IsRemembered(young));
    Store(old, kFieldBase, nullptr);
    young->FreeAndRecycle(false);
    for (int32_t g = 0; g < GC_GENERATION_COUNT; ++g)
        EXPECT_FALSE(GC_Generation(g).IsRemembered(young)) << "generation " << g;
    // A young collection pushes its remembered set as roots: nothing freed may be among them.
    ZBObjectBase* garbage = NewStruct();
    auto freed = CollectAndDiff(0);
    EXPECT_EQ(freed.count(garbage), 1u);
}

// A struct that holds nothing marking follows is marked without its members being read. Each way of giving such a
// struct (already marked once that way) an object must make marking read its members again, or what it now
// holds is freed while reachable.
TEST_F(CollectorCycle, AStructThatHeldOnlyDataKeepsWhatIsStoredIntoItLater)
{
    struct Way
    {
        const char* name;
        std::function<void(ZBObjectBase* holder, ZBObjectBase* child)> store;
    };
    auto accessorTo = [](ZBObjectBase* child) {
        RValue v = RValue_MakeUndefined();
        v.obj = child;
        v.kind = KIND_ACCESSOR;
        return v;
    };
    const Way ways[] = {
        {"assigned object", [](ZBObjectBase* holder, ZBObjectBase* child) { Store(holder, kFieldBase + 1, child); }},
        {"assigned array",
         [](ZBObjectBase* holder, ZBObjectBase*) {
             StoreArray(holder, kFieldBase + 1, RefDynamicArrayOfRValue::Create());
         }},
        {"named object member",
         [](ZBObjectBase* holder, ZBObjectBase* child) { holder->AddObject("held", child, 0); }},
        {"named accessor member",
         [&](ZBObjectBase* holder, ZBObjectBase* child) {
             RValue v = accessorTo(child);
             holder->AddValue("held", &v, 0);
         }},
        {"copied accessor",
         [&](ZBObjectBase* holder, ZBObjectBase* child) {
             ZBObjectBase* source = NewStruct();
             RValue v = accessorTo(child);
             source->AddValue("held", &v, 0);
             holder->CopyVariablesFrom(source);
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        ZBObjectBase* holder = NewStruct(); // its map stays empty until the store: nothing for the copy to replace
        Store(global, kRootBase, holder);
        ASSERT_EQ(CollectAndDiff(4).count(holder), 0u);
        ZBObjectBase* child = NewStruct();
        way.store(holder, child);
        std::unordered_set<ZBObjectBase*> held;
        for (ZBObjectBase* o : Reachable())
            if (o != holder && o != global && o != GC_GetGlobalContainer()) held.insert(o);
        ASSERT_FALSE(held.empty());
        auto freed = CollectAndDiff(4);
        for (ZBObjectBase* o : held)
            EXPECT_EQ(freed.count(o), 0u) << "freed what the struct holds";
        EXPECT_EQ(GC_TakePlainDataFaults(), 0u);
        Store(global, kRootBase, nullptr);
        CollectAndDiff(4);
    }
}

// A store that goes round the write barrier leaves the struct flagged: the suites' check finds the object it
// holds, counts the fault and marks the struct the long way, so the object stays.
TEST_F(CollectorCycle, TheCheckCatchesAStoreThatWentRoundTheBarrier)
{
    ZBObjectBase* holder = NewStruct();
    Store(global, kRootBase, holder);
    CollectAndDiff(4);
    ZBObjectBase* child = NewStruct();
    RValue* cell = holder->FindOrAllocVar(kFieldBase);
    *cell = ObjectValue(child);
    auto freed = CollectAndDiff(4);
    EXPECT_EQ(freed.count(child), 0u);
    EXPECT_EQ(GC_TakePlainDataFaults(), 1u);
    EXPECT_EQ(CollectAndDiff(4).count(child), 0u);
    EXPECT_EQ(GC_TakePlainDataFaults(), 0u) << "the struct is read the long way from then on";
}

TEST_F(CollectorCycle, PromotionAndCompaction)
{
    std::vector<ZBObjectBase*> keep;
    for (int i = 0; i < 20; ++i) {
        ZBObjectBase* s = NewStruct();
        if (i % 2 == 0) {
            Store(global, kRootBase + i, s);
            keep.push_back(s);
        }
    }
    CollectAndDiff(1); // generation 1: no promotion, no compaction
    for (ZBObjectBase* s : keep)
        EXPECT_EQ(s->m_generation, 0);
    std::vector<int32_t> indices;
    for (ZBObjectBase* s : keep)
        indices.push_back(s->m_tableIndex);
    CollectAndDiff(2);
    int32_t highest = -1;
    for (ZBObjectBase* s : keep) {
        EXPECT_EQ(s->m_generation, 1);
        EXPECT_EQ(GC_ObjectTable().Get(s->m_tableIndex), s);
        highest = std::max(highest, s->m_tableIndex);
    }
    // The ten survivors and the global object and container fill the low end of the table.
    EXPECT_LT(highest, 12 + 1);
    EXPECT_LT(highest, *std::max_element(indices.begin(), indices.end()));
}

// A compacting collection moves no survivor into an entry held for an object waiting to be made again: the
// entry stays held, the free list whole, and the object enters it again afterwards.
TEST_F(CollectorCycle, CompactionLeavesAHeldEntryToItsObject)
{
    std::vector<ZBObjectBase*> keep;
    ZBObjectBase* waiting = nullptr;
    for (int i = 0; i < 20; ++i) {
        ZBObjectBase* s = NewStruct();
        if (i == 1) waiting = s;
        else if (i % 2 == 0 || i > 15) {
            Store(global, kRootBase + i, s);
            keep.push_back(s);
        }
    }
    const int32_t index = waiting->m_tableIndex;
    GC_HoldObjectEntry(waiting);
    CollectAndDiff(2);
    GCObjectTable& table = GC_ObjectTable();
    EXPECT_EQ(table.m_entries[index], nullptr);
    EXPECT_TRUE(table.IsHeld(index));
    for (ZBObjectBase* s : keep) {
        EXPECT_EQ(table.Get(s->m_tableIndex), s);
        EXPECT_NE(s->m_tableIndex, index);
    }
    int32_t length = 0;
    for (int32_t i = table.m_freeHead; i >= 0 && length <= table.m_capacity; i = table.m_freeNext[i], ++length)
        ASSERT_NE(i, index) << "the held entry is on the free list";
    EXPECT_EQ(length, table.m_freeCount);
    EXPECT_EQ(table.m_freeCount + table.m_count + table.m_heldCount, table.m_capacity);
    // Survivors above the held entry moved down past it: the range is compact but for it.
    int32_t highest = -1;
    for (ZBObjectBase* s : keep)
        highest = std::max(highest, s->m_tableIndex);
    EXPECT_LT(highest, static_cast<int32_t>(keep.size()) + 2 + 1);
    GC_RegisterAgain(waiting);
    EXPECT_EQ(waiting->m_tableIndex, index);
    EXPECT_EQ(table.Get(index), waiting);
}

TEST_F(CollectorCycle, DisabledCollectorWaitsForARequest)
{
    NewStruct();
    GC_SetEnabled(false);
    auto before = TableObjects();
    GC_Collect(-1);
    EXPECT_EQ(TableObjects(), before);
    GC_RequestCollection();
    auto freed = CollectAndDiff(-1);
    EXPECT_EQ(freed.size(), 1u);
    EXPECT_EQ(GC_GetStats().generationCollected, 3);
    GC_SetEnabled(true);
}

// A heap reset that keeps the recycle lists: the objects on them carry the pass of the last collection that
// marked them, while the new heap counts collections from the start again. Made again from those lists and
// reachable, they must be marked by the new collection whose pass they still carry.
TEST_F(CollectorCycle, ObjectsRecycledAcrossAHeapResetAreMarkedByTheCollectionOfTheirOldPass)
{
    constexpr int32_t kCount = 64;
    RefDynamicArrayOfRValue* before = RefDynamicArrayOfRValue::Create();
    before->Resize(kCount);
    StoreArray(global, kRootBase, before);
    for (int32_t i = 0; i < kCount; ++i)
        SetElement(before, i, NewStruct());
    // Marked by the heap's first collection only, then freed with everything else, the global object included.
    GC_Collect(4);
    GC_DropGlobalObjects();
    GC_Collect(4);
    GC_ResetCollector();
    GC_ResetHeap();
    GC_SetMultithreaded(false);
    GC_BeginGameLoad(0);
    GC_EndGameLoad();
    global = GC_GetGlobalObject();

    RefDynamicArrayOfRValue* after = RefDynamicArrayOfRValue::Create();
    after->Resize(kCount);
    StoreArray(global, kRootBase, after);
    std::vector<ZBObjectBase*> made;
    for (int32_t i = 0; i < kCount; ++i) {
        made.push_back(NewStruct());
        SetElement(after, i, made.back());
    }
    for (int32_t c = 0; c < 2; ++c) {
        GC_Collect(4);
        const auto objects = TableObjects();
        ASSERT_EQ(objects.count(global), 1u) << "collection " << c;
        ASSERT_EQ(objects.count(after), 1u) << "collection " << c;
        for (int32_t i = 0; i < kCount; ++i)
            ASSERT_EQ(objects.count(made[i]), 1u) << "collection " << c << ", object " << i;
    }
}

TEST_F(CollectorCycle, ObjectMadeBetweenMarkingStepsSurvivesThatCollection)
{
    // A long chain so that marking spans several steps with a budget of 0.
    ZBObjectBase* head = NewStruct();
    Store(global, kRootBase, head);
    ZBObjectBase* link = head;
    for (int i = 0; i < 20000; ++i) {
        ZBObjectBase* next = NewStruct();
        Store(link, kFieldBase, next);
        link = next;
    }
    ZBObjectBase* lateGarbage = nullptr;
    {
        ZeroBudgetSteps zeroBudget;
        GC_Collect(-1);
        ASSERT_TRUE(GC_CollectionInProgress());
        lateGarbage = NewStruct();
        int steps = 0;
        while (GC_CollectionInProgress() && steps++ < 100000)
            GC_Collect(-1);
        EXPECT_GT(steps, 1);
    }
    EXPECT_FALSE(GC_CollectionInProgress());
    EXPECT_GE(lateGarbage->m_tableIndex, 0);
    EXPECT_GE(link->m_tableIndex, 0);
    auto freed = CollectAndDiff(0);
    EXPECT_EQ(freed.count(lateGarbage), 1u);
}

TEST_F(CollectorCycle, StatisticsAreInvalidWhileACollectionIsInProgress)
{
    ZBObjectBase* head = NewStruct();
    Store(global, kRootBase, head);
    for (int i = 0; i < 20000; ++i)
        Store(head, kFieldBase + i, NewStruct());
    ZeroBudgetSteps zeroBudget;
    GC_Collect(-1);
    ASSERT_TRUE(GC_CollectionInProgress());
    GCStats stats = GC_GetStats();
    EXPECT_FALSE(stats.valid);
    EXPECT_EQ(stats.marked, 0);
    EXPECT_EQ(stats.freed, 0);
}

TEST_F(CollectorCycle, NegativeTargetFrameTimeIsStoredAsZero)
{
    GC_SetTargetFrameTime(-5);
    EXPECT_EQ(GC_GetTargetFrameTime(), 0);
}

// A random mutation workload. Every young collection may free only what the oracle finds unreachable; a final
// full collection frees exactly the unreachable. Returns the tags of the objects freed, per collection.
std::vector<std::set<int>> RunWorkload(CollectorCycle* fixture, uint32_t seed, int steps,
                                       std::unordered_map<ZBObjectBase*, int>& tags,
                                       const std::function<std::unordered_set<ZBObjectBase*>()>& reachable,
                                       const std::function<std::unordered_set<ZBObjectBase*>(int32_t)>& collect,
                                       ZBObjectBase* global)
{
    (void)fixture;
    std::mt19937 rng(seed);
    int nextTag = 1;
    std::vector<std::set<int>> freedPerCollection;
    auto make = [&]() -> ZBObjectBase* {
        ZBObjectBase* o;
        if (rng() % 4 == 0) {
            RefDynamicArrayOfRValue* a = RefDynamicArrayOfRValue::Create();
            a->Resize(3);
            o = a;
        } else {
            o = ZBObjectBase_New(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
        }
        tags[o] = nextTag++;
        return o;
    };
    auto link = [&](ZBObjectBase* container, ZBObjectBase* target, int32_t field) {
        if (container->m_kind == OBJECT_KIND_ARRAY) {
            auto* a = static_cast<RefDynamicArrayOfRValue*>(container);
            RValue v = RValue_MakeUndefined();
            if (target != nullptr) {
                v.ptr = target;
                v.kind = target->m_kind == OBJECT_KIND_ARRAY ? KIND_ARRAY : KIND_OBJECT;
            }
            GCOwnerScope owner(a);
            RValue_Assign(&a->m_elements[field % a->m_length], &v);
            return;
        }
        RValue v = RValue_MakeUndefined();
        if (target != nullptr) {
            v.ptr = target;
            v.kind = target->m_kind == OBJECT_KIND_ARRAY ? KIND_ARRAY : KIND_OBJECT;
        }
        container->AssignVariable(kFieldBase + field, &v);
        if (target != nullptr && target->m_kind == OBJECT_KIND_ARRAY) {
            // The container now holds a count of the array as well; keep the array's count at its holders.
        }
    };
    for (int step = 0; step < steps; ++step) {
        auto live = reachable();
        std::vector<ZBObjectBase*> pool;
        for (ZBObjectBase* o : live)
            if (tags.count(o)) pool.push_back(o);
        std::sort(pool.begin(), pool.end(), [&](ZBObjectBase* a, ZBObjectBase* b) { return tags.at(a) < tags.at(b); });
        if (pool.empty()) pool.push_back(make());
        for (int op = 0; op < 20; ++op) {
            switch (rng() % 5) {
            case 0: // new object into a root
            {
                ZBObjectBase* o = make();
                RValue v = RValue_MakeUndefined();
                v.ptr = o;
                v.kind = o->m_kind == OBJECT_KIND_ARRAY ? KIND_ARRAY : KIND_OBJECT;
                global->AssignVariable(kRootBase + static_cast<int32_t>(rng() % kRootSlots), &v);
                break;
            }
            case 1: // new object into a reachable one
            {
                ZBObjectBase* container = pool[rng() % pool.size()];
                link(container, make(), static_cast<int32_t>(rng() % kFields));
                break;
            }
            case 2: // link two reachable objects
            {
                ZBObjectBase* a = pool[rng() % pool.size()];
                ZBObjectBase* b = pool[rng() % pool.size()];
                link(a, b, static_cast<int32_t>(rng() % kFields));
                break;
            }
            case 3: // drop a root
            {
                RValue none = RValue_MakeUndefined();
                global->AssignVariable(kRootBase + static_cast<int32_t>(rng() % kRootSlots), &none);
                break;
            }
            default: // garbage
                make();
                break;
            }
        }
        int32_t generation = step % 10 == 9 ? 2 : (step % 3 == 2 ? 1 : 0);
        auto unreachableBefore = reachable();
        auto freed = collect(generation);
        std::set<int> freedTags;
        for (ZBObjectBase* o : freed) {
            EXPECT_EQ(unreachableBefore.count(o), 0u) << "freed a reachable object, tag " << tags[o];
            freedTags.insert(tags[o]);
            tags.erase(o);
        }
        freedPerCollection.push_back(freedTags);
    }
    // A full collection leaves exactly the reachable objects.
    auto live = reachable();
    collect(4);
    std::unordered_set<ZBObjectBase*> remaining;
    GCObjectTable& table = GC_ObjectTable();
    for (int32_t i = 0; i < table.m_capacity; ++i)
        if (table.m_entries[i] != nullptr && tags.count(table.m_entries[i])) remaining.insert(table.m_entries[i]);
    std::unordered_set<ZBObjectBase*> liveTagged;
    for (ZBObjectBase* o : live)
        if (tags.count(o)) liveTagged.insert(o);
    EXPECT_EQ(remaining, liveTagged);
    return freedPerCollection;
}

TEST_F(CollectorCycle, RandomWorkloadAgainstTheFullMarkOracle)
{
    std::unordered_map<ZBObjectBase*, int> tags;
    RunWorkload(
        this, 12345, 60, tags, [this] { return Reachable(); }, [this](int32_t g) { return CollectAndDiff(g); }, global);
}

TEST_F(CollectorCycle, CollectorThreadFreesTheSameSet)
{
    std::unordered_map<ZBObjectBase*, int> tags;
    auto withoutThread = RunWorkload(
        this, 777, 30, tags, [this] { return Reachable(); }, [this](int32_t g) { return CollectAndDiff(g); }, global);

    TearDown();
    SetUp();
    GC_StartThread();
    GC_SetMultithreaded(true);
    GC_Collect(0); // the switch is taken over at the end of a marking phase
    uint32_t requestedBefore = GC_ThreadRequested();
    tags.clear();
    auto withThread = RunWorkload(
        this, 777, 30, tags, [this] { return Reachable(); }, [this](int32_t g) { return CollectAndDiff(g); }, global);
    EXPECT_TRUE(GC_UsesThread());
    EXPECT_GT(GC_ThreadRequested(), requestedBefore);
    EXPECT_EQ(GC_ThreadDone(), GC_ThreadRequested());
    EXPECT_EQ(withThread, withoutThread);
}

TEST_F(CollectorCycle, ThreadHandsBackInstancesWeakRefsAndValues)
{
    GC_StartThread();
    GC_SetMultithreaded(true);
    GC_Collect(0);
    auto* weak = new CWeakRef();
    ZBObjectBase* garbage = NewStruct();
    RValue text = RValue_MakeUndefined();
    RValue_SetString(&text, "released on the main thread");
    garbage->AssignVariable(kFieldBase, &text);
    {
        GCOwnerScope none(nullptr);
        RValue_Free(&text);
    }
    weak->Retarget(garbage);
    Store(global, kRootBase, weak);
    CInstance* instance = new CInstance(0, 0, 100007, 0, false);
    CInstance_IdMapAdd(instance);
    uint32_t requested = GC_ThreadRequested();
    auto freed = CollectAndDiff(4);
    EXPECT_EQ(freed.count(garbage), 1u);
    EXPECT_EQ(freed.count(instance), 1u);
    EXPECT_EQ(weak->m_target, nullptr);
    EXPECT_EQ(CInstance_FindById(100007), nullptr);
    EXPECT_EQ(GC_ThreadRequested(), requested + 1);
    EXPECT_EQ(GC_ThreadDone(), GC_ThreadRequested());
}

class IncrementalCollector : public CollectorCycle
{
protected:
    void SetUp() override
    {
        CollectorCycle::SetUp();
        TickingClock::Instance().Install();
        GC_SetTargetFrameTime(0);
    }
    void TearDown() override
    {
        GC_SetTargetFrameTime(100);
        CollectorCycle::TearDown();
        TickingClock::Instance().Uninstall();
    }
    // One scheduled step; when no collection is in progress the next one collects `generation`. Generation 4
    // is a full collection to completion.
    std::unordered_set<ZBObjectBase*> Step(int32_t generation)
    {
        if (generation == 4) return CollectAndDiff(4);
        if (!GC_CollectionInProgress()) GC_ScheduleGeneration(generation);
        auto before = TableObjects();
        GC_Collect(-1);
        if (!GC_CollectionInProgress() && GC_ThreadStarted()) GC_WaitForThread();
        auto after = TableObjects();
        std::unordered_set<ZBObjectBase*> freed;
        for (ZBObjectBase* o : before)
            if (after.count(o) == 0) freed.insert(o);
        return freed;
    }
};

// Collections spread over many steps with the workload changing the heap between them: no step frees an object
// that is reachable at that moment, and the final full collection leaves exactly the reachable ones.
TEST_F(IncrementalCollector, MutationBetweenStepsAgainstTheFullMarkOracle)
{
    for (bool thread : {false, true}) {
        SCOPED_TRACE(thread ? "collector thread" : "main thread only");
        if (thread) {
            GC_StartThread();
            GC_SetMultithreaded(true);
        }
        std::unordered_map<ZBObjectBase*, int> tags;
        int steps = 0, suspended = 0, spanning = 0;
        RunWorkload(
            this, thread ? 99 : 4242, 400, tags, [this] { return Reachable(); },
            [&](int32_t g) {
                // Later collections of every generation, including the compacting ones, span steps too.
                const bool wasInProgress = GC_CollectionInProgress();
                auto freed = Step(steps % 97 == 96 ? 4 : (steps / 40) % 3 == 2 ? 2 : g);
                ++steps;
                if (GC_CollectionInProgress()) {
                    ++suspended;
                    if (!wasInProgress) ++spanning;
                }
                return freed;
            },
            global);
        // While the table is past its bound a step works to its ceiling and a collection of this small heap may
        // end in one step; the others are left between steps, with the workload changing the heap meanwhile.
        EXPECT_GE(spanning, 20) << "collections should span several steps";
        EXPECT_GE(suspended, steps / 8) << "the workload should run while collections are in progress";
        GC_SetMultithreaded(false);
        GC_Collect(4);
    }
}

TEST_F(IncrementalCollector, EveryPhaseAfterMarkingResumesAcrossSteps)
{
    std::vector<ZBObjectBase*> garbage;
    for (int i = 0; i < 400; ++i)
        garbage.push_back(NewStruct());
    ZBObjectBase* kept = NewStruct();
    Store(global, kRootBase, kept);
    std::set<GCPhase> seen;
    int steps = 0;
    GC_ScheduleGeneration(0);
    do {
        GC_Collect(-1);
        seen.insert(GC_CollectionPhase());
        ASSERT_LT(++steps, 10000);
    } while (GC_CollectionInProgress());
    EXPECT_EQ(seen.count(GCPhase::Sweeping), 1u);
    EXPECT_GT(steps, 3);
    auto left = TableObjects();
    EXPECT_EQ(left.count(kept), 1u);
    for (ZBObjectBase* o : garbage)
        EXPECT_EQ(left.count(o), 0u);
}

// A promoting collection whose sweep and compaction are spread over many steps (every clock reading passes the
// step's ceiling, so each step ends at its first check): every garbage object goes, and the survivors end in the
// low end of the table, each found at the index it holds. The survivors made first fill a long run of entries
// that the compaction passes before it reaches the gap left by the garbage.
TEST_F(IncrementalCollector, CompactionSpreadOverStepsLeavesTheSurvivorsDense)
{
    ZBObjectBase* kept = NewStruct();
    Store(global, kRootBase, kept);
    const int32_t before = GC_ObjectTable().m_count;
    std::vector<ZBObjectBase*> survivors;
    auto keep = [&](int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            ZBObjectBase* s = NewStruct();
            Store(kept, kFieldBase + static_cast<int32_t>(survivors.size()), s);
            survivors.push_back(s);
        }
    };
    keep(8000);
    for (int32_t i = 0; i < 8000; ++i)
        NewStruct();
    keep(1000);
    TickingClock::Instance().SetStep(8 * 1000);
    GC_ScheduleGeneration(2);
    int32_t sweepingSteps = 0, steps = 0;
    do {
        GC_Collect(-1);
        if (GC_CollectionInProgress() && GC_CollectionPhase() == GCPhase::Sweeping) ++sweepingSteps;
        ASSERT_LT(++steps, 100000);
    } while (GC_CollectionInProgress());
    EXPECT_GT(sweepingSteps, 100);
    const GCObjectTable& table = GC_ObjectTable();
    EXPECT_EQ(table.m_count, before + static_cast<int32_t>(survivors.size()));
    for (ZBObjectBase* s : survivors) {
        ASSERT_EQ(table.Get(s->m_tableIndex), s);
        EXPECT_LT(s->m_tableIndex, table.m_count);
        EXPECT_EQ(s->m_generation, 1);
    }
}

// Once the table holds more than twice what the last collection of generation 3 or more left, a step works to its
// ceiling (400 microseconds) whatever its minimum; within that bound a step that follows no allocation stops at
// its minimum.
TEST_F(IncrementalCollector, StepsPastTheTableBoundWorkToTheirCeiling)
{
    ZBObjectBase* kept = NewStruct();
    Store(global, kRootBase, kept);
    auto keep = [&](int32_t count) {
        for (int32_t i = 0; i < count; ++i)
            Store(kept, kFieldBase + i, NewStruct());
    };
    auto garbage = [](int32_t count) {
        for (int32_t i = 0; i < count; ++i)
            NewStruct();
    };
    // The clock moves at every reading, this one's included.
    auto stepMicros = [] {
        const int64_t start = Timing_Time();
        GC_Collect(-1);
        return Timing_Time() - start;
    };
    auto secondStep = [&] {
        GC_ScheduleGeneration(3);
        GC_Collect(-1); // follows what was made since the last step, whatever the bound
        EXPECT_TRUE(GC_CollectionInProgress());
        const int64_t micros = stepMicros();
        EXPECT_TRUE(GC_CollectionInProgress());
        while (GC_CollectionInProgress())
            GC_Collect(-1);
        return micros;
    };

    keep(100);
    CollectAndDiff(4);
    garbage(6000); // sixty times what the last full collection left
    EXPECT_GE(secondStep(), 400);

    keep(3000);
    CollectAndDiff(4);
    garbage(100);
    EXPECT_LT(secondStep(), 400);
}

// A collection of generation 0 whose remembered set is large pushes it over several steps, and a member that
// leaves the set while the walk is under way moves no other member: the ones not walked yet are still found.
TEST_F(IncrementalCollector, ALargeRememberedSetIsPushedOverStepsAndEveryMemberIsKept)
{
    constexpr int32_t kYoung = 3000;
    std::vector<ZBObjectBase*> young;
    for (int32_t i = 0; i < kYoung; ++i) {
        young.push_back(NewStruct());
        Store(global, 5000 + i, young.back()); // the global object is older: each one is remembered
    }
    CRememberedSet& set = *GC_Generation(0).m_remembered;
    ASSERT_EQ(set.Count(), kYoung);
    ASSERT_EQ(set.At(kYoung - 1), young.back());
    GC_ScheduleGeneration(0);
    GC_Collect(-1);
    ASSERT_TRUE(GC_CollectionInProgress());
    EXPECT_GT(g_GCState.rememberedPushed, 0);
    EXPECT_LT(g_GCState.rememberedPushed, kYoung) << "the whole set was pushed in one step";
    // The first member leaves the set: its position is free, and the last one, not pushed yet, stays at its own.
    GC_Generation(0).ForgetObject(young.front());
    ASSERT_EQ(set.At(0), nullptr);
    ASSERT_EQ(set.At(kYoung - 1), young.back());
    int steps = 1;
    while (GC_CollectionInProgress()) {
        GC_Collect(-1);
        ASSERT_LT(++steps, 100000);
    }
    EXPECT_GT(steps, 2);
    auto left = TableObjects();
    for (ZBObjectBase* o : Reachable())
        EXPECT_EQ(left.count(o), 1u) << "a reachable object was freed";
    EXPECT_EQ(left.count(young.back()), 1u);
}

// Statistics are those of the last completed collection from its end until the next step begins: a step that
// leaves a collection in progress, or one that does nothing, reports neither counts nor time.
TEST_F(IncrementalCollector, StatisticsHoldFromTheEndOfACollectionUntilTheNextStep)
{
    ZBObjectBase* kept = NewStruct();
    Store(global, kRootBase, kept);
    for (int i = 0; i < 300; ++i)
        Store(kept, kFieldBase + i, NewStruct());
    for (int i = 0; i < 200; ++i)
        NewStruct();
    const int32_t frame = GC_GetStats().frame;
    GC_ScheduleGeneration(0);
    int steps = 0;
    for (;;) {
        GC_Collect(-1);
        ++steps;
        if (!GC_CollectionInProgress()) break;
        GCStats during = GC_GetStats();
        ASSERT_FALSE(during.valid) << "step " << steps;
        ASSERT_EQ(during.marked, 0);
        ASSERT_EQ(during.freed, 0);
        ASSERT_EQ(during.timeMicros, 0);
        ASSERT_EQ(during.frame, frame);
        ASSERT_LT(steps, 100000);
    }
    ASSERT_GT(steps, 2) << "the collection should span several steps";
    GCStats done = GC_GetStats();
    EXPECT_TRUE(done.valid);
    EXPECT_EQ(done.generationCollected, 0);
    EXPECT_EQ(done.frame, frame + 1);
    EXPECT_EQ(done.freed, 200);
    EXPECT_EQ(done.marked, 301) << "the kept struct and its 300 members; the global object is of an older generation";
    // The clock moves 10 microseconds a reading and every step reads it at its start and again where it stops:
    // the time is that of all the steps, not of the last one alone.
    EXPECT_GE(done.timeMicros, 10 * steps);

    // The next step begins another collection and leaves it in progress (more garbage than a step's ceiling
    // lets it sweep, however much was made since the last step).
    for (int i = 0; i < 3000; ++i)
        NewStruct();
    GC_ScheduleGeneration(0);
    GC_Collect(-1);
    ASSERT_TRUE(GC_CollectionInProgress());
    GCStats next = GC_GetStats();
    EXPECT_FALSE(next.valid);
    EXPECT_EQ(next.marked, 0);
    EXPECT_EQ(next.freed, 0);
    EXPECT_EQ(next.timeMicros, 0);
    EXPECT_EQ(next.frame, done.frame) << "the frame and generation are the last completed collection's";
    EXPECT_EQ(next.generationCollected, 0);
    EXPECT_EQ(next.collectionTime, done.collectionTime);
    while (GC_CollectionInProgress())
        GC_Collect(-1);
    ASSERT_TRUE(GC_GetStats().valid);

    // A step of a disabled collector collects nothing and still ends the statistics' validity.
    GC_SetEnabled(false);
    GC_Collect(-1);
    GCStats idle = GC_GetStats();
    EXPECT_FALSE(idle.valid);
    EXPECT_EQ(idle.marked, 0);
    EXPECT_EQ(idle.timeMicros, 0);
    EXPECT_EQ(idle.frame, done.frame + 1);
    GC_SetEnabled(true);
}

TEST_F(IncrementalCollector, WeakReferenceReadsACondemnedTargetAsGone)
{
    for (int i = 0; i < 300; ++i)
        NewStruct();
    ZBObjectBase* target = NewStruct();
    auto* weak = new CWeakRef();
    weak->Retarget(target);
    Store(global, kRootBase, weak);
    GC_ScheduleGeneration(0);
    bool checked = false;
    do {
        GC_Collect(-1);
        RValue ref = RValue_MakeUndefined();
        WeakRef_GetRef(ref, reinterpret_cast<CInstance*>(weak), nullptr, 0, nullptr);
        GCPhase phase = GC_CollectionPhase();
        if (GC_CollectionInProgress() && phase == GCPhase::Sweeping &&
            weak->m_target == target) {
            EXPECT_TRUE(GC_IsCondemned(target));
            EXPECT_EQ(ref.kind & RVALUE_KIND_MASK, static_cast<uint32_t>(KIND_UNDEFINED));
            checked = true;
        } else if (GC_CollectionInProgress() && phase == GCPhase::Marking) {
            EXPECT_FALSE(GC_IsCondemned(target));
        }
    } while (GC_CollectionInProgress());
    EXPECT_TRUE(checked) << "the sweep should have stopped before reaching the target";
    EXPECT_EQ(weak->m_target, nullptr);
}

TEST_F(IncrementalCollector, ForcedCollectionCompletesASweepInProgress)
{
    std::vector<ZBObjectBase*> garbage;
    for (int i = 0; i < 400; ++i)
        garbage.push_back(NewStruct());
    GC_ScheduleGeneration(0);
    while (!(GC_CollectionInProgress() && GC_CollectionPhase() == GCPhase::Sweeping))
        GC_Collect(-1);
    GC_Collect(1);
    EXPECT_FALSE(GC_CollectionInProgress());
    auto left = TableObjects();
    for (ZBObjectBase* o : garbage)
        EXPECT_EQ(left.count(o), 0u);
}

// Sweeps of every kind of run of dying and surviving entries: runs shorter and longer than a bitmap word, runs
// that start and end inside one, dying objects farther apart than the sweep looks ahead and closer together than
// it holds in its look-ahead. Each is collected young (the sweep passes whole words of survivors) and compacting
// (it promotes them), in one go, on the collector's thread, and in steps that each end at their first clock check
// with objects made between them (they take entries the sweep freed, behind it and ahead of it). Exactly the dying
// objects go; dying objects of an older generation wait for a collection of theirs.
TEST_F(IncrementalCollector, EveryRunOfDyingAndSurvivingEntriesIsSweptExactly)
{
    struct Case
    {
        const char* name;
        int32_t count;
        std::function<bool(int32_t)> survives;
    };
    std::mt19937 random(4711);
    std::vector<bool> coin(3000);
    for (size_t i = 0; i < coin.size(); ++i)
        coin[i] = (random() & 1) != 0;
    const Case cases[] = {
        {"all dying", 700, [](int32_t) { return false; }},
        {"all surviving", 700, [](int32_t) { return true; }},
        {"alternating", 700, [](int32_t i) { return i % 2 == 0; }},
        {"runs across words", 1200,
         [](int32_t i) {
             const int32_t r = i % 160;
             return (r >= 31 && r < 33) || (r >= 66 && r < 130);
         }},
        {"one in 17 survives", 900, [](int32_t i) { return i % 17 == 0; }},
        {"one in 300 dies", 2400, [](int32_t i) { return i % 300 != 150; }},
        {"random", 3000, [&coin](int32_t i) { return coin[static_cast<size_t>(i)]; }},
    };
    enum class Mode { OneGo, Thread, Steps, Older };
    for (const Case& c : cases)
        for (int32_t generation : {0, 2})
            for (Mode mode : {Mode::OneGo, Mode::Thread, Mode::Steps, Mode::Older}) {
                SCOPED_TRACE(std::string(c.name) + ", generation " + std::to_string(generation) + ", mode " +
                             std::to_string(static_cast<int>(mode)));
                ZBObjectBase* holder = NewStruct();
                Store(global, kRootBase, holder);
                GC_Collect(4); // what earlier cases left goes first
                std::vector<ZBObjectBase*> survivors, dying;
                for (int32_t i = 0; i < c.count; ++i) {
                    ZBObjectBase* o = NewStruct();
                    if (c.survives(i) || mode == Mode::Older) Store(holder, kFieldBase + i, o);
                    (c.survives(i) ? survivors : dying).push_back(o);
                }
                if (mode == Mode::Older) {
                    // Promoted first, then let go of: a young collection leaves them to the older ones.
                    GC_Collect(2);
                    for (int32_t i = 0; i < c.count; ++i)
                        if (!c.survives(i)) Store(holder, kFieldBase + i, nullptr);
                    GC_Collect(0);
                    EXPECT_EQ(GC_GetStats().freed, 0);
                }
                std::vector<ZBObjectBase*> madeDuring;
                if (mode == Mode::Thread) {
                    GC_StartThread();
                    GC_SetMultithreaded(true);
                }
                if (mode == Mode::Steps) {
                    // Every clock reading passes the step's ceiling: each step ends at its first check.
                    TickingClock::Instance().SetStep(8 * 1000);
                    GC_ScheduleGeneration(generation);
                    int32_t steps = 0;
                    std::vector<int32_t> freedBySteps;
                    do {
                        const int32_t before = GC_ObjectTable().m_count;
                        GC_Collect(-1);
                        if (GC_CollectionInProgress() && GC_CollectionPhase() == GCPhase::Sweeping) {
                            freedBySteps.push_back(before - GC_ObjectTable().m_count);
                            for (int32_t k = 0; k < 3; ++k) {
                                ZBObjectBase* o = NewStruct();
                                Store(holder, kFieldBase + c.count + static_cast<int32_t>(madeDuring.size()), o);
                                madeDuring.push_back(o);
                            }
                        }
                        ASSERT_LT(++steps, 100000);
                    } while (GC_CollectionInProgress());
                    // A step of a young sweep through dying entries alone frees one for each unit of its work, up to
                    // the unit at which it reads the clock: 32 when it starts in the sweep.
                    if (generation == 0 && c.count == static_cast<int32_t>(dying.size())) {
                        ASSERT_GT(freedBySteps.size(), 3u);
                        for (size_t k = 1; k < freedBySteps.size(); ++k)
                            EXPECT_EQ(freedBySteps[k], 32) << "step " << k;
                    }
                    TickingClock::Instance().SetStep(80);
                    EXPECT_FALSE(madeDuring.empty());
                } else {
                    // (Older ones that were young when their holder stored them stay in the remembered set that moved
                    // up with them until a collection of generation 2 or more rebuilds it.)
                    GC_Collect(mode == Mode::Older ? generation + 2 : generation);
                    if (GC_ThreadStarted()) GC_WaitForThread();
                }
                const GCStats stats = GC_GetStats();
                EXPECT_TRUE(stats.valid);
                EXPECT_EQ(stats.freed, static_cast<int32_t>(dying.size()));
                const auto left = TableObjects();
                for (ZBObjectBase* o : survivors)
                    EXPECT_EQ(left.count(o), 1u);
                for (ZBObjectBase* o : madeDuring)
                    EXPECT_EQ(left.count(o), 1u);
                // A freed object may come back as one made during the collection.
                const std::unordered_set<ZBObjectBase*> made(madeDuring.begin(), madeDuring.end());
                for (ZBObjectBase* o : dying)
                    EXPECT_TRUE(made.count(o) == 1 || left.count(o) == 0);
                if (mode == Mode::Thread) GC_SetMultithreaded(false);
                Store(global, kRootBase, nullptr);
            }
    GC_Collect(4);
}

int g_disposeCalls = 0;
ZBObjectBase* g_reviveInto = nullptr;

void CountingDispose(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    ++g_disposeCalls;
    result = RValue_MakeUndefined();
}

// Stores its self into the global object: the dying struct becomes reachable again.
void RevivingDispose(RValue& result, CInstance* self, CInstance*, int32_t, RValue*)
{
    ++g_disposeCalls;
    RValue v = RValue_MakeUndefined();
    v.obj = reinterpret_cast<ZBObjectBase*>(self);
    v.kind = KIND_OBJECT;
    g_reviveInto->AssignVariable(kRootBase + 1, &v);
    result = RValue_MakeUndefined();
}

TEST_F(CollectorCycle, DisposeRunsOnceAndTheCollectionThatCalledItIsAbandoned)
{
    g_disposeCalls = 0;
    ZBObjectBase* doomed = NewStruct();
    doomed->AddObject("dispose", CScriptRef_NewNative(CountingDispose, 0, false), 0);
    ZBObjectBase* plain = NewStruct();

    GC_Collect(4);
    EXPECT_EQ(g_disposeCalls, 1);
    auto left = TableObjects();
    EXPECT_EQ(left.count(doomed), 1u) << "a collection that called a dispose method frees nothing";
    EXPECT_EQ(left.count(plain), 1u);
    EXPECT_NE(doomed->m_flags & OBJECT_FLAG_DISPOSED, 0u);
    EXPECT_FALSE(GC_CollectionInProgress());

    GC_Collect(4);
    EXPECT_EQ(g_disposeCalls, 1) << "the method is not called a second time";
    left = TableObjects();
    EXPECT_EQ(left.count(doomed), 0u);
    EXPECT_EQ(left.count(plain), 0u);
}

// While the name "dispose" exists, a dying struct's dispose method is looked for through its prototype chain.
// A struct and its prototype dying together (the prototype first in the table, so the sweep frees it first):
// the struct is freed without reading the freed prototype (the sanitizer build catches the read).
TEST_F(CollectorCycle, AStructDyingWithItsPrototypeIsFreedWithoutReadingIt)
{
    Code_Variable_GetId("dispose");
    std::vector<ZBObjectBase*> prototypes;
    std::vector<ZBObjectBase*> structs;
    for (int i = 0; i < 8; ++i) {
        ZBObjectBase* prototype = NewStruct();
        Store(prototype, kFieldBase, NewStruct()); // a member, so its variable map is not empty
        prototypes.push_back(prototype);
    }
    for (ZBObjectBase* prototype : prototypes) {
        ZBObjectBase* object = NewStruct();
        object->m_prototype = prototype;
        GC_WriteBarrier(object, prototype);
        structs.push_back(object);
    }
    ASSERT_LT(prototypes.back()->m_tableIndex, structs.front()->m_tableIndex);

    GC_Collect(4);
    const auto left = TableObjects();
    for (size_t k = 0; k < structs.size(); ++k) {
        EXPECT_EQ(left.count(prototypes[k]), 0u) << k;
        EXPECT_EQ(left.count(structs[k]), 0u) << k;
    }
}

TEST_F(CollectorCycle, DisposeThatRevivesItsObjectRunsAgainAtItsNextDeath)
{
    g_disposeCalls = 0;
    g_reviveInto = global;
    ZBObjectBase* phoenix = NewStruct();
    phoenix->AddObject("dispose", CScriptRef_NewNative(RevivingDispose, 0, false), 0);

    GC_Collect(4); // dies, the method stores it into the global object
    EXPECT_EQ(g_disposeCalls, 1);
    GC_Collect(4); // reachable: marked, its dispose flag cleared
    EXPECT_EQ(TableObjects().count(phoenix), 1u);
    EXPECT_EQ(phoenix->m_flags & OBJECT_FLAG_DISPOSED, 0u);

    Store(global, kRootBase + 1, nullptr);
    phoenix->AddObject("dispose", CScriptRef_NewNative(CountingDispose, 0, false), 0);
    GC_Collect(4);
    EXPECT_EQ(g_disposeCalls, 2) << "found unreachable again: the method runs anew";
    GC_Collect(4);
    EXPECT_EQ(TableObjects().count(phoenix), 0u);
    EXPECT_EQ(g_disposeCalls, 2);
}

// The name "dispose" made after a collection's dispose pass, before its sweep reaches a dying struct that then gets
// such a method: freeing the struct calls it, and the method keeps it (stores it into the global object). The
// struct stays an object of the table like any survivor of the sweep: not counted freed, promoted with the others,
// and inside its generation's index range (a collection of that generation would otherwise never sweep it).
TEST_F(IncrementalCollector, AStructKeptByADisposeMethodNamedDuringTheSweepStaysASurvivor)
{
    g_disposeCalls = 0;
    g_reviveInto = global;
    ZBObjectBase* holder = NewStruct();
    Store(global, kRootBase, holder);
    for (int32_t i = 0; i < 200; ++i)
        Store(holder, kFieldBase + i, NewStruct()); // survivors before it in the table
    ZBObjectBase* doomed = NewStruct();
    constexpr int32_t kGarbage = 2000;
    for (int32_t i = 0; i < kGarbage; ++i)
        NewStruct();
    TickingClock::Instance().SetStep(8 * 1000); // each step works one share
    GC_ScheduleGeneration(3);
    int guard = 0;
    do {
        GC_Collect(-1);
        ASSERT_LT(++guard, 100000);
    } while (GC_CollectionInProgress() && GC_CollectionPhase() != GCPhase::Sweeping);
    ASSERT_TRUE(GC_CollectionInProgress());
    ASSERT_TRUE(GC_IsCondemned(doomed)) << "the sweep has not reached it yet";
    doomed->AddObject("dispose", CScriptRef_NewNative(RevivingDispose, 0, false), 0); // makes the name
    while (GC_CollectionInProgress()) {
        GC_Collect(-1);
        ASSERT_LT(++guard, 100000);
    }
    EXPECT_EQ(g_disposeCalls, 1);
    ASSERT_EQ(TableObjects().count(doomed), 1u);
    const GCStats stats = GC_GetStats();
    ASSERT_TRUE(stats.valid);
    EXPECT_EQ(stats.freed, kGarbage) << "the kept struct is not counted freed";
    EXPECT_EQ(doomed->m_generation, 1) << "promoted with the other survivors";
    const GCGeneration& generation = GC_Generation(doomed->m_generation);
    EXPECT_LE(generation.m_lowestIndex, doomed->m_tableIndex);
    EXPECT_GE(generation.m_highestIndex, doomed->m_tableIndex);

    // Marked since (the store greyed it), it dies anew: its method runs again, and the collection after frees it.
    Store(global, kRootBase + 1, nullptr);
    doomed->AddObject("dispose", CScriptRef_NewNative(CountingDispose, 0, false), 0);
    CollectAndDiff(4);
    EXPECT_EQ(g_disposeCalls, 2);
    CollectAndDiff(4);
    EXPECT_EQ(TableObjects().count(doomed), 0u) << "a collection of every generation frees it";
    EXPECT_EQ(g_disposeCalls, 2);
}

TEST_F(IncrementalCollector, DisposePassSpreadOverStepsStillAbandonsTheCollection)
{
    g_disposeCalls = 0;
    for (int i = 0; i < 300; ++i)
        NewStruct();
    ZBObjectBase* doomed = NewStruct();
    doomed->AddObject("dispose", CScriptRef_NewNative(CountingDispose, 0, false), 0);
    GC_ScheduleGeneration(0);
    int steps = 0;
    do {
        GC_Collect(-1);
        ++steps;
    } while (GC_CollectionInProgress());
    EXPECT_EQ(g_disposeCalls, 1);
    EXPECT_EQ(TableObjects().count(doomed), 1u);
    EXPECT_FALSE(GC_GetStats().valid) << "an abandoned collection reports no statistics";
    EXPECT_GT(steps, 1);
}

TEST_F(CollectorCycle, WithoutMultithreadingUnreachableObjectsAreFreedAtOnce)
{
    GC_StartThread();
    GC_SetMultithreaded(false);
    GC_Collect(0); // the switch is taken over at the end of a marking phase
    ZBObjectBase* garbage = NewStruct();
    uint32_t requested = GC_ThreadRequested();
    auto freed = CollectAndDiff(4);
    EXPECT_EQ(freed.count(garbage), 1u);
    EXPECT_FALSE(GC_UsesThread());
    EXPECT_EQ(GC_ThreadRequested(), requested) << "nothing handed to the thread";
}

// The collector's thread under load: 1,000 game steps with the real clock and the default budget, each making
// structs that hold strings, arrays and weak references, replacing roots, and letting the scheduled collection
// step run while the thread frees the previous batches. Run under the thread sanitizer as well.
TEST_F(CollectorCycle, ThreadStressOfAThousandSteps)
{
    GC_StartThread();
    GC_SetMultithreaded(true);
    GC_SetGameSpeed(5000); // the thread wakes often, so batches overlap the steps
    GC_Collect(0);
    uint32_t requestedBefore = GC_ThreadRequested();
    std::mt19937 rng(2024);
    for (int step = 0; step < 1000; ++step) {
        for (int k = 0; k < 12; ++k) {
            ZBObjectBase* s = NewStruct();
            RValue text = RValue_MakeUndefined();
            RValue_SetString(&text, "stress text");
            s->AssignVariable(kFieldBase, &text);
            {
                GCOwnerScope none(nullptr);
                RValue_Free(&text);
            }
            RefDynamicArrayOfRValue* array = RefDynamicArrayOfRValue::Create();
            array->Resize(2);
            SetElement(array, 0, NewStruct());
            StoreArray(s, kFieldBase + 1, array);
            if (rng() % 3 == 0) {
                auto* weak = new CWeakRef();
                weak->Retarget(NewStruct());
                Store(s, kFieldBase + 2, weak);
            }
            if (rng() % 4 == 0) Store(global, kRootBase + static_cast<int32_t>(rng() % kRootSlots), s);
        }
        GC_Collect(-1);
    }
    auto live = Reachable();
    GC_Collect(4);
    GC_WaitForThread();
    EXPECT_EQ(GC_ThreadDone(), GC_ThreadRequested());
    EXPECT_GT(GC_ThreadRequested(), requestedBefore + 1);
    EXPECT_EQ(TableObjects(), live);
    GC_SetGameSpeed(60);
}

std::vector<std::thread::id> g_nativeDeletedOn;

class RecordingNative final : public CNativeObject
{
public:
    ~RecordingNative() override { g_nativeDeletedOn.push_back(std::this_thread::get_id()); }
};

// Native objects owned through a pointer value are deleted on the main thread even while the collector's thread
// frees the rest: an object owning one through a variable goes to the thread, which hands the value back through
// its release record; one owning it through a slot, and objects of kinds 8 and up, are freed on the main thread.
TEST_F(CollectorCycle, OwnedNativeObjectsAndOtherAreasObjectsAreFreedOnTheMainThread)
{
    GC_StartThread();
    GC_SetMultithreaded(true);
    GC_Collect(0);
    g_nativeDeletedOn.clear();
    ZBObjectBase* owner = NewStruct();
    RValue* cell = owner->FindOrAllocVarByName("native");
    cell->ptr = new RecordingNative();
    cell->flags = RVALUE_FLAG_OWNS_NATIVE;
    cell->kind = KIND_PTR;
    ZBObjectBase* slotOwner = ZBObjectBase_New(1, KIND_UNSET, OBJECT_KIND_STRUCT, true);
    slotOwner->m_slots[0].ptr = new RecordingNative();
    slotOwner->m_slots[0].flags = RVALUE_FLAG_OWNS_NATIVE;
    slotOwner->m_slots[0].kind = KIND_PTR;
    ZBObjectBase* sequence = ZBObjectBase_New(0, KIND_UNSET, OBJECT_KIND_SEQUENCE, false);
    uint32_t requested = GC_ThreadRequested();
    auto freed = CollectAndDiff(4);
    EXPECT_EQ(freed.count(owner), 1u);
    EXPECT_EQ(freed.count(slotOwner), 1u);
    EXPECT_EQ(freed.count(sequence), 1u);
    EXPECT_GT(GC_ThreadRequested(), requested) << "the struct owning a native object through a variable went to the thread";
    ASSERT_EQ(g_nativeDeletedOn.size(), 2u) << "each native object deleted once";
    for (const std::thread::id& on : g_nativeDeletedOn)
        EXPECT_EQ(on, std::this_thread::get_id());
}

// Plain objects the collector's thread frees come back for reuse, as those freed on the main thread do: the
// release step puts them on the recycle lists of their kinds, and each is made again with nothing of its former
// life (members, prototype, class name), its map cleared.
TEST_F(CollectorCycle, PlainObjectsFreedOnTheThreadAreReused)
{
#if TAVRINE_POOLS
    GC_StartThread();
    GC_SetMultithreaded(true);
    GC_Collect(0);
    GC_WaitForThread();
    constexpr int kGarbage = 40;
    std::unordered_set<ZBObjectBase*> garbage;
    std::unordered_map<ZBObjectBase*, uint64_t> stamps;
    for (int i = 0; i < kGarbage; ++i) {
        ZBObjectBase* s = NewStruct();
        s->AddReal("x", i, 0);
        s->AddString("name", "old", 0);
        s->m_className = "Old";
        s->m_prototype = global;
        garbage.insert(s);
        stamps[s] = s->m_variables->Stamp();
    }
    ZBObjectBase* accessor = ZBObjectBase_New(2, KIND_UNSET, OBJECT_KIND_ACCESSOR, false);
    const int structsBefore = ZBObjectBase_RecycledCount(OBJECT_KIND_STRUCT);
    const int accessorsBefore = ZBObjectBase_RecycledCount(OBJECT_KIND_ACCESSOR);
    const uint32_t requested = GC_ThreadRequested();
    auto freed = CollectAndDiff(4);
    EXPECT_GT(GC_ThreadRequested(), requested) << "the thread freed them";
    for (ZBObjectBase* s : garbage)
        EXPECT_EQ(freed.count(s), 1u);
    EXPECT_EQ(ZBObjectBase_RecycledCount(OBJECT_KIND_STRUCT), structsBefore + kGarbage);
    EXPECT_EQ(ZBObjectBase_RecycledCount(OBJECT_KIND_ACCESSOR), accessorsBefore + 1);
    EXPECT_EQ(ZBObjectBase_New(2, KIND_UNSET, OBJECT_KIND_ACCESSOR, false), accessor);
    for (int i = 0; i < kGarbage; ++i) {
        ZBObjectBase* s = NewStruct();
        ASSERT_EQ(garbage.count(s), 1u) << "made again from the thread's frees";
        EXPECT_EQ(s->VariableCount(), 0);
        EXPECT_EQ(s->m_className, nullptr);
        EXPECT_EQ(s->m_prototype, nullptr);
        EXPECT_GE(s->m_tableIndex, 0);
        EXPECT_TRUE(GC_IsPlainData(s));
        ASSERT_NE(s->m_variables, nullptr) << "the map stays with the object";
        EXPECT_NE(s->m_variables->Stamp(), stamps[s]) << "a cell found in the former map must not pass as current";
        bool found = true;
        Object_FindMemberIfPresent(s, "x", &found);
        EXPECT_FALSE(found);
    }
#else
    GTEST_SKIP() << "recycling is off without pools";
#endif
}

// What the collector's thread freed of a sweep's last batch comes back at the next step, though that step has
// nothing to hand it: with the next collection's marking spread over many steps, the objects made meanwhile
// would otherwise find none of them to reuse until marking ended.
TEST_F(CollectorCycle, WhatTheThreadFreedLastComesBackAtTheNextStep)
{
#if TAVRINE_POOLS
    GC_StartThread();
    GC_SetMultithreaded(true);
    GC_Collect(0);
    GC_WaitForThread();
    ZBObjectBase* kept = NewStruct();
    Store(global, kRootBase, kept);
    for (int32_t i = 0; i < 200; ++i)
        Store(kept, kFieldBase + i, NewStruct()); // live: marking them takes steps
    constexpr int kGarbage = 40;
    for (int i = 0; i < kGarbage; ++i)
        NewStruct();
    const int before = ZBObjectBase_RecycledCount(OBJECT_KIND_STRUCT);
    const uint32_t requested = GC_ThreadRequested();
    GC_Collect(4); // its sweep's one batch goes to the thread
    ASSERT_GT(GC_ThreadRequested(), requested);
    ASSERT_TRUE(WaitFor([] { return GC_ThreadDone() == GC_ThreadRequested(); }));
    EXPECT_EQ(ZBObjectBase_RecycledCount(OBJECT_KIND_STRUCT), before) << "still with the thread";
    ZeroBudgetSteps steps;
    GC_ScheduleGeneration(3);
    GC_Collect(-1);
    ASSERT_TRUE(GC_CollectionInProgress());
    ASSERT_EQ(GC_CollectionPhase(), GCPhase::Marking);
    EXPECT_EQ(ZBObjectBase_RecycledCount(OBJECT_KIND_STRUCT), before + kGarbage);
    while (GC_CollectionInProgress())
        GC_Collect(-1);
#else
    GTEST_SKIP() << "recycling is off without pools";
#endif
}

namespace {

// A container-kind object whose freeing on the collector's thread waits until the test lets it go: it holds the
// thread at one batch for as long as the test needs.
class ThreadBlockingObject : public ZBObjectBase
{
public:
    ThreadBlockingObject() : ZBObjectBase(0, KIND_UNSET)
    {
        m_kind = OBJECT_KIND_CONTAINER;
        GC_RegisterObject(this);
    }
    void ThreadFree(bool recycle, GCReleaseRecord* record) override
    {
        entered.store(true);
        while (!released.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        FreeVariables(recycle, record);
        delete this;
    }
    static inline std::atomic<bool> entered{false};
    static inline std::atomic<bool> released{false};
};

} // namespace

// A collector's thread that falls a step behind (held at one batch here; starved of time on a loaded machine) does
// not hold up the sweep: while it is at that batch and the share after it waits too, the sweep's steps free their
// shares on the main thread, and the garbage does not pile up waiting for it. Seen through a string that every
// garbage struct holds: freed on the thread, a struct's string would wait for the release step.
TEST_F(CollectorCycle, ASweepWhoseThreadFallsBehindFreesOnTheMainThread)
{
    GC_StartThread();
    GC_SetMultithreaded(true);
    GC_Collect(0);
    GC_WaitForThread();
    ThreadBlockingObject::entered.store(false);
    ThreadBlockingObject::released.store(false);
    // A failed assertion leaves the test early: the thread is let go then too, so the fixture's wait for it (and
    // the tests after) do not hang behind the blocker.
    struct ReleaseBlockerOnExit
    {
        ~ReleaseBlockerOnExit() { ThreadBlockingObject::released.store(true); }
    } releaseOnExit;
    auto* blocker = new ThreadBlockingObject();
    RValue text = RValue_MakeUndefined();
    RValue_SetString(&text, "held by every garbage struct");
    RefString* shared = text.str;
    constexpr int kGarbage = 3000;
    int32_t lowestGarbage = INT32_MAX;
    for (int i = 0; i < kGarbage; ++i) {
        ZBObjectBase* s = NewStruct();
        s->AssignVariable(kFieldBase, &text);
        lowestGarbage = std::min(lowestGarbage, s->m_tableIndex);
    }
    ASSERT_LT(blocker->m_tableIndex, lowestGarbage) << "the sweep meets the blocker first";
    ASSERT_EQ(shared->m_refCount.load(), 1 + kGarbage);
    {
        // Every clock reading passes the step's ceiling: each step sweeps one share of 32 entries.
        ZeroBudgetSteps steps;
        TickingClock::Instance().SetStep(8 * 1000);
        GC_ScheduleGeneration(3);
        int guard = 0;
        do {
            GC_Collect(-1);
            ASSERT_LT(++guard, 100000);
        } while (GC_CollectionInProgress());
        ASSERT_TRUE(WaitFor([] { return ThreadBlockingObject::entered.load(); }));
        EXPECT_NE(GC_ThreadDone(), GC_ThreadRequested()) << "the thread is still held";
        // What waits for the thread: the share it holds and the one gathered after it.
        EXPECT_LE(shared->m_refCount.load(), 1 + 64);
        ThreadBlockingObject::released.store(true);
    }
    GC_WaitForThread();
    EXPECT_EQ(shared->m_refCount.load(), 1);
    GCOwnerScope none(nullptr);
    RValue_Free(&text);
}

// A sweep releases a text that many dying structs share a run at a time, but no step ends with a release held
// back: after every step each text's count is its live holders' (the test's own included), and a text whose last
// holder died is gone. Runs of one text, texts alternating, and texts held once, over a sweep spread over steps.
TEST_F(CollectorCycle, TextsSharedByDyingStructsKeepTheirCountsAtEveryStep)
{
    RValue shared[2] = {RValue_MakeUndefined(), RValue_MakeUndefined()};
    RValue_SetString(&shared[0], "first shared text");
    RValue_SetString(&shared[1], "second shared text");
    std::vector<std::pair<ZBObjectBase*, int>> holders;
    for (int i = 0; i < 600; ++i) {
        ZBObjectBase* s = NewStruct();
        const int which = i < 200 ? 0 : (i < 400 ? i % 2 : 1); // a run of one, alternating, a run of the other
        s->AssignVariable(kFieldBase, &shared[which]);
        RValue own = RValue_MakeUndefined();
        RValue_SetString(&own, "held once"); // its only holder
        s->AssignVariable(kFieldBase + 1, &own);
        {
            GCOwnerScope none(nullptr);
            RValue_Free(&own);
        }
        holders.emplace_back(s, which);
    }
    ZeroBudgetSteps steps;
    TickingClock::Instance().SetStep(8 * 1000); // each step sweeps one share
    GC_ScheduleGeneration(3);
    int stepsTaken = 0;
    do {
        GC_Collect(-1);
        ASSERT_LT(++stepsTaken, 100000);
        auto live = TableObjects();
        int32_t expected[2] = {1, 1};
        for (auto& [s, which] : holders)
            if (live.count(s) != 0) ++expected[which];
        ASSERT_EQ(shared[0].str->m_refCount.load(), expected[0]) << "step " << stepsTaken;
        ASSERT_EQ(shared[1].str->m_refCount.load(), expected[1]) << "step " << stepsTaken;
    } while (GC_CollectionInProgress());
    EXPECT_GT(stepsTaken, 10) << "the sweep should span steps";
    EXPECT_EQ(shared[0].str->m_refCount.load(), 1);
    EXPECT_EQ(shared[1].str->m_refCount.load(), 1);
    GCOwnerScope none(nullptr);
    RValue_Free(&shared[0]);
    RValue_Free(&shared[1]);
}

// The schedule: once the survivors of a generation-0 collection with more than 200 marked objects have more than
// doubled against the baseline that the first collection set, the next collection is of generation 1.
TEST_F(CollectorCycle, SurvivorsDoublingAgainstTheBaselinePromotesTheNextCollection)
{
    int32_t slot = 5000;
    auto keep = [&](int n) {
        for (int i = 0; i < n; ++i)
            Store(global, slot++, NewStruct());
    };
    keep(150);
    GC_Collect(0); // the first collection of generation 0 sets its baseline
    EXPECT_GE(GC_GetStats().marked, 150) << "the kept structs";
    keep(250);
    NewStruct(); // some garbage as well
    GC_Collect(0);
    GCStats stats = GC_GetStats();
    ASSERT_TRUE(stats.valid);
    EXPECT_GT(stats.marked, 200);
    EXPECT_EQ(stats.freed, 1);
    EXPECT_EQ(GC_NextGeneration(), 1);
}

} // namespace
