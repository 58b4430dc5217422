// Number (constructor, constants, radix texts with their digit cap, printf-style formats), Math (the
// special cases of pow, round's ties to even, max/min with NaN) and Date (the UTC calendar, parse with a
// colon before the milliseconds and the offset added, toISOString), under TZ=UTC.
#include <cmath>
#include <cstring>

#include "StandardFixture.h"
#include "objectmodel/DateObject.h"
#include "objectmodel/NumberObject.h"

namespace {

// Calls the number, math and date members the way a script does: a helper looks the constructor or
// object up by its global name, calls a member by name and hands back a C++ double or string to
// compare. A number is first wrapped in a constructed Number object, which then serves as the
// receiver. Date results are mostly checked in two steps, with UTC or parse giving a time value in
// milliseconds and Iso turning it into text, so that an expectation reads as a calendar date. The
// test of raising arguments works on the global pending exception and has to reset it between
// calls.
class NumberMathDateTest : public StandardFixture
{
protected:
    RValue Number(double d) { return Construct(StandardFixture::Global("Number"), {Num(d)}); }
    std::string NumberText(double d, const char* member, std::initializer_list<RValue> args)
    {
        return Text(Call(Number(d), member, args));
    }
    // Reads the result as a real, so it suits members that answer with a number.
    double MathCall(const char* name, std::initializer_list<RValue> args)
    {
        return Call(Obj(StandardFixture::Global("Math")), name, args).real;
    }
    ZBObjectBase* DateCtor() { return StandardFixture::Global("Date"); }
    double DateStatic(const char* name, std::initializer_list<RValue> args) { return Call(Obj(DateCtor()), name, args).real; }
    // Formats through the C++ function directly, with no Date object in between, so any double can
    // be tried as a time value. The longest text expected here, "-271821-04-20T00:00:00.000Z", has
    // 27 characters and fits the buffer with its terminator.
    std::string Iso(double t)
    {
        char text[64];
        JS_DateISOText(t, text, sizeof text);
        return text;
    }
};

TEST_F(NumberMathDateTest, NumberConstructorAndConstants)
{
    ZBObjectBase* number = StandardFixture::Global("Number");
    EXPECT_EQ(CallFunction(number, nullptr, {}).real, 0);
    EXPECT_EQ(CallFunction(number, nullptr, {Str("12")}).real, 12);
    EXPECT_EQ(Get(number, "length").real, 0);
    // The smallest positive subnormal double, not the most negative number.
    EXPECT_EQ(Get(number, "MIN_VALUE").real, 5e-324);
    EXPECT_EQ(Get(number, "MAX_VALUE").real, 1.7976931348623157e308);
    // The constructor's own link goes straight to the object prototype.
    EXPECT_EQ(number->m_prototype, g_JSObjectPrototype);
    // The prototype acts as a Number holding 0, so valueOf works on it, while the same function
    // run on a plain object raises a TypeError.
    EXPECT_EQ(Call(Obj(g_JSNumberPrototype), "valueOf").real, 0);
    EXPECT_EQ(Raised([&] { CallFunction(Member(g_JSNumberPrototype, "valueOf"), JS_NewPlainObject()); }),
              "TypeError: NoMessage");
    EXPECT_TRUE(JS_IsInfOrNaN(INFINITY));
    EXPECT_TRUE(JS_IsInfOrNaN(JS_NaN()));
    EXPECT_FALSE(JS_IsInfOrNaN(1e308));
}

TEST_F(NumberMathDateTest, RadixTexts)
{
    EXPECT_EQ(NumberText(255, "toString", {Num(16)}), "ff");
    EXPECT_EQ(NumberText(255, "toString", {Num(2)}), "11111111");
    // One step of the fraction: 0.5 * 2 = 1, which writes the digit 1 and leaves nothing over.
    EXPECT_EQ(NumberText(0.5, "toString", {Num(2)}), "0.1");
    EXPECT_EQ(NumberText(-2.5, "toString", {Num(2)}), "-10.1");
    // The integer part of -0.5 is 0 and shows no sign of its own, so the minus has to come from
    // the whole number. With -2.5 the integer part would have carried it.
    EXPECT_EQ(NumberText(-0.5, "toString", {Num(2)}), "-0.1");
    EXPECT_EQ(NumberText(10, "toString", {Num(10)}), "10");
    // With 0 as a second argument the radix is not applied: 7 in radix 2 would read 111.
    EXPECT_EQ(NumberText(7, "toString", {Num(2), Num(0)}), "7");
    EXPECT_EQ(NumberText(JS_NaN(), "toString", {Num(2)}), "NaN");
    // The nearest values on either side of the accepted radices 2 to 36.
    for (double bad : {1.0, 37.0})
        EXPECT_EQ(Raised([&] { NumberText(1, "toString", {Num(bad)}); }),
                  "RangeError: Number.prototype.toString radix must be between 2 and 36 inclusive.");
    // A fraction that never ends in radix 3 stops at the digit cap.
    std::string third = NumberText(0.5, "toString", {Num(3)});
    // 0.5 * 3 = 1.5 writes a 1 and leaves 0.5 again, so each further digit is also 1.
    EXPECT_EQ(third.substr(0, 6), "0.1111");
    // The 2 counts the leading "0." in front of the capped digits.
    EXPECT_EQ(third.size(), 2u + JS_RADIX_FRACTION_DIGITS);
    EXPECT_EQ(Raised([&] { CallFunction(Member(g_JSNumberPrototype, "toString"), JS_NewPlainObject()); }),
              "TypeError: Cannot use Number.prototype.toString on an object which is not of type Number.");
}

TEST_F(NumberMathDateTest, PrintfFormats)
{
    // The double nearest to 1.005 lies slightly below it, so two digits round down to 1.00 and not
    // up to 1.01.
    EXPECT_EQ(NumberText(1.005, "toFixed", {Num(2)}), "1.00");
    // A positive 1e21 leaves fixed notation, while -1e21 is written out in full in
    // ToFixedWritesTheLongestTexts, so magnitude alone does not decide the form.
    EXPECT_EQ(NumberText(1e21, "toFixed", {Num(2)}), "1e+21");
    EXPECT_EQ(NumberText(5, "toFixed", {}), "5");
    EXPECT_EQ(Raised([&] { NumberText(5, "toFixed", {Num(21)}); }),
              "RangeError: Number.prototype.toFixed fraction digits should be >= 1 and <= 20");
    // The exponent has at least two digits, as printf writes it; ECMAScript would give e+2.
    EXPECT_EQ(NumberText(123.456, "toExponential", {}), "1.23456e+02");
    EXPECT_EQ(NumberText(123.456, "toExponential", {Num(2)}), "1.23e+02");
    EXPECT_EQ(NumberText(0, "toExponential", {Num(0)}), "0e+00");
    EXPECT_EQ(NumberText(5, "toPrecision", {Num(3)}), "5.00");
    // 123 uses three of the five digits, which leaves two zeros after the point. The fractional
    // 1.5 below is not filled up to 1.500.
    EXPECT_EQ(NumberText(123, "toPrecision", {Num(5)}), "123.00");
    EXPECT_EQ(NumberText(1.5, "toPrecision", {Num(4)}), "1.5");
    EXPECT_EQ(NumberText(5, "toPrecision", {}), "5");
    EXPECT_EQ(Raised([&] { NumberText(5, "toPrecision", {Num(0)}); }),
              "RangeError: Number.prototype.toPrecision fraction digits should be > 1 and <= 20");
}

TEST_F(NumberMathDateTest, MathTable)
{
    EXPECT_TRUE(std::isnan(MathCall("abs", {})));
    EXPECT_TRUE(std::isnan(MathCall("sqrt", {})));
    // With no arguments the result is the starting value of the search, the one that any number
    // would replace: -infinity for max and +infinity for min.
    EXPECT_EQ(MathCall("max", {}), -INFINITY);
    EXPECT_EQ(MathCall("min", {}), INFINITY);
    // The NaN stands between two numbers because comparisons with NaN are false, so a search that
    // merely compares could step over it and answer 3.
    EXPECT_TRUE(std::isnan(MathCall("max", {Num(1), Num(JS_NaN()), Num(3)})));
    EXPECT_EQ(MathCall("max", {Num(1), Num(3), Num(2)}), 3);
    // -0.0 equals 0 in a comparison, so the sign bit is tested instead.
    EXPECT_FALSE(std::signbit(MathCall("abs", {Num(-0.0)})));
    // Several rows differ from C's pow: 1 to an infinite power gives NaN here and not 1, and -2 to
    // the power 1e10 gives NaN and not infinity. An odd negative power of -0.0 keeps the sign and
    // gives -infinity. A third is no whole number, so -8 raised to it has no real result.
    const struct
    {
        double x, y, expected;
    } pows[] = {{2, 10, 1024}, {JS_NaN(), 0, 1}, {1, INFINITY, JS_NaN()}, {-8, 1.0 / 3, JS_NaN()},
                {-0.0, -3, -INFINITY}, {-2, 3, -8}, {-2, 1e10, JS_NaN()}, {0.5, -INFINITY, INFINITY},
                {-INFINITY, 3, -INFINITY}, {-INFINITY, -3, -0.0}};
    for (const auto& row : pows) {
        SCOPED_TRACE(std::to_string(row.x) + " ** " + std::to_string(row.y));
        double r = MathCall("pow", {Num(row.x), Num(row.y)});
        // NaN is unequal to itself, so EXPECT_EQ could not pass for these rows.
        if (std::isnan(row.expected))
            EXPECT_TRUE(std::isnan(r));
        else
            EXPECT_EQ(r, row.expected);
        // EXPECT_EQ takes 0 and -0 as equal. The last row, -infinity to the power -3, needs the
        // sign compared as well.
        if (row.expected == 0) {
            EXPECT_EQ(std::signbit(r), std::signbit(row.expected));
        }
    }
    // A half goes to the even neighbour: 0.5 to 0, 1.5 to 2 and 2.5 to 2. ECMAScript would round
    // 0.5 to 1 and 2.5 to 3, whereas -2.5 gives -2 under both rules.
    EXPECT_EQ(MathCall("round", {Num(0.5)}), 0);
    EXPECT_EQ(MathCall("round", {Num(1.5)}), 2);
    EXPECT_EQ(MathCall("round", {Num(2.5)}), 2);
    EXPECT_EQ(MathCall("round", {Num(-2.5)}), -2);
    EXPECT_EQ(MathCall("round", {Num(JS_NaN())}), 0);
    // 3e9 is above 2147483647, the largest signed 32-bit integer, and yields 0 just as NaN does.
    EXPECT_EQ(MathCall("round", {Num(3e9)}), 0);
    // Dividing by 4 changes just the exponent of a double, so an exact comparison with pi / 4
    // works.
    EXPECT_EQ(MathCall("atan2", {Num(1), Num(1)}), Get(StandardFixture::Global("Math"), "PI").real / 4);
    EXPECT_EQ(MathCall("floor", {Num(-0.5)}), -1);
    // The result is -0, which an equality test could not tell from 0.
    EXPECT_TRUE(std::signbit(MathCall("ceil", {Num(-0.5)})));
    for (int i = 0; i < 1000; ++i) {
        double r = MathCall("random", {});
        ASSERT_GE(r, 0);
        // The upper end is excluded, so a script can scale the value to an index without reaching
        // the length.
        ASSERT_LT(r, 1);
    }
    // Constants have flags 0: a write is refused.
    ZBObjectBase* math = StandardFixture::Global("Math");
    // 0 means refused; with the throw flag off no error is raised, so the read below confirms that
    // the constant stayed.
    EXPECT_EQ(JS_Put(math, "PI", KeepPtr(Num(3)), false), 0);
    EXPECT_EQ(Get(math, "PI").real, 3.141592653589793);
}

TEST_F(NumberMathDateTest, DateUTCAndCalendar)
{
    // 30 years of 365 days and 7 leap days make 10957 days of 86400000 milliseconds each.
    EXPECT_EQ(DateStatic("UTC", {Num(2000), Num(0), Num(1)}), 946684800000.0);
    // Year 99 is taken as 1999, and months count from 0, so 11 is December.
    EXPECT_EQ(Iso(DateStatic("UTC", {Num(99), Num(11), Num(31)})), "1999-12-31T00:00:00.000Z");
    // Month 14 is one year and month 2, hence March 2001; month -1 below goes back to December of
    // the year before.
    EXPECT_EQ(Iso(DateStatic("UTC", {Num(2000), Num(14), Num(1)})), "2001-03-01T00:00:00.000Z");
    EXPECT_EQ(Iso(DateStatic("UTC", {Num(2000), Num(-1), Num(1)})), "1999-12-01T00:00:00.000Z");
    // 2000 divides by 400 and is a leap year, while 2100 divides by 100 alone and is not.
    EXPECT_EQ(Iso(DateStatic("UTC", {Num(2000), Num(1), Num(29)})), "2000-02-29T00:00:00.000Z");
    EXPECT_EQ(Iso(DateStatic("UTC", {Num(2100), Num(2), Num(1)})), "2100-03-01T00:00:00.000Z");
    // Without arguments the year counts as 0, which becomes 1900, and the month and day fall back
    // to the first.
    EXPECT_EQ(Iso(DateStatic("UTC", {})), "1900-01-01T00:00:00.000Z");
    EXPECT_EQ(Iso(0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(Iso(1234567890123.0), "2009-02-13T23:31:30.123Z");
}

TEST_F(NumberMathDateTest, DateParse)
{
    // The offset is added, so 10:30 with +02:00 becomes 12:30. ECMAScript would subtract it and
    // give 08:30.
    EXPECT_EQ(Iso(DateStatic("parse", {Str("2020-05-17T10:30:00:250+02:00")})), "2020-05-17T12:30:00.250Z");
    EXPECT_EQ(Iso(DateStatic("parse", {Str("2020-05")})), "2020-05-01T00:00:00.000Z");
    // Text that cannot be read gives time value 0, not NaN.
    EXPECT_EQ(DateStatic("parse", {Str("20x")}), 0);
    EXPECT_EQ(Iso(DateStatic("parse", {Str("2020-05-17T10:30:00.000Z")})), "2020-05-17T10:30:00.000Z");
    // An offset of hours alone is accepted, and its sign is kept: 10:30 and -1 hour make 09:30.
    EXPECT_EQ(Iso(DateStatic("parse", {Str("2020-05-17T10:30:00:250-01")})), "2020-05-17T09:30:00.250Z");
}

TEST_F(NumberMathDateTest, DateObjects)
{
    // 1e20 lies far beyond the 8.64e15 limit of ECMAScript dates, yet the object keeps it
    // unchanged. Its value is read from the member "[[PrimitiveValue]]".
    RValue huge = Construct(DateCtor(), {Num(1e20)});
    EXPECT_EQ(Get(huge.obj, "[[PrimitiveValue]]").real, 1e20);
    // Two numbers are a year and a month in local time, which equals UTC because the tests run
    // under TZ=UTC.
    RValue january = Construct(DateCtor(), {Num(2000), Num(0)});
    EXPECT_EQ(Text(Call(january, "toISOString")), "2000-01-01T00:00:00.000Z");
    RValue now = Construct(DateCtor(), {});
    double t = Get(now.obj, "[[PrimitiveValue]]").real;
    // The clock is read in whole seconds, so the milliseconds are zero. The bound below falls in
    // 2017 and would fail for a value given in seconds.
    EXPECT_EQ(std::fmod(t, 1000), 0);
    EXPECT_GT(t, 1.5e12);
    EXPECT_EQ(std::fmod(DateStatic("now", {}), 1000), 0);
    RValue parsed = Construct(DateCtor(), {Str("2001-02-03")});
    EXPECT_EQ(Text(Call(parsed, "toISOString")), "2001-02-03T00:00:00.000Z");
    // The Date prototype is itself usable as a date with time value 0.
    EXPECT_EQ(Text(Call(Obj(g_JSDatePrototype), "toISOString")), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(Raised([&] { Call(january, "getFullYear"); }), "ReferenceError: unimplemented function");
    EXPECT_EQ(Raised([&] { CallFunction(DateCtor(), nullptr, {}); }), "ReferenceError: unimplemented function");
}

// A month far outside any year takes its month within the year from the exact remainder; a time value whose
// year the text's integer cannot hold is written as time value 0, as one that is no number is, and the year is
// found at once however far the value lies.
TEST_F(NumberMathDateTest, DatesFarOutsideTheRange)
{
    const double max = 1.7976931348623157e308;
    for (double month : {max, -max, 1e17, -1e17}) {
        SCOPED_TRACE(month);
        EXPECT_TRUE(std::isnan(DateStatic("UTC", {Num(2000), Num(month), Num(1)})));
        RValue made = Construct(DateCtor(), {Num(2000), Num(month)});
        EXPECT_TRUE(std::isnan(Get(made.obj, "[[PrimitiveValue]]").real));
    }
    // -25 is -3 * 12 + 11: three years back from 2000, then month 11, December 1997. The remainder
    // must not come out negative.
    EXPECT_EQ(Iso(DateStatic("UTC", {Num(2000), Num(-25), Num(1)})), "1997-12-01T00:00:00.000Z");
    // Even the smallest of these, 1e20 milliseconds, is over three billion years, more than a
    // signed 32-bit year can hold.
    for (double t : {1e20, -1e20, 1e300, -1e300, max, -max}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(Iso(t), "1970-01-01T00:00:00.000Z");
        EXPECT_EQ(Text(Call(Construct(DateCtor(), {Num(t)}), "toISOString")), "1970-01-01T00:00:00.000Z");
    }
    // The ends of the range of dates keep their fields.
    EXPECT_EQ(Iso(8.64e15), "275760-09-13T00:00:00.000Z");
    // Both ends lie 100,000,000 days from 1970. The year takes six digits there, and the positive
    // one is written without a plus sign.
    EXPECT_EQ(Iso(-8.64e15), "-271821-04-20T00:00:00.000Z");
}

// An argument whose conversion raises an error that a try record takes ends the member at once: the script's
// error stays the one pending (no RangeError over it) and no result is made from what the failed step left.
TEST_F(NumberMathDateTest, AnArgumentThatRaisesEndsTheFormat)
{
    // Stands in for a script's try block, so that the error is stored in g_PendingException and
    // not thrown through the test. It has to outlive the whole loop.
    TryRecordScope scope;
    ZBObjectBase* raising = JS_NewPlainObject();
    JS_AddMethod(
        raising, "valueOf",
        [](RValue&, CInstance*, CInstance*, int32_t, RValue*) { JS_ThrowTypeError("valueOf refused"); }, 0, 6);
    for (const char* member : {"toString", "toFixed", "toExponential", "toPrecision"}) {
        SCOPED_TRACE(member);
        // Cleared on each pass; otherwise the error left by the previous member would satisfy the
        // checks for this one.
        g_PendingException.handlerFound = false;
        g_PendingException.value = RValue_MakeUndefined();
        // The receiver is a sound Number; it is the radix or digit count whose conversion to a
        // number calls valueOf and raises.
        RValue r = Call(Number(5), member, {Obj(raising)});
        EXPECT_TRUE(g_PendingException.handlerFound);
        // An ASSERT, because the next lines read the value as an object.
        ASSERT_EQ(Kind(g_PendingException.value), KIND_OBJECT);
        EXPECT_EQ(StringMember(g_PendingException.value.obj, "name"), "TypeError");
        EXPECT_EQ(StringMember(g_PendingException.value.obj, "message"), "valueOf refused");
        EXPECT_EQ(Kind(r), KIND_UNDEFINED);
    }
}

// toFixed writes every integer digit of the largest reals, sign, point and twenty fraction digits included.
TEST_F(NumberMathDateTest, ToFixedWritesTheLongestTexts)
{
    // The lengths add up from the parts: -1e300 has a sign, 301 digits, a point and 2 digits, 305
    // in all; the largest real has 1 + 309 + 1 + 20 = 331; -1e21 has 1 + 22 + 1 + 20 = 44. The
    // digits after the first ones of 1e300 are not zeros because the exact value of the double is
    // written.
    const struct
    {
        double x;
        int digits;
        const char* prefix;
        size_t length;
    } rows[] = {
        {-1e300, 2, "-10000000000000000525047602552044202487044685811081591549158", 305},
        {-1.7976931348623157e308, 20, "-17976931348623157081452742373170435679807056752584499659891", 331},
        {-1e21, 20, "-1000000000000000000000.00000000000000000000", 44},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.x);
        std::string text = NumberText(row.x, "toFixed", {Num(row.digits)});
        EXPECT_EQ(text.size(), row.length);
        EXPECT_EQ(text.substr(0, std::strlen(row.prefix)), row.prefix);
        // Doubles this large are whole numbers, so the text must end in a point followed by
        // nothing but zeros.
        EXPECT_EQ(text.substr(text.size() - static_cast<size_t>(row.digits) - 1), "." + std::string(row.digits, '0'));
    }
}

} // namespace
