// Operators of compiled code: one table of (left kind x right kind x operator) giving the kind and value of
// the result, or the exact error (after which the left side is as the error case leaves it).
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <string>

#include "ValueTestUtil.h"
#include "core/ValueOperators.h"

using namespace valuetest;

namespace {


// Same kind and same payload (texts for strings, NaN equal to NaN).
::testing::AssertionResult SameValue(const RValue& got, const RValue& want)
{
    // The kinds come through RValue_Kind and not from the raw field, since that field can carry
    // flag bits above the kind number.
    uint32_t gk = RValue_Kind(&got), wk = RValue_Kind(&want);
    // The payload is looked at only after the kinds agree, so an int32 4 where a real 4 is
    // expected fails even though the number is right.
    if (gk != wk) return ::testing::AssertionFailure() << "kind " << gk << ", expected kind " << wk;
    switch (gk) {
    case KIND_REAL:
    case KIND_BOOL:
        // NaN is unequal to itself, so two NaNs need their own test; without it the rows that
        // expect NaN after a mod by 0 could not pass.
        if (got.real == want.real || (std::isnan(got.real) && std::isnan(want.real)))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "real " << got.real << ", expected " << want.real;
    case KIND_STRING:
        // The two strings are built separately, so their content is compared and not their
        // addresses.
        if (TextOf(got) == TextOf(want)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "text '" << TextOf(got) << "', expected '" << TextOf(want) << "'";
    // An int32 is judged by its 32-bit member alone, while the default branch compares 64 bits and
    // so serves int64, pointers and kinds that carry no number, such as undefined.
    case KIND_INT32:
        if (got.v32 == want.v32) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "int32 " << got.v32 << ", expected " << want.v32;
    default:
        if (got.v64 == want.v64) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "payload " << got.v64 << ", expected " << want.v64;
    }
}

using Apply = std::function<void(RValue* l, const RValue* r)>;
// The five wrappers are named objects so that the table can store their addresses. Each changes
// its left side in place and returns nothing, which is why the test inspects the left value
// afterwards.
const Apply Add = [](RValue* l, const RValue* r) { RValue_AddAssign(l, r); };
const Apply Sub = [](RValue* l, const RValue* r) { RValue_SubAssign(l, r); };
const Apply Mul = [](RValue* l, const RValue* r) { RValue_MulAssign(l, r); };
const Apply Div = [](RValue* l, const RValue* r) { RValue_DivAssign(l, r); };
const Apply Mod = [](RValue* l, const RValue* r) { RValue_ModAssign(l, r); };

// Operands and expected value are made by functions because one copy is not enough: a row with an
// error builds its left side twice.
struct OperatorCase
{
    const char* name;
    std::function<RValue()> left;
    const Apply* op;
    std::function<RValue()> right;
    // A row with an error may leave this empty, which ends the row after the message check. The
    // row that adds 1 to an array does so, since SameValue has no branch that looks at array
    // elements.
    std::function<RValue()> expected; // the left side afterwards (also after an error, errors silenced)
    // Null when the operator must raise nothing. The invalid type messages name both kinds by
    // number, 0 for a real and 3 for a pointer, so they also pin how each side is turned into
    // text.
    const char* error;
};

const double kNaN = std::nan("");

// The left kind alone does not settle the result. int32 -= int64 stays int32 and takes the low 32
// bits, so 5 less 2^32+1 is 4, while int32 *= int64 and /= int64 widen to int64. A real on the
// right turns an integer left side into a real. Integer division cuts toward zero: -7 / 2 is -3,
// which leaves the remainder -7 + 6 = -1. The lowest int32 divided by -1 would be 2147483648, one
// more than an int32 holds, hence an error where addition and multiplication wrap.
const OperatorCase kCases[] = {
    // real and bool left
    {"real += real", [] { return R(1.5); }, &Add, [] { return R(2); }, [] { return R(3.5); }, nullptr},
    {"real += int32", [] { return R(1.5); }, &Add, [] { return I(2); }, [] { return R(3.5); }, nullptr},
    {"real += numeric string", [] { return R(1); }, &Add, [] { return Str("2.5"); }, [] { return R(3.5); }, nullptr},
    {"real += text", [] { return R(1); }, &Add, [] { return Str("ab"); }, [] { return R(1); },
     "unable to convert string \"ab\" to number"},
    {"real += array", [] { return R(1); }, &Add, [] { return Arr({}); }, [] { return R(1); }, "REAL argument is array"},
    {"bool true + 1 stays bool", [] { return B(1); }, &Add, [] { return R(1); }, [] { return B(2); }, nullptr},
    {"bool true - 1 stays bool", [] { return B(1); }, &Sub, [] { return R(1); }, [] { return B(0); }, nullptr},
    {"real *= string repeats", [] { return R(3); }, &Mul, [] { return Str("ab"); }, [] { return Str("ababab"); },
     nullptr},
    {"real 0 *= string gives empty", [] { return R(0); }, &Mul, [] { return Str("ab"); }, [] { return Str(""); },
     nullptr},
    {"real /= 0 gives infinity", [] { return R(1); }, &Div, [] { return R(0); }, [] { return R(INFINITY); }, nullptr},
    {"real /= pointer", [] { return R(1); }, &Div, [] { return P(2); }, [] { return R(1); },
     "invalid type for /= lhs=1 (type=0), rhs=0x2 (type=3)"},
    {"real 7 mod 2.5", [] { return R(7); }, &Mod, [] { return R(2.5); }, [] { return R(2); }, nullptr},
    {"real mod 0", [] { return R(7); }, &Mod, [] { return R(0); }, [] { return R(kNaN); }, "unable to mod by 0"},
    {"real mod pointer", [] { return R(7); }, &Mod, [] { return P(1); }, [] { return R(7); },
     "invalid type for %= lhs=7 (type=0), rhs=0x1 (type=3)"},
    // string left
    {"string += string", [] { return Str("ab"); }, &Add, [] { return Str("cd"); }, [] { return Str("abcd"); }, nullptr},
    {"null string += string", [] { return NullStr(); }, &Add, [] { return Str("cd"); }, [] { return Str("cd"); },
     nullptr},
    {"string += number", [] { return Str("ab"); }, &Add, [] { return R(1); }, [] { return Str("ab"); },
     "unable to add a number to string"},
    {"string 10 -= 4", [] { return Str("10"); }, &Sub, [] { return R(4); }, [] { return R(6); }, nullptr},
    {"string *= 3", [] { return Str("ab"); }, &Mul, [] { return R(3); }, [] { return Str("ab"); },
     "invalid type for *= lhs=ab (type=1), rhs=3 (type=0)"},
    {"string 9 /= 2", [] { return Str("9"); }, &Div, [] { return R(2); }, [] { return R(4.5); }, nullptr},
    {"string 9 mod 4", [] { return Str("9"); }, &Mod, [] { return I(4); }, [] { return R(1); }, nullptr},
    // int32 left
    {"int32 5 -= int32 1", [] { return I(5); }, &Sub, [] { return I(1); }, [] { return I(4); }, nullptr},
    {"int32 5 += real 0.5", [] { return I(5); }, &Add, [] { return R(0.5); }, [] { return R(5.5); }, nullptr},
    {"int32 max += 1 wraps", [] { return I(INT32_MAX); }, &Add, [] { return I(1); }, [] { return I(INT32_MIN); },
     nullptr},
    {"int32 5 -= int64 2^32+1 takes low bits", [] { return I(5); }, &Sub, [] { return L((1LL << 32) + 1); },
     [] { return I(4); }, nullptr},
    {"int32 += undefined", [] { return I(5); }, &Add, [] { return U(); }, [] { return I(5); },
     "I32 argument is undefined"},
    {"int32 -2 *= int64 3", [] { return I(-2); }, &Mul, [] { return L(3); }, [] { return L(-6); }, nullptr},
    {"int32 *= int32 wraps", [] { return I(65536); }, &Mul, [] { return I(65536); }, [] { return I(0); }, nullptr},
    {"int32 2 *= string", [] { return I(2); }, &Mul, [] { return Str("xy"); }, [] { return Str("xyxy"); }, nullptr},
    {"int32 *= real", [] { return I(3); }, &Mul, [] { return R(0.5); }, [] { return R(1.5); }, nullptr},
    {"int32 7 /= int32 2", [] { return I(7); }, &Div, [] { return I(2); }, [] { return I(3); }, nullptr},
    {"int32 -7 /= int32 2", [] { return I(-7); }, &Div, [] { return I(2); }, [] { return I(-3); }, nullptr},
    {"int32 /= int32 0", [] { return I(7); }, &Div, [] { return I(0); }, [] { return I(7); }, "unable to divide by 0"},
    {"int32 min /= -1", [] { return I(INT32_MIN); }, &Div, [] { return I(-1); }, [] { return I(INT32_MIN); },
     "integer overflow in division"},
    {"int32 7 /= int64 2", [] { return I(7); }, &Div, [] { return L(2); }, [] { return L(3); }, nullptr},
    {"int32 /= real", [] { return I(7); }, &Div, [] { return R(2); }, [] { return R(3.5); }, nullptr},
    {"int32 /= pointer", [] { return I(7); }, &Div, [] { return P(1); }, [] { return I(7); },
     "invalid type for /= lhs=7 (type=7), rhs=0x1 (type=3)"},
    {"int32 -7 mod int32 2", [] { return I(-7); }, &Mod, [] { return I(2); }, [] { return I(-1); }, nullptr},
    {"int32 mod int32 0", [] { return I(7); }, &Mod, [] { return I(0); }, [] { return I(7); }, "unable to mod by 0"},
    {"int32 min mod -1", [] { return I(INT32_MIN); }, &Mod, [] { return I(-1); }, [] { return I(INT32_MIN); },
     "integer overflow in mod"},
    {"int32 mod int64", [] { return I(-7); }, &Mod, [] { return L(4); }, [] { return L(-3); }, nullptr},
    {"int32 mod real", [] { return I(7); }, &Mod, [] { return R(2.5); }, [] { return R(2); }, nullptr},
    {"int32 mod real 0", [] { return I(7); }, &Mod, [] { return R(0); }, [] { return R(kNaN); }, "unable to mod by 0"},
    // int64 left
    {"int64 += int32", [] { return L(1LL << 40); }, &Add, [] { return I(-1); }, [] { return L((1LL << 40) - 1); },
     nullptr},
    {"int64 += real", [] { return L(2); }, &Add, [] { return R(0.5); }, [] { return R(2.5); }, nullptr},
    {"int64 -= int64", [] { return L(10); }, &Sub, [] { return L(3); }, [] { return L(7); }, nullptr},
    {"int64 *= int32", [] { return L(1LL << 40); }, &Mul, [] { return I(-2); }, [] { return L(-(1LL << 41)); },
     nullptr},
    {"int64 /= int32 0", [] { return L(9); }, &Div, [] { return I(0); }, [] { return L(9); }, "unable to divide by 0"},
    {"int64 min /= int64 -1", [] { return L(INT64_MIN); }, &Div, [] { return L(-1); }, [] { return L(INT64_MIN); },
     "integer overflow in division"},
    {"int64 min mod int32 -1", [] { return L(INT64_MIN); }, &Mod, [] { return I(-1); }, [] { return L(INT64_MIN); },
     "integer overflow in mod"},
    {"int64 mod int64 0", [] { return L(9); }, &Mod, [] { return L(0); }, [] { return L(9); }, "unable to mod by 0"},
    {"int64 -9 mod int64 4", [] { return L(-9); }, &Mod, [] { return L(4); }, [] { return L(-1); }, nullptr},
    // other kinds left
    {"undefined += 1", [] { return U(); }, &Add, [] { return R(1); }, [] { return U(); },
     "unable to add undefined to a string"},
    {"array += 1", [] { return Arr({RValue_MakeReal(1)}); }, &Add, [] { return R(1); }, nullptr,
     "invalid type for += lhs=[ 1 ] (type=2), rhs=1 (type=0)"},
    {"pointer -= 1", [] { return P(16); }, &Sub, [] { return R(1); }, [] { return P(16); },
     "invalid type for -= lhs=0x10 (type=3), rhs=1 (type=0)"},
    {"null *= 2", [] { return RValue_MakeOfKind(KIND_NULL); }, &Mul, [] { return R(2); },
     [] { return RValue_MakeOfKind(KIND_NULL); }, "invalid type for *= lhs= (type=12), rhs=2 (type=0)"},
    {"unset /= 2", [] { return RValue_MakeOfKind(KIND_UNSET); }, &Div, [] { return R(2); },
     [] { return RValue_MakeOfKind(KIND_UNSET); }, "STRING argument is unset"},
};

// Both branches end at the shared comparison of the left side at the bottom, reached either after
// one run without errors or after a raised run followed by a silenced one.
TEST(ValueOperators, TableOfKindsAndOperators)
{
    for (const OperatorCase& c : kCases) {
        SCOPED_TRACE(c.name);
        Held l(c.left());
        Held r(c.right());
        if (c.error != nullptr) {
            EXPECT_EQ(ErrorOf([&] { (*c.op)(&l.v, &r.v); }), c.error);
            if (!c.expected) continue;
            // The first run may have changed the left side, so it is released and built anew
            // before the second. The right side is reused, since the operators take it as const.
            RValue_Free(&l.v);
            l.v = c.left();
            // With errors silenced the operator runs on past its report, and the fallback it
            // leaves is what the row expects: real 7 mod 0 ends as NaN, while int32 7 divided by 0
            // stays 7.
            ErrorSilenceScope silence;
            (*c.op)(&l.v, &r.v);
        } else {
            EXPECT_EQ(ErrorOf([&] { (*c.op)(&l.v, &r.v); }), "");
        }
        Held want(c.expected());
        EXPECT_TRUE(SameValue(l.v, want.v));
    }
}

// The constant is written inside the operator's lambda, so a row has no right side and the
// function takes the left value only.
struct ConstantCase
{
    const char* name;
    std::function<RValue()> left;
    std::function<void(RValue*)> op;
    std::function<RValue()> expected;
    const char* error;
};

// An int constant keeps int32, int64 and bool as they are, while a real constant turns the
// integers into reals. Sign extension matters for int64: 2^40 plus -1 must be 2^40 - 1, and 2^40 |
// -1 must set all 64 bits and give -1; an unextended 32-bit pattern would add 4294967295 instead.
// A real is cut to an integer before |=, so 4.7 | 3 becomes 4 | 3 = 7. The messages show an int
// constant as a real, type 0.
const ConstantCase kConstantCases[] = {
    {"real += 0.5", [] { return R(1); }, [](RValue* l) { RValue_AddAssignReal(l, 0.5); }, [] { return R(1.5); },
     nullptr},
    {"int32 += real constant becomes real", [] { return I(1); }, [](RValue* l) { RValue_AddAssignReal(l, 0.5); },
     [] { return R(1.5); }, nullptr},
    {"int64 += real constant becomes real", [] { return L(1); }, [](RValue* l) { RValue_AddAssignReal(l, 0.5); },
     [] { return R(1.5); }, nullptr},
    {"string += real constant", [] { return Str("a"); }, [](RValue* l) { RValue_AddAssignReal(l, 1); },
     [] { return Str("a"); }, "unable to add a number to string"},
    {"undefined += real constant", [] { return U(); }, [](RValue* l) { RValue_AddAssignReal(l, 1); },
     [] { return U(); }, "unable to add undefined to a string"},
    {"bool true += int 1 stays bool", [] { return B(1); }, [](RValue* l) { RValue_AddAssignInt(l, 1); },
     [] { return B(2); }, nullptr},
    {"int32 += int stays int32", [] { return I(5); }, [](RValue* l) { RValue_AddAssignInt(l, -7); },
     [] { return I(-2); }, nullptr},
    {"int64 += int sign-extends", [] { return L(1LL << 40); }, [](RValue* l) { RValue_AddAssignInt(l, -1); },
     [] { return L((1LL << 40) - 1); }, nullptr},
    {"pointer += int", [] { return P(1); }, [](RValue* l) { RValue_AddAssignInt(l, 2); }, [] { return P(1); },
     "invalid type for += lhs=0x1 (type=3), rhs=2 (type=0)"},
    {"real |= int", [] { return R(4.7); }, [](RValue* l) { RValue_OrAssignInt(l, 3); }, [] { return R(7); }, nullptr},
    {"bool |= int stays bool", [] { return B(0); }, [](RValue* l) { RValue_OrAssignInt(l, 2); }, [] { return B(2); },
     nullptr},
    {"int32 |= int", [] { return I(8); }, [](RValue* l) { RValue_OrAssignInt(l, 1); }, [] { return I(9); }, nullptr},
    {"int64 |= negative int sign-extends", [] { return L(1LL << 40); }, [](RValue* l) { RValue_OrAssignInt(l, -1); },
     [] { return L(-1); }, nullptr},
    {"string |= int", [] { return Str("s"); }, [](RValue* l) { RValue_OrAssignInt(l, 1); }, [] { return Str("s"); },
     "invalid type for |= lhs=s (type=1), rhs=1 (type=0)"},
};

// Unlike the table test above, the operator runs once with errors raised, so for an error row the
// expected value is the left side as the raised error leaves it.
TEST(ValueOperators, ConstantRightSides)
{
    for (const ConstantCase& c : kConstantCases) {
        SCOPED_TRACE(c.name);
        Held l(c.left());
        EXPECT_EQ(ErrorOf([&] { c.op(&l.v); }), c.error != nullptr ? c.error : "");
        Held want(c.expected());
        EXPECT_TRUE(SameValue(l.v, want.v));
    }
}

// The result takes the old value with its old kind, while the variable may change kind: bool 1
// goes into the result as a bool and the variable becomes real 2; the text 41 stays a string in
// the result while the variable becomes real 42.
TEST(ValueOperators, PostIncrementKeepsTheOldValueInTheResult)
{
    struct Case
    {
        const char* name;
        std::function<RValue()> v;
        std::function<RValue()> after;
        const char* error;
    } cases[] = {
        {"real", [] { return R(1.5); }, [] { return R(2.5); }, nullptr},
        {"bool becomes real", [] { return B(1); }, [] { return R(2); }, nullptr},
        {"int32 wraps", [] { return I(INT32_MAX); }, [] { return I(INT32_MIN); }, nullptr},
        {"int64", [] { return L(-1); }, [] { return L(0); }, nullptr},
        {"numeric string becomes real", [] { return Str("41"); }, [] { return R(42); }, nullptr},
        {"pointer", [] { return P(3); }, [] { return P(3); }, "invalid type for ++ lhs=0x3 (type=3), rhs=0x3 (type=3)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Held v(c.v());
        // Made by a second call of the factory, because the increment changes the first value in
        // place and would leave nothing to compare the result with.
        Held before(c.v());
        // Starts undefined, so a match with the old value proves that the increment wrote the
        // result.
        Held result(RValue_MakeUndefined());
        EXPECT_EQ(ErrorOf([&] { RValue_PostIncrement(&v.v, &result.v); }), c.error != nullptr ? c.error : "");
        // This holds for the error row as well: the pointer cannot be incremented, yet the result
        // still receives its old value and the pointer stays as it was.
        EXPECT_TRUE(SameValue(result.v, before.v));
        Held want(c.after());
        EXPECT_TRUE(SameValue(v.v, want.v));
    }
}

// These functions take the result, the source and the constant. Each call starts from the source
// and not from the previous result, so after 5 - 1 = 4 the product is 5 * 3 = 15 and not 12, and
// the remainder is 5 mod 3 = 2.
TEST(ValueOperators, BinaryFormsWithConstantsWorkOnACopy)
{
    Held five(I(5));
    // The result begins as a string so that the first call has to replace a value of another kind.
    Held result(Str("old"));
    RValue_SubtractInt(&result.v, &five.v, 1);
    EXPECT_TRUE(SameValue(result.v, R(4))); // the constant is a real, so the result is too
    // The source must keep its value and its int32 kind, although the computation goes on in
    // reals.
    EXPECT_TRUE(SameValue(five.v, I(5)));
    RValue_MultiplyInt(&result.v, &five.v, 3);
    EXPECT_TRUE(SameValue(result.v, R(15)));
    RValue_ModInt(&result.v, &five.v, 3);
    EXPECT_TRUE(SameValue(result.v, R(2)));
    RValue_MultiplyReal(&result.v, &five.v, 0.5);
    EXPECT_TRUE(SameValue(result.v, R(2.5)));
    RValue_DivideReal(&result.v, &five.v, 4);
    EXPECT_TRUE(SameValue(result.v, R(1.25)));
    Held s(Str("ab"));
    EXPECT_EQ(ErrorOf([&] { RValue_SubtractInt(&result.v, &s.v, 1); }), "unable to convert string \"ab\" to number");
    // Only the message is checked here, not what the result holds after the error.
    EXPECT_EQ(ErrorOf([&] { RValue_ModInt(&result.v, &five.v, 0); }), "unable to mod by 0");
}

TEST(ValueOperators, RepeatStringRefusesResultsTooLongToBuild)
{
    // 2^30 copies of four bytes make 2^32 = 4294967296 bytes. That length would wrap to 0 in 32
    // bits, so it has to be computed in a wider type for the limit to catch it.
    Held n(I(1 << 30));
    Held text(Str("abcd"));
    EXPECT_EQ(ErrorOf([&] { RValue_MulAssign(&n.v, &text.v); }),
              "unable to repeat string: 4294967296 bytes is too long");
    // The refusal must come before the left side is replaced, so the count is still there as an
    // int32.
    EXPECT_TRUE(SameValue(n.v, I(1 << 30)));
}

} // namespace
