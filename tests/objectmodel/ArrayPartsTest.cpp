// An Array's companion and element store live and die with the array (they are its parts): what a collection
// keeps must be what it kept when the two were objects of their own. A script may hold either of them alone,
// store an element store into another array, or make and fill arrays while a collection is under way; weak
// references to the array or to its parts read as gone exactly when those are freed.
#include <string>
#include <vector>

#include "HeldArraysFixture.h"
#include "core/CScriptRef.h"
#include "core/CWeakRef.h"
#include "core/GCCollect.h"
#include "core/GCHeap.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/TickingClock.h"

namespace {

class ArrayPartsTest : public HeldArraysFixture
{
protected:
    // A plain struct with a text member, standing for what a script keeps in an array.
    ZBObjectBase* Thing(const char* text)
    {
        ZBObjectBase* o = JS_NewPlainObject();
        RValue s = Str(text);
        JS_Put(o, "text", &s, false);
        return o;
    }
    // [1, "x", thing]
    RValue Filled(ZBObjectBase* thing) { return Array({Num(1), Str("x"), Obj(thing)}); }
    // A Filled array whose elements and thing read whole.
    void ExpectWhole(const RValue& a, ZBObjectBase* thing, const char* text)
    {
        EXPECT_EQ(Text(Call(a, "join", {Str(",")})), "1,x,[object Object]");
        EXPECT_EQ(StringMember(thing, "text"), text);
    }
};

TEST_F(ArrayPartsTest, ADroppedArrayGoesWithItsPartsAndWhatOnlyItHeld)
{
    ZBObjectBase* thing = Thing("kept by the array");
    RValue a = Filled(thing);
    ZBObjectBase* companion = Companion(a);
    ZBObjectBase* store = Store(a);
    // Parts: not objects of the collector's table.
    EXPECT_LT(companion->m_tableIndex, 0);
    EXPECT_LT(store->m_tableIndex, 0);
    CWeakRef* toArray = WeakTo(a.obj);
    CWeakRef* toCompanion = WeakTo(companion);
    CWeakRef* toStore = WeakTo(store);
    CWeakRef* toThing = WeakTo(thing);

    Hold("a", a);
    GC_CollectAll();
    EXPECT_TRUE(Alive(toArray) && Alive(toCompanion) && Alive(toStore) && Alive(toThing));
    ExpectWhole(a, thing, "kept by the array");

    Drop("a");
    GC_CollectAll();
    EXPECT_FALSE(Alive(toArray));
    EXPECT_FALSE(Alive(toCompanion));
    EXPECT_FALSE(Alive(toStore));
    EXPECT_FALSE(Alive(toThing));
}

TEST_F(ArrayPartsTest, AnElementStoreHeldAloneOutlivesItsArray)
{
    ZBObjectBase* thing = Thing("in the store");
    RValue a = Filled(thing);
    ZBObjectBase* store = Store(a);
    CWeakRef* toArray = WeakTo(a.obj);
    CWeakRef* toCompanion = WeakTo(Companion(a));
    CWeakRef* toStore = WeakTo(store);
    CWeakRef* toThing = WeakTo(thing);
    // A script keeps the store (as the struct functions hand it out) and lets the array go.
    Hold("store", Obj(store));
    EXPECT_GE(store->m_tableIndex, 0); // an object of its own from the store on

    GC_CollectAll();
    EXPECT_FALSE(Alive(toArray));
    EXPECT_FALSE(Alive(toCompanion));
    ASSERT_TRUE(Alive(toStore));
    EXPECT_TRUE(Alive(toThing));
    ASSERT_EQ(store->m_slotCount, 3u);
    EXPECT_EQ(store->m_slots[0].real, 1.0);
    EXPECT_EQ(Text(store->m_slots[1]), "x");
    EXPECT_EQ(store->m_slots[2].obj, thing);
    EXPECT_EQ(StringMember(thing, "text"), "in the store");

    // Still kept by a second collection, and freed once the script lets it go.
    GC_CollectAll();
    EXPECT_TRUE(Alive(toStore) && Alive(toThing));
    Drop("store");
    GC_CollectAll();
    EXPECT_FALSE(Alive(toStore));
    EXPECT_FALSE(Alive(toThing));
}

TEST_F(ArrayPartsTest, ACompanionHeldAloneKeepsItsArray)
{
    ZBObjectBase* thing = Thing("through the companion");
    RValue a = Filled(thing);
    ZBObjectBase* companion = Companion(a);
    CWeakRef* toArray = WeakTo(a.obj);
    CWeakRef* toStore = WeakTo(Store(a));
    Hold("companion", Obj(companion));

    // Its "constructor" is the array, so the array, its store and what that holds stay.
    GC_CollectAll();
    ASSERT_TRUE(Alive(toArray));
    EXPECT_TRUE(Alive(toStore));
    EXPECT_EQ(companion->FindVar(Code_Variable_GetId("constructor"))->obj, a.obj);
    ExpectWhole(a, thing, "through the companion");

    Drop("companion");
    GC_CollectAll();
    EXPECT_FALSE(Alive(toArray));
    EXPECT_FALSE(Alive(toStore));
}

TEST_F(ArrayPartsTest, AnElementStoreReachedFromAnotherArrayOutlivesItsOwnArray)
{
    ZBObjectBase* thing = Thing("shared store");
    RValue a = Filled(thing);
    ZBObjectBase* storeA = Store(a);
    RValue b = Array({});
    RValue storeValue = Obj(storeA);
    JS_ArraySetElement(Store(b), 0, &storeValue);
    CWeakRef* toA = WeakTo(a.obj);
    CWeakRef* toStoreA = WeakTo(storeA);
    CWeakRef* toThing = WeakTo(thing);
    Hold("b", b);

    GC_CollectAll();
    EXPECT_FALSE(Alive(toA));
    ASSERT_TRUE(Alive(toStoreA));
    EXPECT_TRUE(Alive(toThing));
    EXPECT_EQ(Store(b)->m_slots[0].obj, storeA);
    ASSERT_EQ(storeA->m_slotCount, 3u);
    EXPECT_EQ(storeA->m_slots[2].obj, thing);
    EXPECT_EQ(Length(b), 1.0);

    Drop("b");
    GC_CollectAll();
    EXPECT_FALSE(Alive(toStoreA));
    EXPECT_FALSE(Alive(toThing));
}

TEST_F(ArrayPartsTest, AYoungObjectStoredIntoAnOldArraySurvivesYoungCollections)
{
    RValue a = Array({});
    Hold("a", a);
    // Survivors of collections of generation 4 move up a generation each time.
    GC_Collect(4);
    GC_Collect(4);
    ASSERT_GE(a.obj->m_generation, 2);
    ZBObjectBase* young = Thing("young");
    ASSERT_EQ(young->m_generation, 0);
    RValue v = Obj(young);
    JS_ArraySetElement(Store(a), 0, &v);
    CWeakRef* toYoung = WeakTo(young);
    GC_Collect(0);
    GC_Collect(1);
    ASSERT_TRUE(Alive(toYoung));
    EXPECT_EQ(StringMember(young, "text"), "young");
    EXPECT_EQ(Store(a)->m_slots[0].obj, young);
}

// Arrays made and filled between the steps of a collection, an old array filled meanwhile, and an element
// store detached half-way: everything held survives the collection and reads whole after it; what is not
// held goes with the next one.
TEST_F(ArrayPartsTest, ArraysBuiltWhileACollectionIsUnderWayKeepWhatTheyHold)
{
    HeldChain();
    RValue old = Array({});
    Hold("old", old);
    RValue dropped = Array({Str("dropped")});
    Hold("dropped", dropped);
    CWeakRef* toDropped = WeakTo(dropped.obj);
    std::vector<CWeakRef*> kept;
    std::vector<ZBObjectBase*> things;
    TickingClock::Instance().Install();
    GC_SetTargetFrameTime(0);
    GC_Collect(-1);
    ASSERT_TRUE(GC_CollectionInProgress());
    Drop("dropped");
    int steps = 0;
    uint32_t index = 0;
    while (GC_CollectionInProgress() && steps < 100000) {
        if (steps < 200) {
            ZBObjectBase* thing = Thing(("thing " + std::to_string(steps)).c_str());
            things.push_back(thing);
            RValue fresh = Filled(thing);
            kept.push_back(WeakTo(thing));
            RValue freshValue = fresh;
            JS_ArraySetElement(Store(old), index++, &freshValue);
            if (steps == 50) {
                // A store handed to a script mid-collection.
                Hold("storeOfFresh", Obj(Store(fresh)));
            }
        }
        GC_Collect(-1);
        ++steps;
    }
    GC_SetTargetFrameTime(100);
    TickingClock::Instance().Uninstall();
    ASSERT_FALSE(GC_CollectionInProgress());
    ASSERT_GT(steps, 1);

    GC_CollectAll();
    EXPECT_FALSE(Alive(toDropped));
    ASSERT_EQ(Store(old)->m_slotCount, index);
    for (size_t k = 0; k < kept.size(); ++k) {
        ASSERT_TRUE(Alive(kept[k])) << k;
        EXPECT_EQ(StringMember(things[k], "text"), "thing " + std::to_string(k));
        const RValue& element = Store(old)->m_slots[k];
        ASSERT_EQ(RValue_Kind(&element), KIND_OBJECT);
        EXPECT_EQ(Text(Call(element, "join", {Str(",")})), "1,x,[object Object]");
    }
}

// Match results of exec made between the steps of a collection, every other one held by a script: the held ones
// survive whole (members, elements, companion), weak references to the others read as gone after the next
// collection, and results made after that, from the recycled objects, read as new ones.
TEST_F(ArrayPartsTest, MatchResultsMadeWhileACollectionIsUnderWay)
{
    HeldChain();
    RValue regexp = Construct(Global("RegExp"), {Str("score=(\\d+);"), Str("g")});
    Hold("regexp", regexp);
    const std::string text = [] {
        std::string t;
        for (int i = 0; i < 400; ++i)
            t += "line " + std::to_string(i) + " score=" + std::to_string(i * 7) + ";";
        return t;
    }();
    RValue subject = Str(text.c_str());
    std::vector<RValue> held;
    std::vector<CWeakRef*> toHeld, toDropped;
    TickingClock::Instance().Install();
    GC_SetTargetFrameTime(0);
    GC_Collect(-1);
    ASSERT_TRUE(GC_CollectionInProgress());
    int steps = 0;
    for (int i = 0; GC_CollectionInProgress() && steps < 100000; ++steps) {
        if (i < 400) {
            RValue m = Call(regexp, "exec", {subject});
            ASSERT_EQ(Kind(m), KIND_OBJECT) << i;
            if (i % 2 == 0) {
                Hold("match" + std::to_string(i), m);
                held.push_back(m);
                toHeld.push_back(WeakTo(m.obj));
            } else {
                toDropped.push_back(WeakTo(m.obj));
            }
            ++i;
        }
        GC_Collect(-1);
    }
    GC_SetTargetFrameTime(100);
    TickingClock::Instance().Uninstall();
    ASSERT_FALSE(GC_CollectionInProgress());
    ASSERT_GT(held.size(), 20u) << "the collection ended before many results were made";
    GC_CollectAll();
    for (size_t k = 0; k < toDropped.size(); ++k)
        EXPECT_FALSE(Alive(toDropped[k])) << k;
    auto expectMatch = [this](const RValue& m, int line) {
        const std::string score = std::to_string(line * 7);
        EXPECT_EQ(Text(Call(m, "join", {Str(",")})), "score=" + score + ";," + score);
        EXPECT_EQ(Length(m), 2);
        EXPECT_EQ(Get(m.obj, "index").real, static_cast<double>(Text(Get(m.obj, "input")).find("score=" + score + ";")));
        EXPECT_EQ(Companion(m)->FindVar(Code_Variable_GetId("constructor"))->obj, m.obj);
    };
    for (size_t k = 0; k < held.size(); ++k) {
        ASSERT_TRUE(Alive(toHeld[k])) << k;
        expectMatch(held[k], static_cast<int>(2 * k));
    }
    // Results made now come from the objects of the dropped ones.
    RValue zero = Num(0);
    JS_Put(regexp.obj, "lastIndex", &zero, false);
    for (int line = 0; line < 100; ++line)
        expectMatch(Call(regexp, "exec", {subject}), line);
}

// An array made before a collection began and reached only at the end of a long chain: its element store is
// handed to a script between two steps, before marking has reached the array, and the array is let go. What
// only the store holds survives with it, although the store joins the collection as an object of its own.
TEST_F(ArrayPartsTest, AStoreDetachedBeforeMarkingReachesItsOldArrayKeepsWhatItHolds)
{
    ZBObjectBase* link = HeldChain();
    ZBObjectBase* thing = Thing("only in the store");
    RValue a = Filled(thing);
    RValue av = a;
    JS_Put(link, "array", &av, false);
    ZBObjectBase* store = Store(a);
    CWeakRef* toArray = WeakTo(a.obj);
    CWeakRef* toThing = WeakTo(thing);

    TickingClock::Instance().Install();
    GC_SetTargetFrameTime(0);
    GC_Collect(-1);
    ASSERT_TRUE(GC_CollectionInProgress());
    GC_Collect(-1);
    ASSERT_TRUE(GC_CollectionInProgress());
    ASSERT_FALSE(GC_IsMarked(a.obj)) << "the chain is too short to keep the array unmarked";
    Hold("store", Obj(store));
    RValue none = RValue_MakeUndefined();
    JS_Put(link, "array", &none, false);
    int steps = 0;
    while (GC_CollectionInProgress() && steps < 100000) {
        GC_Collect(-1);
        ++steps;
    }
    GC_SetTargetFrameTime(100);
    TickingClock::Instance().Uninstall();
    ASSERT_FALSE(GC_CollectionInProgress());

    ASSERT_TRUE(Alive(toThing));
    ASSERT_EQ(store->m_slotCount, 3u);
    EXPECT_EQ(store->m_slots[2].obj, thing);
    EXPECT_EQ(StringMember(thing, "text"), "only in the store");
    GC_CollectAll();
    EXPECT_FALSE(Alive(toArray));
    ASSERT_TRUE(Alive(toThing));
    EXPECT_EQ(StringMember(thing, "text"), "only in the store");
    Drop("store");
    GC_CollectAll();
    EXPECT_FALSE(Alive(toThing));
}

// An element store kept in its own array stays a part (it is marked and freed with the array); copied out by
// slice into another array it becomes an object of its own, and outlives the array it came from.
TEST_F(ArrayPartsTest, AStoreInsideItsOwnArrayCopiedBySliceOutlivesTheArray)
{
    ZBObjectBase* thing = Thing("copied out");
    RValue a = Filled(thing);
    ZBObjectBase* store = Store(a);
    RValue self = Obj(store);
    JS_ArraySetElement(store, 3, &self);
    EXPECT_LT(store->m_tableIndex, 0); // still a part
    CWeakRef* toArray = WeakTo(a.obj);
    CWeakRef* toStore = WeakTo(store);
    CWeakRef* toThing = WeakTo(thing);
    RValue b = Call(a, "slice", {});
    Hold("b", b);
    ASSERT_EQ(Length(b), 4.0);
    EXPECT_EQ(Store(b)->m_slots[3].obj, store);
    EXPECT_GE(store->m_tableIndex, 0);

    GC_CollectAll();
    EXPECT_FALSE(Alive(toArray));
    ASSERT_TRUE(Alive(toStore));
    ASSERT_TRUE(Alive(toThing));
    ASSERT_EQ(store->m_slotCount, 4u);
    EXPECT_EQ(store->m_slots[2].obj, thing);
    EXPECT_EQ(store->m_slots[3].obj, store);
    EXPECT_EQ(StringMember(thing, "text"), "copied out");

    Drop("b");
    GC_CollectAll();
    EXPECT_FALSE(Alive(toStore));
    EXPECT_FALSE(Alive(toThing));
}

// Freed on the collector's thread: an array whose store holds texts and an engine array (which goes back on
// the main thread), and whose weak references are cleared before the thread has it.
TEST_F(ArrayPartsTest, ArraysFreedOnTheCollectorsThread)
{
    GC_StartThread();
    GC_SetMultithreaded(true);
    GC_Collect(0); // the switch is taken over at the end of a marking phase
    std::vector<CWeakRef*> weak;
    for (int i = 0; i < 100; ++i) {
        RValue engine = RValue_MakeUndefined();
        RValue_MakeNewArray(&engine);
        RValue a = Array({Str("text"), engine});
        {
            GCOwnerScope none(nullptr);
            RValue_Free(&engine); // the store holds it now
        }
        weak.push_back(WeakTo(a.obj));
        weak.push_back(WeakTo(Store(a)));
    }
    GC_CollectAll();
    GC_WaitForThread();
    EXPECT_TRUE(GC_UsesThread());
    for (CWeakRef* w : weak)
        EXPECT_FALSE(Alive(w));
}

ZBObjectBase* g_partDisposedSelf = nullptr;
int g_partDisposeCalls = 0;

void NotePartDispose(RValue& result, CInstance* self, CInstance*, int32_t, RValue*)
{
    ++g_partDisposeCalls;
    g_partDisposedSelf = reinterpret_cast<ZBObjectBase*>(self);
    result = RValue_MakeUndefined();
}

// A part's dispose method runs as an object's of its own would: once, with the part as self, and the
// collection that called it frees nothing; a later one frees the array and its parts without calling it again.
TEST_F(ArrayPartsTest, ACompanionsDisposeMethodRunsOnceWhenItsArrayDies)
{
    g_partDisposeCalls = 0;
    g_partDisposedSelf = nullptr;
    RValue a = Array({Num(1), Str("x")});
    ZBObjectBase* companion = Companion(a);
    companion->AddObject("dispose", CScriptRef_NewNative(NotePartDispose, 0, false), 0);
    CWeakRef* toArray = WeakTo(a.obj);

    GC_CollectAll();
    EXPECT_EQ(g_partDisposeCalls, 1);
    EXPECT_EQ(g_partDisposedSelf, companion);
    EXPECT_TRUE(Alive(toArray)) << "a collection that called a dispose method frees nothing";

    GC_CollectAll();
    EXPECT_EQ(g_partDisposeCalls, 1) << "the method is not called a second time";
    EXPECT_FALSE(Alive(toArray));
}

// Arrays freed on the collector's thread whose stores hold an engine array that stays alive: its count of
// holders is the main thread's (copy-on-write reads it), so only the main thread lowers it, while the main
// thread goes on copying the array meanwhile.
TEST_F(ArrayPartsTest, ALiveEngineArrayHeldByArraysFreedOnTheCollectorsThread)
{
    GC_StartThread();
    GC_SetMultithreaded(true);
    GC_Collect(0);
    RValue engine = RValue_MakeUndefined();
    RValue_MakeNewArray(&engine);
    RefDynamicArrayOfRValue* kept = engine.arr;
    Hold("engine", engine);
    {
        GCOwnerScope none(nullptr);
        RValue_Free(&engine);
    }
    const int32_t heldBefore = kept->m_refCount;
    std::vector<CWeakRef*> weak;
    for (int i = 0; i < 200; ++i) {
        RValue element = RValue_MakeUndefined();
        element.kind = KIND_ARRAY;
        element.arr = kept;
        RValue a = Array({Str("text"), element});
        weak.push_back(WeakTo(a.obj));
    }
    ASSERT_EQ(kept->m_refCount, heldBefore + 200);
    GC_Collect(4); // the dying arrays go to the thread, which is not waited for
    ASSERT_FALSE(GC_CollectionInProgress());
    // The main thread keeps using the array while the thread frees the dying ones.
    for (int i = 0; i < 2000; ++i) {
        GCOwnerScope none(nullptr);
        RValue copy = RValue_MakeUndefined();
        RValue source = RValue_MakeUndefined();
        source.kind = KIND_ARRAY;
        source.arr = kept;
        RValue_Copy(&copy, &source);
        RValue_Free(&copy);
    }
    GC_WaitForThread();
    EXPECT_TRUE(GC_UsesThread());
    for (CWeakRef* w : weak)
        EXPECT_FALSE(Alive(w));
    EXPECT_EQ(kept->m_refCount, heldBefore);
}

} // namespace
