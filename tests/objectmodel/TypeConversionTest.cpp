// Script-layer conversions: ToNumber over the text grammar, the golden table of number texts of ToString,
// ToInt32 / ToUint32 / ToInteger, ToBoolean and ToPrimitive of structs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "core/CInstance.h"
#include "core/CScriptRef.h"
#include "core/RValue.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/RunTimeError.h"
#include "core/ZBObjectBase.h"
#include "objectmodel/Properties.h"
#include "objectmodel/TypeConversion.h"

namespace {

// Feeds tables of values to the conversion routines and compares the status, kind and payload that
// come back, then does the same for structs whose toString and valueOf are native routines.
// Results land in an out value that usually starts unset, so a payload found there was written by
// the conversion. Strings and arrays are reference counted by hand; a wrapper releases most of
// them even when a failed assertion leaves a test early. The struct tests depend on an order: the
// property layer is initialised, the default hooks are installed, the members are added, and only
// then is the struct converted.
RValue Str(const char* t)
{
    RValue v = RValue_MakeUndefined();
    RValue_SetString(&v, t);
    return v;
}

// Takes over the reference held by x and releases it at the end of the scope, which matters
// because a failed ASSERT returns from the test at once. It must not be copied: both copies would
// free the same reference.
struct Owned
{
    RValue v;
    explicit Owned(RValue x) : v(x) {}
    ~Owned() { RValue_Free(&v); }
};

// Returns an empty text when fn raises nothing, so a missing error shows up as a mismatch with the
// expected message instead of passing unnoticed.
std::string ErrorOf(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const ZBQILException& e) {
        // The thrown value is read as an object with a string in its message member, without a
        // check of its kind, so fn may only raise errors of that form.
        RValue* m = e.Value().obj->FindOrAllocVarByName("message");
        return m->str->m_text;
    }
    return "";
}

// NaN is unequal even to itself, so rows expecting it must be checked with std::isnan; EXPECT_EQ
// would fail on a correct result.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The expected kind decides which of the two numbers is compared; the other one is a filler 0 that
// is not looked at.
struct NumberCase
{
    const char* text;
    // Passed on as the third argument of F_JS_ToNumber. With it \"0x10\" stays the 64-bit integer
    // 16, while decimal rows are tested only without it.
    bool keepInteger;
    uint32_t kind;
    double real;     // for KIND_REAL (NaN compares as NaN)
    int64_t integer; // for KIND_INT64
};

// The hexadecimal rows pin the kind of the result as well as its value. 0x1F without keepInteger
// becomes the real 31, but 0x80000000, one more than 2147483647, becomes a 64-bit integer even
// without the flag. Sixteen F digits set all 64 bits, which reads as -1 in a signed integer.
// Trailing junk as in 0x10z gives a real NaN whatever the flag says.
const NumberCase kNumberCases[] = {
    {" 12 ", false, KIND_REAL, 12, 0},
    {"\t\n12\r", false, KIND_REAL, 12, 0},
    {"\xC2\xA0"
     "7\xE2\x80\xA8",
     false, KIND_REAL, 7, 0}, // no-break space before, line separator after
    {"12px", false, KIND_REAL, kNaN, 0},
    {"", false, KIND_REAL, 0, 0},
    {"   ", false, KIND_REAL, 0, 0},
    {"0x1F", false, KIND_REAL, 31, 0},
    {"0X1f", false, KIND_REAL, 31, 0},
    {"0x", false, KIND_REAL, kNaN, 0},
    {"0xg", false, KIND_REAL, kNaN, 0},
    {"0x80000000", false, KIND_INT64, 0, 2147483648LL},
    {"0x10", true, KIND_INT64, 0, 16},
    {"0x10 ", false, KIND_REAL, 16, 0},
    {"0x10z", false, KIND_REAL, kNaN, 0},
    {"0x10z", true, KIND_REAL, kNaN, 0},
    {"0xFFFFFFFFFFFFFFFF", false, KIND_INT64, 0, -1},
    {"0x10000000000000000", false, KIND_REAL, kNaN, 0}, // more than 64 bits does not wrap
    {"Infinity", false, KIND_REAL, kInf, 0},
    {"+Infinity", false, KIND_REAL, kInf, 0},
    {"-Infinity", false, KIND_REAL, -kInf, 0},
    {"Infinityx", false, KIND_REAL, kNaN, 0},
    {"infinity", false, KIND_REAL, kNaN, 0},
    {"-inf", false, KIND_REAL, -kInf, 0}, // what the C library reads after a sign
    {"-2.5e3", false, KIND_REAL, -2500, 0},
    {"+4", false, KIND_REAL, 4, 0},
    {".5", false, KIND_REAL, 0.5, 0},
    {"1e400", false, KIND_REAL, kInf, 0},
    {"abc", false, KIND_REAL, kNaN, 0},
    {"1 2", false, KIND_REAL, kNaN, 0},
};

TEST(TypeConversion, ToNumberOfTexts)
{
    for (const NumberCase& c : kNumberCases) {
        // The quotes make leading and trailing blanks visible in a failure message, and the flag
        // tells apart rows with the same text, such as the two for 0x10z.
        SCOPED_TRACE(std::string("'") + c.text + "' keep=" + (c.keepInteger ? "1" : "0"));
        Owned s(Str(c.text));
        Owned out(RValue_MakeOfKind(KIND_UNSET));
        ASSERT_EQ(F_JS_ToNumber(&out.v, &s.v, c.keepInteger), JS_STATUS_OK);
        // Stops here on a wrong kind, since the checks below pick the payload field by the
        // expected kind and would otherwise read one that was not written.
        ASSERT_EQ(RValue_Kind(&out.v), c.kind);
        if (c.kind == KIND_INT64) {
            EXPECT_EQ(out.v.v64, c.integer);
        } else if (std::isnan(c.real)) {
            EXPECT_TRUE(std::isnan(out.v.real)) << out.v.real;
        } else {
            EXPECT_EQ(out.v.real, c.real);
        }
    }
}

TEST(TypeConversion, ToNumberOfOtherKinds)
{
    RValue b = RValue_MakeReal(1);
    // A boolean keeps its payload in the real field, so changing the kind of the real 1 is enough
    // to make true.
    b.kind = KIND_BOOL;
    struct
    {
        RValue v;
        // The 64-bit row expects 2 to the power 40, 1099511627776, which a double holds exactly,
        // so plain equality is enough.
        double expected;
    } cases[] = {
        {RValue_MakeReal(2.5), 2.5},         {b, 1.0},
        {RValue_MakeInt32(-4), -4.0},        {RValue_MakeInt64(1LL << 40), 1099511627776.0},
        {RValue_MakeOfKind(KIND_NULL), 0.0}, {RValue_MakeUndefined(), kNaN},
    };
    for (auto& c : cases) {
        RValue out = RValue_MakeOfKind(KIND_UNSET);
        EXPECT_EQ(F_JS_ToNumber(&out, &c.v, false), JS_STATUS_OK);
        EXPECT_EQ(RValue_Kind(&out), KIND_REAL);
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(out.real));
            uint64_t bits;
            // Comparing the raw bits pins one particular NaN. isnan accepts many bit patterns, so
            // it alone would not notice a different one.
            memcpy(&bits, &out.real, 8);
            EXPECT_EQ(bits, 0x7FFFFFFFFFFFFFFFull); // the system's NaN
        } else {
            EXPECT_EQ(out.real, c.expected);
        }
    }
    // Kinds without a number leave out as it was.
    RValue out = RValue_MakeInt32(77);
    RValue ptr = RValue_MakePtr(nullptr);
    // The status is JS_STATUS_OK although nothing was written, so a caller cannot tell from the
    // status and has to give out a sensible value beforehand; 77 stands in for that value here.
    EXPECT_EQ(F_JS_ToNumber(&out, &ptr, false), JS_STATUS_OK);
    EXPECT_EQ(out.v32, 77);
}

struct TextCase
{
    double value;
    const char* text;
};

// The golden table of number texts: shortest round-trip digits, plain within six places of the digits,
// otherwise with an exponent of at least two digits.
const TextCase kNumberTexts[] = {
    {0.0, "0"},
    {-0.0, "0"},
    {123, "123"},
    {-123, "-123"},
    {0.1, "0.1"},
    {1.5, "1.5"},
    {-2.25, "-2.25"},
    {0.1 + 0.2, "0.30000000000000004"},
    {1.0 / 3.0, "0.3333333333333333"},
    {0.001, "0.001"},
    {0.0001, "0.0001"},
    {0.00001, "1e-05"},
    {0.000123, "0.000123"},
    {1.23e-18, "1.23e-18"},
    {100000, "100000"},
    {123456, "123456"},
    {1000000, "1e+06"},
    {1234567, "1234567"},
    {12345000000.0, "1.2345e+10"},
    {9007199254740992.0, "9007199254740992"},
    {4611686018427387904.0, "4611686018427388000"},
    {1e21, "1e+21"},
    {1e100, "1e+100"},
    {-1.5e-300, "-1.5e-300"},
    {5e-324, "5e-324"},
    {1.7976931348623157e308, "1.7976931348623157e+308"},
    {kNaN, "NaN"},
    {kInf, "Infinity"},
    {-kInf, "-Infinity"},
};

TEST(TypeConversion, ToStringGoldenNumberTexts)
{
    for (const TextCase& c : kNumberTexts) {
        // The expected text names the failing row; both zeros share the text \"0\", so those two
        // cannot be told apart by it.
        SCOPED_TRACE(c.text);
        Owned v(RValue_MakeReal(c.value));
        Owned out(RValue_MakeOfKind(KIND_UNSET));
        ASSERT_EQ(F_JS_ToString(&out.v, &v.v), JS_STATUS_OK);
        ASSERT_EQ(RValue_Kind(&out.v), KIND_STRING);
        EXPECT_STREQ(out.v.str->m_text, c.text);
        // Every finite text reads back as the same real.
        if (std::isfinite(c.value)) {
            // Equality holds for -0.0 too, because its text \"0\" reads as 0.0 and the two zeros
            // compare equal. The text 4611686018427388000 is 96 above the real it came from, yet
            // that real is the nearest double, so it reads back unchanged.
            EXPECT_EQ(strtod(out.v.str->m_text, nullptr), c.value);
        }
    }
}

TEST(TypeConversion, ToStringOfOtherKinds)
{
    RValue t = RValue_MakeReal(2);
    t.kind = KIND_BOOL;
    RValue f = RValue_MakeReal(0);
    f.kind = KIND_BOOL;
    // An array has no text of its own here: the conversion succeeds with the placeholder
    // \"[[unknown]]\", the same as for a pointer.
    RValue arr = RValue_MakeUndefined();
    RValue_MakeNewArray(&arr);
    struct
    {
        RValue v;
        const char* text;
    } cases[] = {
        {RValue_MakeInt32(5), "5"},
        {RValue_MakeInt64(-(1LL << 40)), "-1099511627776"},
        {RValue_MakeUndefined(), "undefined"},
        {RValue_MakeOfKind(KIND_NULL), "null"},
        {t, "true"},
        {f, "false"},
        {arr, "[[unknown]]"},
        {RValue_MakePtr(nullptr), "[[unknown]]"},
    };
    for (auto& c : cases) {
        Owned out(RValue_MakeOfKind(KIND_UNSET));
        EXPECT_EQ(F_JS_ToString(&out.v, &c.v), JS_STATUS_OK);
        EXPECT_STREQ(out.v.str->m_text, c.text);
    }
    // The row in the table only borrowed this array, so it is released once, after the loop has
    // finished with it.
    RValue_Free(&arr);
    Owned s(Str("same"));
    Owned out(RValue_MakeOfKind(KIND_UNSET));
    F_JS_ToString(&out.v, &s.v);
    EXPECT_EQ(out.v.str, s.v.str); // a string is copied by reference
    // One reference belongs to s and one to out. Each wrapper releases its own, so a conversion
    // that shared the string without counting it would end in a double release.
    EXPECT_EQ(s.v.str->m_refCount.load(), 2);
}

// The fraction is cut off towards zero, then the value wraps modulo 4294967296. For -1.5 that
// gives -1, which as an unsigned number is 4294967296 - 1 = 4294967295. NaN and the infinities
// become 0 in both 32-bit forms, whereas ToInteger turns only NaN into 0 and keeps 1e300 and
// infinity.
TEST(TypeConversion, ToInt32ToUint32AndToInteger)
{
    struct
    {
        double in;
        // Expected results are doubles because the 32-bit conversions deliver their answer in the
        // real field.
        double int32;
        double uint32;
        double integer;
    } cases[] = {
        {2147483648.0, -2147483648.0, 2147483648.0, 2147483648.0},
        {4294967295.0, -1, 4294967295.0, 4294967295.0},
        {-1.5, -1, 4294967295.0, -1},
        {-1, -1, 4294967295.0, -1},
        {1e300, 0, 0, 1e300},
        {kNaN, 0, 0, 0},
        {kInf, 0, 0, kInf},
        {3.99, 3, 3, 3},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.in);
        RValue v = RValue_MakeReal(c.in);
        RValue out = RValue_MakeOfKind(KIND_UNSET);
        EXPECT_EQ(F_JS_ToInt32(&out, &v), JS_STATUS_OK);
        EXPECT_EQ(out.real, c.int32);
        EXPECT_EQ(F_JS_ToUint32(&out, &v), JS_STATUS_OK);
        EXPECT_EQ(out.real, c.uint32);
        EXPECT_EQ(F_JS_ToInteger(&v), c.integer);
    }
    // A text goes through the number grammar first. 0x7fffffff is 2147483647, the largest signed
    // 32-bit value, so wrapping leaves it alone.
    Owned s(Str("0x7fffffff"));
    RValue out = RValue_MakeOfKind(KIND_UNSET);
    F_JS_ToInt32(&out, &s.v);
    EXPECT_EQ(out.real, 2147483647.0);
}

TEST(TypeConversion, ToBooleanAndCallable)
{
    // The same NaN payload counts as false in a real but as true in a boolean, so the two kinds
    // must not share one test for truth.
    RValue nanBool = RValue_MakeReal(kNaN);
    nanBool.kind = KIND_BOOL;
    struct
    {
        RValue v;
        bool expected;
    } cases[] = {
        {RValue_MakeReal(0), false},     {RValue_MakeReal(kNaN), false},        {RValue_MakeReal(-2), true},
        {RValue_MakeInt32(0), false},    {RValue_MakeInt64(5), true},           {nanBool, true},
        {RValue_MakeUndefined(), false}, {RValue_MakeOfKind(KIND_NULL), false},
    };
    for (auto& c : cases)
        EXPECT_EQ(JS_ToBoolean(&c.v), c.expected);
    Owned empty(Str(""));
    // A text is judged by whether it is empty, not by the number it spells, so \"0\" is true
    // although the real 0 is false.
    Owned text(Str("0"));
    EXPECT_FALSE(JS_ToBoolean(&empty.v));
    EXPECT_TRUE(JS_ToBoolean(&text.v));
    RValue arr = RValue_MakeUndefined();
    RValue_MakeNewArray(&arr);
    EXPECT_EQ(ErrorOf([&] { JS_ToBoolean(&arr); }), "unhandled type (2) for JS_ToBoolean");
    // Asking whether an array is callable raises an error instead of answering false. The whole
    // message is compared, so its wording and number are fixed by this test.
    EXPECT_EQ(ErrorOf([&] { JS_IsCallable(&arr); }), "unhandled type for JS_IsCallable 2");
    RValue_Free(&arr);
    RValue ptr = RValue_MakePtr(nullptr);
    EXPECT_EQ(ErrorOf([&] {
                  RValue out = RValue_MakeOfKind(KIND_UNSET);
                  F_JS_ToPrimitive(&out, &ptr, KIND_REAL);
              }),
              "unhandled type for F_JS_ToPrimitive (3)");
}

void ReturnsText(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    RValue_SetString(&result, "from toString");
}
void ReturnsNumber(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    result = RValue_MakeReal(9);
}
// Hands back the object it was called on, so a conversion that calls it still has no primitive and
// has to try the other member or give up.
void ReturnsObject(RValue& result, CInstance* self, CInstance*, int32_t, RValue*)
{
    result = RValue_MakeOfKind(KIND_OBJECT);
    result.obj = AsObjectArg(self);
}

TEST(TypeConversion, DefaultValueOrderFollowsTheHintAndTheDateClass)
{
    ZBObjectBase* o = ZBObjectBase_New(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    JS_InitPropertyLayer();
    ZBObjectBase_InstallDefaultHooks(o);
    // The two members give results of different kinds, so the text or the 9 in out shows which of
    // them was called.
    o->AddObject("toString", CScriptRef_NewNative(ReturnsText, 0, false), 6);
    o->AddObject("valueOf", CScriptRef_NewNative(ReturnsNumber, 0, false), 6);
    RValue v = RValue_MakeOfKind(KIND_OBJECT);
    v.obj = o;

    Owned out(RValue_MakeOfKind(KIND_UNSET));
    ASSERT_EQ(F_JS_ToPrimitive(&out.v, &v, 99), JS_STATUS_OK); // no hint: valueOf first
    EXPECT_EQ(out.v.real, 9.0);
    ASSERT_EQ(F_JS_ToPrimitive(&out.v, &v, KIND_STRING), JS_STATUS_OK);
    EXPECT_STREQ(out.v.str->m_text, "from toString");
    // Only the class name changes; the same object with the same members now answers with its text
    // when no hint is given.
    o->m_className = "Date";
    ASSERT_EQ(F_JS_ToPrimitive(&out.v, &v, 99), JS_STATUS_OK); // a Date without hint: toString first
    EXPECT_STREQ(out.v.str->m_text, "from toString");
    ASSERT_EQ(F_JS_ToString(&out.v, &v), JS_STATUS_OK);
    EXPECT_STREQ(out.v.str->m_text, "from toString");
    // Asking for a number overrides the preference of a Date for its text, so valueOf supplies the
    // 9 again.
    ASSERT_EQ(F_JS_ToNumber(&out.v, &v, false), JS_STATUS_OK);
    EXPECT_EQ(out.v.real, 9.0);

    ZBObjectBase* stubborn = ZBObjectBase_New(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    ZBObjectBase_InstallDefaultHooks(stubborn);
    // Both members return an object, which leaves the conversion no primitive to settle on.
    stubborn->AddObject("toString", CScriptRef_NewNative(ReturnsObject, 0, false), 6);
    stubborn->AddObject("valueOf", CScriptRef_NewNative(ReturnsObject, 0, false), 6);
    RValue s = RValue_MakeOfKind(KIND_OBJECT);
    s.obj = stubborn;
    Owned none(RValue_MakeOfKind(KIND_UNSET));
    // Running out of members is reported by the status and raises nothing, so callers have to
    // check it; F_JS_ToNumber passes the same status on.
    EXPECT_EQ(F_JS_ToPrimitive(&none.v, &s, KIND_REAL), JS_STATUS_CANNOT_CONVERT);
    EXPECT_EQ(F_JS_ToNumber(&none.v, &s, false), JS_STATUS_CANNOT_CONVERT);
}

// A member named valueOf that holds a text, not a routine, is passed over; the object keeps its text.
TEST(TypeConversion, ADefaultValueLeavesAMemberThatIsNoRoutineAsItWas)
{
    ZBObjectBase* o = ZBObjectBase_New(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    JS_InitPropertyLayer();
    ZBObjectBase_InstallDefaultHooks(o);
    o->AddObject("toString", CScriptRef_NewNative(ReturnsText, 0, false), 6);
    Owned text(RValue_MakeUndefined());
    RValue_SetString(&text.v, "not a routine");
    ASSERT_EQ(JS_Put(o, "valueOf", &text.v, false), 1);
    ASSERT_EQ(text.v.str->m_refCount.load(), 2); // this test's and the member's
    RValue v = RValue_MakeOfKind(KIND_OBJECT);
    v.obj = o;

    Owned out(RValue_MakeOfKind(KIND_UNSET));
    // The hint for a number tries valueOf first, finds a text there and moves on to toString. The
    // result is therefore a text in spite of the hint.
    ASSERT_EQ(F_JS_ToPrimitive(&out.v, &v, KIND_REAL), JS_STATUS_OK);
    EXPECT_STREQ(out.v.str->m_text, "from toString");
    // An unchanged count shows that looking at the member and passing it over neither kept nor
    // dropped a reference.
    EXPECT_EQ(text.v.str->m_refCount.load(), 2);
}

// A member named valueOf that holds a script array is an error; raising it leaves the array's references as they
// were, so the array is not kept alive by a conversion that ended in a throw.
TEST(TypeConversion, ADefaultValueThatRaisesOnAMemberLeavesItsReferencesAsTheyWere)
{
    ZBObjectBase* o = ZBObjectBase_New(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    JS_InitPropertyLayer();
    ZBObjectBase_InstallDefaultHooks(o);
    Owned array(RValue_MakeUndefined());
    RValue_MakeNewArray(&array.v);
    ASSERT_EQ(JS_Put(o, "valueOf", &array.v, false), 1);
    // Taken after the array was stored in the struct, so the comparison at the end covers the
    // conversion alone.
    const int32_t before = array.v.arr->m_refCount;
    RValue v = RValue_MakeOfKind(KIND_OBJECT);
    v.obj = o;

    Owned out(RValue_MakeOfKind(KIND_UNSET));
    bool raised = false;
    try {
        F_JS_ToPrimitive(&out.v, &v, KIND_REAL);
    } catch (const ZBQILException&) {
        raised = true;
    }
    // Without this check a conversion that returned normally would also pass the comparison of the
    // counts.
    EXPECT_TRUE(raised);
    EXPECT_EQ(array.v.arr->m_refCount, before);
}

TEST(TypeConversion, InstancesConvertToTheirId)
{
    // No hooks or members are added by this test, so the id 100005 given to the constructor is
    // what the conversion has to find by itself.
    auto* instance = new CInstance(0, 0, 100005, -1, false);
    RValue v = RValue_MakeOfKind(KIND_OBJECT);
    v.obj = instance;
    RValue out = RValue_MakeOfKind(KIND_UNSET);
    EXPECT_EQ(F_JS_ToNumber(&out, &v, false), JS_STATUS_OK);
    EXPECT_EQ(out.real, 100005.0);
    delete instance;
}

} // namespace
