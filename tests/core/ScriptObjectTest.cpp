// Script objects: lookups with prototype fallback, named-member setters, freeing with recycling, dispose, the
// value cell pool and native classes.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include "core/CScriptRef.h"
#include "core/GCObjectContainer.h"
#include "core/VariableMap.h"
#include "core/VariableNames.h"
#include "support/HeapFixture.h"

namespace {

class ScriptObjectTest : public HeapFixture
{
};

RValue Real(double d)
{
    return RValue_MakeReal(d);
}

void Store(ZBObjectBase* object, int32_t id, const RValue& value)
{
    RValue* cell = object->GetOrAddOwnVariable(id);
    GCOwnerScope owner(object);
    RValue_Assign(cell, &value);
}

TEST(VariableMapTest, GrowsAtTheSixthInsertionAndKeepsDisplacedKeysAfterDeletion)
{
    CVariableMap map(8);
    std::vector<RValue> cells(40);
    for (int i = 0; i < 5; ++i)
        map.Insert(100000 + i, &cells[i]);
    EXPECT_EQ(map.Capacity(), 8);
    map.Insert(100005, &cells[5]);
    EXPECT_EQ(map.Capacity(), 16);
    for (int i = 6; i < 40; ++i)
        map.Insert(100000 + i, &cells[i]);
    for (int i = 0; i < 40; i += 3)
        EXPECT_TRUE(map.Delete(100000 + i));
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(map.Find(100000 + i), i % 3 == 0 ? nullptr : &cells[i]) << i;
    EXPECT_FALSE(map.Delete(100000));
    // Replacing keeps the count.
    int32_t count = map.Count();
    map.Insert(100001, &cells[0]);
    EXPECT_EQ(map.Count(), count);
    EXPECT_EQ(map.Find(100001), &cells[0]);
}

// A map of eight slots keeps them inside itself until it grows, and then holds every entry in slots of its own.
TEST(VariableMapTest, SmallMapsKeepTheirSlotsInside)
{
    std::vector<RValue> cells(12);
    auto inside = [](const CVariableMap& map) {
        auto* slots = reinterpret_cast<const char*>(map.Slots());
        auto* self = reinterpret_cast<const char*>(&map);
        return slots >= self && slots < self + sizeof map;
    };
    auto* map = new CVariableMap(8);
    EXPECT_TRUE(inside(*map));
    for (int i = 0; i < 5; ++i)
        map->Insert(200 + i, &cells[i]);
    EXPECT_TRUE(inside(*map));
    for (int i = 5; i < 12; ++i)
        map->Insert(200 + i, &cells[i]);
    EXPECT_FALSE(inside(*map));
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(map->Find(200 + i), &cells[i]);
    delete map;
    CVariableMap large(32);
    EXPECT_FALSE(inside(large));
    EXPECT_EQ(large.Capacity(), 32);
}

// The stamp tells a remembered cell pointer whether it is still the map's: it stays while cells only join (also
// across growth), changes when one may leave, and no two maps share one.
TEST(VariableMapTest, StampChangesWhenACellMayLeaveTheMap)
{
    std::vector<RValue> cells(12);
    CVariableMap map(8);
    CVariableMap other(8);
    EXPECT_NE(map.Stamp(), other.Stamp());
    uint64_t stamp = map.Stamp();
    for (int i = 0; i < 10; ++i)
        map.Insert(7000 + i, &cells[i]);
    EXPECT_GT(map.Capacity(), 8);
    EXPECT_EQ(map.Stamp(), stamp);

    map.Insert(7001, &cells[10]); // the key's old cell is no longer the map's
    EXPECT_NE(map.Stamp(), stamp);
    stamp = map.Stamp();
    EXPECT_TRUE(map.Delete(7002));
    EXPECT_NE(map.Stamp(), stamp);
    stamp = map.Stamp();
    map.Clear();
    EXPECT_NE(map.Stamp(), stamp);
    EXPECT_NE(map.Stamp(), other.Stamp());
}

// Emptying a map in the freeing walk: every cell is handed over once, the map is left empty with its capacity
// (new keys, including ones that sat displaced in the old slots, are found again), and the stamp changes only
// when a cell left it. Small and grown maps alike.
TEST(VariableMapTest, DrainingHandsOverEveryCellOnceAndLeavesAnEmptyMap)
{
    for (int entries : {0, 1, 5, 8, 40}) {
        std::vector<RValue> cells(40);
        CVariableMap map(8);
        for (int i = 0; i < entries; ++i)
            map.Insert(300 + i * 8, &cells[i]); // keys of one home slot displace each other
        const int32_t capacity = map.Capacity();
        const uint64_t stamp = map.Stamp();
        std::vector<int> seen(40, 0);
        map.DrainCells([&](RValue* cell) { ++seen[cell - cells.data()]; });
        for (int i = 0; i < 40; ++i)
            EXPECT_EQ(seen[i], i < entries ? 1 : 0) << entries << " entries, cell " << i;
        EXPECT_EQ(map.Count(), 0);
        EXPECT_EQ(map.Capacity(), capacity);
        EXPECT_EQ(map.Stamp() != stamp, entries > 0) << entries;
        for (int i = 0; i < entries; ++i)
            EXPECT_EQ(map.Find(300 + i * 8), nullptr) << i;
        for (int i = 0; i < 4; ++i)
            map.Insert(300 + (i + 1) * 8, &cells[i]);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(map.Find(300 + (i + 1) * 8), &cells[i]) << entries << " entries, key " << i;
        int walked = 0;
        map.ForEach([&](int32_t, RValue*) { ++walked; });
        EXPECT_EQ(walked, 4);
    }
}

// A map filled from a prepared layout is laid out slot for slot as inserting the same keys in the same order
// lays it out (walks see the same order), over runs of one to five keys whose home slots collide and whose
// Robin Hood inserts move earlier keys along; runs the default map cannot take whole are refused, and so is a
// map that holds entries already.
TEST(VariableMapTest, AMapFilledFromALayoutIsLaidOutAsTheInsertsLayItOut)
{
    std::vector<RValue> cells(5);
    RValue* cellPointers[5] = {&cells[0], &cells[1], &cells[2], &cells[3], &cells[4]};
    uint32_t seed = 12345;
    int colliding = 0;
    for (int run = 0; run < 2000; ++run) {
        const int32_t count = 1 + run % 5;
        int32_t keys[5];
        std::set<int32_t> seen;
        for (int32_t k = 0; k < count; ++k) {
            do {
                seed = seed * 1103515245u + 12345u;
                // Small ids (as the variable ids of member names are) and the internal slots 0 and 1.
                keys[k] = run % 3 == 0 && k < 2 ? k : static_cast<int32_t>((seed >> 8) % 600);
            } while (!seen.insert(keys[k]).second);
        }
        CVariableMap inserted(8);
        for (int32_t k = 0; k < count; ++k)
            inserted.Insert(keys[k], cellPointers[k]);
        CVariableMap::Layout layout;
        ASSERT_TRUE(layout.Prepare(keys, count)) << run;
        EXPECT_TRUE(layout.Holds(keys, count));
        CVariableMap filled(8);
        const uint64_t stamp = filled.Stamp();
        ASSERT_TRUE(filled.FillEmptyWith(layout, [&](int32_t k) { return cellPointers[k]; })) << run;
        EXPECT_EQ(filled.Stamp(), stamp);
        ASSERT_EQ(filled.Count(), count);
        bool displaced = false;
        for (int32_t slot = 0; slot < 8; ++slot) {
            const CVariableMap::Entry& a = inserted.Slots()[slot];
            const CVariableMap::Entry& b = filled.Slots()[slot];
            EXPECT_EQ(a.hash, b.hash) << run << " slot " << slot;
            EXPECT_EQ(a.key, b.key) << run << " slot " << slot;
            EXPECT_EQ(a.value, b.value) << run << " slot " << slot;
            displaced |= a.hash != 0 && (a.hash & 7) != slot;
        }
        colliding += displaced ? 1 : 0;
        for (int32_t k = 0; k < count; ++k)
            EXPECT_EQ(filled.Find(keys[k]), cellPointers[k]);
        // The filled map goes on as any map: a sixth key grows it, the others stay found.
        RValue extra;
        filled.Insert(100000, &extra);
        filled.Insert(100001, &extra);
        for (int32_t k = 0; k < count; ++k)
            EXPECT_EQ(filled.Find(keys[k]), cellPointers[k]);
    }
    EXPECT_GT(colliding, 100); // the runs did displace keys from their home slots

    CVariableMap::Layout layout;
    const int32_t six[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_FALSE(layout.Prepare(six, 6));
    const int32_t twice[3] = {7, 8, 7};
    EXPECT_FALSE(layout.Prepare(twice, 3));
    EXPECT_FALSE(layout.Holds(twice, 3));
    ASSERT_TRUE(layout.Prepare(six, 3));
    CVariableMap used(8);
    used.Insert(99, &cells[0]);
    EXPECT_FALSE(used.FillEmptyWith(layout, [&](int32_t k) { return cellPointers[k]; }));
    EXPECT_EQ(used.Count(), 1);
    CVariableMap large(32);
    EXPECT_FALSE(large.FillEmptyWith(layout, [&](int32_t k) { return cellPointers[k]; }));
    EXPECT_EQ(large.Count(), 0);
}

// Stamps stay unique in the process when maps on several threads take them (each thread hands them out from a
// block of its own): the collector's thread frees maps while the main thread makes and clears them.
TEST(VariableMapTest, StampsOfMapsOnSeveralThreadsNeverCoincide)
{
    constexpr int kPerThread = 10000; // more than one block of stamps each
    auto collect = [](std::vector<uint64_t>* stamps) {
        CVariableMap map(8);
        for (int i = 0; i < kPerThread; ++i) {
            map.Clear();
            stamps->push_back(map.Stamp());
        }
    };
    std::vector<uint64_t> first, second, third;
    std::thread a(collect, &first);
    std::thread b(collect, &second);
    collect(&third);
    a.join();
    b.join();
    std::vector<uint64_t> all;
    for (const auto* list : {&first, &second, &third})
        all.insert(all.end(), list->begin(), list->end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_GT(all.front(), 0u);
}

TEST_F(ScriptObjectTest, ReadGivesThePrototypeCellWriteMakesAnOwnCopy)
{
    int32_t id = Code_Variable_GetId("speed");
    ZBObjectBase* proto = NewStruct();
    Store(proto, id, Real(4.0));
    ZBObjectBase* object = NewStruct();
    object->m_prototype = proto;

    RValue* read = object->GetOrAddVariable(id);
    EXPECT_EQ(read, proto->FindVar(id));

    RValue* own = object->GetOrAddOwnVariable(id);
    EXPECT_NE(own, read);
    EXPECT_EQ(own->kind, KIND_REAL);
    EXPECT_EQ(own->real, 4.0);
    RValue seven = Real(7.0);
    RValue_Assign(own, &seven);
    EXPECT_EQ(object->GetOrAddVariable(id)->real, 7.0);
    EXPECT_EQ(proto->FindVar(id)->real, 4.0);
}

TEST_F(ScriptObjectTest, OwnCopyOfAPrototypeStringTakesAReference)
{
    int32_t id = Code_Variable_GetId("label");
    ZBObjectBase* proto = NewStruct();
    proto->AddString("label", "shared", 0);
    ZBObjectBase* object = NewStruct();
    object->m_prototype = proto;
    RValue* own = object->GetOrAddOwnVariable(id);
    ASSERT_EQ(own->kind, KIND_STRING);
    EXPECT_EQ(own->str, proto->FindVar(id)->str);
    EXPECT_EQ(own->str->m_refCount.load(), 2);
}

TEST_F(ScriptObjectTest, MissingVariableBecomesAnOwnUnsetCell)
{
    ZBObjectBase* proto = NewStruct(); // no variables at all
    ZBObjectBase* object = NewStruct();
    object->m_prototype = proto;
    int32_t id = Code_Variable_GetId("missing");
    RValue* cell = object->GetOrAddVariable(id);
    EXPECT_EQ(cell->kind, static_cast<uint32_t>(KIND_UNSET));
    EXPECT_EQ(object->FindVar(id), cell);
    EXPECT_EQ(proto->FindVar(id), nullptr);
}

TEST_F(ScriptObjectTest, SettersIgnoreObjectsThatAreNotExtensible)
{
    ZBObjectBase* object = NewStruct();
    object->m_flags &= ~OBJECT_FLAG_EXTENSIBLE;
    object->AddReal("hp", 3.0, 0);
    object->AddString("name", "x", 0);
    EXPECT_EQ(object->VariableCount(), 0);
    EXPECT_FALSE(object->HasVariable("hp"));
}

TEST_F(ScriptObjectTest, SettersStoreKindsAndPropertyFlags)
{
    ZBObjectBase* object = NewStruct();
    ZBObjectBase* child = NewStruct();
    object->AddInt("i", -3, 6);
    object->AddBool("b", 0x100, 0); // only the low byte counts
    object->AddBool("t", 0x101, 0);
    object->AddInt64("l", int64_t{1} << 40, 0);
    object->AddObject("o", child, 0);
    RValue s = RValue_MakeUndefined();
    RValue_SetString(&s, "text");
    object->AddValue("v", &s, 2);
    RValue_Free(&s);

    const RValue* i = object->FindOrAllocVarByName("i");
    EXPECT_EQ(i->kind, KIND_REAL);
    EXPECT_EQ(i->real, -3.0);
    EXPECT_EQ(i->flags, 6u);
    EXPECT_EQ(object->FindOrAllocVarByName("b")->kind, KIND_BOOL);
    EXPECT_EQ(object->FindOrAllocVarByName("b")->real, 0.0);
    EXPECT_EQ(object->FindOrAllocVarByName("t")->real, 1.0);
    EXPECT_EQ(object->FindOrAllocVarByName("l")->v64, int64_t{1} << 40);
    EXPECT_EQ(object->FindOrAllocVarByName("o")->obj, child);
    EXPECT_EQ(StringMember(object, "v"), "text");
    EXPECT_EQ(object->FindOrAllocVarByName("v")->flags, 2u);
}

TEST_F(ScriptObjectTest, HasVariableIsFalseForUnassignedOrUnknownNames)
{
    ZBObjectBase* object = NewStruct();
    object->GetOrAddVariable(Code_Variable_GetId("readOnly")); // created by a read, never assigned
    EXPECT_FALSE(object->HasVariable("readOnly"));
    EXPECT_FALSE(object->HasVariable("neverSeenName"));
    EXPECT_EQ(Code_Variable_LookUp("neverSeenName"), -1);
    EXPECT_EQ(object->FindOrAllocVarIfNameKnown("neverSeenName"), nullptr);
    object->AddReal("readOnly", 1.0, 0);
    EXPECT_TRUE(object->HasVariable("readOnly"));
}

TEST_F(ScriptObjectTest, RecycleFlagKeepsSmallMapsOnly)
{
    struct Case
    {
        int variables;
        bool recycle;
        bool mapKept;
    };
    for (Case c : {Case{5, true, true}, Case{20, true, false}, Case{5, false, false}}) {
        ZBObjectBase* object = NewStruct();
        for (int i = 0; i < c.variables; ++i)
            Store(object, Code_Variable_GetId(("m" + std::to_string(i)).c_str()), Real(i));
        object->Free(c.recycle);
        EXPECT_EQ(object->m_variables != nullptr, c.mapKept) << c.variables << " " << c.recycle;
        if (c.mapKept) {
            EXPECT_EQ(object->VariableMapCapacity(), 8);
            EXPECT_EQ(object->VariableCount(), 0);
        }
    }
}

TEST_F(ScriptObjectTest, FreeingReleasesStringsHeldByVariables)
{
    RefString* text = RefString::Create("held", 4);
    ZBObjectBase* object = NewStruct();
    RValue v = RValue_MakeUndefined();
    RValue_TakeString(&v, text);
    object->AddValue("s", &v, 0);
    EXPECT_EQ(text->m_refCount.load(), 2);
    object->FreeAndRecycle(true);
    EXPECT_EQ(text->m_refCount.load(), 1);
    RValue_Free(&v);
}

TEST_F(ScriptObjectTest, NewAfterRecyclingFollowsThePoolSwitch)
{
    ZBObjectBase* first = NewStruct();
    first->m_className = "Named";
    first->m_prototype = NewStruct();
    int32_t oldIndex = first->m_tableIndex;
    ASSERT_TRUE(first->FreeAndRecycle(true));
    EXPECT_EQ(GC_ObjectTable().Get(oldIndex), nullptr);

    ZBObjectBase* second = NewStruct();
#if TAVRINE_POOLS
    EXPECT_EQ(second, first);
    EXPECT_EQ(ZBObjectBase_RecycledCount(OBJECT_KIND_STRUCT), 0);
#else
    EXPECT_EQ(ZBObjectBase_RecycledCount(OBJECT_KIND_STRUCT), 0);
#endif
    EXPECT_EQ(second->m_flags, OBJECT_FLAG_EXTENSIBLE | OBJECT_FLAG_PLAIN_DATA); // a new struct holds nothing yet
    EXPECT_EQ(second->m_prototype, nullptr);
    EXPECT_EQ(second->m_className, nullptr);
    EXPECT_GE(second->m_tableIndex, 0);
    EXPECT_EQ(GC_ObjectTable().Get(second->m_tableIndex), second);
}

TEST_F(ScriptObjectTest, RecycleListsAreKeptPerKind)
{
#if TAVRINE_POOLS
    ZBObjectBase* accessor = ZBObjectBase_New(2, KIND_UNSET, OBJECT_KIND_ACCESSOR, false);
    accessor->FreeAndRecycle(true);
    EXPECT_EQ(ZBObjectBase_RecycledCount(OBJECT_KIND_ACCESSOR), 1);
    ZBObjectBase* plain = NewStruct();
    EXPECT_NE(plain, accessor);
    EXPECT_EQ(ZBObjectBase_New(2, KIND_UNSET, OBJECT_KIND_ACCESSOR, false), accessor);
    EXPECT_EQ(accessor->m_kind, OBJECT_KIND_ACCESSOR);
#else
    GTEST_SKIP() << "recycling is off without pools";
#endif
}

// A part made with slots (an Array's element store) keeps its slot block when its owner is recycled: the block's
// values are released, and the next part asked for with as many slots takes it back zeroed, cells of the kind
// asked for, as a new block; a part of another size, or a struct without slots, does not.
TEST_F(ScriptObjectTest, APartsSlotBlockIsKeptForTheNextPartOfItsSize)
{
#if TAVRINE_POOLS
    ZBObjectBase* owner = NewStruct();
    ZBObjectBase* part = ZBObjectBase_NewPart(owner, 2, KIND_UNSET, true);
    RValue* block = part->m_slots;
    ASSERT_NE(block, nullptr);
    RValue text = RValue_MakeUndefined();
    RValue_SetString(&text, "held by the part");
    RefString* held = text.str;
    held->AddRef();
    part->m_slots[0] = text;
    part->m_slots[1] = Real(2);
    ASSERT_EQ(held->m_refCount.load(), 2);
    owner->FreeAndRecycle(true);
    EXPECT_EQ(held->m_refCount.load(), 1); // the part's reference went with it
    RValue mine = RValue_MakeUndefined();
    mine.str = held;
    mine.kind = KIND_STRING;
    RValue_Free(&mine);

    EXPECT_EQ(ZBObjectBase_New(0, KIND_UNSET, OBJECT_KIND_STRUCT, false)->m_slots, nullptr);
    EXPECT_NE(ZBObjectBase_NewPart(NewStruct(), 3, KIND_UNSET, true), part);
    ZBObjectBase* again = ZBObjectBase_NewPart(NewStruct(), 2, KIND_UNSET, true);
    ASSERT_EQ(again, part);
    EXPECT_EQ(again->m_slots, block);
    EXPECT_EQ(again->m_slotCapacity, 2u);
    EXPECT_EQ(again->m_slotCount, 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(again->m_slots[i].kind, KIND_UNSET) << i;
        EXPECT_EQ(again->m_slots[i].v64, 0) << i;
        EXPECT_EQ(again->m_slots[i].flags, 0u) << i;
    }
#else
    GTEST_SKIP() << "recycling is off without pools";
#endif
}

int g_disposeCalls = 0;
ZBObjectBase* g_keptBySelfStore = nullptr;

void CountingDispose(RValue&, CInstance*, CInstance*, int32_t, RValue*)
{
    ++g_disposeCalls;
}

// A dispose method that stores self into another object, the way a script keeping itself alive would.
void StoringDispose(RValue&, CInstance* self, CInstance*, int32_t, RValue*)
{
    ++g_disposeCalls;
    g_keptBySelfStore->AddObject("revived", AsObjectArg(self), 0);
}

TEST_F(ScriptObjectTest, DisposeRunsOnceAndNumbersAreNotCalled)
{
    g_disposeCalls = 0;
    ZBObjectBase* object = NewStruct();
    object->AddObject("dispose", CScriptRef_NewNative(CountingDispose, 0, false), 0);
    EXPECT_TRUE(object->FreeAndRecycle(true));
    EXPECT_EQ(g_disposeCalls, 1);

    ZBObjectBase* inherited = NewStruct();
    ZBObjectBase* proto = NewStruct();
    proto->AddObject("dispose", CScriptRef_NewNative(CountingDispose, 0, false), 0);
    inherited->m_prototype = proto;
    EXPECT_TRUE(inherited->FreeAndRecycle(true));
    EXPECT_EQ(g_disposeCalls, 2);

    ZBObjectBase* numeric = NewStruct();
    numeric->AddReal("dispose", 5.0, 0);
    EXPECT_TRUE(numeric->FreeAndRecycle(true));
    EXPECT_EQ(g_disposeCalls, 2);
}

// Freeing remembers whether "dispose" is a known name: a name that appears after a free (here a name the loader
// enters, then one made at run time) is found by the next one.
TEST_F(ScriptObjectTest, DisposeNamedAfterEarlierFreesIsStillFound)
{
    g_disposeCalls = 0;
    Code_Variable_Init(0, 0, 0);
    ASSERT_EQ(Code_Variable_Find(nullptr, "dispose"), -1);
    EXPECT_TRUE(NewStruct()->FreeAndRecycle(true));
    Code_Variable_AddName("dispose", VARIABLE_ID_USER_BASE + 777);
    ZBObjectBase* object = NewStruct();
    object->AddObject("dispose", CScriptRef_NewNative(CountingDispose, 0, false), 0);
    EXPECT_TRUE(object->FreeAndRecycle(true));
    EXPECT_EQ(g_disposeCalls, 1);

    Code_Variable_Init(0, 0, 0);
    EXPECT_TRUE(NewStruct()->FreeAndRecycle(true));
    ZBObjectBase* later = NewStruct();
    later->AddObject("dispose", CScriptRef_NewNative(CountingDispose, 0, false), 0); // a new run-time id
    EXPECT_TRUE(later->FreeAndRecycle(true));
    EXPECT_EQ(g_disposeCalls, 2);
}

TEST_F(ScriptObjectTest, DisposeThatStoresSelfKeepsTheObjectAlive)
{
    g_disposeCalls = 0;
    g_keptBySelfStore = NewStruct();
    ZBObjectBase* object = NewStruct();
    object->AddReal("payload", 42.0, 0);
    object->AddObject("dispose", CScriptRef_NewNative(StoringDispose, 0, false), 0);

    EXPECT_FALSE(object->FreeAndRecycle(true));
    EXPECT_EQ(g_disposeCalls, 1);
    // Still registered and whole: the stored reference does not dangle.
    EXPECT_EQ(GC_ObjectTable().Get(object->m_tableIndex), object);
    EXPECT_EQ(g_keptBySelfStore->FindOrAllocVarByName("revived")->obj, object);
    EXPECT_EQ(object->FindOrAllocVarByName("payload")->real, 42.0);
    EXPECT_NE(object->m_flags & OBJECT_FLAG_DISPOSED, 0u);

    // Once nothing holds it any more it is freed without a second dispose call.
    g_keptBySelfStore->AddReal("revived", 0.0, 0);
    EXPECT_TRUE(object->FreeAndRecycle(true));
    EXPECT_EQ(g_disposeCalls, 1);
}

TEST_F(ScriptObjectTest, DisposeMemberIsReportedOnlyWhileTheGameRuns)
{
    ZBObjectBase* object = NewStruct();
    object->AddReal("@@Dispose@@", 9.0, 0);
    RValue method = RValue_MakeUndefined();
    object->GetDisposeMethod(&method);
    EXPECT_EQ(method.kind, KIND_REAL);
    EXPECT_EQ(method.real, 9.0);
    ZBObjectBase_SetGameRunning(false);
    object->GetDisposeMethod(&method);
    EXPECT_EQ(method.kind, static_cast<uint32_t>(KIND_UNSET));
}

TEST_F(ScriptObjectTest, RecycledObjectsComeBackWithoutHooks)
{
    ZBObjectBase* object = NewStruct();
    object->m_getOwnProperty = [](ZBObjectBase*, RValue* out, const char*) { *out = RValue_MakeReal(1); };
    object->FreeAndRecycle(true);
    ZBObjectBase* again = NewStruct();
    EXPECT_EQ(again->m_getOwnProperty, nullptr);
    EXPECT_EQ(again->m_deleteProperty, nullptr);
    EXPECT_EQ(again->m_defineOwnProperty, nullptr);
}

TEST_F(ScriptObjectTest, FunctionValuesAreDeletedNotRecycled)
{
    CScriptRef* function = CScriptRef_New();
    int32_t index = function->m_tableIndex;
    EXPECT_TRUE(function->FreeAndRecycle(true));
    EXPECT_EQ(GC_ObjectTable().Get(index), nullptr);
    EXPECT_EQ(ZBObjectBase_RecycledCount(OBJECT_KIND_SCRIPTREF), 0);
}

TEST_F(ScriptObjectTest, CopyVariablesFromCopiesWithReferences)
{
    ZBObjectBase* source = NewStruct();
    source->AddString("name", "abc", 0);
    source->AddReal("n", 2.5, 0);
    ZBObjectBase* copy = NewStruct();
    copy->CopyVariablesFrom(source);
    int32_t name = Code_Variable_Find(nullptr, "name");
    EXPECT_NE(copy->FindVar(name), source->FindVar(name));
    EXPECT_EQ(copy->FindVar(name)->str, source->FindVar(name)->str);
    EXPECT_EQ(copy->FindVar(name)->str->m_refCount.load(), 2);
    EXPECT_EQ(copy->FindOrAllocVarByName("n")->real, 2.5);
}

TEST_F(ScriptObjectTest, CellAddressesStayPutWhenTheMapGrows)
{
    ZBObjectBase* object = NewStruct();
    RValue* first = object->FindOrAllocVar(Code_Variable_GetId("first"));
    for (int i = 0; i < 100; ++i)
        object->FindOrAllocVar(Code_Variable_GetId(("g" + std::to_string(i)).c_str()));
    EXPECT_GT(object->VariableMapCapacity(), 8);
    EXPECT_EQ(object->FindVar(Code_Variable_GetId("first")), first);
}

TEST(VarSlotPoolTest, The65536thCellComesFromASecondPage)
{
#if TAVRINE_POOLS
    // Use up whatever is left of earlier pages so that the count starts on a fresh page.
    std::vector<RValue*> taken;
    RValue* probe = VarSlotPool_Alloc();
    const void* page = VarSlotPool_PageOf(probe);
    taken.push_back(probe);
    while (VarSlotPool_FreeBytes() > 0)
        taken.push_back(VarSlotPool_Alloc());
    std::vector<RValue*> fresh;
    for (int i = 0; i < 65536; ++i)
        fresh.push_back(VarSlotPool_Alloc());
    const void* firstPage = VarSlotPool_PageOf(fresh[0]);
    EXPECT_NE(firstPage, page);
    EXPECT_EQ(VarSlotPool_PageOf(fresh[65534]), firstPage);
    EXPECT_NE(VarSlotPool_PageOf(fresh[65535]), firstPage);
    EXPECT_NE(VarSlotPool_PageOf(fresh[65535]), nullptr);
    std::set<RValue*> distinct(fresh.begin(), fresh.end());
    EXPECT_EQ(distinct.size(), fresh.size());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(fresh[0]) % 16, 0u);
    for (RValue* cell : fresh)
        VarSlotPool_Free(cell);
    for (RValue* cell : taken)
        VarSlotPool_Free(cell);
    // Freed cells come back first.
    RValue* again = VarSlotPool_Alloc();
    EXPECT_EQ(again, taken.back());
    VarSlotPool_Free(again);
#else
    GTEST_SKIP() << "value cells are single heap blocks without pools";
#endif
}

// A list of cells linked through their first 8 bytes (as the collector's thread hands them back) joins the free
// cells whole: every cell of it is handed out again, the last one added first, and the tail's link is not read.
TEST(VarSlotPoolTest, ACellListJoinsTheFreeCellsWhole)
{
    RValue* cells[3] = {VarSlotPool_Alloc(), VarSlotPool_Alloc(), VarSlotPool_Alloc()};
    const size_t freeBefore = VarSlotPool_FreeBytes();
    // Linked head to tail: cells[2] -> cells[1] -> cells[0]; the tail's first bytes hold garbage.
    *reinterpret_cast<RValue**>(cells[2]) = cells[1];
    *reinterpret_cast<RValue**>(cells[1]) = cells[0];
    *reinterpret_cast<uintptr_t*>(cells[0]) = 0xDEADBEEF;
    VarSlotPool_FreeList(cells[2], cells[0], 3);
#if TAVRINE_POOLS
    EXPECT_EQ(VarSlotPool_FreeBytes(), freeBefore + 3 * sizeof(RValue));
    std::set<RValue*> again;
    for (int i = 0; i < 3; ++i)
        again.insert(VarSlotPool_Alloc());
    EXPECT_EQ(again, (std::set<RValue*>{cells[0], cells[1], cells[2]}));
    for (RValue* cell : again)
        VarSlotPool_Free(cell);
#else
    (void)freeBefore; // each cell went back to the heap: the sanitizers check that each was freed once
#endif
}

void CountGetter(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    result = RValue_MakeReal(11.0);
}

TEST_F(ScriptObjectTest, NativeClassesShareOnePrototypeWithNativeProperties)
{
    GC_BeginGameLoad(0);
    GC_EndGameLoad();
    ZBObjectBase* holder = nullptr;
    const NativeClassMember members[] = {{"count", CountGetter, nullptr}};
    ZBObjectBase* a = NewStruct();
    a->InitNativeClass(&holder, "Thing", "ThingProto", members, 1);
    ZBObjectBase* b = NewStruct();
    b->InitNativeClass(&holder, "Thing", "ThingProto", members, 1);

    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(a->m_prototype, holder);
    EXPECT_EQ(b->m_prototype, holder);
    EXPECT_STREQ(a->m_className, "Thing");
    EXPECT_STREQ(holder->m_className, "ThingProto");
    EXPECT_TRUE(GC_GetGlobalContainer()->m_set.Contains(holder));
    const RValue* count = holder->FindOrAllocVarByName("count");
    ASSERT_EQ(count->kind, KIND_OBJECT);
    EXPECT_EQ(count->obj->m_kind, OBJECT_KIND_NATIVEPROPERTY);
    const RValue* toString = holder->FindOrAllocVarByName("toString");
    ASSERT_EQ(toString->kind, KIND_OBJECT);
    EXPECT_EQ(toString->flags, 6u);
    EXPECT_TRUE(ScriptRef_IsCallable(*toString));
}

TEST_F(ScriptObjectTest, NativeToStringListsTheChainAndStopsAtSelfReference)
{
    ZBObjectBase* proto = NewStruct();
    proto->AddReal("base", 1.0, 0);
    ZBObjectBase* object = NewStruct();
    object->m_prototype = proto;
    object->AddReal("a", 5.0, 0);
    object->AddString("s", "hi", 0);
    object->AddObject("me", object, 0);
    object->GetOrAddVariable(Code_Variable_GetId("unsetOne")); // unset cells are skipped
    RValue result = RValue_MakeUndefined();
    NativeClass_ToString(result, AsInstanceArg(object), nullptr, 0, nullptr);
    ASSERT_EQ(result.kind, KIND_STRING);
    std::string text = result.str->m_text;
    RValue_Free(&result);
    EXPECT_EQ(text.rfind("{ ", 0), 0u) << text;
    EXPECT_NE(text.find("a : 5"), std::string::npos) << text;
    EXPECT_NE(text.find("me : \"Warning: recursive struct found\""), std::string::npos) << text;
    EXPECT_NE(text.find("base : 1"), std::string::npos) << text;
    EXPECT_EQ(text.find("unsetOne"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 2), " }") << text;
}

} // namespace
