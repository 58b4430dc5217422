// Boolean wrappers, Boolean called and constructed, and the class test of its prototype members.
#include "StandardFixture.h"

namespace {

using BooleanObjectTest = StandardFixture;

TEST_F(BooleanObjectTest, WrappersConstructorAndMembers)
{
    ZBObjectBase* boolean = Global("Boolean");
    ASSERT_NE(boolean, nullptr);
    RValue wrapped = Construct(boolean, {RValue_MakeBool(false)});
    ASSERT_EQ(Kind(wrapped), KIND_OBJECT);
    EXPECT_TRUE(JS_ToBoolean(&wrapped)); // an object, so truthy
    RValue value = Call(wrapped, "valueOf");
    EXPECT_EQ(Kind(value), KIND_BOOL);
    EXPECT_EQ(value.real, 0);
    EXPECT_EQ(Text(Call(wrapped, "toString")), "false");
    EXPECT_EQ(Text(Call(Construct(boolean, {Str("x")}), "toString")), "true");

    RValue called = CallFunction(boolean, nullptr, {Num(2)});
    EXPECT_EQ(Kind(called), KIND_BOOL);
    EXPECT_EQ(called.real, 1);
    EXPECT_EQ(CallFunction(boolean, nullptr, {}).real, 0);

    // The prototype is a wrapper of false; a plain struct is no Boolean.
    EXPECT_EQ(Text(Call(Obj(g_JSBooleanPrototype), "toString")), "false");
    ZBObjectBase* toString = Member(g_JSBooleanPrototype, "toString");
    ZBObjectBase* valueOf = Member(g_JSBooleanPrototype, "valueOf");
    EXPECT_EQ(Raised([&] { CallFunction(toString, JS_NewPlainObject()); }),
              "TypeError: Boolean.toString : object is not a Boolean");
    EXPECT_EQ(Raised([&] { CallFunction(valueOf, JS_NewPlainObject()); }),
              "TypeError: Boolean.valueOf : object is not a Boolean");
}

TEST_F(BooleanObjectTest, AWrapperWithoutItsValueIsFalse)
{
    RValue wrapped = Construct(Global("Boolean"), {RValue_MakeBool(true)});
    RValue* cell = wrapped.obj->FindOrAllocVarByName("[[PrimitiveValue]]");
    *cell = RValue_MakeOfKind(KIND_UNSET);
    EXPECT_EQ(Text(Call(wrapped, "toString")), "false");
    EXPECT_EQ(Call(wrapped, "valueOf").real, 0);
    // Its internal member is never listed.
    RValue keys = Call(Obj(Global("Object")), "getOwnPropertyNames", {Construct(Global("Boolean"), {})});
    EXPECT_EQ(Length(keys), 0);
}

} // namespace
