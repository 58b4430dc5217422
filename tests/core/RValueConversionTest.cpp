// Conversions of script values to bool, 32- and 64-bit integers, reals and pointers: one table of
// (source value x conversion) giving the result, or the exact error text and the fallback result.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <cstdint>
#include <limits>
#include <string>

#include "ValueTestUtil.h"
#include "core/CScriptRef.h"
#include "objectmodel/Properties.h"

using namespace valuetest;

namespace {

// Selects the RValue_To* function that Convert calls for a row. A new enumerator needs its own
// case there, or its rows get the sentinel at the end of Convert.
enum class Conv
{
    Bool,
    I32,
    I64,
    Real,
    Ptr
};

// One row of the table. The name labels failures, make builds the source value, and expected holds
// the result. When error is set, expected is instead the fallback that comes back while errors are
// silenced.
struct ConversionCase
{
    const char* name;
    // A factory rather than a stored value: the table is filled during static initialisation, but
    // strings, arrays and objects are built only when their row runs, fresh each time.
    std::function<RValue()> make;
    Conv conv;
    double expected;   // bool as 0/1; integers exactly representable here
    const char* error; // exact message, or nullptr for none
};

// Brings all five result types to double so that one expected column serves every conversion.
// Integers up to 2^53 in magnitude survive this exactly, and so do larger powers of two such as
// INT64_MIN. Another large int64 could be rounded and match a wrong neighbour.
double Convert(Conv c, const RValue* v)
{
    switch (c) {
    case Conv::Bool:
        return RValue_ToBool(v) ? 1.0 : 0.0;
    case Conv::I32:
        return static_cast<double>(RValue_ToInt32(v));
    case Conv::I64:
        return static_cast<double>(RValue_ToInt64(v));
    case Conv::Real:
        return RValue_ToReal(v);
    case Conv::Ptr:
        return static_cast<double>(RValue_ToPointer(v));
    }
    // Reached only when c matches no case. No row expects this number, so such a row fails instead
    // of passing by chance.
    return -12345.0;
}

RValue Real(double d)
{
    return RValue_MakeReal(d);
}
// Builds a real and then changes only the kind, so the payload stays a double and need not be 0 or
// 1. That is how the row for bool 2.0 can expect 2.0 back from the real conversion.
RValue Bool(double d)
{
    RValue v = RValue_MakeReal(d);
    v.kind = KIND_BOOL;
    return v;
}

// Used only as an input. As an expected value it would fail every comparison, because NaN is not
// equal to itself.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// This and the 64-bit minimum below are negative powers of two (-2^31 and -2^63), so a double
// holds both exactly and EXPECT_EQ can compare them without a tolerance.
const double kI32Min = -2147483648.0;
const double kI64Min = -9223372036854775808.0;

// Rows worth knowing before changing a conversion: a real must exceed 0.5 to be true, so 0.6 gives
// 1 and 0.5 gives 0, and numeric strings follow the same rule. Out of range, reals and strings
// differ: the real 3e10 becomes the int32 minimum, while the string 99999999999 becomes the int32
// maximum. A null string gives 0 without an error, whereas unparsable text such as "abc" reports
// one for the number conversions.
const ConversionCase kCases[] = {
    // reals and bools
    {"real 3.9 to i32", [] { return Real(3.9); }, Conv::I32, 3, nullptr},
    {"real -3.9 to i32", [] { return Real(-3.9); }, Conv::I32, -3, nullptr},
    {"real 3e10 to i32 saturates low", [] { return Real(3e10); }, Conv::I32, kI32Min, nullptr},
    {"real NaN to i32", [] { return Real(kNaN); }, Conv::I32, kI32Min, nullptr},
    {"real 1e300 to i64", [] { return Real(1e300); }, Conv::I64, kI64Min, nullptr},
    {"real -7.5 to i64", [] { return Real(-7.5); }, Conv::I64, -7, nullptr},
    {"real 0.6 to bool", [] { return Real(0.6); }, Conv::Bool, 1, nullptr},
    {"real 0.5 to bool", [] { return Real(0.5); }, Conv::Bool, 0, nullptr},
    {"real NaN to bool", [] { return Real(kNaN); }, Conv::Bool, 0, nullptr},
    {"real 255.9 to ptr", [] { return Real(255.9); }, Conv::Ptr, 255, nullptr},
    {"bool 2.0 to real", [] { return Bool(2.0); }, Conv::Real, 2.0, nullptr},
    {"bool 1.0 to i32", [] { return Bool(1.0); }, Conv::I32, 1, nullptr},
    // strings
    {"string TRUE to bool", [] { return Str("TRUE"); }, Conv::Bool, 1, nullptr},
    {"string False to bool", [] { return Str("False"); }, Conv::Bool, 0, nullptr},
    {"string 0.6 to bool", [] { return Str("0.6"); }, Conv::Bool, 1, nullptr},
    {"string 0.5 to bool", [] { return Str("0.5"); }, Conv::Bool, 0, nullptr},
    {"string 2abc to bool", [] { return Str("2abc"); }, Conv::Bool, 1, nullptr},
    {"string yes to bool", [] { return Str("yes"); }, Conv::Bool, 0, "unable to convert string \"yes\" to bool"},
    {"string ' 42xyz' to i32", [] { return Str(" 42xyz"); }, Conv::I32, 42, nullptr},
    {"string 99999999999 to i32 saturates", [] { return Str("99999999999"); }, Conv::I32, 2147483647, nullptr},
    {"string abc to i32", [] { return Str("abc"); }, Conv::I32, 0, "unable to convert string \"abc\" to integer"},
    {"string -12 to i64", [] { return Str("-12"); }, Conv::I64, -12, nullptr},
    {"string abc to i64", [] { return Str("abc"); }, Conv::I64, 0, "unable to convert string \"abc\" to int64"},
    {"string 2.5e1 to real", [] { return Str("2.5e1"); }, Conv::Real, 25.0, nullptr},
    {"string abc to real", [] { return Str("abc"); }, Conv::Real, 0, "unable to convert string \"abc\" to number"},
    {"string ff to ptr", [] { return Str("ff"); }, Conv::Ptr, 255, nullptr},
    {"string 0x10 to ptr", [] { return Str("0x10"); }, Conv::Ptr, 16, nullptr},
    {"string zz to ptr", [] { return Str("zz"); }, Conv::Ptr, 0, nullptr},
    {"null string to bool", [] { return NullStr(); }, Conv::Bool, 0, nullptr},
    {"null string to i32", [] { return NullStr(); }, Conv::I32, 0, nullptr},
    {"null string to real", [] { return NullStr(); }, Conv::Real, 0, nullptr},
    // arrays
    {"array to bool", [] { return Arr({}); }, Conv::Bool, 0, "bool argument is array"},
    {"array to i32", [] { return Arr({}); }, Conv::I32, 0, "I32 argument is array"},
    {"array to i64", [] { return Arr({}); }, Conv::I64, 0, "INT64 argument is array"},
    {"array to real", [] { return Arr({}); }, Conv::Real, 0, "REAL argument is array"},
    {"array to ptr", [] { return Arr({}); }, Conv::Ptr, 0, "PTR argument is array"},
    // pointers
    {"int64 5 to bool", [] { return RValue_MakeInt64(5); }, Conv::Bool, 1, nullptr},
    {"ptr to bool is refused",
     [] {
         // The payload is written as an int64 and only the kind is changed afterwards, so the
         // pointer carries exactly these bits. It is nonzero, yet the bool conversion must report
         // an error and fall back to 0 instead of testing it.
         RValue v = RValue_MakeInt64(0x100000007);
         v.kind = KIND_PTR;
         return v;
     },
     Conv::Bool, 0, "bool argument is ptr"},
    {"ptr to i32 keeps low bits",
     [] {
         // 0x100000007 is 2^32 + 7. Keeping the low 32 bits gives 7, while a saturating conversion
         // would give 2147483647, so this value tells the two apart.
         RValue v = RValue_MakeInt64(0x100000007);
         v.kind = KIND_PTR;
         return v;
     },
     Conv::I32, 7, nullptr},
    {"ptr to i64",
     [] {
         // All 64 bits must survive here: 4294967296 + 7 = 4294967303, which is well below 2^53
         // and so still exact after Convert turns it into a double.
         RValue v = RValue_MakeInt64(0x100000007);
         v.kind = KIND_PTR;
         return v;
     },
     Conv::I64, 4294967303.0, nullptr},
    {"ptr to real",
     [] {
         // A negative payload shows that the pointer bits are read as signed: an unsigned reading
         // would give about 1.8e19 instead of -3.
         RValue v = RValue_MakeInt64(-3);
         v.kind = KIND_PTR;
         return v;
     },
     Conv::Real, -3.0, nullptr},
    // undefined
    {"undefined to bool", [] { return RValue_MakeUndefined(); }, Conv::Bool, 0, nullptr},
    {"undefined to i32", [] { return RValue_MakeUndefined(); }, Conv::I32, 0, "I32 argument is undefined"},
    {"undefined to i64", [] { return RValue_MakeUndefined(); }, Conv::I64, 0, "I64 argument is undefined"},
    {"undefined to real", [] { return RValue_MakeUndefined(); }, Conv::Real, 0, "REAL argument is undefined"},
    {"undefined to ptr", [] { return RValue_MakeUndefined(); }, Conv::Ptr, 0, "PTR argument is undefined"},
    // objects
    {"null object to bool", [] { return RValue_MakeOfKind(KIND_OBJECT); }, Conv::Bool, 0, nullptr},
    // int32 and int64
    {"int32 -5 to bool", [] { return RValue_MakeInt32(-5); }, Conv::Bool, 0, nullptr},
    {"int32 -5 to i64", [] { return RValue_MakeInt32(-5); }, Conv::I64, -5, nullptr},
    {"int32 -5 to ptr", [] { return RValue_MakeInt32(-5); }, Conv::Ptr, -5, nullptr},
    {"int32 7 to real", [] { return RValue_MakeInt32(7); }, Conv::Real, 7.0, nullptr},
    {"int64 2^32+5 to i32", [] { return RValue_MakeInt64((1LL << 32) + 5); }, Conv::I32, 5, nullptr},
    {"int64 2^53+1 to real", [] { return RValue_MakeInt64((1LL << 53) + 1); }, Conv::Real, 9007199254740992.0, nullptr},
    {"int64 0 to bool", [] { return RValue_MakeInt64(0); }, Conv::Bool, 0, nullptr},
    // unset
    {"unset to bool", [] { return RValue_MakeOfKind(KIND_UNSET); }, Conv::Bool, 0, "bool argument is unset"},
    {"unset to i32", [] { return RValue_MakeOfKind(KIND_UNSET); }, Conv::I32, 0, "I32 argument is unset"},
    {"unset to i64", [] { return RValue_MakeOfKind(KIND_UNSET); }, Conv::I64, 0, "I64 argument is unset"},
    {"unset to real", [] { return RValue_MakeOfKind(KIND_UNSET); }, Conv::Real, 0, "REAL argument is unset"},
    {"unset to ptr", [] { return RValue_MakeOfKind(KIND_UNSET); }, Conv::Ptr, 0, "PTR argument is unset"},
    // any other kind
    {"vec3 to bool", [] { return RValue_MakeOfKind(KIND_VEC3); }, Conv::Bool, 0, "bool argument incorrect type 4"},
    {"null to i32", [] { return RValue_MakeOfKind(KIND_NULL); }, Conv::I32, 0, "I32 argument incorrect type 12"},
    {"iterator to i64", [] { return RValue_MakeOfKind(KIND_ITERATOR); }, Conv::I64, 0,
     "I64 argument incorrect type 14"},
    {"accessor to real", [] { return RValue_MakeOfKind(KIND_ACCESSOR); }, Conv::Real, 0,
     "REAL argument incorrect type 11"},
    {"vec44 to ptr", [] { return RValue_MakeOfKind(KIND_VEC44); }, Conv::Ptr, 0, "PTR argument incorrect type 9"},
};

// A row with an error converts the same value twice, once to catch the message and once with
// errors silenced to see the fallback. A row without one converts once and checks the result
// together with the absence of a message.
TEST(RValueConversion, EachKindAndConversionGivesValueOrExactError)
{
    for (const ConversionCase& c : kCases) {
        // Adds the row's name to any failure below, since all rows share the same few assertions.
        SCOPED_TRACE(c.name);
        Held v(c.make());
        if (c.error != nullptr) {
            // The converted number is dropped here and only the message is compared, as the result
            // is checked by the second conversion.
            EXPECT_EQ(ErrorOf([&] { Convert(c.conv, &v.v); }), c.error);
            // With errors silenced the conversion returns its fallback.
            ErrorSilenceScope silence;
            // The silence scope ends with this branch, so the next row's errors can be caught
            // again.
            EXPECT_EQ(Convert(c.conv, &v.v), c.expected);
        } else {
            // No error-free row expects -1, so a conversion that never got as far as assigning its
            // result fails the comparison below.
            double got = -1;
            EXPECT_EQ(ErrorOf([&] { got = Convert(c.conv, &v.v); }), "");
            EXPECT_EQ(got, c.expected);
        }
    }
}

// The truncating real-to-integer conversion at its edges: NaN, the infinities and every value outside the
// 64-bit range give INT64_MIN; values inside are truncated toward zero.
TEST(RValueConversion, RealToInt64TruncatesAndGivesInt64MinOutsideTheRange)
{
    const double inf = std::numeric_limits<double>::infinity();
    // The expected results are int64_t, not double as in the table above, so the comparison is
    // exact next to the limits. Doubles just below 2^63 are 1024 apart, which makes 2^63 - 1024
    // the last one in range. -2^63 is itself in range and converts to INT64_MIN, the same number
    // that marks a value outside it.
    const struct
    {
        double real;
        int64_t expected;
    } cases[] = {
        {0.0, 0},
        {-0.0, 0},
        {1.9, 1},
        {-1.9, -1},
        {4.9e-324, 0},
        {4294967296.5, 4294967296LL},
        {-9223372036854775808.0, INT64_MIN},
        {9223372036854774784.0, 9223372036854774784LL}, // the largest double below 2^63
        {9223372036854775808.0, INT64_MIN},             // 2^63
        {-9223372036854777856.0, INT64_MIN},            // the next double below -2^63
        {1e300, INT64_MIN},
        {-1e300, INT64_MIN},
        {inf, INT64_MIN},
        {-inf, INT64_MIN},
        {std::numeric_limits<double>::quiet_NaN(), INT64_MIN},
    };
    for (const auto& c : cases) {
        volatile double real = c.real; // converted at run time, not folded by the compiler
        EXPECT_EQ(Real_ToInt64(real), c.expected) << c.real;
    }
}

// A struct converts through its valueOf member.
void ValueOfSeven(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    // The fraction lets the caller see whether a conversion kept the real, truncated it to 7 or
    // rounded it to 8.
    result = RValue_MakeReal(7.75);
}

// The number and bool conversions must call the native valueOf and then convert what it returns.
// The pointer conversion must not, and gives the object itself.
TEST(RValueConversion, StructConvertsThroughItsValueOf)
{
    ZBObjectBase* o = ZBObjectBase_New(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    JS_InitPropertyLayer();
    ZBObjectBase_InstallDefaultHooks(o);
    o->AddObject("valueOf", CScriptRef_NewNative(ValueOfSeven, 0, false), 6);
    // Without the object set on the next line, this would be the null object that the table
    // converts to false.
    RValue v = RValue_MakeOfKind(KIND_OBJECT);
    v.obj = o;
    EXPECT_EQ(RValue_ToReal(&v), 7.75);
    // 7.75 is cut toward zero to 7, as for a plain real, and the int64 conversion agrees.
    EXPECT_EQ(RValue_ToInt32(&v), 7);
    EXPECT_EQ(RValue_ToInt64(&v), 7);
    EXPECT_TRUE(RValue_ToBool(&v));
    // The result is the object's address, not the 7 that valueOf would lead to. Going through
    // intptr_t first makes the cast valid for any pointer width before it is widened to 64 bits.
    EXPECT_EQ(RValue_ToPointer(&v), static_cast<int64_t>(reinterpret_cast<intptr_t>(o)));
}

} // namespace
