// The Object constructor and Object.prototype: the members' lengths and flags, the name lists of keys and
// getOwnPropertyNames, create, defineProperty(ies), seal and freeze and the enumerable-only tests of
// isSealed/isFrozen (a deliberate difference from ECMAScript), and the prototype members.
#include "StandardFixture.h"

namespace {

// For the defineProperties walk below: a getter that lets go of an earlier descriptor's value before anything
// is defined, and notes how many holders that value has left.
ZBObjectBase* g_earlierDescriptor = nullptr;
// Watched without a counted reference, so that the pointer itself does not change the number being
// measured.
RefString* g_earlierValue = nullptr;
// -1 is no possible count, so it shows that the getter did not run.
int32_t g_holdersLeft = -1;
// Serves as the getter of the descriptor that is read second. It replaces the first descriptor's
// value with 0, which drops that descriptor's hold on the text, and then returns a new descriptor
// whose value is 1.
void DropsTheEarlierValue(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    RValue zero = RValue_MakeReal(0);
    JS_Put(g_earlierDescriptor, "value", &zero, false);
    // Must follow the put above: counted before it, the first descriptor's own reference would
    // still be included.
    g_holdersLeft = g_earlierValue->m_refCount.load();
    ZBObjectBase* d = JS_NewPlainObject();
    RValue one = RValue_MakeReal(1);
    JS_Put(d, "value", &one, false);
    result = JS_ObjectValue(d);
}

class ObjectReflectionTest : public StandardFixture
{
protected:
    RValue ObjectCall(const char* member, std::initializer_list<RValue> args)
    {
        return Call(Obj(Global("Object")), member, args);
    }
    // Joins the array's elements with commas, reading the element store directly rather than
    // through "length". An array without a store and one with an empty store both give "".
    static std::string Names(const RValue& array)
    {
        std::string s;
        ZBObjectBase* store = JS_ElementStoreOf(array.obj);
        for (uint32_t i = 0; store != nullptr && i < store->m_slotCount; ++i) {
            if (i > 0) s += ",";
            s += Text(store->m_slots[i]);
        }
        return s;
    }
    // A descriptor object: {value: v, writable, enumerable, configurable} with the bits given.
    static RValue Descriptor(const RValue& value, uint32_t bits)
    {
        // A bit that is not set leaves its member out altogether, and a missing attribute counts
        // as false. The puts make the descriptor's own members enumerable; the bits concern the
        // property defined from it later.
        ZBObjectBase* d = JS_NewPlainObject();
        JS_Put(d, "value", &value, false);
        const RValue yes = RValue_MakeBool(true);
        if (bits & PROPERTY_WRITABLE) JS_Put(d, "writable", &yes, false);
        if (bits & PROPERTY_ENUMERABLE) JS_Put(d, "enumerable", &yes, false);
        if (bits & PROPERTY_CONFIGURABLE) JS_Put(d, "configurable", &yes, false);
        return Obj(d);
    }
    static void PutReal(ZBObjectBase* o, const char* name, double d)
    {
        RValue v = RValue_MakeReal(d);
        JS_Put(o, name, &v, false);
    }
    // Looks at the object's own member and not along the prototype chain, so the flags are never
    // those of an inherited property.
    static uint32_t FlagsOf(ZBObjectBase* o, const char* name)
    {
        RValue v = RValue_MakeOfKind(KIND_UNSET);
        JS_GetOwnProperty(o, &v, name);
        return v.flags;
    }
};

TEST_F(ObjectReflectionTest, LengthsFlagsAndPrototypeLinks)
{
    ZBObjectBase* object = Global("Object");
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(Get(object, "length").real, 1);
    // The length is 0 although hasOwnProperty takes a name; ECMAScript gives 1.
    EXPECT_EQ(Get(Member(g_JSObjectPrototype, "hasOwnProperty"), "length").real, 0);
    EXPECT_EQ(Get(Member(object, "defineProperty"), "length").real, 3);
    EXPECT_EQ(Get(Member(object, "getOwnPropertyDescriptor"), "length").real, 2);
    // The object prototype ends the chain, so a walk along the links stops here.
    EXPECT_EQ(g_JSObjectPrototype->m_prototype, nullptr);
    EXPECT_EQ(Member(g_JSObjectPrototype, "constructor"), object);
    // The brackets set the prototype's class name apart from that of an ordinary object, which is
    // plain "Object".
    EXPECT_STREQ(g_JSObjectPrototype->m_className, "[[Object]]");
    // 6 is writable (4) plus configurable (2), without enumerable (1).
    EXPECT_EQ(FlagsOf(g_JSObjectPrototype, "toString"), 6u);
    EXPECT_EQ(FlagsOf(object, "keys"), 6u);
    // Flags 6 are not enumerable: keys of the prototype and of the constructor are empty.
    EXPECT_EQ(Names(ObjectCall("keys", {Obj(g_JSObjectPrototype)})), "");
    EXPECT_EQ(Names(ObjectCall("keys", {Obj(object)})), "");
    // The chain has two steps: the TypeError prototype leads to the Error prototype, and that one
    // to the object prototype.
    EXPECT_EQ(ObjectCall("getPrototypeOf", {Obj(g_JSErrorPrototypes[JS_TYPE_ERROR])}).obj, g_JSErrorPrototypes[JS_ERROR]);
    EXPECT_EQ(ObjectCall("getPrototypeOf", {Obj(g_JSErrorPrototypes[JS_ERROR])}).obj, g_JSObjectPrototype);
}

TEST_F(ObjectReflectionTest, KeysListOnlyEnumerableMembers)
{
    ZBObjectBase* o = JS_NewPlainObject();
    JS_Put(o, "a", KeepPtr(Num(1)), false); // flags 7
    // The descriptor sets the writable bit alone, so "hidden" is defined as not enumerable.
    ObjectCall("defineProperty", {Obj(o), Str("hidden"), Descriptor(Num(2), PROPERTY_WRITABLE)});
    RValue keys = ObjectCall("keys", {Obj(o)});
    EXPECT_EQ(Names(keys), "a");
    EXPECT_EQ(Length(keys), 1);
    // The order of the names is left open. "hidden" contains no letter a, so finding "a" proves
    // that the other member is listed.
    std::string all = Names(ObjectCall("getOwnPropertyNames", {Obj(o)}));
    EXPECT_NE(all.find("hidden"), std::string::npos);
    EXPECT_NE(all.find("a"), std::string::npos);
}

TEST_F(ObjectReflectionTest, OwnPropertyNamesOfAnArrayEndWithTheElements)
{
    RValue a = Array({Num(5), Num(6)});
    // "length" comes first and the indices follow, whereas ECMAScript lists the indices first.
    EXPECT_EQ(Names(ObjectCall("getOwnPropertyNames", {a})), "length,0,1");
    // Index writes have flags 6: keys lists none of them.
    EXPECT_EQ(Names(ObjectCall("keys", {a})), "");
}

TEST_F(ObjectReflectionTest, CreateLinksAndDefinesWithoutTouchingTheProto)
{
    ZBObjectBase* proto = JS_NewPlainObject();
    EXPECT_EQ(ObjectCall("create", {Obj(proto)}).obj->m_prototype, proto);
    // null is accepted and makes an object with no prototype at all, while a number, at the end of
    // this test, is refused.
    EXPECT_EQ(ObjectCall("create", {RValue_MakeOfKind(KIND_NULL)}).obj->m_prototype, nullptr);
    ZBObjectBase* props = JS_NewPlainObject();
    // Two sets of flags meet here: the put makes "x" an enumerable member of props, so that create
    // finds it, and the descriptor inside says that the new "x" is enumerable and nothing more.
    JS_Put(props, "x", KeepPtr(Descriptor(Num(4), PROPERTY_ENUMERABLE)), false);
    RValue made = ObjectCall("create", {Obj(proto), Obj(props)});
    EXPECT_EQ(Get(made.obj, "x").real, 4);
    EXPECT_EQ(FlagsOf(made.obj, "x"), PROPERTY_ENUMERABLE);
    // Kind unset means that the name is missing, so the definition went to the new object and not
    // to its prototype.
    EXPECT_EQ(Kind(Get(proto, "x")), KIND_UNSET);
    EXPECT_EQ(Raised([&] { ObjectCall("create", {Num(1)}); }), "TypeError: NoMessage");
}

TEST_F(ObjectReflectionTest, DefinePropertiesRefusesPrimitives)
{
    ZBObjectBase* o = JS_NewPlainObject();
    // null and undefined are refused like the number and the text; none of them is converted to an
    // object or taken as an empty list.
    for (RValue bad : {Num(3), Str("s"), RValue_MakeUndefined(), RValue_MakeOfKind(KIND_NULL)}) {
        SCOPED_TRACE(RValue_Kind(&bad));
        EXPECT_EQ(Raised([&] { ObjectCall("defineProperties", {Obj(o), bad}); }), "TypeError: NoMessage");
    }
    // These members refuse a primitive, where newer ECMAScript editions convert or accept it. A
    // missing argument is treated the same way.
    for (const char* member : {"keys", "getPrototypeOf", "freeze", "isFrozen"}) {
        SCOPED_TRACE(member);
        EXPECT_EQ(Raised([&] { ObjectCall(member, {Num(1)}); }), "TypeError: NoMessage");
        EXPECT_EQ(Raised([&] { ObjectCall(member, {}); }), "TypeError: NoMessage");
    }
}

TEST_F(ObjectReflectionTest, FrozenTestsLookAtEnumerableMembersOnly)
{
    ZBObjectBase* o = JS_NewPlainObject();
    // "w" can still be written, but it is not enumerable, so isFrozen below passes over it and
    // answers true once the object is no longer extensible.
    ObjectCall("defineProperty", {Obj(o), Str("w"), Descriptor(Num(1), PROPERTY_WRITABLE)});
    ObjectCall("preventExtensions", {Obj(o)});
    EXPECT_TRUE(ObjectCall("isFrozen", {Obj(o)}).real != 0);
    EXPECT_TRUE(ObjectCall("isSealed", {Obj(o)}).real != 0);
    EXPECT_FALSE(ObjectCall("isExtensible", {Obj(o)}).real != 0);
    // freeze itself does reach members that are not enumerable: the flags of "w" go from 4 to 0,
    // although isFrozen had already answered true.
    ObjectCall("freeze", {Obj(o)});
    EXPECT_EQ(FlagsOf(o, "w"), 0u);

    ZBObjectBase* p = JS_NewPlainObject();
    JS_Put(p, "v", KeepPtr(Num(1)), false);
    EXPECT_FALSE(ObjectCall("isSealed", {Obj(p)}).real != 0);
    // Sealing takes away configurable and leaves the rest, so the flags go from 7 to 5 and the
    // value can still be changed.
    ObjectCall("seal", {Obj(p)});
    EXPECT_TRUE(ObjectCall("isSealed", {Obj(p)}).real != 0);
    EXPECT_FALSE(ObjectCall("isFrozen", {Obj(p)}).real != 0); // still writable
    EXPECT_EQ(FlagsOf(p, "v"), PROPERTY_ENUMERABLE | PROPERTY_WRITABLE);
    ObjectCall("freeze", {Obj(p)});
    EXPECT_TRUE(ObjectCall("isFrozen", {Obj(p)}).real != 0);
    // Freezing has cleared the writable bit as well, so this put is refused with 0.
    EXPECT_EQ(JS_Put(p, "v", KeepPtr(Num(2)), false), 0);
}

TEST_F(ObjectReflectionTest, DescriptorsAndPrototypeMembers)
{
    ZBObjectBase* o = JS_NewPlainObject();
    JS_Put(o, "u", KeepPtr(RValue_MakeUndefined()), false);
    JS_Put(o, "n", KeepPtr(Num(3)), false);
    // A member whose value is undefined counts as absent for the descriptor, though hasOwnProperty
    // below reports it as present. propertyIsEnumerable also answers 0 for it, despite the
    // enumerable flag that the put gave it.
    EXPECT_EQ(Kind(ObjectCall("getOwnPropertyDescriptor", {Obj(o), Str("u")})), KIND_UNDEFINED);
    RValue d = ObjectCall("getOwnPropertyDescriptor", {Obj(o), Str("n")});
    EXPECT_EQ(Get(d.obj, "value").real, 3);
    EXPECT_TRUE(Get(d.obj, "enumerable").real != 0);

    RValue self = Obj(o);
    RValue has = Call(self, "hasOwnProperty", {Str("u")});
    EXPECT_EQ(Kind(has), KIND_BOOL);
    EXPECT_TRUE(has.real != 0); // an undefined-valued member is present
    // toString is found through the prototype, not on the object itself.
    EXPECT_FALSE(Call(self, "hasOwnProperty", {Str("toString")}).real != 0);
    RValue enumerable = Call(self, "propertyIsEnumerable", {Str("n")});
    // The answer is a real 0 or 1, unlike the bool from hasOwnProperty, so its kind is checked
    // too.
    EXPECT_EQ(Kind(enumerable), KIND_REAL);
    EXPECT_EQ(enumerable.real, 1);
    EXPECT_EQ(Call(self, "propertyIsEnumerable", {Str("u")}).real, 0);
    // A primitive argument has no prototype chain to search, and the answer is false rather than
    // an error.
    EXPECT_FALSE(Call(Obj(g_JSObjectPrototype), "isPrototypeOf", {Num(1)}).real != 0);
    EXPECT_TRUE(Call(Obj(g_JSObjectPrototype), "isPrototypeOf", {self}).real != 0);
    EXPECT_EQ(Text(Call(self, "toString")), "[object Object]");
    // An array gives its joined elements, so an empty one yields empty text and not "[object
    // Object]".
    EXPECT_EQ(Text(Call(Array({}), "toLocaleString")), "");
    EXPECT_EQ(Call(self, "valueOf").obj, o);
}

TEST_F(ObjectReflectionTest, ObjectCalledAndConstructedWraps)
{
    ZBObjectBase* object = Global("Object");
    // Called without new, Object wraps a primitive in an object of the matching class; new does
    // the same, as the last lines show.
    EXPECT_STREQ(CallFunction(object, nullptr, {Num(5)}).obj->m_className, "Number");
    EXPECT_STREQ(CallFunction(object, nullptr, {RValue_MakeBool(true)}).obj->m_className, "Boolean");
    EXPECT_STREQ(CallFunction(object, nullptr, {Str("ab")}).obj->m_className, "String");
    EXPECT_STREQ(CallFunction(object, nullptr, {}).obj->m_className, "Object");
    ZBObjectBase* o = JS_NewPlainObject();
    // An object is handed back as it is, not copied, so identity is compared.
    EXPECT_EQ(CallFunction(object, nullptr, {Obj(o)}).obj, o);
    EXPECT_EQ(Construct(object, {Obj(o)}).obj, o);
    EXPECT_STREQ(Construct(object, {RValue_MakeOfKind(KIND_NULL)}).obj->m_className, "Object");
    EXPECT_STREQ(Construct(object, {Num(2)}).obj->m_className, "Number");
}

TEST_F(ObjectReflectionTest, DefinePropertiesHoldsTheValuesItIsAboutToDefine)
{
    // The descriptors are all read before any is defined: a getter read later lets go of an earlier descriptor's
    // text, which the pending definition must still hold.
    ZBObjectBase* props = JS_NewPlainObject();
    // Placeholder values: both names must exist before the walk below can tell which comes first.
    // The real descriptors replace them afterwards.
    PutReal(props, "a", 0);
    PutReal(props, "b", 0);
    std::vector<std::string> order;
    // The order is taken from the iterator and not assumed, because the getter has to sit on the
    // name that is read second.
    PropertyIterator it(props, PROPERTY_ENUMERABLE, false, false);
    for (RValue name = RValue_MakeOfKind(KIND_UNSET); it.Next(&name);) {
        // Copies the name before the next line gives up its reference; the reset to unset then
        // keeps the loop from passing on a freed value.
        order.emplace_back(name.str->m_text);
        RValue_Free(&name);
        name = RValue_MakeOfKind(KIND_UNSET);
    }
    ASSERT_EQ(order.size(), 2u);
    RValue text = Str("defined-from-an-earlier-descriptor");
    // The starting count. The later checks are relative to it, so they do not depend on how many
    // holders a new text begins with.
    const int32_t alone = text.str->m_refCount.load();
    RValue earlier = Descriptor(text, PROPERTY_ENUMERABLE);
    JS_Put(props, order[0].c_str(), &earlier, false);
    // PROPERTY_ALL keeps the accessor enumerable, so that defineProperties reads it and runs the
    // getter.
    RValue later = JS_ObjectValue(JS_NewBuiltinAccessorPair(DropsTheEarlierValue, nullptr), PROPERTY_ALL);
    ASSERT_EQ(JS_DefineOwnProperty(props, order[1].c_str(), &later, false), 1);
    g_earlierDescriptor = earlier.obj;
    g_earlierValue = text.str;

    ZBObjectBase* target = JS_NewPlainObject();
    ObjectCall("defineProperties", {Obj(target), Obj(props)});
    // By now the descriptor has let go of the text. Without a hold by the pending definition the
    // count would be back at the starting value.
    EXPECT_EQ(g_holdersLeft, alone + 1); // this test's and the pending definition's
    EXPECT_EQ(Text(Get(target, order[0].c_str())), "defined-from-an-earlier-descriptor");
    // This value comes from the descriptor that the getter returned, which shows that its result
    // was used.
    EXPECT_EQ(Text(Get(target, order[1].c_str())), "1");
    EXPECT_EQ(text.str->m_refCount.load(), alone + 1); // this test's and the target's
    // Cleared so that the globals do not point to this test's objects after it ends.
    g_earlierDescriptor = nullptr;
    g_earlierValue = nullptr;
}

} // namespace
