// Text forms of values, kind names and the value hash.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "ValueTestUtil.h"
#include "core/CScriptRef.h"
#include "core/Crc32.h"
#include "core/RunTimeError.h"
#include "core/ValueText.h"

using namespace valuetest;

namespace {

// Converts one value through a fresh GrowableText, so each call starts from an empty buffer and
// the result is an independent std::string the test can compare after the buffer is gone.
std::string Text(const RValue& v)
{
    GrowableText t;
    t.Init(4); // small on purpose: appends must grow it
    RValue_AppendText(&t, &v);
    // The copy has to be made before Free(), because Text() points into the buffer's own storage.
    std::string s = t.Text();
    t.Free();
    return s;
}

// Keeps the double payload and changes only the kind, which lets the table feed bools that are
// neither 0 nor 1: 2.0 and NaN both have to print as "1".
RValue BoolOf(double d)
{
    RValue v = RValue_MakeReal(d);
    v.kind = KIND_BOOL;
    return v;
}

struct TextCase
{
    const char* name;
    // A factory rather than a finished value: strings and arrays are then allocated while the test
    // runs, not during static initialisation, and each one gets its own Held to free it.
    std::function<RValue()> make;
    const char* expected;
};

const double kInf = std::numeric_limits<double>::infinity();

// Reals with an integral value that fits a signed 64-bit integer print without decimals, the
// others with two. The edge is sharp: -2^63 fits and prints bare, while 2^63 is one past the
// largest and ends in ".00". Exact halves round away from zero, so 0.125 gives "0.13" where
// round-half-to-even would give "0.12". The literal 1.005 is stored slightly below the half and
// gives "1.00".
const TextCase kTextCases[] = {
    {"real 5", [] { return RValue_MakeReal(5.0); }, "5"},
    {"real 5.5", [] { return RValue_MakeReal(5.5); }, "5.50"},
    {"real 1/3", [] { return RValue_MakeReal(1.0 / 3.0); }, "0.33"},
    {"real 0.125 rounds the half away from zero", [] { return RValue_MakeReal(0.125); }, "0.13"},
    {"real -2.375 rounds the half away from zero", [] { return RValue_MakeReal(-2.375); }, "-2.38"},
    {"real 0.1251 rounds up", [] { return RValue_MakeReal(0.1251); }, "0.13"},
    {"real 0.1249 rounds down", [] { return RValue_MakeReal(0.1249); }, "0.12"},
    {"real half of 2^45 and more", [] { return RValue_MakeReal(57994605773621.875); }, "57994605773621.88"},
    {"real negative half of 2^49 and more", [] { return RValue_MakeReal(-817408937503852.875); },
     "-817408937503852.88"},
    {"real largest half below 2^50", [] { return RValue_MakeReal(1125899906842623.875); }, "1125899906842623.88"},
    {"real 0.005 is below the half", [] { return RValue_MakeReal(0.005); }, "0.01"},
    {"real 1.005 is below the half", [] { return RValue_MakeReal(1.005); }, "1.00"},
    {"real 2^51 + 0.5", [] { return RValue_MakeReal(2251799813685248.5); }, "2251799813685248.50"},
    {"real -2^63 is an integer", [] { return RValue_MakeReal(-9223372036854775808.0); }, "-9223372036854775808"},
    {"real 2^63 is beyond the integers", [] { return RValue_MakeReal(9223372036854775808.0); },
     "9223372036854775808.00"},
    {"real -0.0", [] { return RValue_MakeReal(-0.0); }, "0"},
    {"real -42", [] { return RValue_MakeReal(-42.0); }, "-42"},
    {"real 1e20 prints all digits", [] { return RValue_MakeReal(1e20); }, "100000000000000000000.00"},
    {"real NaN", [] { return RValue_MakeReal(std::nan("")); }, "NaN"},
    {"real inf", [] { return RValue_MakeReal(kInf); }, "inf"},
    {"real -inf", [] { return RValue_MakeReal(-kInf); }, "-inf"},
    {"int32", [] { return RValue_MakeInt32(-17); }, "-17"},
    {"int64", [] { return RValue_MakeInt64(1LL << 40); }, "1099511627776"},
    {"bool 0", [] { return BoolOf(0.0); }, "0"},
    {"bool 2", [] { return BoolOf(2.0); }, "1"},
    {"bool NaN", [] { return BoolOf(std::nan("")); }, "1"},
    {"string alone is unquoted", [] { return Str("ab"); }, "ab"},
    {"null string", [] { return NullStr(); }, ""},
    {"undefined", [] { return RValue_MakeUndefined(); }, "undefined"},
    {"null pointer", [] { return RValue_MakePtr(nullptr); }, "null"},
    {"null object", [] { return RValue_MakeOfKind(KIND_OBJECT); }, "null"},
    {"null kind appends nothing", [] { return RValue_MakeOfKind(KIND_NULL); }, ""},
    {"vec3 appends nothing", [] { return RValue_MakeOfKind(KIND_VEC3); }, ""},
    {"empty array", [] { return Arr({}); }, "[  ]"},
    {"array of real and string",
     [] {
         return Arr({RValue_MakeReal(1), Str("ab")});
     },
     "[ 1,\"ab\" ]"},
    {"nested arrays",
     [] {
         // The inner arrays need no Held of their own, since Arr moves their references into the
         // outer array. The empty one shows both padding spaces, "[ " followed by " ]", while
         // elements are joined by a bare comma.
         return Arr({Arr({RValue_MakeReal(1.5)}), Arr({}), RValue_MakeInt32(3)});
     },
     "[ [ 1.50 ],[  ],3 ]"},
    {"null array", [] { return RValue_MakeOfKind(KIND_ARRAY); }, "\"Warning: recursive array found\""},
};

TEST(ValueText, GoldenTextOfEachKind)
{
    for (const TextCase& c : kTextCases) {
        // Every row shares the one EXPECT_EQ below, so the trace is what tells which row failed.
        SCOPED_TRACE(c.name);
        Held v(c.make());
        EXPECT_EQ(Text(v.v), c.expected);
    }
}

// The two halves pull against each other: an array must be recognised while it is still being
// printed, yet forgotten once it is finished. Remembering each array ever seen would pass the
// first half but turn the second "x" element of pair into the warning.
TEST(ValueText, SelfContainingArrayWarnsWhileTheSameArrayTwiceSideBySidePrintsFully)
{
    Held a(Arr({RValue_MakeReal(1)}));
    // a[1] = a: the array now contains itself.
    RValue_SetArrayElement(&a.v, &a.v, nullptr, 1);
    EXPECT_EQ(Text(a.v), "[ 1,\"Warning: recursive array found\" ]");

    Held inner(Arr({Str("x")}));
    Held pair(Arr({}));
    RValue_SetArrayElement(&pair.v, &inner.v, nullptr, 0);
    RValue_SetArrayElement(&pair.v, &inner.v, nullptr, 1);
    EXPECT_EQ(Text(pair.v), "[ [ \"x\" ],[ \"x\" ] ]");
    // The conversion state resets: a later plain string is unquoted again.
    Held s(Str("plain"));
    EXPECT_EQ(Text(s.v), "plain");
}

// Undefined is treated differently by the two paths: RValue_AppendText writes the word
// "undefined", whereas TextBuffer::AppendValue raises.
TEST(ValueText, UnsetReportsAndUndefinedCannotJoinATextBuffer)
{
    Held unset(RValue_MakeOfKind(KIND_UNSET));
    EXPECT_EQ(ErrorOf([&] { Text(unset.v); }), "STRING argument is unset");
    TextBuffer b;
    Held undef(RValue_MakeUndefined());
    EXPECT_EQ(ErrorOf([&] { b.AppendValue(&undef.v); }), "unable to add undefined to a string");
    Held n(RValue_MakeReal(2.5));
    // Reuses the buffer that has just refused undefined. The final text starts with "2.50", so the
    // failed append must leave nothing behind.
    b.AppendValue(&n.v);
    b.Append("/");
    b.AppendValue(&n.v);
    EXPECT_STREQ(b.Text(), "2.50/2.50");
    b.Free();
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(b.length, 0);
}

// Native callable that ignores its instances and arguments and answers only through result. It
// serves as a toString here and as a plain method object in KindNames.
void StructText(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    RValue_SetString(&result, "{ custom }");
}

TEST(ValueText, StructUsesItsCallableToStringAndOtherwiseAppendsNothing)
{
    ZBObjectBase* withText = ZBObjectBase_New(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    withText->AddObject("toString", CScriptRef_NewNative(StructText, 0, false), 6);
    ZBObjectBase* notCallable = ZBObjectBase_New(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    // Same member name, but holding a number: finding the name is not enough, the member must also
    // be callable. Otherwise the struct adds no text and raises no error.
    notCallable->AddReal("toString", 3.0, 6);
    RValue a = RValue_MakeOfKind(KIND_OBJECT);
    a.obj = withText;
    RValue b = RValue_MakeOfKind(KIND_OBJECT);
    b.obj = notCallable;
    EXPECT_EQ(Text(a), "{ custom }");
    EXPECT_EQ(Text(b), "");
    Held arr(Arr({}));
    RValue_SetArrayElement(&arr.v, &a, nullptr, 0);
    // A struct's text stays unquoted inside an array, unlike a string element, which would appear
    // as "ab" in quotes.
    EXPECT_EQ(Text(arr.v), "[ { custom } ]");
}

// Structs and methods both carry KIND_OBJECT, so the name has to come from the object itself in
// those two rows. The others are told apart by kind alone, which is why strings and arrays can be
// made here without a payload. The last two rows pin the "unknown" fallback.
TEST(ValueText, KindNames)
{
    ZBObjectBase* s = ZBObjectBase_New(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    RValue structValue = RValue_MakeOfKind(KIND_OBJECT);
    structValue.obj = s;
    RValue method = RValue_MakeOfKind(KIND_OBJECT);
    method.obj = CScriptRef_NewNative(StructText, 0, false);
    struct
    {
        RValue v;
        const char* name;
    } cases[] = {
        {RValue_MakeReal(1), "number"},
        {RValue_MakeOfKind(KIND_STRING), "string"},
        {RValue_MakeOfKind(KIND_ARRAY), "array"},
        {RValue_MakePtr(nullptr), "ptr"},
        {RValue_MakeOfKind(KIND_VEC3), "vec3"},
        {RValue_MakeUndefined(), "undefined"},
        {structValue, "struct"},
        {method, "method"},
        {RValue_MakeInt32(1), "int32"},
        {RValue_MakeOfKind(KIND_VEC4), "vec4"},
        {RValue_MakeOfKind(KIND_VEC44), "vec44"},
        {RValue_MakeInt64(1), "int64"},
        {RValue_MakeOfKind(KIND_ACCESSOR), "accessor"},
        {RValue_MakeOfKind(KIND_NULL), "null"},
        {BoolOf(1), "bool"},
        {RValue_MakeOfKind(KIND_ITERATOR), "iterator"},
        {RValue_MakeOfKind(KIND_UNSET), "unknown"},
        {RValue_MakeOfKind(15), "unknown"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(RValue_KindName(&c.v), c.name) << "kind " << RValue_Kind(&c.v);
}

TEST(ValueText, HashOfEachKindAndStableAcrossArrayGrowth)
{
    RValue r = RValue_MakeReal(-7.9);
    // The real is truncated toward zero, not floored: -7.9 becomes -7, which wraps to 0xFFFFFFF9
    // as unsigned.
    EXPECT_EQ(RValue_Hash(&r), static_cast<uint32_t>(-7));
    Held s(Str("abc"));
    EXPECT_EQ(RValue_Hash(&s.v), 0xCADBBE3Du);
    // Empty input returns the starting value unchanged, so there is no final inversion; the common
    // CRC-32 gives 0 here. Null text counts as empty.
    EXPECT_EQ(CRC32_String(""), 0xFFFFFFFFu);
    EXPECT_EQ(CRC32_String(nullptr), 0xFFFFFFFFu);
    Held nullString(NullStr());
    // A null string value hashes to 0, not to the 0xFFFFFFFF that CRC32_String gives for null, so
    // the two cases must stay separate.
    EXPECT_EQ(RValue_Hash(&nullString.v), 0u);
    Held undef(RValue_MakeUndefined());
    EXPECT_EQ(RValue_Hash(&undef.v), 1u);
    Held i(RValue_MakeInt64(0x1234567887654321LL));
    // Only the low 32 bits survive; the upper half, 0x12345678, does not affect the result.
    EXPECT_EQ(RValue_Hash(&i.v), 0x87654321u);
    Held unset(RValue_MakeOfKind(KIND_UNSET));
    EXPECT_EQ(ErrorOf([&] { RValue_Hash(&unset.v); }), "HASH argument is unset");

    Held a(Arr({RValue_MakeReal(1)}));
    uint32_t before = RValue_Hash(&a.v);
    // Kept only for comparing addresses. It must not be dereferenced after the loop, as growth
    // replaces the storage.
    RValue* storageBefore = a.v.arr->m_elements;
    RValue x = RValue_MakeReal(2);
    for (int32_t n = 1; n < 64; ++n)
        RValue_SetArrayElement(&a.v, &x, nullptr, n);
    EXPECT_NE(a.v.arr->m_elements, storageBefore); // the storage did move
    // The array goes from 1 to 64 elements and its storage moves, so the hash may depend on
    // neither contents nor element address.
    EXPECT_EQ(RValue_Hash(&a.v), before);
}

TEST(ValueText, GrowableTextGrowsToTwiceOrTheNeededSize)
{
    GrowableText t;
    t.Init(4);
    t.Append("ab");
    EXPECT_EQ(t.capacity, 4);
    t.Append("cd"); // 2 + 2 + 1 > 4: twice the capacity
    EXPECT_EQ(t.capacity, 8);
    t.Append("0123456789"); // needs 4 + 10 + 1 = 15 > 16? no: twice is 16
    EXPECT_EQ(t.capacity, 16);
    // 14 characters held, 31 added and the NUL make 46. Doubling 16 gives only 32, so the capacity
    // becomes exactly what is needed.
    t.Append("0123456789012345678901234567890"); // needs 46 > 32
    EXPECT_EQ(t.capacity, 46);
    EXPECT_EQ(t.Length(), 45);
    // The start of the text spans three separate appends, showing that the bytes survived each
    // growth.
    EXPECT_EQ(std::string(t.Text()).substr(0, 6), "abcd01");
    t.Free();
}

// Growth first tries one and a half times the current capacity. If that is too small, it takes one
// and a half times the length plus the added bytes, as it does from empty, where the capacity is
// 0.
TEST(ValueText, TextBufferGrowsByHalfAgain)
{
    TextBuffer b;
    b.Append("abcd"); // empty: 4 x 3/2
    EXPECT_EQ(b.capacity, 6);
    b.Append("efg"); // 7 bytes and the NUL do not fit 6: 9
    EXPECT_EQ(b.capacity, 9);
    // The argument counts bytes to add, not a total size: 27 x 3/2 is 40 after integer division.
    // The 19 characters appended next bring the length to 26, which fits with its NUL.
    b.Grow(20); // 13 is too small: (7 + 20) x 3/2
    EXPECT_EQ(b.capacity, 40);
    b.Append("0123456789012345678"); // fits without moving
    EXPECT_EQ(b.capacity, 40);
    EXPECT_STREQ(b.Text(), "abcdefg0123456789012345678");
    b.Free();
    EXPECT_EQ(b.capacity, 0);
}

// A text may hold at most what its 32-bit length counts: an append past that raises the run-time error and leaves
// the text as it was (the sum of the lengths wrapped before, sized nothing and copied past the block).
TEST(ValueText, AppendsPastTheLengthLimitRaiseAndKeepTheText)
{
    static const char kByte = 'x';
    // With 5 characters held, INT32_MAX - 5 is the tightest case: the characters alone reach
    // exactly INT32_MAX, and the NUL pushes the size one past it.
    const int32_t tooMany[] = {INT32_MAX, INT32_MAX - 1, INT32_MAX - 5};
    for (int32_t n : tooMany) {
        SCOPED_TRACE(n);
        GrowableText t;
        t.Init(8);
        t.Append("hello");
        // The source is a single byte however large n is, so the limit has to be checked before
        // anything is copied.
        EXPECT_THROW(t.Append(&kByte, n), ZBQILException);
        EXPECT_EQ(t.Length(), 5);
        EXPECT_STREQ(t.Text(), "hello");

        TextBuffer b;
        b.Append("hello");
        EXPECT_THROW(b.Append(&kByte, n), ZBQILException);
        EXPECT_THROW(b.Grow(n), ZBQILException);
        EXPECT_EQ(b.length, 5);
        EXPECT_STREQ(b.Text(), "hello");
        b.Free();
    }
}

} // namespace
