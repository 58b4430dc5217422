// Abstract equality, strict equality and the relational comparison: the table of the comparison rules,
// including this system's deliberate difference that bool is a number kind for === (true === 1).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "objectmodel/Comparison.h"
#include "objectmodel/FunctionObjects.h"
#include "objectmodel/Properties.h"
#include "objectmodel/ScriptErrors.h"
#include "objectmodel/TypeConversion.h"
#include "support/HeapFixture.h"

namespace {

// Serves as the valueOf of an object that should compare like the number 3.
void ReturnsThree(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    result = RValue_MakeReal(3);
}
// Hands back the very object it was called on, so a conversion that tries this routine gets no
// primitive from it.
void ReturnsObject(RValue& result, CInstance* self, CInstance*, int32_t, RValue*)
{
    result = JS_ObjectValue(AsObjectArg(self));
}
// Raises instead of answering and leaves the result untouched; it stands for a conversion that
// fails halfway through a comparison.
void Refuses(RValue&, CInstance*, CInstance*, int32_t, RValue*)
{
    JS_ThrowTypeError("refused");
}

class ComparisonTest : public HeapFixture
{
protected:
    void SetUp() override
    {
        HeapFixture::SetUp();
        JS_InitPropertyLayer();
        JS_InitErrorObjects(nullptr);
        // The tests read "message" and "name" from g_PendingException.value.obj, so errors have to
        // be raised as objects here; TearDown switches this off again.
        JS_SetScriptErrorObjects(true);
    }
    void TearDown() override
    {
        // The texts are released while the heap fixture is still up; HeapFixture::TearDown comes
        // last.
        for (RValue& v : m_owned)
            RValue_Free(&v);
        JS_SetScriptErrorObjects(false);
        // A test that provokes an error leaves it pending. Clearing it, and the error prototypes
        // below, keeps the next test from seeing objects that belong to this one.
        g_PendingException = PendingException{};
        for (ZBObjectBase*& p : g_JSErrorPrototypes)
            p = nullptr;
        HeapFixture::TearDown();
    }

    // The fixture keeps the text in m_owned and frees it in TearDown, so a test uses the returned
    // value without freeing it itself.
    RValue Str(const char* text)
    {
        RValue v = RValue_MakeUndefined();
        RValue_SetString(&v, text);
        m_owned.push_back(v);
        return v;
    }
    // A plain object whose valueOf and toString are the given routines.
    static RValue WithValueOf(BuiltinRoutine valueOf, BuiltinRoutine toString)
    {
        // Both routines are defined as own members, so a lookup finds them before anything a
        // prototype offers under the same names.
        ZBObjectBase* o = JS_NewPlainObject();
        RValue f = JS_ObjectValue(JS_NewBuiltinFunction(valueOf, 0, false), PROPERTY_ALL);
        JS_DefineOwnProperty(o, "valueOf", &f, false);
        RValue g = JS_ObjectValue(JS_NewBuiltinFunction(toString, 0, false), PROPERTY_ALL);
        JS_DefineOwnProperty(o, "toString", &g, false);
        return JS_ObjectValue(o);
    }
    // The comparison reports through its result, a real 1 or 0 and not a bool; the return value 0
    // is checked apart from it.
    static double Abstract(const RValue& x, const RValue& y)
    {
        RValue r = RValue_MakeUndefined();
        EXPECT_EQ(JS_AbstractEquals(&r, &x, &y), 0);
        EXPECT_EQ(r.kind, KIND_REAL);
        return r.real;
    }
    // "1", "0" or "undefined".
    static std::string Less(const RValue& x, const RValue& y, bool leftFirst = true)
    {
        // The third outcome, undefined, is what a NaN operand gives. It must stay distinct from
        // "0", because Le and Ge count "0" as true.
        RValue r = RValue_MakeUndefined();
        EXPECT_EQ(JS_RelationalCompare(&r, &x, &y, leftFirst), 0);
        if (r.kind == KIND_UNDEFINED) return "undefined";
        return r.real != 0 ? "1" : "0";
    }
    // The interpreter's four operators over the comparison.
    static bool Lt(const RValue& x, const RValue& y) { return Less(x, y, true) == "1"; }
    // x > y is asked as y < x. The operands trade places, so leftFirst is false: the operand
    // written on the left, now the second argument, is still converted first. Gt(3, 2.5) asks
    // whether 2.5 < 3 and gets "1".
    static bool Gt(const RValue& x, const RValue& y) { return Less(y, x, false) == "1"; }
    // x <= y holds when y < x is definitely "0". Testing for "not 1" would make 1 <= NaN true,
    // since that comparison yields "undefined".
    static bool Le(const RValue& x, const RValue& y) { return Less(y, x, false) == "0"; }
    static bool Ge(const RValue& x, const RValue& y) { return Less(x, y, true) == "0"; }

    std::vector<RValue> m_owned;
};

const RValue kUndefined = RValue_MakeUndefined();
const RValue kNull = RValue_MakeOfKind(KIND_NULL);

TEST_F(ComparisonTest, EqualityTable)
{
    const double nan = JS_NaN();
    struct Row
    {
        const char* what;
        RValue x, y;
        bool abstractEqual, strictEqual;
    };
    // The two columns part where a conversion is needed: '1' == true turns both sides into 1, and
    // '' == 0 turns the empty text into 0, yet neither pair is strictly equal. Null and undefined
    // equal each other but not 0 or false. Unset values and raw pointers are unequal even to an
    // identical operand.
    const Row rows[] = {
        {"NaN, NaN", RValue_MakeReal(nan), RValue_MakeReal(nan), false, false},
        {"0, -0", RValue_MakeReal(0.0), RValue_MakeReal(-0.0), true, true},
        {"null, undefined", kNull, kUndefined, true, false},
        {"undefined, null", kUndefined, kNull, true, false},
        {"null, 0", kNull, RValue_MakeReal(0), false, false},
        {"undefined, 0", kUndefined, RValue_MakeReal(0), false, false},
        {"null, false", kNull, RValue_MakeBool(false), false, false},
        {"'1', 1", Str("1"), RValue_MakeReal(1), true, false},
        {"1, '1'", RValue_MakeReal(1), Str("1"), true, false},
        {"true, 1", RValue_MakeBool(true), RValue_MakeReal(1), true, true},
        {"1, true", RValue_MakeReal(1), RValue_MakeBool(true), true, true},
        {"'1', true", Str("1"), RValue_MakeBool(true), true, false},
        {"true, true", RValue_MakeBool(true), RValue_MakeBool(true), true, true},
        {"false, true", RValue_MakeBool(false), RValue_MakeBool(true), false, false},
        {"int32 5, 5", RValue_MakeInt32(5), RValue_MakeReal(5), true, true},
        {"5, int32 5", RValue_MakeReal(5), RValue_MakeInt32(5), true, true},
        {"int64 5, int32 5", RValue_MakeInt64(5), RValue_MakeInt32(5), true, true},
        {"'ab', 'ab'", Str("ab"), Str("ab"), true, true},
        {"'ab', 'abc'", Str("ab"), Str("abc"), false, false},
        {"'', 0", Str(""), RValue_MakeReal(0), true, false},
        {"'x', NaN", Str("x"), RValue_MakeReal(nan), false, false},
        {"undefined, undefined", kUndefined, kUndefined, true, true},
        {"unset, unset", RValue_MakeOfKind(KIND_UNSET), RValue_MakeOfKind(KIND_UNSET), false, false},
        {"pointer, same pointer", RValue_MakePtr(this), RValue_MakePtr(this), false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(Abstract(row.x, row.y), row.abstractEqual ? 1.0 : 0.0);
        EXPECT_EQ(JS_StrictEquals(&row.x, &row.y), row.strictEqual);
    }
}

TEST_F(ComparisonTest, ObjectsCompareByIdentityOrThroughValueOf)
{
    // Both objects are empty, so the 0 for a and b shows that identity decides and not content.
    RValue a = JS_ObjectValue(JS_NewPlainObject());
    RValue b = JS_ObjectValue(JS_NewPlainObject());
    EXPECT_EQ(Abstract(a, a), 1.0);
    EXPECT_EQ(Abstract(a, b), 0.0);
    EXPECT_TRUE(JS_StrictEquals(&a, &a));
    EXPECT_FALSE(JS_StrictEquals(&a, &b));
    EXPECT_EQ(Abstract(a, kUndefined), 0.0);

    // Against a number or a text the object is first reduced to 3 by its valueOf; the text "3"
    // then becomes 3 as well. Each pair is tried in both orders because either side may be the one
    // to convert.
    RValue three = WithValueOf(ReturnsThree, ReturnsObject);
    EXPECT_EQ(Abstract(three, RValue_MakeReal(3)), 1.0);
    EXPECT_EQ(Abstract(RValue_MakeReal(3), three), 1.0);
    EXPECT_EQ(Abstract(three, Str("3")), 1.0);
    EXPECT_EQ(Abstract(Str("3"), three), 1.0);
    // Strict equality converts nothing, so an object never equals the number its valueOf would
    // give.
    const RValue plainThree = RValue_MakeReal(3);
    EXPECT_FALSE(JS_StrictEquals(&three, &plainThree));
}

TEST_F(ComparisonTest, UnconvertibleObjectRaisesTheSideItStandsOn)
{
    // Neither valueOf nor toString yields a primitive here, which leaves the conversion with
    // nothing to fall back on.
    RValue stubborn = WithValueOf(ReturnsObject, ReturnsObject);
    RValue three = RValue_MakeReal(3);
    struct Row
    {
        const RValue* x;
        const RValue* y;
        const char* message;
    };
    const Row rows[] = {
        {&stubborn, &three, "Failed to convert left-hand-side of == to a primitive."},
        {&three, &stubborn, "Failed to convert right-hand-side of == to a primitive."},
    };
    for (const Row& row : rows) {
        RValue r = RValue_MakeUndefined();
        bool raised = false;
        try {
            JS_AbstractEquals(&r, row.x, row.y);
        } catch (const ZBQILException&) {
            raised = true;
        }
        // Stops the test before the pending error is read, since without a raise there may be no
        // object behind it.
        ASSERT_TRUE(raised);
        EXPECT_EQ(StringMember(g_PendingException.value.obj, "message"), row.message);
        EXPECT_EQ(StringMember(g_PendingException.value.obj, "name"), "TypeError");
    }
    RValue r = RValue_MakeUndefined();
    EXPECT_THROW(JS_RelationalCompare(&r, &stubborn, &three, true), ZBQILException);
    EXPECT_EQ(StringMember(g_PendingException.value.obj, "message"),
              "Comparison failed to convert left argument to primitive value.");
}

TEST_F(ComparisonTest, StringOrderIsPrefixThenCodePoint)
{
    struct Row
    {
        const char* x;
        const char* y;
        bool less;
    };
    // A proper prefix sorts first, and digits compare as characters: "10" < "9" because '1' is
    // below '9'. The U+FFFF rows tell code point order from UTF-16 unit order, where U+1F600 would
    // begin with the surrogate 0xD83D and sort lower.
    const Row rows[] = {
        {"ab", "abc", true},          {"", "a", true},   {"abc", "ab", false}, {"a", "", false},
        {"", "", false},              {"B", "a", true},  {"a", "B", false},    {"abd", "abc", false},
        {"\xEF\xBF\xBF", "\xF0\x9F\x98\x80", true}, // U+FFFF below U+1F600
        {"\xF0\x9F\x98\x80", "\xEF\xBF\xBF", false},
        {"\xC3\xA9", "z", false}, // U+00E9 above 'z'
        {"10", "9", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.x) + " < " + row.y);
        EXPECT_EQ(Lt(Str(row.x), Str(row.y)), row.less);
    }
}

TEST_F(ComparisonTest, NumberOrderWithNaNAndInfinities)
{
    const RValue nan = RValue_MakeReal(JS_NaN());
    const RValue one = RValue_MakeReal(1);
    // With NaN all four operators are false, so Ge is not simply the negation of Lt: both fail for
    // 1 and NaN.
    EXPECT_EQ(Less(one, nan), "undefined");
    EXPECT_FALSE(Lt(one, nan));
    EXPECT_FALSE(Lt(nan, one));
    EXPECT_FALSE(Ge(one, nan));
    EXPECT_FALSE(Le(nan, one));
    EXPECT_FALSE(Gt(nan, one));

    const RValue inf = RValue_MakeReal(INFINITY), ninf = RValue_MakeReal(-INFINITY);
    EXPECT_TRUE(Lt(ninf, RValue_MakeReal(-1e308)));
    EXPECT_TRUE(Lt(RValue_MakeReal(1e308), inf));
    EXPECT_FALSE(Lt(inf, inf));
    EXPECT_TRUE(Le(inf, inf));
    EXPECT_TRUE(Ge(ninf, ninf));
    // The two zeros are equal in order too: neither is less, hence <= holds.
    EXPECT_FALSE(Lt(RValue_MakeReal(0.0), RValue_MakeReal(-0.0)));
    EXPECT_TRUE(Le(RValue_MakeReal(0.0), RValue_MakeReal(-0.0)));

    // Mixed kinds go through ToNumber: '10' < 9 is false, null < 1 and true < 2 are true, undefined is NaN.
    EXPECT_FALSE(Lt(Str("10"), RValue_MakeReal(9)));
    // Null converts to 0 and true to 1, giving 0 < 1 and 1 < 2.
    EXPECT_TRUE(Lt(kNull, one));
    EXPECT_TRUE(Lt(RValue_MakeBool(true), RValue_MakeReal(2)));
    EXPECT_EQ(Less(kUndefined, one), "undefined");
    EXPECT_TRUE(Gt(RValue_MakeInt32(3), RValue_MakeReal(2.5)));
}

TEST_F(ComparisonTest, ObjectOperandsConvertThroughValueOf)
{
    RValue three = WithValueOf(ReturnsThree, ReturnsObject);
    EXPECT_TRUE(Lt(three, RValue_MakeReal(4)));
    // Gt swaps its operands, so here the object arrives as the first argument but is converted
    // second.
    EXPECT_TRUE(Gt(RValue_MakeReal(4), three));
    EXPECT_TRUE(Ge(three, Str("3")));
}

TEST_F(ComparisonTest, AnOperandConvertedBeforeAFailedConversionIsLetGoOf)
{
    // The string converted first is let go of when the other operand's valueOf raises an error that no try
    // record takes, in either order.
    RValue stubborn = WithValueOf(Refuses, Refuses);
    RValue text = Str("converted-first");
    // The count before any comparison is the reference point; a text kept by a failed call would
    // show up as a higher count.
    const int32_t held = text.str->m_refCount.load();
    for (bool leftFirst : {true, false}) {
        RValue r = RValue_MakeUndefined();
        // The text is placed on whichever side is converted first: x when leftFirst is true, y
        // when it is false. The refusing object therefore raises only after the text has been
        // dealt with.
        const RValue* x = leftFirst ? &text : &stubborn;
        const RValue* y = leftFirst ? &stubborn : &text;
        EXPECT_THROW(JS_RelationalCompare(&r, x, y, leftFirst), ZBQILException);
        EXPECT_EQ(text.str->m_refCount.load(), held) << leftFirst;
    }
}

} // namespace
