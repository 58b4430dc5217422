// The comparison of two values: one table of (left, right, report flag) giving -1, 0, 1 or -2 (not
// comparable), or an exact error.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "ValueTestUtil.h"
#include "core/ValueText.h"

using namespace valuetest;

namespace {


// Infinity minus infinity is NaN, which no epsilon test accepts, so the row that compares infinity
// with itself and expects 0 needs more than a check of the difference.
const double kInf = std::numeric_limits<double>::infinity();
// Small enough that 1 and 1.00002, twice this far apart, are still ordered, yet far larger than
// the rounding error of about 5.6e-17 that separates 0.1 + 0.2 from 0.3.
const double kEps = 0.00001;

// The two sides are functions rather than finished values, so strings and arrays are built inside
// the running test, fresh for the row, and not while static data is set up.
struct CompareCase
{
    const char* name;
    std::function<RValue()> left;
    std::function<RValue()> right;
    bool report;
    // For a row with an error this is the result of the second, silenced call; otherwise it is the
    // result of the only call.
    int32_t expected;
    const char* error; // with report set (or always for unset): the exact message
};

// The results do not form an order for every pair, so they cannot sort mixed values. An empty
// string against a text gives 1 from either side, two separate arrays give 1, and the lower of two
// pointers gives 1 where the lower of two numbers gives -1. Numbers may lose digits first: 2^24+1
// rounds to 16777216 in single precision and so equals the real, and 2^53+1 rounds to 2^53 as a
// double.
const CompareCase kCases[] = {
    {"0.1+0.2 vs 0.3 within epsilon", [] { return R(0.1 + 0.2); }, [] { return R(0.3); }, false, 0, nullptr},
    {"1 vs 1.00002", [] { return R(1); }, [] { return R(1.00002); }, false, -1, nullptr},
    {"2 vs 1", [] { return R(2); }, [] { return R(1); }, false, 1, nullptr},
    {"inf vs inf", [] { return R(kInf); }, [] { return R(kInf); }, false, 0, nullptr},
    {"inf vs -inf", [] { return R(kInf); }, [] { return R(-kInf); }, false, 1, nullptr},
    {"NaN vs 1 counts as unequal", [] { return R(std::nan("")); }, [] { return R(1); }, false, 1, nullptr},
    {"bool 1 vs real 1", [] { return B(1); }, [] { return R(1); }, false, 0, nullptr},
    {"int32 2^24+1 vs real 2^24 in single precision", [] { return I((1 << 24) + 1); }, [] { return R(16777216); },
     false, 0, nullptr},
    {"real 3 vs int32 4", [] { return R(3); }, [] { return I(4); }, false, -1, nullptr},
    {"real 2^53 vs int64 2^53+1", [] { return R(9007199254740992.0); }, [] { return L((1LL << 53) + 1); }, false, 0,
     nullptr},
    {"bool 1.9 vs int32 1 truncates", [] { return B(1.9); }, [] { return I(1); }, false, 0, nullptr},
    {"int64 5 vs bool 7", [] { return L(5); }, [] { return B(7); }, false, -1, nullptr},
    {"int32 -1 vs int32 1", [] { return I(-1); }, [] { return I(1); }, false, -1, nullptr},
    {"int32 vs int64 beyond 32 bits", [] { return I(1); }, [] { return L(1LL << 40); }, false, -1, nullptr},
    {"real 5 vs string 5", [] { return R(5); }, [] { return Str("5"); }, false, 0, nullptr},
    {"string 6 vs real 5", [] { return Str("6"); }, [] { return R(5); }, false, 1, nullptr},
    {"string 4.9 vs real 5", [] { return Str("4.9"); }, [] { return R(5); }, false, -1, nullptr},
    {"string abc vs real, no report", [] { return Str("abc"); }, [] { return R(1); }, false, 1, nullptr},
    {"string abc vs real, report", [] { return Str("abc"); }, [] { return R(1); }, true, 1,
     "unable to convert string \"abc\" to float"},
    {"int32 10 vs string 9", [] { return I(10); }, [] { return Str("9"); }, false, 1, nullptr},
    {"string x vs int64, report", [] { return Str("x"); }, [] { return L(1); }, true, 1,
     "unable to convert string \"x\" to int64"},
    {"bool 1 vs string true", [] { return B(1); }, [] { return Str("true"); }, false, 0, nullptr},
    {"string maybe vs bool, report", [] { return Str("maybe"); }, [] { return B(0); }, true, 1,
     "unable to convert string \"maybe\" to bool"},
    {"string a vs b", [] { return Str("a"); }, [] { return Str("b"); }, false, -1, nullptr},
    {"string b vs a", [] { return Str("b"); }, [] { return Str("a"); }, false, 1, nullptr},
    {"string abc vs abc", [] { return Str("abc"); }, [] { return Str("abc"); }, false, 0, nullptr},
    {"empty vs null string", [] { return Str(""); }, [] { return NullStr(); }, false, 0, nullptr},
    {"empty vs text", [] { return Str(""); }, [] { return Str("a"); }, false, 1, nullptr},
    {"text vs empty", [] { return Str("a"); }, [] { return Str(""); }, false, 1, nullptr},
    {"two different arrays", [] { return Arr({}); }, [] { return Arr({}); }, false, 1, nullptr},
    {"array vs undefined", [] { return Arr({}); }, [] { return U(); }, false, 1, nullptr},
    {"null array vs undefined", [] { return RValue_MakeOfKind(KIND_ARRAY); }, [] { return U(); }, false, 0, nullptr},
    {"array vs real, no report", [] { return Arr({}); }, [] { return R(1); }, false, 1, nullptr},
    {"real vs array, report", [] { return R(1); }, [] { return Arr({}); }, true, 1, "Illegal array use"},
    {"pointer lower vs higher", [] { return P(0x1000); }, [] { return P(0x2000); }, false, 1, nullptr},
    {"pointer higher vs lower", [] { return P(0x2000); }, [] { return P(0x1000); }, false, -1, nullptr},
    {"same pointer", [] { return P(0x1000); }, [] { return P(0x1000); }, false, 0, nullptr},
    {"undefined vs undefined", [] { return U(); }, [] { return U(); }, false, 0, nullptr},
    {"undefined vs 0 not comparable", [] { return U(); }, [] { return R(0); }, false, -2, nullptr},
    {"int32 vs undefined not comparable", [] { return I(0); }, [] { return U(); }, false, -2, nullptr},
    {"undefined vs object not comparable", [] { return U(); }, [] { return RValue_MakeOfKind(KIND_OBJECT); }, false, -2,
     nullptr},
    {"unset vs 0 reports without the flag", [] { return Unset(); }, [] { return R(0); }, false, 0,
     "Cannot compare unset variables"},
    {"unset vs unset", [] { return Unset(); }, [] { return Unset(); }, false, 0, "Cannot compare unset variables"},
    {"real vs pointer: left real", [] { return R(1); }, [] { return P(1); }, false, -1, nullptr},
    {"string vs undefined: left not real", [] { return Str("a"); }, [] { return U(); }, false, 1, nullptr},
};

TEST(ValueCompare, MatrixOfKindPairs)
{
    for (const CompareCase& c : kCases) {
        SCOPED_TRACE(c.name);
        Held l(c.left());
        Held r(c.right());
        if (c.error != nullptr) {
            EXPECT_EQ(ErrorOf([&] { RValue_Compare(&l.v, &r.v, kEps, c.report); }), c.error);
            // Declared after the check of the message, since that check needs the error to be
            // raised. It ends with this branch, so the next row can raise errors again.
            ErrorSilenceScope silence;
            EXPECT_EQ(RValue_Compare(&l.v, &r.v, kEps, c.report), c.expected);
        } else {
            // 99 is none of the four results, so a call that ended before assigning would fail the
            // check below.
            int32_t got = 99;
            EXPECT_EQ(ErrorOf([&] { got = RValue_Compare(&l.v, &r.v, kEps, c.report); }), "");
            EXPECT_EQ(got, c.expected);
        }
    }
}

// Identity makes these equal, as two separate empty arrays give 1 in the table. The report flag
// matters for the last check, where an array meets an object and must raise its message.
TEST(ValueCompare, SameArrayAndSameObjectAreEqual)
{
    Held a(Arr({}));
    EXPECT_EQ(RValue_Compare(&a.v, &a.v, kEps, true), 0);
    RValue o = RValue_MakeOfKind(KIND_OBJECT);
    o.obj = ZBObjectBase_New(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    EXPECT_EQ(RValue_Compare(&o, &o, kEps, true), 0);
    EXPECT_EQ(ErrorOf([&] { RValue_Compare(&a.v, &o, kEps, true); }), "Illegal array use");
}

// The same pair, 0.05 apart, is equal under an epsilon of 0.1 and ordered under 0.01, so a fixed
// tolerance inside the comparison would fail one of the two checks.
TEST(ValueCompare, EpsilonIsTheCallers)
{
    RValue a = R(1.0);
    RValue b = R(1.05);
    EXPECT_EQ(RValue_Compare(&a, &b, 0.1, false), 0);
    EXPECT_EQ(RValue_Compare(&a, &b, 0.01, false), -1);
}

} // namespace
