// A dead Array still as it was made waits whole (its map, cells, companion and element store kept) and the next
// array of its layout and store size is made from it. Whatever its previous life did to it, a script must see
// the array made from it answer as a new one: its members and their order, their attributes, its prototype,
// class and extensibility, its companion, its length and elements. An array whose shape changed (a member added
// or removed, a part held alone or given to another object, a store grown past four cells, a companion given a
// member) is taken apart as before; weak references to a dead array read as gone either way.
#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "HeldArraysFixture.h"
#include "core/CScriptRef.h"
#include "core/CWeakRef.h"
#include "core/GCCollect.h"
#include "core/GCHeap.h"
#include "core/TickingClock.h"
#include "library/VariableFunctions.h"

namespace {

class ArrayRecycleTest : public HeldArraysFixture
{
protected:
    void SetUp() override
    {
        HeldArraysFixture::SetUp();
        m_regexp = Construct(Global("RegExp"), {Str("(\\d)(x)?")});
        Hold("regexp", m_regexp);
    }

    RValue Match() { return Call(m_regexp, "exec", {Str("ab7c")}); }

    // Everything a script or the struct functions can ask of a match result, as one text.
    std::string Answers(const RValue& a)
    {
        std::string s;
        auto add = [&s](const std::string& what, const std::string& answer) { s += what + "=" + answer + "\n"; };
        RValue names = RValue_MakeUndefined();
        Variable_ObjectNames(a.obj, &names);
        std::vector<std::string> list;
        for (int32_t i = 0; RValue_Kind(&names) == KIND_ARRAY && i < names.arr->m_length; ++i)
            list.emplace_back(names.arr->m_elements[i].str->m_text);
        RValue_Free(&names);
        std::sort(list.begin(), list.end());
        add("names", std::accumulate(list.begin(), list.end(), std::string(),
                                     [](const std::string& x, const std::string& y) { return x + "|" + y; }));
        std::string forIn;
        PropertyIterator it(a.obj, PROPERTY_ENUMERABLE, true, false);
        RValue name = RValue_MakeOfKind(KIND_UNSET);
        while (it.Next(&name)) {
            forIn += std::string("|") + (name.str->m_text != nullptr ? name.str->m_text : "");
            RValue_Free(&name);
            name = RValue_MakeOfKind(KIND_UNSET);
        }
        add("for-in", forIn);
        add("json", Text(Call(Obj(Global("JSON")), "stringify", {a})));
        add("join", Text(Call(a, "join", {Str(",")})));
        add("length", Text(Get(a.obj, "length")));
        add("index", Text(Get(a.obj, "index")));
        add("input", Text(Get(a.obj, "input")));
        add("class", a.obj->m_className != nullptr ? a.obj->m_className : "<none>");
        add("prototype is Array.prototype", a.obj->m_prototype == g_JSArrayPrototype ? "yes" : "no");
        add("isArray", Text(CallFunction(Member(Global("Array"), "isArray"), Global("Array"), {a})));
        ZBObjectBase* objectCtor = Global("Object");
        add("extensible", Text(CallFunction(Member(objectCtor, "isExtensible"), objectCtor, {a})));
        add("frozen", Text(CallFunction(Member(objectCtor, "isFrozen"), objectCtor, {a})));
        for (const char* member : {"index", "input", "0"}) {
            RValue d = CallFunction(Member(objectCtor, "getOwnPropertyDescriptor"), objectCtor, {a, Str(member)});
            add(std::string("descriptor ") + member,
                Kind(d) == KIND_OBJECT ? Text(Call(Obj(Global("JSON")), "stringify", {d})) : "<none>");
        }
        // Writes reach the array as on a new one.
        RValue probe = Str("probe");
        JS_Put(a.obj, "index", &probe, false);
        add("index written", Text(Get(a.obj, "index")));
        ZBObjectBase* companion = Companion(a);
        add("companion's constructor is the array",
            companion->FindVar(Code_Variable_GetId("constructor"))->obj == a.obj ? "yes" : "no");
        add("companion members", std::to_string(companion->VariableCount()));
        add("companion's prototype is Object.prototype", companion->m_prototype == g_JSObjectPrototype ? "yes" : "no");
        add("companion extensible", companion->IsExtensible() ? "yes" : "no");
        ZBObjectBase* store = Store(a);
        add("store", std::to_string(store->m_slotCount) + " of " + std::to_string(store->m_slotCapacity));
        add("parts", std::to_string(a.obj->OwnedParts(m_partsScratch)));
        add("registered", a.obj->m_tableIndex >= 0 ? "yes" : "no");
        add("parts unregistered", companion->m_tableIndex < 0 && store->m_tableIndex < 0 ? "yes" : "no");
        return s;
    }

    // How many arrays wait whole on each list.
    static std::vector<int> Waiting()
    {
        std::vector<int> counts;
        for (int32_t list = 0; list < OBJECT_WHOLE_LISTS; ++list)
            counts.push_back(ZBObjectBase_WholeCount(list));
        return counts;
    }
    static int WaitingInAll()
    {
        const std::vector<int> counts = Waiting();
        return std::accumulate(counts.begin(), counts.end(), 0);
    }

    // What breaks the table's bookkeeping, or "" when nothing does.
    static std::string TableFault()
    {
        const GCObjectTable& table = GC_ObjectTable();
        std::vector<int> onFreeList(static_cast<size_t>(table.m_capacity), 0);
        int32_t length = 0;
        for (int32_t i = table.m_freeHead; i >= 0; i = table.m_freeNext[i]) {
            if (i >= table.m_capacity || ++length > table.m_capacity) return "the free list runs wild";
            if (onFreeList[static_cast<size_t>(i)]++ != 0) return "entry " + std::to_string(i) + " twice free";
        }
        if (length != table.m_freeCount) return "the free count is not the list's length";
        int32_t used = 0, held = 0;
        for (int32_t i = 0; i < table.m_capacity; ++i) {
            const bool free = onFreeList[static_cast<size_t>(i)] != 0;
            if (ZBObjectBase* object = table.m_entries[i]) {
                ++used;
                if (free) return "entry " + std::to_string(i) + " in use and free";
                if (object->m_tableIndex != i) return "entry " + std::to_string(i) + " holds an object of another";
                if (table.m_generations[i] != object->m_generation)
                    return "entry " + std::to_string(i) + " has another generation than its object";
            } else if (table.IsHeld(i)) {
                ++held;
                if (free) return "entry " + std::to_string(i) + " held and free";
            } else if (!free) {
                return "entry " + std::to_string(i) + " empty, neither free nor held";
            }
        }
        if (used != table.m_count) return "the count is not the entries in use";
        if (held != table.m_heldCount) return "the held count is not the entries held";
        return "";
    }

    // A result that answers as a new one.
    void ExpectAsNew(const RValue& m)
    {
        ASSERT_EQ(Kind(m), KIND_OBJECT);
        EXPECT_EQ(Text(Call(m, "join", {Str(",")})), "7,7,");
        EXPECT_EQ(Get(m.obj, "index").real, 2.0);
        EXPECT_EQ(Text(Get(m.obj, "input")), "ab7c");
        EXPECT_EQ(GC_ObjectTable().m_entries[m.obj->m_tableIndex], m.obj);
        EXPECT_EQ(Companion(m)->FindVar(Code_Variable_GetId("constructor"))->obj, m.obj);
    }

    RValue m_regexp = RValue_MakeUndefined();
    ZBObjectBase* m_partsScratch[2] = {nullptr, nullptr};
};

// What becomes of a dead array after its previous life.
enum class Afterlife
{
    TakenBack,      // it waits whole and the next match result is made from it
    Either,         // whole or taken apart, by where its map's slots came out
    TakenApart,     // its shape changed: freed as before
};

struct LifeRow;

class ArrayRecycleTable : public ArrayRecycleTest
{
public:
    using ArrayRecycleTest::Call;
    using ArrayRecycleTest::CallFunction;
    using ArrayRecycleTest::Global;
    using ArrayRecycleTest::Hold;
    using ArrayRecycleTest::Raised;
    using ArrayRecycleTest::Str;
    using ArrayRecycleTest::WeakTo;

    void Run(const LifeRow& row, const std::string& asNew);
};

// What one previous life of a match result did to it before it was dropped.
struct LifeRow
{
    const char* life;
    void (*change)(ArrayRecycleTable& test, const RValue& a);
    Afterlife afterlife;
};

void ArrayRecycleTable::Run(const LifeRow& row, const std::string& asNew)
{
    SCOPED_TRACE(row.life);
    RValue a = Match();
    Hold("a", a);
    ZBObjectBase* array = a.obj;
    row.change(*this, a);
    CWeakRef* toArray = WeakTo(array);
    Drop("a");
    const int before = WaitingInAll();
    // Two collections: one that called a dispose method frees nothing.
    GC_CollectAll();
    GC_CollectAll();
    EXPECT_FALSE(Alive(toArray));
    const int waiting = WaitingInAll() - before;
    if (TAVRINE_POOLS == 0 || row.afterlife == Afterlife::TakenApart) {
        EXPECT_EQ(waiting, 0);
    } else if (row.afterlife == Afterlife::TakenBack) {
        EXPECT_EQ(waiting, 1);
    }
    RValue next = Match();
    if (TAVRINE_POOLS && row.afterlife == Afterlife::TakenBack) {
        EXPECT_EQ(next.obj, array) << "made from the dead array";
    }
    if (row.afterlife == Afterlife::TakenBack) {
        EXPECT_EQ(WaitingInAll(), before);
    }
    Hold("next", next);
    EXPECT_EQ(Answers(next), asNew);
    Drop("next");
    GC_CollectAll();
}

int g_recycleNativeCalls = 0;

void CountedNative(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    ++g_recycleNativeCalls;
    result = RValue_MakeReal(42);
}

TEST_F(ArrayRecycleTable, AnArrayMadeFromADeadOneAnswersAsANewOne)
{
    // What a match result of no previous life answers.
    ZBObjectBase_FreeRecyclePools();
    ASSERT_EQ(WaitingInAll(), 0);
    RValue first = Match();
    Hold("first", first);
    const std::string asNew = Answers(first);
    Drop("first");
    GC_CollectAll();
    EXPECT_EQ(WaitingInAll(), TAVRINE_POOLS ? 1 : 0);
    ASSERT_NE(asNew.find("for-in=|index|input|0|1|2\n"), std::string::npos) << asNew;
    ASSERT_NE(asNew.find("isArray=true\n"), std::string::npos) << asNew;

    static const LifeRow rows[] = {
        {"nothing done", [](ArrayRecycleTable&, const RValue&) {}, Afterlife::TakenBack},
        {"its values written",
         [](ArrayRecycleTable& test, const RValue& a) {
             RValue v = test.Str("other");
             JS_Put(a.obj, "input", &v, false);
             JS_Put(a.obj, "0", &v, false);
             RValue object = Obj(JS_NewPlainObject());
             JS_Put(a.obj, "index", &object, false);
         },
         Afterlife::TakenBack},
        {"frozen as far as freeze gets",
         [](ArrayRecycleTable& test, const RValue& a) {
             ZBObjectBase* objectCtor = test.Global("Object");
             // Freezing an Array raises at a member it cannot redefine, the ones before it frozen.
             (void)test.Raised([&] { test.CallFunction(Member(objectCtor, "freeze"), objectCtor, {a}); });
             g_PendingException.value = RValue_MakeUndefined();
             g_PendingException = PendingException{};
         },
         Afterlife::TakenBack},
        {"made not extensible",
         [](ArrayRecycleTable& test, const RValue& a) {
             ZBObjectBase* objectCtor = test.Global("Object");
             test.CallFunction(Member(objectCtor, "preventExtensions"), objectCtor, {a});
         },
         Afterlife::TakenBack},
        {"an accessor defined over index",
         [](ArrayRecycleTable& test, const RValue& a) {
             ZBObjectBase* objectCtor = test.Global("Object");
             ZBObjectBase* descriptor = JS_NewPlainObject();
             RValue getter = Obj(CScriptRef_NewNative(CountedNative, 0, false));
             JS_Put(descriptor, "get", &getter, false);
             test.CallFunction(Member(objectCtor, "defineProperty"), objectCtor,
                               {a, test.Str("index"), Obj(descriptor)});
         },
         Afterlife::TakenBack},
        {"its prototype set",
         [](ArrayRecycleTable&, const RValue& a) {
             a.obj->m_prototype = g_JSObjectPrototype;
             a.obj->m_className = "Object";
         },
         Afterlife::TakenBack},
        {"a weak ref to its companion taken",
         [](ArrayRecycleTable& test, const RValue& a) { test.WeakTo(Companion(a)); },
         Afterlife::TakenBack},
        {"a member added",
         [](ArrayRecycleTable&, const RValue& a) {
             RValue v = Num(1);
             JS_Put(a.obj, "extra", &v, false);
         },
         Afterlife::TakenApart},
        {"index deleted",
         [](ArrayRecycleTable&, const RValue& a) {
             RValue out = RValue_MakeUndefined();
             JS_DeleteProperty(a.obj, &out, "index", false);
         },
         // A deleted member keeps its key, unset: the map keeps its shape.
         Afterlife::TakenBack},
        {"index removed by the struct functions",
         [](ArrayRecycleTable&, const RValue& a) { Variable_ObjectRemove(a.obj, "index"); },
         Afterlife::TakenApart},
        {"index removed and set again",
         [](ArrayRecycleTable&, const RValue& a) {
             Variable_ObjectRemove(a.obj, "index");
             RValue v = Num(2);
             JS_Put(a.obj, "index", &v, false);
         },
         Afterlife::Either},
        {"input removed, set again behind a new member that is removed",
         [](ArrayRecycleTable&, const RValue& a) {
             Variable_ObjectRemove(a.obj, "input");
             RValue v = Num(2);
             JS_Put(a.obj, "extra", &v, false);
             JS_Put(a.obj, "input", &v, false);
             Variable_ObjectRemove(a.obj, "extra");
         },
         Afterlife::Either},
        {"its store's internal slot taken out of its map",
         [](ArrayRecycleTable&, const RValue& a) {
             RValue* cell = a.obj->m_variables->Find(1);
             a.obj->m_variables->Delete(1);
             VarSlotPool_Free(cell);
         },
         Afterlife::TakenApart},
        {"a dispose member given",
         [](ArrayRecycleTable&, const RValue& a) {
             RValue f = Obj(CScriptRef_NewNative(CountedNative, 0, false));
             JS_Put(a.obj, "dispose", &f, false);
         },
         Afterlife::TakenApart},
        {"its companion given a member",
         [](ArrayRecycleTable&, const RValue& a) {
             RValue v = Num(1);
             JS_Put(Companion(a), "extra", &v, false);
         },
         Afterlife::TakenApart},
        {"its store grown",
         [](ArrayRecycleTable& test, const RValue& a) {
             for (int k = 0; k < 3; ++k)
                 test.Call(a, "push", {Num(k)});
         },
         Afterlife::TakenApart},
        {"its store emptied by length",
         [](ArrayRecycleTable&, const RValue& a) {
             RValue zero = Num(0);
             JS_Put(a.obj, "length", &zero, false);
         },
         Afterlife::TakenBack},
        {"one element pushed",
         [](ArrayRecycleTable& test, const RValue& a) { test.Call(a, "push", {Num(1)}); },
         Afterlife::TakenBack},
        {"its store held alone",
         [](ArrayRecycleTable& test, const RValue& a) { test.Hold("store", Obj(Store(a))); },
         Afterlife::TakenApart},
        {"its companion stored into another object",
         [](ArrayRecycleTable&, const RValue& a) {
             ZBObjectBase* other = JS_NewPlainObject();
             RValue c = Obj(Companion(a));
             JS_Put(other, "companion", &c, false);
         },
         Afterlife::TakenApart},
    };
    for (const LifeRow& row : rows)
        Run(row, asNew);
}

// Weak references to a dead array and to its parts read as gone, and stay gone once a new array is made from the
// same objects.
TEST_F(ArrayRecycleTest, WeakRefsToADeadArrayStayGoneWhenItsObjectsComeBack)
{
    RValue a = Match();
    ZBObjectBase* array = a.obj;
    ZBObjectBase* companion = Companion(a);
    ZBObjectBase* store = Store(a);
    CWeakRef* toArray = WeakTo(array);
    CWeakRef* toCompanion = WeakTo(companion);
    CWeakRef* toStore = WeakTo(store);
    GC_CollectAll();
    EXPECT_EQ(toArray->m_target, nullptr);
    EXPECT_EQ(toCompanion->m_target, nullptr);
    EXPECT_EQ(toStore->m_target, nullptr);
    RValue next = Match();
    Hold("next", next);
    if (TAVRINE_POOLS) {
        ASSERT_EQ(next.obj, array);
        EXPECT_EQ(Companion(next), companion);
        EXPECT_EQ(Store(next), store);
    }
    EXPECT_EQ(toArray->m_target, nullptr);
    EXPECT_EQ(toCompanion->m_target, nullptr);
    EXPECT_EQ(toStore->m_target, nullptr);
    EXPECT_EQ(next.obj->m_weakRefCount, 0u);
    EXPECT_EQ(Companion(next)->m_weakRefCount, 0u);
    EXPECT_EQ(Store(next)->m_weakRefCount, 0u);
    // A weak reference taken now follows the new array.
    CWeakRef* toNext = WeakTo(next.obj);
    GC_CollectAll();
    EXPECT_TRUE(Alive(toNext));
    Drop("next");
    GC_CollectAll();
    EXPECT_FALSE(Alive(toNext));
}

// A store a script kept of a dead array keeps its elements while new arrays of its size are made.
TEST_F(ArrayRecycleTest, AStoreHeldAloneKeepsItsElementsWhileNewArraysAreMade)
{
    RValue a = Match();
    ZBObjectBase* store = Store(a);
    Hold("store", Obj(store));
    GC_CollectAll();
    for (int k = 0; k < 20; ++k) {
        RValue m = Match();
        EXPECT_NE(Store(m), store);
        if (k % 5 == 0) GC_CollectAll();
    }
    ASSERT_EQ(store->m_slotCount, 3u);
    EXPECT_EQ(Text(store->m_slots[0]), "7");
    EXPECT_EQ(Text(store->m_slots[1]), "7");
    EXPECT_EQ(Kind(store->m_slots[2]), KIND_UNDEFINED);
}

// A plain array is made again from a dead one whatever the size of the store it died with (up to four cells):
// the store is resized to what the new array asks for.
TEST_F(ArrayRecycleTest, APlainArrayIsMadeFromADeadOneOfAnotherStoreSize)
{
    ZBObjectBase_FreeRecyclePools();
    auto answers = [this](const RValue& a) {
        std::string s = Text(Call(Obj(Global("JSON")), "stringify", {a})) + " / " + Text(Call(a, "join", {Str("-")}));
        s += " / store " + std::to_string(Store(a)->m_slotCount) + " of " + std::to_string(Store(a)->m_slotCapacity);
        Call(a, "push", {Str("d")});
        return s + " / " + Text(Call(a, "join", {Str(",")})) + " / " + Text(Get(a.obj, "length"));
    };
    auto holes = [this](double n) { return Construct(Global("Array"), {Num(n)}); };
    auto empty = [this] { return Construct(Global("Array"), {}); };
    RValue fresh = holes(2);
    Hold("fresh", fresh);
    const std::string asNewHoles = answers(fresh);
    RValue freshEmpty = empty();
    Hold("freshEmpty", freshEmpty);
    const std::string asNewEmpty = answers(freshEmpty);
    EXPECT_EQ(WaitingInAll(), 0);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "as new Array(2)" : "as new Array()");
        RValue grown = Array({Str("a"), Str("b"), Str("c")});
        ASSERT_EQ(Store(grown)->m_slotCapacity, 3u);
        ZBObjectBase* dead = grown.obj;
        CWeakRef* toDead = WeakTo(dead);
        GC_CollectAll();
        EXPECT_FALSE(Alive(toDead));
        EXPECT_EQ(WaitingInAll(), TAVRINE_POOLS ? 1 : 0);
        RValue made = round == 0 ? holes(2) : empty();
        Hold("made" + std::to_string(round), made);
        if (TAVRINE_POOLS) {
            EXPECT_EQ(made.obj, dead);
        }
        EXPECT_EQ(WaitingInAll(), 0);
        EXPECT_EQ(answers(made), round == 0 ? asNewHoles : asNewEmpty);
    }
}

// More runs of member keys than there are layouts: a layout prepared again for another run gives up the arrays
// waiting in its old shape, and arrays of every run get exactly their own members.
TEST_F(ArrayRecycleTest, ALayoutPreparedForAnotherRunGivesUpTheArraysWaitingInItsShape)
{
    ZBObjectBase_FreeRecyclePools();
    std::vector<int32_t> ids;
    for (int k = 0; k < 7; ++k)
        ids.push_back(Code_Variable_GetId(("member" + std::to_string(k)).c_str()));
    for (int round = 0; round < 3; ++round)
        for (int run = 0; run < 7; ++run) {
            SCOPED_TRACE("round " + std::to_string(round) + ", run " + std::to_string(run));
            RValue value = Num(run);
            value.flags = PROPERTY_ALL;
            RValue a = RValue_MakeUndefined();
            JS_NewArrayWithMembers(&a, 1, &ids[run], &value, 1);
            Hold("a", a);
            EXPECT_EQ(a.obj->VariableCount(), 4);
            const RValue* own = a.obj->FindVar(ids[run]);
            ASSERT_NE(own, nullptr);
            EXPECT_EQ(own->real, run);
            for (int other = 0; other < 7; ++other)
                if (other != run) {
                    EXPECT_EQ(a.obj->FindVar(ids[other]), nullptr) << other;
                }
            EXPECT_EQ(Companion(a)->FindVar(Code_Variable_GetId("constructor"))->obj, a.obj);
            Drop("a");
            GC_CollectAll();
            EXPECT_LE(WaitingInAll(), 4) << "one waits for each layout at most";
        }
}

// A dead match result waits in the table entry it had: empty to the collector and every walker of the table,
// held for it alone, it is registered there again when the next result is made from it; the results made while
// others wait take other entries, and draining the lists gives the held entries back to the free list.
TEST_F(ArrayRecycleTest, ADeadArrayWaitsInItsOwnTableEntry)
{
    ZBObjectBase_FreeRecyclePools();
    GCObjectTable& table = GC_ObjectTable();
    const int32_t heldBefore = table.m_heldCount;
    std::vector<ZBObjectBase*> dead;
    std::vector<int32_t> entries;
    for (int k = 0; k < 8; ++k) {
        RValue m = Match();
        dead.push_back(m.obj);
        entries.push_back(m.obj->m_tableIndex);
    }
    GC_CollectAll();
    ASSERT_EQ(WaitingInAll(), TAVRINE_POOLS ? 8 : 0);
    if (!TAVRINE_POOLS) return;
    EXPECT_EQ(table.m_heldCount, heldBefore + 8);
    for (int32_t index : entries) {
        EXPECT_EQ(table.m_entries[index], nullptr);
        EXPECT_TRUE(table.IsHeld(index));
    }
    EXPECT_EQ(table.m_freeCount + table.m_count + table.m_heldCount, table.m_capacity);
    // Made again, each takes back its own entry; a struct made meanwhile takes none of them.
    std::vector<RValue> made;
    for (int k = 0; k < 4; ++k) {
        ZBObjectBase* plain = ZBObjectBase_New(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
        EXPECT_EQ(std::count(entries.begin(), entries.end(), plain->m_tableIndex), 0);
        RValue m = Match();
        Hold("made" + std::to_string(k), m);
        const auto at = std::find(dead.begin(), dead.end(), m.obj);
        ASSERT_NE(at, dead.end()) << "made from a waiting one";
        EXPECT_EQ(m.obj->m_tableIndex, entries[static_cast<size_t>(at - dead.begin())]);
        EXPECT_EQ(table.m_entries[m.obj->m_tableIndex], m.obj);
        EXPECT_EQ(Text(Call(m, "join", {Str(",")})), "7,7,");
    }
    EXPECT_EQ(table.m_heldCount, heldBefore + 4);
    ZBObjectBase_DrainRecycled(1000000);
    EXPECT_EQ(WaitingInAll(), 0);
    EXPECT_EQ(table.m_heldCount, heldBefore);
    EXPECT_EQ(table.m_freeCount + table.m_count + table.m_heldCount, table.m_capacity);
    int32_t length = 0;
    for (int32_t i = table.m_freeHead; i >= 0 && length <= table.m_capacity; i = table.m_freeNext[i], ++length)
        ASSERT_FALSE(table.IsHeld(i));
    EXPECT_EQ(length, table.m_freeCount);
}

// The lists give their arrays back when drained, as the other recycle lists do.
TEST_F(ArrayRecycleTest, DrainingTheRecycleListsEmptiesTheWholeLists)
{
    std::vector<CWeakRef*> weak;
    for (int k = 0; k < 30; ++k)
        weak.push_back(WeakTo(Match().obj));
    GC_CollectAll();
    for (CWeakRef* w : weak)
        EXPECT_FALSE(Alive(w));
    EXPECT_EQ(WaitingInAll(), TAVRINE_POOLS ? 30 : 0);
    ZBObjectBase_DrainRecycled(1000000);
    EXPECT_EQ(WaitingInAll(), 0);
    RValue m = Match();
    EXPECT_EQ(Text(Call(m, "join", {Str(",")})), "7,7,");
}

// Match results made between the steps of an incremental collection, from the dead ones its sweep frees: the
// held ones survive it whole, weak references to the dropped ones read as gone.
TEST_F(ArrayRecycleTest, ArraysMadeFromDeadOnesWhileACollectionIsUnderWay)
{
    HeldChain();
    std::vector<CWeakRef*> toDropped;
    for (int k = 0; k < 300; ++k)
        toDropped.push_back(WeakTo(Match().obj));
    std::vector<RValue> held;
    std::vector<CWeakRef*> toHeld;
    int takenWhole = 0;
    TickingClock::Instance().Install();
    GC_SetTargetFrameTime(0);
    GC_Collect(-1);
    ASSERT_TRUE(GC_CollectionInProgress());
    for (int i = 0; GC_CollectionInProgress() && i < 100000; ++i) {
        const int waiting = WaitingInAll();
        RValue m = Match();
        if (WaitingInAll() < waiting) ++takenWhole;
        if (i % 2 == 0 && held.size() < 400) {
            Hold("match" + std::to_string(i), m);
            held.push_back(m);
            toHeld.push_back(WeakTo(m.obj));
        } else {
            toDropped.push_back(WeakTo(m.obj));
        }
        GC_Collect(-1);
    }
    GC_SetTargetFrameTime(100);
    TickingClock::Instance().Uninstall();
    ASSERT_FALSE(GC_CollectionInProgress());
    ASSERT_GT(held.size(), 20u) << "the collection ended before many results were made";
    if (TAVRINE_POOLS) {
        EXPECT_GT(takenWhole, 0) << "no result was made from a dead one during the collection";
    }
    GC_CollectAll();
    GC_CollectAll();
    for (size_t k = 0; k < toDropped.size(); ++k)
        EXPECT_FALSE(Alive(toDropped[k])) << k;
    for (size_t k = 0; k < held.size(); ++k) {
        ASSERT_TRUE(Alive(toHeld[k])) << k;
        EXPECT_EQ(Text(Call(held[k], "join", {Str(",")})), "7,7,");
        EXPECT_EQ(Get(held[k].obj, "index").real, 2.0);
        EXPECT_EQ(Text(Get(held[k].obj, "input")), "ab7c");
        EXPECT_EQ(Companion(held[k])->FindVar(Code_Variable_GetId("constructor"))->obj, held[k].obj);
    }
}

// A compacting collection run in steps while results are made from dead ones and dropped between the steps, and
// structs die all over the table: no held entry is moved into or taken, no object is lost.
TEST_F(ArrayRecycleTest, AStepwiseCompactionMovesNothingIntoAHeldEntry)
{
    HeldChain();
    std::vector<RValue> held;
    std::vector<CWeakRef*> toHeld;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Dead results and dead structs mixed, so that the compaction has holes below waiting results.
        for (int k = 0; k < 200; ++k) {
            Match();
            JS_NewPlainObject();
        }
        GC_CollectAll();
        ASSERT_EQ(TableFault(), "");
        TickingClock::Instance().Install();
        GC_SetTargetFrameTime(0);
        GC_ScheduleGeneration(4);
        GC_Collect(-1);
        ASSERT_TRUE(GC_CollectionInProgress());
        for (int i = 0; GC_CollectionInProgress() && i < 100000; ++i) {
            RValue m = Match();
            if (i % 3 == 0 && held.size() < 300) {
                Hold("match" + std::to_string(held.size()), m);
                held.push_back(m);
                toHeld.push_back(WeakTo(m.obj));
            }
            JS_NewPlainObject();
            GC_Collect(-1);
            if (i % 16 == 0) {
                ASSERT_EQ(TableFault(), "") << "step " << i;
            }
        }
        GC_SetTargetFrameTime(100);
        TickingClock::Instance().Uninstall();
        ASSERT_FALSE(GC_CollectionInProgress());
        EXPECT_EQ(TableFault(), "");
    }
    GC_CollectAll();
    EXPECT_EQ(TableFault(), "");
    for (size_t k = 0; k < held.size(); ++k) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(Alive(toHeld[k]));
        ExpectAsNew(held[k]);
    }
    for (int k = 0; k < 50; ++k)
        ExpectAsNew(Match());
    EXPECT_EQ(TableFault(), "");
    ZBObjectBase_DrainRecycled(1000000);
    EXPECT_EQ(TableFault(), "");
}

} // namespace
