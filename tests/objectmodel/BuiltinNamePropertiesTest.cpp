// Property names that are also built-in variable names ("x", "y", "depth", "score"): their id is the built-in
// variable's index, below the user ids, and the first two of them are the keys under which Arrays, functions and
// wrappers keep their internal slots.
#include "objectmodel/StandardFixture.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/VariableNames.h"
#include "script/BuiltinVariableList.h"

namespace {

class BuiltinNamePropertiesTest : public StandardFixture
{
protected:
    void SetUp() override
    {
        Variable_BuiltIn_Init();
        StandardFixture::SetUp();
    }
    void TearDown() override
    {
        StandardFixture::TearDown();
        Variable_FreeBuiltIns();
    }
};

TEST_F(BuiltinNamePropertiesTest, APlainObjectKeepsWhatIsStoredUnderThem)
{
    ASSERT_EQ(Code_Variable_GetId("x"), 0);
    ASSERT_EQ(Code_Variable_GetId("y"), 1);
    for (const char* name : {"x", "y", "depth", "score", "image_index"}) {
        SCOPED_TRACE(name);
        ZBObjectBase* o = JS_NewPlainObject();
        const RValue v = Num(7);
        EXPECT_EQ(JS_Put(o, name, &v, true), 1);
        RValue got = Get(o, name);
        ASSERT_EQ(Kind(got), KIND_REAL);
        EXPECT_EQ(got.real, 7);
        EXPECT_TRUE(JS_HasProperty(o, name));
        RValue descriptor = Num(8);
        descriptor.flags = PROPERTY_ENUMERABLE;
        EXPECT_EQ(JS_DefineOwnProperty(o, name, &descriptor, true), 1);
        got = Get(o, name);
        EXPECT_EQ(got.real, 8);
        EXPECT_EQ(got.flags, PROPERTY_ENUMERABLE);
        RValue deleted;
        JS_DeleteProperty(o, &deleted, name, false);
        EXPECT_EQ(Kind(deleted), KIND_BOOL);
        EXPECT_EQ(deleted.real, 0); // not configurable
        descriptor.flags = PROPERTY_ALL;
        ZBObjectBase* p = JS_NewPlainObject();
        EXPECT_EQ(JS_DefineOwnProperty(p, name, &descriptor, true), 1);
        JS_DeleteProperty(p, &deleted, name, false);
        EXPECT_EQ(deleted.real, 1);
        EXPECT_FALSE(JS_HasProperty(p, name));
    }
}

TEST_F(BuiltinNamePropertiesTest, ObjectsWithInternalSlotsRefuseTheSlotIds)
{
    RValue array = Keep(Array({Num(1), Num(2)}));
    RValue boolean = Keep(JS_ObjectValue(JS_NewBooleanObject(true)));
    ZBObjectBase* function = Global("Object");
    ASSERT_NE(function, nullptr);
    struct Case
    {
        const char* what;
        ZBObjectBase* object;
    } cases[] = {{"array", array.obj}, {"Boolean wrapper", boolean.obj}, {"function", function}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RValue slot0 = *JS_InternalSlot(c.object, 0);
        const RValue slot1 = *JS_InternalSlot(c.object, 1);
        for (const char* name : {"x", "y"}) {
            SCOPED_TRACE(name);
            RValue own;
            JS_GetOwnProperty(c.object, &own, name);
            EXPECT_EQ(Kind(own), KIND_UNSET); // an internal slot is no property
            const RValue v = Num(5);
            EXPECT_EQ(JS_Put(c.object, name, &v, false), 0);
            RValue descriptor = Num(5);
            descriptor.flags = PROPERTY_ALL;
            EXPECT_EQ(JS_DefineOwnProperty(c.object, name, &descriptor, true), 2);
            RValue deleted;
            JS_DeleteProperty(c.object, &deleted, name, true);
            EXPECT_EQ(deleted.real, 1);
        }
        EXPECT_EQ(JS_InternalSlot(c.object, 0)->obj, slot0.obj);
        EXPECT_EQ(Kind(*JS_InternalSlot(c.object, 0)), Kind(slot0));
        EXPECT_EQ(Kind(*JS_InternalSlot(c.object, 1)), Kind(slot1));
    }
    // The array's elements are where they were.
    ASSERT_NE(JS_ElementStoreOf(array.obj), nullptr);
    EXPECT_EQ(Length(array), 2);
    EXPECT_EQ(Get(array.obj, "1").real, 2);
    // A property of another built-in name is stored on them as on any object.
    const RValue v = Num(3);
    EXPECT_EQ(JS_Put(array.obj, "depth", &v, false), 1);
    EXPECT_EQ(Get(array.obj, "depth").real, 3);
}

// The walks over enumerable members (Object.keys, for-in) list "x" and "y" of a plain object: only on the objects
// that keep internal slots under those ids are they left out.
TEST_F(BuiltinNamePropertiesTest, WalksListThemOnAPlainObjectAndSkipTheSlotsElsewhere)
{
    auto sortedKeys = [&](const RValue& of) {
        std::string text = Text(CallFunction(Member(Global("Object"), "keys"), nullptr, {of}));
        std::vector<std::string> names;
        for (size_t at = 0; !text.empty();) {
            const size_t comma = text.find(',', at);
            names.push_back(text.substr(at, comma - at));
            if (comma == std::string::npos) break;
            at = comma + 1;
        }
        std::sort(names.begin(), names.end());
        std::string joined;
        for (const std::string& n : names) joined += (joined.empty() ? "" : ",") + n;
        return joined;
    };
    ZBObjectBase* o = JS_NewPlainObject();
    for (const char* name : {"x", "y", "depth", "other"}) {
        const RValue v = Num(1);
        ASSERT_EQ(JS_Put(o, name, &v, true), 1);
    }
    EXPECT_EQ(sortedKeys(JS_ObjectValue(o)), "depth,other,x,y");
    // Object.keys' own result is an Array of enumerable elements: its internal slots stay out of the walk.
    const RValue keys = CallFunction(Member(Global("Object"), "keys"), nullptr, {JS_ObjectValue(o)});
    EXPECT_EQ(sortedKeys(keys), "0,1,2,3");
    EXPECT_EQ(sortedKeys(Keep(JS_ObjectValue(JS_NewBooleanObject(true)))), "");
}

} // namespace
