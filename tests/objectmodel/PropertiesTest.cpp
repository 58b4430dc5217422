// The property layer: define, put and delete cases, descriptors, accessors and struct text.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/CScriptRef.h"
#include "core/ValueText.h"
#include "objectmodel/FunctionObjects.h"
#include "objectmodel/Properties.h"
#include "objectmodel/ScriptErrors.h"
#include "support/HeapFixture.h"
#include "support/FreedTextProbe.h"

namespace {

// Drives the property layer through its C++ functions, without going through script built-ins.
// Objects are made in two ways: NewStruct with AddValue places a value with exact flags, so that a
// locked state can be set up directly, while JS_NewPlainObject with JS_Put follows the layer's own
// rules. A put or define reports through its return code, and with the throw flag a refusal can
// also raise an error, whose message ErrorOf returns. The accessor tests use plain functions as
// getters and setters, and these record what they saw in globals that the tests then read.
class PropertiesTest : public HeapFixture
{
protected:
    void SetUp() override
    {
        HeapFixture::SetUp();
        JS_InitPropertyLayer();
        JS_SetScriptErrorObjects(false);
    }

    // Flags are 1 for enumerable, 2 for configurable, 4 for writable and 7 for all three. The
    // value is passed by copy, so the caller's flags stay as they were.
    static RValue Data(RValue v, uint32_t flags)
    {
        v.flags = flags;
        return v;
    }

    // Does not follow the prototype. A missing name comes back as kind unset, and the result holds
    // no reference of its own, so it must not be freed.
    static RValue Own(ZBObjectBase* o, const char* name)
    {
        RValue v;
        JS_GetOwnProperty(o, &v, name);
        return v;
    }

    // Runs fn and returns the message of the run-time error it raised ("" when none).
    template <typename Fn> static std::string ErrorOf(Fn&& fn)
    {
        // Catches the script exception type alone; any other exception passes through and fails
        // the test.
        try {
            fn();
        } catch (const ZBQILException& e) {
            return StringMember(e.Value().obj, "message");
        }
        return "";
    }
};

TEST_F(PropertiesTest, DefineCases)
{
    struct Case
    {
        const char* what;
        RValue current; // unset: the property does not exist
        bool extensible;
        RValue descriptor;
        // 1 is defined and 2 is refused. The same refusal without the throw flag gives 0, which
        // the end of the loop checks.
        int result;        // with the throw flag
        double valueAfter; // NaN: the value is undefined after
    };
    const double kUndefined = std::nan("");
    // Flags of 0 lock a property: the same real is accepted, another real or a request for
    // configurable is not. A bool is refused even when it is the same, because JS_SameValue never
    // finds two bools equal. Writable alone is enough to go from 3 to 8. The last row brings flags
    // 1 and no value, and the old 3 is not kept.
    const Case cases[] = {
        {"new on extensible", RValue_MakeOfKind(KIND_UNSET), true, Data(RValue_MakeReal(1), 7), 1, 1},
        {"new on non-extensible", RValue_MakeOfKind(KIND_UNSET), false, Data(RValue_MakeReal(1), 7), 2, kUndefined},
        {"undefined member counts as absent", Data(RValue_MakeUndefined(), 0), true, Data(RValue_MakeReal(2), 0), 1, 2},
        {"undefined member on non-extensible", Data(RValue_MakeUndefined(), 0), false, Data(RValue_MakeReal(2), 0), 2,
         kUndefined},
        {"locked bool, same bool", Data(RValue_MakeBool(true), 0), true, Data(RValue_MakeBool(true), 0), 2, 1},
        {"locked real, same real", Data(RValue_MakeReal(3), 0), true, Data(RValue_MakeReal(3), 0), 1, 3},
        {"locked real, other real", Data(RValue_MakeReal(3), 0), true, Data(RValue_MakeReal(4), 0), 2, 3},
        {"locked, asks configurable", Data(RValue_MakeReal(3), 0), true, Data(RValue_MakeReal(3), 2), 2, 3},
        {"writable only", Data(RValue_MakeReal(3), 4), true, Data(RValue_MakeReal(8), 4), 1, 8},
        {"only enumerable wipes the value", Data(RValue_MakeReal(3), 7), true, Data(RValue_MakeUndefined(), 1), 1,
         kUndefined},
    };
    for (const Case& c : cases) {
        ZBObjectBase* o = NewStruct();
        ZBObjectBase_InstallDefaultHooks(o);
        // AddValue places the current property with its flags directly, and it runs before the
        // extensible bit is cleared so that the non-extensible rows can have a member too.
        if ((c.current.kind & RVALUE_KIND_MASK) != KIND_UNSET) o->AddValue("p", &c.current, c.current.flags);
        if (!c.extensible) o->m_flags &= ~OBJECT_FLAG_EXTENSIBLE;
        RValue descriptor = c.descriptor;
        EXPECT_EQ(JS_DefineOwnProperty(o, "p", &descriptor, true), c.result) << c.what;
        RValue after = Own(o, "p");
        // Two outcomes share this mark: a refused new property leaves the name unset, and a
        // definition without a value leaves it undefined.
        if (std::isnan(c.valueAfter)) {
            uint32_t k = after.kind & RVALUE_KIND_MASK;
            EXPECT_TRUE(k == KIND_UNDEFINED || k == KIND_UNSET) << c.what;
        } else {
            EXPECT_EQ(after.real, c.valueAfter) << c.what;
        }
        // Repeats the definition on the object that the first call has already changed. What was
        // accepted must be accepted again: after the "undefined member" row, for instance, "p" is
        // a locked 2, and defining the same 2 passes.
        EXPECT_EQ(JS_DefineOwnProperty(o, "p", &descriptor, false), c.result == 2 ? 0 : 1) << c.what;
    }
}

TEST_F(PropertiesTest, UndefinedMemberIsAbsentForCanPutButPresentForHasProperty)
{
    ZBObjectBase* o = NewStruct();
    ZBObjectBase_InstallDefaultHooks(o);
    RValue undefined = RValue_MakeUndefined();
    // The member is there with full flags, but its value is undefined. JS_CanPut counts it as
    // absent, so a put would have to create it, and the object is not extensible.
    o->AddValue("hole", &undefined, 7);
    o->m_flags &= ~OBJECT_FLAG_EXTENSIBLE;
    EXPECT_TRUE(JS_HasProperty(o, "hole"));
    EXPECT_FALSE(JS_CanPut(o, "hole"));
}

TEST_F(PropertiesTest, PutThroughThePrototypeChain)
{
    ZBObjectBase* proto = NewStruct();
    ZBObjectBase_InstallDefaultHooks(proto);
    RValue one = RValue_MakeReal(1);
    proto->AddValue("open", &one, 7);
    // Flags 1 mean enumerable but not writable.
    proto->AddValue("locked", &one, 1);
    ZBObjectBase* o = NewStruct();
    o->m_prototype = proto; // hooks resolved from the prototype

    RValue five = RValue_MakeReal(5);
    // The put creates an own member with full flags on the object and leaves the prototype's value
    // at 1.
    EXPECT_EQ(JS_Put(o, "open", &five, false), 1);
    RValue own = Own(o, "open");
    EXPECT_EQ(own.real, 5.0);
    EXPECT_EQ(own.flags, PROPERTY_ALL);
    EXPECT_EQ(Own(proto, "open").real, 1.0);

    // An inherited member that is not writable also blocks the creation of an own one with the
    // same name, though the object itself is extensible.
    EXPECT_EQ(JS_Put(o, "locked", &five, false), 0);
    EXPECT_EQ(Own(o, "locked").kind, static_cast<uint32_t>(KIND_UNSET));
    EXPECT_EQ(ErrorOf([&] { JS_Put(o, "locked", &five, true); }), "NoMessage");

    // An existing own data property keeps its flags.
    RValue two = RValue_MakeReal(2);
    // 5 is writable and enumerable without configurable. A put that created the property anew
    // would turn it into 7.
    o->AddValue("mine", &two, 5);
    EXPECT_EQ(JS_Put(o, "mine", &five, false), 1);
    EXPECT_EQ(Own(o, "mine").flags, 5u);
    EXPECT_EQ(Own(o, "mine").real, 5.0);
}

TEST_F(PropertiesTest, DeleteCases)
{
    ZBObjectBase* o = NewStruct();
    ZBObjectBase_InstallDefaultHooks(o);
    RValue v = RValue_MakeReal(1);
    o->AddValue("loose", &v, PROPERTY_CONFIGURABLE);
    o->AddValue("fixed", &v, 0);
    RValue out;

    // Deleting a name that does not exist counts as success, so the answer is true.
    JS_DeleteProperty(o, &out, "neverNamedAnywhere", false);
    EXPECT_EQ(out.kind, KIND_BOOL);
    EXPECT_EQ(out.real, 1.0);

    JS_DeleteProperty(o, &out, "loose", false);
    EXPECT_EQ(out.real, 1.0);
    // After the deletion the name is gone altogether, unlike a member that holds undefined, which
    // JS_HasProperty would still report.
    EXPECT_EQ(Own(o, "loose").kind, static_cast<uint32_t>(KIND_UNSET));
    EXPECT_FALSE(JS_HasProperty(o, "loose"));

    JS_DeleteProperty(o, &out, "fixed", false);
    EXPECT_EQ(out.real, 0.0);
    EXPECT_EQ(Own(o, "fixed").real, 1.0);
    // The same refusal as above, now with the throw flag: it raises instead of answering false.
    EXPECT_EQ(ErrorOf([&] { JS_DeleteProperty(o, &out, "fixed", true); }),
              "Trying to delete a non-configurable variable in a strict mode script.");
}

TEST_F(PropertiesTest, DeletingAnIndexOfAnArrayLikeObject)
{
    // The two lengths put index 5 outside the array and inside it.
    for (int length : {3, 10}) {
        ZBObjectBase* array = NewStruct();
        ZBObjectBase_InstallDefaultHooks(array);
        array->m_className = "Array";
        // The array is built by hand: its elements live in a separate object, which is linked from
        // internal slot 1 of the array.
        ZBObjectBase* store = ZBObjectBase_New(static_cast<uint32_t>(length), KIND_UNDEFINED, 0, false);
        for (int i = 0; i < length; ++i)
            *JS_InternalSlot(store, i) = RValue_MakeReal(i);
        *JS_InternalSlot(array, 1) = JS_ObjectValue(store);
        RValue out;
        JS_DeleteProperty(array, &out, "5", false);
        // An index past the end answers false, whereas an unknown name in DeleteCases answers
        // true.
        EXPECT_EQ(out.real, length == 10 ? 1.0 : 0.0) << length;
        if (length == 10) {
            // The element becomes undefined in place. The count stays at 10 and element 6 keeps
            // its position, so nothing moves up.
            EXPECT_EQ(JS_InternalSlot(store, 5)->kind, KIND_UNDEFINED);
            EXPECT_EQ(store->m_slotCount, 10u);
            EXPECT_EQ(JS_InternalSlot(store, 6)->real, 6.0);
        }
    }
}

int g_getterCalls = 0;
// The accessors have no other way to report to the test, so each stores here the object it ran on.
ZBObjectBase* g_getterSelf = nullptr;
ZBObjectBase* g_setterSelf = nullptr;
double g_setterValue = 0;

void Getter(RValue& result, CInstance* self, CInstance*, int32_t, RValue*)
{
    ++g_getterCalls;
    g_getterSelf = AsObjectArg(self);
    // 99 is stored in no member, so reading it proves that the getter ran.
    result = RValue_MakeReal(99);
}

void Setter(RValue&, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    g_setterSelf = AsObjectArg(self);
    // -1 marks a call with any number of arguments other than one.
    g_setterValue = argc == 1 ? args[0].real : -1;
}

TEST_F(PropertiesTest, AccessorsRunWithTheObjectReadOrWrittenThrough)
{
    ZBObjectBase* proto = NewStruct();
    ZBObjectBase_InstallDefaultHooks(proto);
    ZBObjectBase* pair = JS_NewBuiltinAccessorPair(Getter, Setter);
    RValue accessor = JS_ObjectValue(pair, PROPERTY_ALL);
    ASSERT_EQ(JS_DefineOwnProperty(proto, "hp", &accessor, false), 1);
    ZBObjectBase* o = NewStruct();
    o->m_prototype = proto;

    RValue got;
    JS_Get(o, &got, "hp");
    EXPECT_EQ(got.real, 99.0);
    // The getter is found on the prototype but runs on the object that was read, which is what
    // lets an inherited accessor work on the right object.
    EXPECT_EQ(g_getterSelf, o);

    RValue raw;
    JS_GetProperty(o, &raw, "hp"); // getters are not called here
    EXPECT_TRUE(JS_IsAccessorProperty(&raw));

    RValue seven = RValue_MakeReal(7);
    EXPECT_EQ(JS_Put(o, "hp", &seven, true), 1);
    EXPECT_EQ(g_setterSelf, o);
    EXPECT_EQ(g_setterValue, 7.0);
    EXPECT_EQ(Own(o, "hp").kind, static_cast<uint32_t>(KIND_UNSET)); // no own copy made

    // Redefining an accessor with an accessor is the run-time error of this layer.
    RValue again = JS_ObjectValue(JS_NewBuiltinAccessorPair(Getter, Setter), 1);
    // The error comes although the throw flag is false and "hp" was defined as configurable.
    EXPECT_EQ(ErrorOf([&] { JS_DefineOwnProperty(proto, "hp", &again, false); }), "these are both accessors i guess??");
}

// A setter that overwrites the member "source" of the object it runs on, makes a text of the same length, then
// reads the value it was given; or, throwing, only raises a type error.
std::string g_setterSaw;
// The order matters: the overwrite drops the member's reference, and the new text of equal length
// could then take over the memory if the old text had been freed. Reading the argument last would
// show that. 13 is the length of "source-text-1".
void OverwritingSetter(RValue&, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    RValue zero = RValue_MakeReal(0);
    JS_Put(AsObjectArg(self), "source", &zero, false);
    g_setterSaw = argc > 0 ? TextAfterALookalike(&args[0], 13) : "<no argument>";
}
void ThrowingSetter(RValue&, CInstance*, CInstance*, int32_t, RValue*)
{
    JS_ThrowTypeError("setter refused");
}

// A put through a setter of a value read straight from a member (no reference of its own): the setter's
// overwrite of that member does not free what it was handed.
TEST_F(PropertiesTest, ASetterKeepsAValueBorrowedFromTheMemberItOverwrites)
{
    ZBObjectBase* o = JS_NewPlainObject();
    RValue text = RValue_MakeUndefined();
    RValue_SetString(&text, "source-text-1");
    JS_Put(o, "source", &text, false);
    RValue_Free(&text); // the member holds the only reference
    RValue accessor = JS_ObjectValue(JS_NewBuiltinAccessorPair(Getter, OverwritingSetter), PROPERTY_ALL);
    ASSERT_EQ(JS_DefineOwnProperty(o, "sink", &accessor, false), 1);
    // Emptied first, so that the text checked below can come from this put alone.
    g_setterSaw.clear();
    RValue borrowed = Own(o, "source");
    ASSERT_EQ(RValue_Kind(&borrowed), KIND_STRING);
    // The member's reference goes away while the setter runs, so the put has to keep one of its
    // own until the setter returns.
    EXPECT_EQ(JS_Put(o, "sink", &borrowed, false), 1);
    EXPECT_EQ(g_setterSaw, "source-text-1");
    // Shows that the setter really replaced the member; without that the test would prove nothing.
    EXPECT_EQ(Own(o, "source").real, 0.0);
}

// A setter that throws leaves the value's reference count as it was before the put.
TEST_F(PropertiesTest, ASetterThatThrowsLetsGoOfTheValueItWasHanded)
{
    ZBObjectBase* o = JS_NewPlainObject();
    RValue accessor = JS_ObjectValue(JS_NewBuiltinAccessorPair(Getter, ThrowingSetter), PROPERTY_ALL);
    ASSERT_EQ(JS_DefineOwnProperty(o, "sink", &accessor, false), 1);
    RValue text = RValue_MakeUndefined();
    RValue_SetString(&text, "handed-text");
    // The throw flag covers refusals by the property layer. An error raised inside the setter
    // comes through even with the flag off.
    EXPECT_EQ(ErrorOf([&] { JS_Put(o, "sink", &text, false); }), "setter refused");
    // 1 is this test's own reference, so whatever the put held was released on the way out of the
    // exception as well.
    EXPECT_EQ(text.str->m_refCount.load(), 1);
    RValue_Free(&text);
}

TEST_F(PropertiesTest, DescriptorObjectsConvertBothWays)
{
    ZBObjectBase* d = JS_NewPlainObject();
    RValue v = RValue_MakeReal(4);
    JS_Put(d, "value", &v, false);
    RValue yes = RValue_MakeBool(true);
    JS_Put(d, "writable", &yes, false);
    JS_Put(d, "enumerable", &yes, false);
    RValue descriptor;
    ASSERT_EQ(JS_ToPropertyDescriptor(&descriptor, &v), 1); // not an object
    RValue dv = JS_ObjectValue(d);
    // Here 0 means success and 1 an invalid descriptor, the reverse of what the define function
    // returns.
    ASSERT_EQ(JS_ToPropertyDescriptor(&descriptor, &dv), 0);
    EXPECT_EQ(descriptor.real, 4.0);
    // "configurable" was never put on the object, and a missing attribute counts as false.
    EXPECT_EQ(descriptor.flags, PROPERTY_WRITABLE | PROPERTY_ENUMERABLE);

    RValue back;
    JS_FromPropertyDescriptor(&back, &descriptor);
    ASSERT_EQ(back.kind, KIND_OBJECT);
    RValue w;
    JS_Get(back.obj, &w, "writable");
    EXPECT_EQ(w.kind, KIND_BOOL);
    EXPECT_EQ(w.real, 1.0);
    // Converting back writes the missing attribute out as false, so all three can be read from the
    // result.
    JS_Get(back.obj, &w, "configurable");
    EXPECT_EQ(w.real, 0.0);

    // "get" that is not a function, and "get" together with "value", are invalid.
    ZBObjectBase* bad = JS_NewPlainObject();
    // v holds the number 4, which cannot be called.
    JS_Put(bad, "get", &v, false);
    RValue bv = JS_ObjectValue(bad);
    EXPECT_EQ(JS_ToPropertyDescriptor(&descriptor, &bv), 1);
    ZBObjectBase* mixed = JS_NewPlainObject();
    RValue getter = JS_ObjectValue(JS_NewBuiltinFunction(Getter, 0, false));
    // Each of the two members is valid by itself; it is the pair of a value and a getter that is
    // refused.
    JS_Put(mixed, "value", &v, false);
    JS_Put(mixed, "get", &getter, false);
    RValue mv = JS_ObjectValue(mixed);
    EXPECT_EQ(JS_ToPropertyDescriptor(&descriptor, &mv), 1);
    ZBObjectBase* accessorOnly = JS_NewPlainObject();
    JS_Put(accessorOnly, "get", &getter, false);
    RValue av = JS_ObjectValue(accessorOnly);
    // A getter without a setter is enough for an accessor.
    ASSERT_EQ(JS_ToPropertyDescriptor(&descriptor, &av), 0);
    EXPECT_TRUE(JS_IsAccessorProperty(&descriptor));
    EXPECT_FALSE(JS_IsDataDescriptor(&descriptor));
}

TEST_F(PropertiesTest, SameValueTreatsBoolsAsNeverEqual)
{
    RValue a = RValue_MakeReal(1), b = RValue_MakeInt32(1);
    EXPECT_FALSE(JS_SameValue(&a, &b)); // different kinds
    RValue nan = RValue_MakeReal(std::nan(""));
    // ECMAScript's SameValue holds NaN equal to itself; this comparison does not.
    EXPECT_FALSE(JS_SameValue(&nan, &nan));
    RValue t = RValue_MakeBool(true);
    // The reason why the "locked bool, same bool" row of DefineCases is refused.
    EXPECT_FALSE(JS_SameValue(&t, &t));
    RValue s1 = RValue_MakeUndefined(), s2 = RValue_MakeUndefined();
    RValue_SetString(&s1, "abc");
    RValue_SetString(&s2, "abc");
    // The two texts are set separately and are compared by content.
    EXPECT_TRUE(JS_SameValue(&s1, &s2));
    RValue_Free(&s1);
    RValue_Free(&s2);
}

TEST_F(PropertiesTest, ReadingAnUnknownNameRegistersNothing)
{
    ZBObjectBase* o = JS_NewPlainObject();
    RValue out;
    JS_GetProperty(o, &out, "probe_never_defined");
    EXPECT_FALSE(JS_HasProperty(o, "probe_never_defined"));
    // -1 means that the name has no id yet. Neither the read nor the check for the property may
    // give it one, or asking for unknown names would keep filling the table.
    EXPECT_EQ(Code_Variable_LookUp("probe_never_defined"), -1);
    RValue v = RValue_MakeReal(1);
    JS_Put(o, "probe_never_defined", &v, false); // a definition does register it
    // Names registered while running get ids from 100000 up.
    EXPECT_GE(Code_Variable_LookUp("probe_never_defined"), 100000);
}

TEST_F(PropertiesTest, PlainObjectsAndStructText)
{
    ZBObjectBase* o = JS_NewPlainObject();
    EXPECT_STREQ(o->m_className, "Object");
    EXPECT_TRUE(o->IsExtensible());
    EXPECT_EQ(o->m_getOwnProperty, &JS_DefaultGetOwnProperty);
    RValue v = RValue_MakeReal(2);
    JS_Put(o, "n", &v, false);
    // The object becomes a member of itself. Writing it out would never end unless the conversion
    // noticed the repeat and wrote the warning in its place.
    o->AddObject("self", o, 7);
    RValue text = RValue_MakeUndefined();
    RValue_StructToString(text, AsInstanceArg(o), nullptr, 0, nullptr);
    // Copied before the text is freed, because the checks below still need it.
    std::string s = text.str->m_text;
    RValue_Free(&text);
    EXPECT_NE(s.find("n : 2"), std::string::npos) << s;
    EXPECT_NE(s.find("self : \"Warning: recursive struct found\""), std::string::npos) << s;
    // A search from the back that may start at position 0 alone matches just a text that begins
    // with "{ ".
    EXPECT_EQ(s.rfind("{ ", 0), 0u);

    ZBObjectBase* empty = JS_NewPlainObject();
    RValue_StructToString(text, AsInstanceArg(empty), nullptr, 0, nullptr);
    // The opening brace brings a space after it and the closing brace one before it, so an empty
    // object shows two.
    EXPECT_STREQ(text.str->m_text, "{  }");
    RValue_Free(&text);
}

} // namespace
