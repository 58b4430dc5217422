// What scripts see of Array objects, whichever way they were made (a literal, the constructor called or used
// with new, a match result of exec, split, match): the member names and their count the struct functions list,
// the names a for-in loop yields, "length", typeof, instanceof, Array.isArray, equality, the JSON text, and the
// internal slots (a companion whose "constructor" is the array, an element store counting the elements).
// Every way of making an Array must give the same answers, so a change of how arrays are laid out keeps them.
#include <algorithm>
#include <functional>

#include "StandardFixture.h"
#include "core/VariableNames.h"
#include "library/LibraryBuiltins.h"
#include "library/VariableFunctions.h"
#include "objectmodel/Comparison.h"
#include "script/BuiltinFunctions.h"
#include "script/IntrinsicBuiltins.h"

namespace {

class ArrayShapeTest : public StandardFixture
{
protected:
    RValue Re(const char* pattern, const char* flags = "")
    {
        return Construct(StandardFixture::Global("RegExp"), {Str(pattern), Str(flags)});
    }
    // 'text'.member(args...) on the wrapper ToObject makes, as the interpreter calls it.
    RValue On(const char* text, const char* member, std::initializer_list<RValue> args)
    {
        RValue s = Str(text);
        RValue o = RValue_MakeOfKind(KIND_UNSET);
        F_JS_ToObject(&o, &s);
        return Call(Keep(o), member, args);
    }
    // The member names the struct functions list, sorted (their order is the map's), joined with "|".
    static std::string StructNames(ZBObjectBase* o)
    {
        RValue names = RValue_MakeUndefined();
        Variable_ObjectNames(o, &names);
        std::vector<std::string> list;
        for (int32_t i = 0; RValue_Kind(&names) == KIND_ARRAY && i < names.arr->m_length; ++i)
            list.emplace_back(names.arr->m_elements[i].str->m_text);
        RValue_Free(&names);
        std::sort(list.begin(), list.end());
        std::string s;
        for (const std::string& n : list)
            s += (s.empty() ? "" : "|") + n;
        return s;
    }
    // The names a for-in loop yields, in order, joined with "|".
    static std::string ForIn(ZBObjectBase* o)
    {
        std::string s;
        PropertyIterator it(o, PROPERTY_ENUMERABLE, true, false);
        RValue name = RValue_MakeOfKind(KIND_UNSET);
        bool first = true;
        while (it.Next(&name)) {
            s += (first ? "" : "|") + std::string(name.str->m_text != nullptr ? name.str->m_text : "");
            first = false;
            RValue_Free(&name);
            name = RValue_MakeOfKind(KIND_UNSET);
        }
        return s;
    }
    std::string TypeOf(const RValue& v)
    {
        RValue arg = v;
        RValue result = RValue_MakeUndefined();
        F_TypeOf(result, nullptr, nullptr, 1, &arg);
        return Text(Keep(result));
    }
    std::string Json(const RValue& v) { return Text(Call(Obj(StandardFixture::Global("JSON")), "stringify", {v})); }
    // An array literal of interpreted code, through the intrinsic that makes it.
    RValue Literal(std::vector<RValue> values)
    {
        int32_t id = -1;
        if (!Code_Function_Find("@@NewArray@@", &id)) {
            JS_RegisterIntrinsics();
            Code_Function_Find("@@NewArray@@", &id);
        }
        const BuiltinFunctionDef* entry = Code_Function_Entry(id);
        EXPECT_NE(entry, nullptr);
        RValue result = RValue_MakeUndefined();
        if (entry != nullptr)
            entry->routine(result, nullptr, nullptr, static_cast<int32_t>(values.size()), values.data());
        return Keep(result);
    }
    // The object an internal slot holds as an object value of flags 0; null (and a failure) otherwise.
    static ZBObjectBase* SlotObject(ZBObjectBase* o, int32_t slot)
    {
        const RValue* cell = o->FindVar(slot);
        if (cell == nullptr || RValue_Kind(cell) != KIND_OBJECT) {
            ADD_FAILURE() << "internal slot " << slot << " holds no object value";
            return nullptr;
        }
        EXPECT_EQ(cell->flags, 0u) << "internal slot " << slot;
        return cell->obj;
    }
    // The name of an internal slot as the struct functions list it.
    static std::string SlotName(int32_t slot) { return Code_Variable_GetName(nullptr, 0, slot); }
};

struct ShapeRow
{
    const char* made;
    std::function<RValue()> make;
    const char* elements; // the elements joined by "," (a hole drops the separator after it)
    double length;
    const char* extraNames; // own members past "length" and the internal slots, sorted, "|"-joined
    const char* forIn;      // enumerable names only: cells written by the element set alone (flags 6) are not listed
    const char* json;
};

class ArrayShapeTable : public ArrayShapeTest
{
public:
    void Run(const ShapeRow& row)
    {
        SCOPED_TRACE(row.made);
        RValue a = row.make();
        ASSERT_EQ(Kind(a), KIND_OBJECT);
        ZBObjectBase* o = a.obj;
        ASSERT_NE(o, nullptr);
        EXPECT_STREQ(o->m_className, "Array");
        EXPECT_EQ(o->m_prototype, g_JSArrayPrototype);
        EXPECT_TRUE(o->IsExtensible());
        EXPECT_EQ(Text(Call(a, "join", {Str(",")})), row.elements);
        EXPECT_EQ(Length(a), row.length);

        // The struct functions list "length", both internal slots and the extra members.
        std::vector<std::string> expected = {"length", SlotName(0), SlotName(1)};
        for (std::string extra = row.extraNames; !extra.empty();) {
            size_t bar = extra.find('|');
            expected.push_back(extra.substr(0, bar));
            extra = bar == std::string::npos ? "" : extra.substr(bar + 1);
        }
        std::sort(expected.begin(), expected.end());
        std::string names;
        for (const std::string& n : expected)
            names += (names.empty() ? "" : "|") + n;
        EXPECT_EQ(StructNames(o), names);
        EXPECT_EQ(Variable_ObjectNamesCount(o), static_cast<int32_t>(expected.size()));

        EXPECT_EQ(ForIn(o), row.forIn);
        EXPECT_EQ(Json(a), row.json);
        EXPECT_EQ(TypeOf(a), "struct");
        EXPECT_EQ(JS_HasInstanceDefault(StandardFixture::Global("Array"), &a), 1);
        EXPECT_EQ(JS_HasInstanceDefault(StandardFixture::Global("Object"), &a), 1);
        EXPECT_TRUE(Call(Obj(StandardFixture::Global("Array")), "isArray", {a}).v64 != 0);
        EXPECT_TRUE(JS_StrictEquals(&a, &a));
        RValue same = Array({});
        EXPECT_FALSE(JS_StrictEquals(&a, &same));
        RValue_Free(&same);

        // "length" is an accessor of flags 6 on the array itself, not on its prototype.
        const RValue* lengthCell = o->FindVar(Code_Variable_GetId("length"));
        ASSERT_NE(lengthCell, nullptr);
        EXPECT_TRUE(JS_IsAccessorProperty(lengthCell));
        EXPECT_EQ(lengthCell->flags, 6u);

        // Internal slot 0: a plain companion whose "constructor" (flags 6) is the array.
        ZBObjectBase* companion = SlotObject(o, 0);
        ASSERT_NE(companion, nullptr);
        EXPECT_NE(companion, o);
        EXPECT_EQ(companion->m_prototype, g_JSObjectPrototype);
        EXPECT_EQ(companion->m_kind, OBJECT_KIND_STRUCT);
        EXPECT_EQ(StructNames(companion), "constructor");
        const RValue* constructor = companion->FindVar(Code_Variable_GetId("constructor"));
        ASSERT_NE(constructor, nullptr);
        EXPECT_EQ(RValue_Kind(constructor), KIND_OBJECT);
        EXPECT_EQ(constructor->obj, o);
        EXPECT_EQ(constructor->flags, 6u);

        // Internal slot 1: the element store, a bare object without members counting the elements.
        ZBObjectBase* store = SlotObject(o, 1);
        ASSERT_NE(store, nullptr);
        EXPECT_EQ(store, JS_ElementStoreOf(o));
        EXPECT_NE(store, companion);
        EXPECT_EQ(store->m_prototype, nullptr);
        EXPECT_EQ(store->m_className, nullptr);
        EXPECT_EQ(Variable_ObjectNamesCount(store), 0);
        EXPECT_EQ(static_cast<double>(store->m_slotCount), row.length);
        EXPECT_GE(store->m_slotCapacity, store->m_slotCount);
        // A collection keeps the three together while the array is held (here by the global object).
        JS_Put(m_global, "shape_under_test", &a, false);
        GC_CollectAll();
        EXPECT_EQ(JS_ElementStoreOf(o), store);
        EXPECT_EQ(o->FindVar(0)->obj, companion);
        EXPECT_EQ(companion->FindVar(Code_Variable_GetId("constructor"))->obj, o);
        EXPECT_EQ(Text(Call(a, "join", {Str(",")})), row.elements);
        RValue none = RValue_MakeUndefined();
        JS_Put(m_global, "shape_under_test", &none, false);
    }
};

TEST_F(ArrayShapeTable, EveryWayOfMakingAnArrayShowsTheSameShape)
{
    const ShapeRow rows[] = {
        {"literal",
         [this] {
             return Literal({Num(1), Str("b")});
         },
         "1,b", 2, "", "0|1", "[ 1.0, \"b\" ]"},
        {"empty literal", [this] { return Literal({}); }, "", 0, "", "", "[ ]"},
        {"new Array(n)", [this] { return Construct(StandardFixture::Global("Array"), {Num(2)}); }, "", 2, "", "",
         "[ null, null ]"},
        {"Array(a, b) called",
         [this] {
             return CallFunction(StandardFixture::Global("Array"), nullptr, {Num(3), Str("x")});
         },
         "3,x", 2, "", "", "[ 3.0, \"x\" ]"},
        {"exec", [this] { return Call(Re("(\\d)(x)?"), "exec", {Str("ab7c")}); }, "7,7,", 3, "index|input",
         "index|input|0|1|2", "[ \"7\", \"7\", null ]"},
        {"split", [this] { return On("a,b", "split", {Str(",")}); }, "a,b", 2, "", "", "[ \"a\", \"b\" ]"},
        {"global match", [this] { return On("a1b2", "match", {Re("\\d", "g")}); }, "1,2", 2, "", "0|1",
         "[ \"1\", \"2\" ]"},
    };
    for (const ShapeRow& row : rows)
        Run(row);
}

// A match result is made in one go from a prepared layout; an array given "index" and "input" one by one after
// it was made must answer the same, also after a script adds members until the map grows past its inline
// slots, deletes "index", writes "input", and after collections that recycle the objects of dropped results.
TEST_F(ArrayShapeTest, AMatchResultAnswersAsAnArrayGivenItsMembersOneByOne)
{
    RValue regexp = Re("(\\d)(x)?");
    JS_Put(m_global, "regexp_under_test", &regexp, false);
    auto byHand = [this](ZBObjectBase* like) {
        RValue b = Array({Str("7"), Str("7"), RValue_MakeUndefined()});
        // exec's elements are enumerable, as a script's element writes are.
        for (uint32_t i = 0; i < 3; ++i)
            JS_ElementStoreOf(b.obj)->m_slots[i].flags = PROPERTY_ALL;
        for (const char* name : {"index", "input"}) {
            RValue v = Get(like, name);
            JS_Put(b.obj, name, &v, false);
        }
        return b;
    };
    auto expectSame = [this](const RValue& match, const RValue& hand, const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(ForIn(match.obj), ForIn(hand.obj));
        EXPECT_EQ(StructNames(match.obj), StructNames(hand.obj));
        EXPECT_EQ(Variable_ObjectNamesCount(match.obj), Variable_ObjectNamesCount(hand.obj));
        EXPECT_EQ(Json(match), Json(hand));
        EXPECT_EQ(Length(match), 3);
        EXPECT_EQ(Text(Get(match.obj, "input")), Text(Get(hand.obj, "input")));
    };
    for (int round = 0; round < 3; ++round) {
        // Dropped results of the rounds before are collected, so their objects and maps come back recycled.
        for (int k = 0; k < 50; ++k)
            Call(regexp, "exec", {Str("ab7c")});
        GC_CollectAll();
        RValue match = Call(regexp, "exec", {Str("ab7c")});
        RValue hand = byHand(match.obj);
        JS_Put(m_global, "match_under_test", &match, false);
        JS_Put(m_global, "hand_under_test", &hand, false);
        EXPECT_EQ(ForIn(match.obj), "index|input|0|1|2");
        expectSame(match, hand, "as made");
        for (const RValue& a : {match, hand})
            for (int m = 0; m < 9; ++m) {
                RValue v = Num(m);
                JS_Put(a.obj, ("member" + std::to_string(m)).c_str(), &v, false);
            }
        EXPECT_GT(match.obj->VariableMapCapacity(), 8);
        expectSame(match, hand, "nine members added");
        for (const RValue& a : {match, hand}) {
            RValue out = RValue_MakeUndefined();
            JS_DeleteProperty(a.obj, &out, "index", false);
            RValue text = Str("written");
            JS_Put(a.obj, "input", &text, false);
        }
        EXPECT_FALSE(match.obj->HasVariable("index"));
        EXPECT_EQ(Text(Get(match.obj, "input")), "written");
        expectSame(match, hand, "index deleted, input written");
        GC_CollectAll();
        expectSame(match, hand, "after a collection");
        RValue none = RValue_MakeUndefined();
        JS_Put(m_global, "match_under_test", &none, false);
        JS_Put(m_global, "hand_under_test", &none, false);
    }
}

} // namespace
