// The collector's heap: object table indices, growth and reuse, generations and remembered
// sets, the write barrier during an incremental collection, and the owner stack.
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "core/GCObjectContainer.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "objectmodel/Properties.h"
#include "support/HeapFixture.h"

namespace {

// Makes objects until the table is full: each one must take an empty entry below the capacity that no object held
// (`taken` marks those held) and none twice, before the table grows.
void TakeEveryEmptyEntryOnce(std::vector<bool> taken)
{
    GCObjectTable& table = GC_ObjectTable();
    const int32_t capacity = table.m_capacity;
    const int32_t room = capacity - table.m_count;
    for (int32_t i = 0; i < room; ++i) {
        const int32_t index = ZBObjectBase_New(0, KIND_UNSET, OBJECT_KIND_STRUCT, false)->m_tableIndex;
        ASSERT_GE(index, 0);
        ASSERT_LT(index, capacity);
        ASSERT_FALSE(taken[static_cast<size_t>(index)]) << "index " << index << " handed out twice";
        taken[static_cast<size_t>(index)] = true;
    }
}

class CollectorHeapTest : public HeapFixture
{
};

TEST_F(CollectorHeapTest, FirstObjectsTakeIndicesInOrderAndThe129thGrowsTheTable)
{
    std::vector<ZBObjectBase*> objects;
    for (int i = 0; i < 128; ++i) {
        objects.push_back(NewStruct());
        ASSERT_EQ(objects.back()->m_tableIndex, i);
    }
    EXPECT_EQ(GC_ObjectTable().m_capacity, 128);
    ZBObjectBase* extra = NewStruct();
    EXPECT_EQ(GC_ObjectTable().m_capacity, 192);
    EXPECT_EQ(extra->m_tableIndex, 128);
    EXPECT_EQ(GC_ObjectTable().m_count, 129);
    EXPECT_EQ(GC_Generation(0).m_lowestIndex, 0);
    EXPECT_EQ(GC_Generation(0).m_highestIndex, 128);
}

TEST_F(CollectorHeapTest, FreedIndexIsReusedFirst)
{
    std::vector<ZBObjectBase*> objects;
    for (int i = 0; i < 10; ++i)
        objects.push_back(NewStruct());
    int32_t freed = objects[4]->m_tableIndex;
    GC_UnregisterObject(objects[4]);
    delete objects[4];
    EXPECT_EQ(GC_ObjectTable().m_count, 9);
    EXPECT_EQ(NewStruct()->m_tableIndex, freed);
}

// Compaction moves the survivors down into free entries; the entries they leave are free again and taken before
// the table grows, whatever order the frees and moves came in.
class CollectorTableTest : public CollectorHeapFixture
{
};

TEST_F(CollectorTableTest, EntriesLeftByCompactionAreTakenBeforeTheTableGrows)
{
    ZBObjectBase* global = GC_GetGlobalObject();
    std::vector<ZBObjectBase*> kept;
    for (int i = 0; i < 600; ++i) {
        ZBObjectBase* object = NewStruct();
        if (i % 3 == 0) {
            RValue v = ObjectValue(object);
            global->AssignVariable(100 + static_cast<int32_t>(kept.size()), &v);
            kept.push_back(object);
        }
    }
    GC_Collect(4); // frees two objects in three and compacts the survivors downwards
    GCObjectTable& table = GC_ObjectTable();
    const int32_t capacity = table.m_capacity;
    ASSERT_LT(table.m_count, capacity / 2);
    for (ZBObjectBase* object : kept)
        ASSERT_EQ(table.m_entries[object->m_tableIndex], object);
    // Every empty entry is handed out once before the table grows.
    TakeEveryEmptyEntryOnce(std::vector<bool>(static_cast<size_t>(capacity), false));
    EXPECT_EQ(table.m_capacity, capacity);
    EXPECT_EQ(table.m_count, capacity);
    EXPECT_GE(NewStruct()->m_tableIndex, capacity); // now it grows
}

// Every empty entry is on the free list exactly once, whatever fills and empties entries: registrations, frees,
// and compaction's moves into empty entries (twenty thousand round trips of one object between its entry and a
// hole); and every empty entry is handed out once before the table grows.
TEST_F(CollectorHeapTest, EveryEmptyEntryIsOnTheFreeListOnce)
{
    GCObjectTable& table = GC_ObjectTable();
    auto expectListMatchesTheEntries = [&table] {
        std::vector<int> seen(static_cast<size_t>(table.m_capacity), 0);
        int32_t length = 0;
        for (int32_t i = table.m_freeHead; i >= 0 && length <= table.m_capacity; i = table.m_freeNext[i], ++length)
            ++seen[static_cast<size_t>(i)];
        ASSERT_LE(length, table.m_capacity) << "the list runs in a circle";
        EXPECT_EQ(length, table.m_freeCount);
        EXPECT_EQ(table.m_freeCount, table.m_capacity - table.m_count);
        for (int32_t i = 0; i < table.m_capacity; ++i)
            ASSERT_EQ(seen[static_cast<size_t>(i)], table.m_entries[i] == nullptr ? 1 : 0) << "entry " << i;
    };
    std::vector<ZBObjectBase*> objects;
    for (int i = 0; i < 100; ++i)
        objects.push_back(NewStruct());
    const int32_t capacity = table.m_capacity;
    ZBObjectBase* mover = objects.back();
    ZBObjectBase* gone = objects.front();
    const int32_t hole = gone->m_tableIndex;
    GC_UnregisterObject(gone);
    objects.erase(objects.begin());
    delete gone;
    for (int round = 0; round < 20000; ++round) {
        const int32_t home = mover->m_tableIndex;
        table.Move(home, hole);
        table.Move(hole, home);
    }
    ASSERT_EQ(table.m_entries[hole], nullptr);
    EXPECT_EQ(table.m_capacity, capacity);
    expectListMatchesTheEntries();
    // Some freed and made again, with moves between them.
    for (int i = 0; i < 30; i += 3) {
        GC_UnregisterObject(objects[static_cast<size_t>(i)]);
        delete objects[static_cast<size_t>(i)];
        objects[static_cast<size_t>(i)] = NewStruct();
        const int32_t from = objects[static_cast<size_t>(i + 1)]->m_tableIndex;
        int32_t to = 0;
        while (table.m_entries[to] != nullptr)
            ++to;
        table.Move(from, to);
    }
    expectListMatchesTheEntries();
    std::vector<bool> taken(static_cast<size_t>(capacity), false);
    for (ZBObjectBase* object : objects)
        taken[static_cast<size_t>(object->m_tableIndex)] = true;
    TakeEveryEmptyEntryOnce(std::move(taken));
    EXPECT_EQ(table.m_freeHead, -1);
    EXPECT_GE(NewStruct()->m_tableIndex, capacity); // now it grows
    expectListMatchesTheEntries();
}

TEST_F(CollectorHeapTest, StoreIntoTheGlobalObjectFillsRememberedSets)
{
    GC_BeginGameLoad(16);
    GC_EndGameLoad();
    ZBObjectBase* global = GC_GetGlobalObject();
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(global->m_generation, 4);
    EXPECT_TRUE(GC_Generation(4).IsRemembered(global));
    EXPECT_EQ(GC_GetGlobalContainer()->m_generation, 4);
    EXPECT_EQ(global->FindOrAllocVarByName("ObjectContainer")->obj, GC_GetGlobalContainer());

    ZBObjectBase* young = NewStruct();
    EXPECT_EQ(young->m_generation, 0);
    global->AddObject("player", young, 0);
    EXPECT_TRUE(GC_Generation(0).IsRemembered(young));
    for (int g = 1; g <= 3; ++g)
        EXPECT_TRUE(GC_Generation(g).IsRemembered(global)) << g;
    EXPECT_FALSE(GC_Generation(0).IsRemembered(global));
}

TEST_F(CollectorHeapTest, ElementStoreThatMakesOrCopiesAnArrayRemembersIt)
{
    ZBObjectBase* old = NewStruct();
    SetGeneration(old, 3);
    RValue* cell = old->FindOrAllocVarByName("list");
    RValue one = RValue_MakeReal(1);
    ZBObjectBase* previous = VM_AccessedObject;
    VM_AccessedObject = old;
    // The variable holds no array yet: the store makes one, young, inside the old container.
    RValue_SetArrayElement(cell, &one, nullptr, 0);
    ASSERT_EQ(RValue_Kind(cell), static_cast<uint32_t>(KIND_ARRAY));
    EXPECT_TRUE(GC_Generation(0).IsRemembered(cell->arr));
    // A shared array is copied on the write: the copy is a new reference from the container too.
    RValue shared = RValue_MakeUndefined();
    RValue_Copy(&shared, cell);
    int64_t owner = VM_ArrayOwner;
    VM_ArrayOwner = 12345;
    RValue_SetArrayElement(cell, &one, nullptr, 1);
    VM_ArrayOwner = owner;
    EXPECT_NE(cell->arr, shared.arr);
    EXPECT_TRUE(GC_Generation(0).IsRemembered(cell->arr));
    VM_AccessedObject = previous;
    RValue_Free(&shared);
}

TEST_F(CollectorHeapTest, StoresIntoYoungerOrSameGenerationTouchNoRememberedSet)
{
    ZBObjectBase* a = NewStruct();
    ZBObjectBase* b = NewStruct();
    SetGeneration(b, 2);
    a->AddObject("older", b, 0); // young container, older stored object
    ZBObjectBase* c = NewStruct();
    a->AddObject("same", c, 0);
    for (int g = 0; g < GC_GENERATION_COUNT; ++g)
        EXPECT_EQ(GC_Generation(g).RememberedCount(), 0) << g;
    GC_WriteBarrier(nullptr, a);
    GC_WriteBarrier(a, nullptr);
    for (int g = 0; g < GC_GENERATION_COUNT; ++g)
        EXPECT_EQ(GC_Generation(g).RememberedCount(), 0) << g;
}

TEST_F(CollectorHeapTest, StoreIntoAMarkedObjectGreysAnUnmarkedYoungObject)
{
    ZBObjectBase* marked = NewStruct();
    ZBObjectBase* young = NewStruct();
    young->m_flags &= ~OBJECT_FLAG_PLAIN_DATA; // holds members that marking must read
    ZBObjectBase* unmarkedContainer = NewStruct();
    ZBObjectBase* plain = NewStruct();
    g_GCState.collectionCounter = 7;
    g_GCState.collectionInProgress = true;
    g_GCState.collectingGeneration = 0;
    g_GCState.markingGenerationLimit = 0;
    g_GCState.sweepStart = 0;
    g_GCState.sweepEnd = GC_ObjectTable().m_capacity;
    marked->m_lastMarkedPass = 7;

    // An unmarked container inside the range will be scanned later: no grey yet.
    unmarkedContainer->AddObject("x", young, 0);
    EXPECT_EQ(young->m_flags & OBJECT_FLAG_GREY, 0u);
    EXPECT_EQ(g_GCState.greyCount, 0);

    marked->AddObject("x", young, 0);
    EXPECT_NE(young->m_flags & OBJECT_FLAG_GREY, 0u);
    ASSERT_EQ(g_GCState.greyCount, 1);
    EXPECT_EQ(g_GCState.grey[0].object, young);
    // Already grey: not pushed twice.
    marked->AddObject("y", young, 0);
    EXPECT_EQ(g_GCState.greyCount, 1);
    // A struct that holds only data is marked at once instead of greyed.
    marked->AddObject("z", plain, 0);
    EXPECT_TRUE(GC_IsMarked(plain));
    EXPECT_EQ(plain->m_flags & OBJECT_FLAG_GREY, 0u);
    EXPECT_EQ(g_GCState.greyCount, 1);
    g_GCState.collectionInProgress = false;
}

TEST_F(CollectorHeapTest, OldContainerOutsideTheRangeGreysDuringCollection)
{
    ZBObjectBase* old = NewStruct();
    SetGeneration(old, 3);
    ZBObjectBase* young = NewStruct();
    young->m_flags &= ~OBJECT_FLAG_PLAIN_DATA; // holds members that marking must read
    g_GCState.collectionCounter = 3;
    g_GCState.collectionInProgress = true;
    g_GCState.collectingGeneration = 0;
    g_GCState.markingGenerationLimit = 0;
    g_GCState.sweepStart = young->m_tableIndex;
    g_GCState.sweepEnd = young->m_tableIndex + 1;
    old->AddObject("child", young, 0);
    EXPECT_NE(young->m_flags & OBJECT_FLAG_GREY, 0u);
    EXPECT_TRUE(GC_Generation(0).IsRemembered(young));
    EXPECT_TRUE(GC_Generation(1).IsRemembered(old));
    EXPECT_TRUE(GC_Generation(2).IsRemembered(old));
    g_GCState.collectionInProgress = false;
}

// The barrier's common store (young into young, nothing under way) changes nothing; each condition that makes a
// store matter, taken alone, must still have its effect.
TEST_F(CollectorHeapTest, EachKindOfStoreThatMattersIsSeenByTheBarrier)
{
    struct Row
    {
        const char* name;
        // Sets the case up on the container and the stored object (both young, not plain data, unmarked, made for
        // the row; either may be replaced); hands back the container to store into.
        std::function<ZBObjectBase*(ZBObjectBase*& a, ZBObjectBase*& b)> setUp;
        std::function<bool(ZBObjectBase* a, ZBObjectBase* b)> acted;
    };
    const std::vector<Row> rows = {
        {"the common store", [](ZBObjectBase*& a, ZBObjectBase*&) { return a; },
         [](ZBObjectBase* a, ZBObjectBase* b) {
             // Nothing remembered, nothing greyed, nothing flagged: "acted" is false.
             bool any = g_GCState.greyCount != 0 || g_GCState.disposingObjectStored ||
                        (a->m_flags & OBJECT_FLAG_PLAIN_DATA) != 0;
             for (int g = 0; g < GC_GENERATION_COUNT; ++g)
                 any = any || GC_Generation(g).IsRemembered(b) || GC_Generation(g).IsRemembered(a);
             return any;
         }},
        {"a plain-data container",
         [](ZBObjectBase*& a, ZBObjectBase*&) {
             a->m_flags |= OBJECT_FLAG_PLAIN_DATA;
             return a;
         },
         [](ZBObjectBase* a, ZBObjectBase*) { return (a->m_flags & OBJECT_FLAG_PLAIN_DATA) == 0; }},
        {"the object being disposed",
         [](ZBObjectBase*& a, ZBObjectBase*& b) {
             g_GCState.disposingObject = b;
             return a;
         },
         [](ZBObjectBase*, ZBObjectBase*) { return g_GCState.disposingObjectStored; }},
        {"an older container",
         [](ZBObjectBase*& a, ZBObjectBase*&) {
             SetGeneration(a, 2);
             return a;
         },
         [](ZBObjectBase* a, ZBObjectBase* b) {
             return GC_Generation(0).IsRemembered(b) && GC_Generation(1).IsRemembered(a);
         }},
        {"a container made during a collection",
         [](ZBObjectBase*& a, ZBObjectBase*&) {
             g_GCState.collectionCounter = 9;
             a->m_creationEpoch = 9;
             g_GCState.collectionInProgress = true;
             g_GCState.collectingGeneration = 0;
             g_GCState.markingGenerationLimit = 0;
             g_GCState.sweepStart = 0;
             g_GCState.sweepEnd = GC_ObjectTable().m_capacity;
             return a;
         },
         [](ZBObjectBase*, ZBObjectBase* b) { return (b->m_flags & OBJECT_FLAG_GREY) != 0; }},
        {"promotion under way",
         [](ZBObjectBase*& a, ZBObjectBase*&) {
             g_GCState.promotingBelow = 1;
             return a;
         },
         [](ZBObjectBase*, ZBObjectBase* b) { return GC_Generation(0).IsRemembered(b); }},
        {"a part of another object stored",
         [](ZBObjectBase*& a, ZBObjectBase*& b) {
             b = ZBObjectBase_NewPart(NewStruct(), 0, KIND_UNSET, false);
             return a;
         },
         [](ZBObjectBase*, ZBObjectBase* b) { return (b->m_flags & OBJECT_FLAG_PART) == 0; }},
        {"a store into a part of an older object",
         [](ZBObjectBase*& a, ZBObjectBase*&) {
             SetGeneration(a, 2);
             return ZBObjectBase_NewPart(a, 0, KIND_UNSET, false);
         },
         [](ZBObjectBase*, ZBObjectBase* b) { return GC_Generation(0).IsRemembered(b); }},
    };
    for (const Row& row : rows) {
        ZBObjectBase* a = NewStruct();
        ZBObjectBase* b = NewStruct();
        a->m_flags &= ~OBJECT_FLAG_PLAIN_DATA;
        b->m_flags &= ~OBJECT_FLAG_PLAIN_DATA;
        ZBObjectBase* container = row.setUp(a, b);
        GC_WriteBarrier(container, b);
        EXPECT_EQ(row.acted(a, b), &row != &rows.front()) << row.name;
        g_GCState.collectionInProgress = false;
        g_GCState.promotingBelow = 0;
        g_GCState.disposingObject = nullptr;
        g_GCState.disposingObjectStored = false;
        g_GCState.greyCount = 0;
        b->m_flags &= ~OBJECT_FLAG_GREY;
    }
}

TEST_F(CollectorHeapTest, PopOwnersNeverGoesBelowEmpty)
{
    ZBObjectBase* a = NewStruct();
    GC_PushOwner(a);
    EXPECT_EQ(GC_GetOwner(), a);
    EXPECT_EQ(GC_PopOwners(3), 0);
    EXPECT_EQ(GC_GetOwner(), nullptr);
}

TEST_F(CollectorHeapTest, OwnerScopeRestoresTheStackOnEveryExit)
{
    ZBObjectBase* outer = NewStruct();
    ZBObjectBase* inner = NewStruct();
    GCOwnerScope o(outer);
    try {
        GCOwnerScope i(inner);
        EXPECT_EQ(GC_GetOwner(), inner);
        throw 1;
    } catch (int) {
    }
    EXPECT_EQ(GC_GetOwner(), outer);
    EXPECT_EQ(GC_OwnerDepth(), 1);
}

TEST_F(CollectorHeapTest, BracketedCopyRunsTheBarrierAndAnUnbracketedOneIsCounted)
{
    ZBObjectBase* old = NewStruct();
    SetGeneration(old, 2);
    ZBObjectBase* young = NewStruct();
    RValue source = ObjectValue(young);
    RValue* cell = old->GetOrAddOwnVariable(Code_Variable_GetId("child"));

    uint32_t before = GC_UnbracketedStoreCount();
    RValue_Assign(cell, &source); // no owner pushed: the barrier cannot run
    EXPECT_EQ(GC_UnbracketedStoreCount(), before + 1);
    EXPECT_FALSE(GC_Generation(0).IsRemembered(young));

    *cell = RValue_MakeUndefined();
    {
        GCOwnerScope owner(old);
        RValue_Assign(cell, &source);
    }
    EXPECT_EQ(GC_UnbracketedStoreCount(), before + 1);
    EXPECT_TRUE(GC_Generation(0).IsRemembered(young));
    EXPECT_TRUE(GC_Generation(1).IsRemembered(old));

    // A copy into a native local says so and is neither counted nor barriered.
    RValue local = RValue_MakeUndefined();
    {
        GCOwnerScope none(nullptr);
        RValue_Copy(&local, &source);
    }
    EXPECT_EQ(GC_UnbracketedStoreCount(), before + 1);
}

TEST_F(CollectorHeapTest, AssignVariableAlwaysRunsTheBarrier)
{
    ZBObjectBase* old = NewStruct();
    SetGeneration(old, 3);
    ZBObjectBase* young = NewStruct();
    uint32_t before = GC_UnbracketedStoreCount();
    RValue value = ObjectValue(young);
    RValue* cell = old->AssignVariable(Code_Variable_GetId("kid"), &value);
    EXPECT_EQ(cell->obj, young);
    EXPECT_EQ(GC_UnbracketedStoreCount(), before);
    EXPECT_TRUE(GC_Generation(0).IsRemembered(young));
    EXPECT_TRUE(GC_Generation(2).IsRemembered(old));
    EXPECT_EQ(GC_OwnerDepth(), 0);
}

TEST_F(CollectorHeapTest, ForgetObjectClearsItsGenerationsAndAddRootFiltersByGeneration)
{
    ZBObjectBase* old = NewStruct();
    SetGeneration(old, 3);
    ZBObjectBase* young = NewStruct();
    old->AddObject("c", young, 0);
    ASSERT_TRUE(GC_Generation(2).IsRemembered(old));
    GC_ForgetObject(old);
    for (int g = 0; g <= 3; ++g)
        EXPECT_FALSE(GC_Generation(g).IsRemembered(old));

    GCGeneration& g0 = GC_Generation(0);
    g0.m_number = 0;
    g0.AddRoot(old, false);
    EXPECT_EQ(g0.m_rootCount, 0);
    g0.AddRoot(old, true);
    g0.AddRoot(young, false);
    g0.AddRoot(nullptr, true);
    EXPECT_EQ(g0.m_rootCount, 2);
    g0.Reset();
    EXPECT_EQ(g0.m_rootCount, 0);
    EXPECT_EQ(g0.m_lowestIndex, INT32_MAX);
    EXPECT_EQ(g0.m_highestIndex, -1);
    EXPECT_EQ(g0.m_survivalBaseline, 4096.0f);
}

TEST_F(CollectorHeapTest, ObjectsMadeWhileLoadingAreOldest)
{
    GC_BeginGameLoad(4);
    ZBObjectBase* loaded = NewStruct();
    GC_EndGameLoad();
    ZBObjectBase* later = NewStruct();
    EXPECT_EQ(loaded->m_generation, 4);
    EXPECT_EQ(later->m_generation, 0);
    EXPECT_LE(GC_Generation(4).m_lowestIndex, loaded->m_tableIndex);
    g_JSObjectPrototype = NewStruct();
    GC_DropGlobalObjects();
    EXPECT_EQ(g_JSObjectPrototype, nullptr);
    EXPECT_EQ(GC_GetGlobalObject(), nullptr);
    EXPECT_EQ(GC_GetGlobalContainer(), nullptr);
    EXPECT_FALSE(GC_Generation(4).IsRemembered(loaded));
}

// An object waiting to be made again leaves its entry without giving it up: the entry reads empty and is neither
// counted nor on the free list, no new object takes it, and the object enters it again when it is registered
// again. A held entry is the object's alone: another object with the same index, or the same object after the
// table was reset, takes a new entry; deleting the waiting object gives the entry back to the free list.
TEST_F(CollectorHeapTest, AnEntryHeldForAWaitingObjectIsItsAlone)
{
    GCObjectTable& table = GC_ObjectTable();
    auto expectConsistent = [&table] {
        int32_t length = 0;
        for (int32_t i = table.m_freeHead; i >= 0 && length <= table.m_capacity; i = table.m_freeNext[i], ++length)
            ASSERT_FALSE(table.IsHeld(i)) << "held entry " << i << " on the free list";
        EXPECT_EQ(length, table.m_freeCount);
        EXPECT_EQ(table.m_freeCount + table.m_count + table.m_heldCount, table.m_capacity);
    };
    std::vector<ZBObjectBase*> objects;
    for (int i = 0; i < 10; ++i)
        objects.push_back(NewStruct());
    ZBObjectBase* waiting = objects[3];
    const int32_t index = waiting->m_tableIndex;
    const int32_t count = table.m_count;
    const uint32_t added = table.m_addedTotal;
    GC_HoldObjectEntry(waiting);
    EXPECT_EQ(table.m_entries[index], nullptr);
    EXPECT_TRUE(table.IsHeld(index));
    EXPECT_EQ(table.m_count, count - 1);
    EXPECT_EQ(table.m_heldCount, 1);
    expectConsistent();
    for (int i = 0; i < 200; ++i)
        ASSERT_NE(NewStruct()->m_tableIndex, index) << "a new object took the held entry";
    GC_RegisterAgain(waiting);
    EXPECT_EQ(waiting->m_tableIndex, index);
    EXPECT_EQ(table.m_entries[index], waiting);
    EXPECT_FALSE(table.IsHeld(index));
    EXPECT_EQ(table.m_heldCount, 0);
    EXPECT_EQ(table.m_addedTotal, added + 201) << "registered again, it counts as made";
    expectConsistent();

    // Another object given the held entry's index does not take it, nor give it up.
    GC_HoldObjectEntry(waiting);
    ZBObjectBase* other = new ZBObjectBase(0, KIND_UNSET);
    other->m_tableIndex = index;
    GC_ReleaseHeldEntry(other);
    EXPECT_TRUE(table.IsHeld(index));
    other->m_tableIndex = index;
    GC_RegisterAgain(other);
    EXPECT_NE(other->m_tableIndex, index);
    EXPECT_EQ(table.m_entries[other->m_tableIndex], other);
    EXPECT_TRUE(table.IsHeld(index));
    expectConsistent();

    // Deleted instead of made again, the waiting object gives its entry back.
    GC_ReleaseHeldEntry(waiting);
    EXPECT_EQ(waiting->m_tableIndex, -1);
    EXPECT_FALSE(table.IsHeld(index));
    EXPECT_EQ(table.m_heldCount, 0);
    expectConsistent();
    delete waiting;

    // A reset table holds nothing: an object that waited across it takes an entry as a new one does.
    ZBObjectBase* acrossReset = NewStruct();
    GC_HoldObjectEntry(acrossReset);
    HeapFixture_FreeEverything();
    GC_ResetHeap();
    EXPECT_EQ(table.m_heldCount, 0);
    ZBObjectBase* first = NewStruct();
    GC_HoldObjectEntry(first);
    acrossReset->m_tableIndex = first->m_tableIndex; // the stale index names an entry held for another
    GC_RegisterAgain(acrossReset);
    EXPECT_NE(acrossReset->m_tableIndex, first->m_tableIndex);
    EXPECT_EQ(table.m_entries[acrossReset->m_tableIndex], acrossReset);
    GC_RegisterAgain(first);
    EXPECT_EQ(table.m_entries[first->m_tableIndex], first);
    expectConsistent();
}

} // namespace
