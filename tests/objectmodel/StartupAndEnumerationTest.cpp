// Start-up of the standard objects (the global members and their flags, the prototype chains, "resource")
// and the property walk of for-in and the reflection routines: shadowing along the chain, internal names,
// array elements by their flags, deleted members and holes.
#include <algorithm>
#include <map>

#include "StandardFixture.h"
#include "objectmodel/PropertyIterator.h"

namespace {

class StartupAndEnumerationTest : public StandardFixture
{
protected:
    // The names a for-in loop over the object yields, in order.
    static std::vector<std::string> ForIn(ZBObjectBase* o)
    {
        std::vector<std::string> names;
        PropertyIterator it(o, PROPERTY_ENUMERABLE, true, false);
        RValue name = RValue_MakeOfKind(KIND_UNSET);
        while (it.Next(&name)) {
            names.emplace_back(name.str->m_text != nullptr ? name.str->m_text : "");
            RValue_Free(&name);
            name = RValue_MakeOfKind(KIND_UNSET);
        }
        return names;
    }
    static void PutReal(ZBObjectBase* o, const char* name, double d)
    {
        RValue v = RValue_MakeReal(d);
        JS_Put(o, name, &v, false);
    }
};

TEST_F(StartupAndEnumerationTest, GlobalMembersAreConstructorsWithFlagsZero)
{
    for (const char* name : {"Object", "Array", "Boolean", "Error", "EvalError", "RangeError", "ReferenceError",
                             "SyntaxError", "TypeError", "URIError"}) {
        SCOPED_TRACE(name);
        RValue v = RValue_MakeOfKind(KIND_UNSET);
        JS_GetOwnProperty(m_global, &v, name);
        ASSERT_EQ(Kind(v), KIND_OBJECT);
        EXPECT_TRUE(JS_IsFunctionObject(v.obj));
        EXPECT_EQ(v.flags, 0u);
    }
    std::vector<std::string> listed = ForIn(m_global);
    for (const std::string& name : listed)
        EXPECT_TRUE(name != "Object" && name != "Array" && name != "TypeError") << name;
    // The global object is linked to Object.prototype once that exists.
    EXPECT_EQ(m_global->m_prototype, g_JSObjectPrototype);
    EXPECT_EQ(g_JSArrayPrototype->m_prototype, g_JSObjectPrototype);
    EXPECT_EQ(g_JSErrorPrototypes[JS_TYPE_ERROR]->m_prototype, g_JSErrorPrototypes[JS_ERROR]);
    EXPECT_EQ(g_JSErrorPrototypes[JS_ERROR]->m_prototype, g_JSObjectPrototype);
    // The standard objects survive a full collection.
    GC_Collect(4);
    EXPECT_EQ(Text(Call(Array({Num(1), Num(2)}), "join")), "1,2");
}

const char* const kSprites[] = {"spr_ship", "", "spr_ring"};
int32_t SpriteCount()
{
    return 3;
}
bool SpriteExists(int32_t i)
{
    return i != 1;
}
const char* SpriteName(int32_t i)
{
    return kSprites[i];
}
int32_t RoomCount()
{
    return 1;
}
bool RoomExists(int32_t)
{
    return true;
}
const char* RoomName(int32_t)
{
    return "spr_ring"; // a later kind's asset of the same name replaces the earlier value
}

TEST_F(StartupAndEnumerationTest, ResourceStructListsAssetNames)
{
    const ResourceKind kinds[] = {{SpriteCount, SpriteExists, SpriteName}, {RoomCount, RoomExists, RoomName}};
    ZBObjectBase* resource = JS_MakeResourceStruct(kinds, 2);
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(Member(m_global, "resource"), resource);
    std::vector<std::string> names = ForIn(resource);
    std::map<std::string, int> seen;
    for (const std::string& n : names)
        ++seen[n];
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen["spr_ship"], 1);
    EXPECT_EQ(seen["spr_ring"], 1);
    EXPECT_EQ(Get(resource, "spr_ship").real, 0);
    EXPECT_EQ(Get(resource, "spr_ring").real, 0); // the room's index
    const std::vector<std::string> globals = ForIn(m_global);
    EXPECT_NE(std::find(globals.begin(), globals.end(), "resource"), globals.end());
}

TEST_F(StartupAndEnumerationTest, ForInSkipsShadowedNamesButRepeatsIdenticalOnes)
{
    ZBObjectBase* proto = JS_NewPlainObject();
    PutReal(proto, "shadowed", 1);
    PutReal(proto, "same", 5);
    PutReal(proto, "inherited", 3);
    ZBObjectBase* o = JS_NewPlainObject();
    o->m_prototype = proto;
    PutReal(o, "shadowed", 2);
    PutReal(o, "same", 5);
    std::map<std::string, int> count;
    for (const std::string& n : ForIn(o))
        ++count[n];
    EXPECT_EQ(count["shadowed"], 1);
    EXPECT_EQ(count["same"], 2); // same kind and payload at the prototype's level: yielded again
    EXPECT_EQ(count["inherited"], 1);
}

TEST_F(StartupAndEnumerationTest, InternalNamesDeletedMembersAndArrayElements)
{
    RValue wrapped = Construct(Global("Boolean"), {RValue_MakeBool(true)});
    EXPECT_TRUE(ForIn(wrapped.obj).empty());

    ZBObjectBase* o = JS_NewPlainObject();
    o->m_prototype = nullptr;
    PutReal(o, "gone", 1);
    PutReal(o, "kept", 2);
    RValue out = RValue_MakeUndefined();
    JS_DeleteProperty(o, &out, "gone", false);
    EXPECT_EQ(ForIn(o), std::vector<std::string>{"kept"});

    RValue a = Array({Num(1), Num(2)}); // flags 6: not listed
    a.obj->m_prototype = nullptr;
    EXPECT_TRUE(ForIn(a.obj).empty());
    ZBObjectBase* store = JS_ElementStoreOf(a.obj);
    store->m_slots[0].flags = 7;
    store->m_slots[1].flags = 7;
    RValue hole = RValue_MakeOfKind(KIND_UNSET);
    JS_ArraySetElement(store, 3, KeepPtr(Num(9)));
    store->m_slots[3].flags = 7;
    store->m_slots[2] = hole; // a hole is never listed
    EXPECT_EQ(ForIn(a.obj), (std::vector<std::string>{"0", "1", "3"}));

    // An empty object without prototype yields nothing.
    ZBObjectBase* empty = JS_NewPlainObject();
    empty->m_prototype = nullptr;
    EXPECT_TRUE(ForIn(empty).empty());
}

// ToObject of every kind: primitives get a wrapper, an object is itself, and undefined, null and an object value
// holding no object cannot be converted (the caller raises its TypeError).
TEST_F(StartupAndEnumerationTest, ToObjectOfEachKind)
{
    ZBObjectBase* plain = JS_NewPlainObject();
    const struct
    {
        const char* what;
        RValue value;
        int status;
        const char* className; // of the result, when converted
    } rows[] = {
        {"real", Num(2), JS_STATUS_OK, "Number"},
        {"string", Str("ab"), JS_STATUS_OK, "String"},
        {"bool", RValue_MakeBool(true), JS_STATUS_OK, "Boolean"},
        {"object", Obj(plain), JS_STATUS_OK, "Object"},
        {"undefined", RValue_MakeUndefined(), JS_STATUS_CANNOT_CONVERT, nullptr},
        {"null", RValue_MakeOfKind(KIND_NULL), JS_STATUS_CANNOT_CONVERT, nullptr},
        {"object value without an object", Obj(nullptr), JS_STATUS_CANNOT_CONVERT, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        RValue out = RValue_MakeOfKind(KIND_UNSET);
        EXPECT_EQ(F_JS_ToObject(&out, &row.value), row.status);
        if (row.className == nullptr) {
            EXPECT_EQ(Kind(out), KIND_UNSET);
            continue;
        }
        ASSERT_EQ(Kind(out), KIND_OBJECT);
        ASSERT_NE(out.obj, nullptr);
        EXPECT_STREQ(out.obj->m_className, row.className);
        Keep(out);
    }
    // An array element holding no object is refused by toLocaleString with its TypeError, not read through.
    RValue array = Keep(Array({Num(1), Obj(nullptr)}));
    EXPECT_EQ(Raised([&] { Call(array, "toLocaleString"); }),
              "TypeError: Array.toLocaleString : toString on element caused exception");
}

TEST_F(StartupAndEnumerationTest, ForInOverAVeryDeepPrototypeChain)
{
    // A chain far deeper than a walk that called itself once a level could go: the names of the nearest and the
    // farthest level come out once each and the walk ends.
    constexpr int kLevels = 300000;
    ZBObjectBase* farthest = JS_NewPlainObject();
    farthest->m_prototype = nullptr;
    PutReal(farthest, "farthest", 1);
    ZBObjectBase* o = farthest;
    for (int i = 0; i < kLevels; ++i) {
        ZBObjectBase* nearer = JS_NewPlainObject();
        nearer->m_prototype = o;
        o = nearer;
    }
    PutReal(o, "nearest", 2);
    EXPECT_EQ(ForIn(o), (std::vector<std::string>{"nearest", "farthest"}));
}

} // namespace
