/*
 * Runs the math, random and min/max built-ins by their script names and compares values, error
 * texts, generator states and registration slots with fixed expectations. Most calls go through
 * the fixture helpers and so cover argument checking too, while a few tests call the C++ entries
 * directly. Two globals tie the tests together: g_MathEpsilon decides which tiny results become
 * zero, and g_Well512 holds the generator state. Tests that predict a draw reseed the generator
 * first, because each draw changes what the next one returns.
 */
#include <cmath>
#include <cstring>
#include <limits>

#include "LibraryFixture.h"
#include "core/Random.h"
#include "core/ValueText.h"
#include "library/ArrayFunctions.h"
#include "library/MathFunctions.h"

namespace {

// Saves the epsilon before a test and puts it back afterwards. EpsilonRules ends with 0.001 in the
// global, which would otherwise widen the snapping in whatever test runs next.
class MathBuiltins : public LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        m_epsilon = g_MathEpsilon;
    }
    void TearDown() override
    {
        g_MathEpsilon = m_epsilon;
        LibraryFixture::TearDown();
    }
    double m_epsilon = 0;
};

struct RealCase
{
    const char* name;
    std::vector<double> args;
    // Compared with EXPECT_DOUBLE_EQ, which allows 4 units in the last place. Around 0 that is no
    // real tolerance: an unsnapped sin(pi) of about 1.2e-16 would fail against 0.0.
    double expected;
};

TEST_F(MathBuiltins, EdgeCasesGiveTheirExactResults)
{
    const double pi = 3.141592653589793;
    // Rules behind the less obvious rows: round takes ties to the even neighbour (2.5 gives 2, 3.5
    // gives 4) and gives 0 once the value no longer fits a signed 64-bit integer, so -2^63
    // survives and 2^63 does not. With crossed bounds clamp lets the upper one win: 5 is raised to
    // 10, then cut to 0. An even-sized median takes the upper middle: 1, 2, 4, 5 gives 4. The y
    // axis points down, so a target at y = 10 lies at 270 degrees. angle_difference covers -180 up
    // to but not including 180.
    const RealCase cases[] = {
        {"sin", {pi}, 0.0},
        {"dcos", {90}, 0.0},
        {"cos", {0.5}, static_cast<double>(std::cos(0.5f))},
        {"round", {2.5}, 2},
        {"round", {3.5}, 4},
        {"round", {-2.5}, -2},
        {"round", {-0.5}, 0},
        {"round", {1e300}, 0},
        {"round", {-9223372036854775808.0}, -9223372036854775808.0},
        {"round", {9223372036854775808.0}, 0},
        {"frac", {-1.25}, -0.25},
        {"sign", {-0.0}, 0},
        {"sign", {-3}, -1},
        {"clamp", {5, 10, 0}, 0},
        {"clamp", {5, 0, 10}, 5},
        {"lerp", {2, 4, 1.5}, 5},
        {"median", {5, 1, 4, 2}, 4},
        {"median", {3}, 3},
        {"mean", {1, 2, 6}, 3},
        {"logn", {2, 8}, 3},
        {"power", {2, 10}, 1024},
        {"point_direction", {0, 0, 0, 10}, 270},
        {"point_direction", {0, 0, -1, 0}, 180},
        {"point_direction", {0, 0, 0, -10}, 90},
        {"point_distance", {0, 0, 3, 4}, 5},
        {"point_distance_3d", {0, 0, 0, 2, 3, 6}, 7},
        {"lengthdir_x", {10, 120}, -5},
        {"lengthdir_x", {10, 90}, 0},
        {"lengthdir_x", {10, 60}, static_cast<double>(10.0f * std::cos(60.0f * 3.1415927f / 180.0f))},
        {"lengthdir_y", {10, 90}, -10},
        {"angle_difference", {10, 350}, 20},
        {"angle_difference", {350, 10}, -20},
        {"angle_difference", {180, 0}, -180},
        {"dot_product", {1, 2, 3, 4}, 11},
        {"dot_product_3d", {1, 2, 3, 4, 5, 6}, 32},
        {"dot_product_normalised", {2, 0, 0, 3}, 0},
        {"dot_product_normalized", {2, 0, 5, 0}, 1},
        {"darctan2", {1, 1}, 45},
        {"degtorad", {180}, pi},
        {"radtodeg", {pi}, 180},
        {"sqr", {-3}, 9},
        {"sqrt", {16}, 4},
        {"abs", {-2.5}, 2.5},
        {"max", {}, 0},
        {"min", {}, 0},
        {"mean", {}, 0},
    };
    for (const RealCase& c : cases) {
        std::vector<RValue> args;
        for (double a : c.args)
            args.push_back(R(a));
        RValue r = CallWith(c.name, args);
        // The kind is asserted first because r.real only has meaning for a real; this also holds
        // for the rows with no arguments.
        ASSERT_EQ(RValue_Kind(&r), KIND_REAL) << c.name;
        EXPECT_DOUBLE_EQ(r.real, c.expected) << c.name << " with " << c.args.size() << " arguments";
    }
    // The lengthdir snap keeps a product just below an integer.
    EXPECT_NE(Real("lengthdir_x", {R(10), R(60)}), 5.0);
    // cos is computed in single precision, unlike the double-precision value.
    EXPECT_NE(Real("cos", {R(0.5)}), std::cos(0.5));
    // A zero-length vector gives the IEEE result of the division.
    EXPECT_TRUE(std::isnan(Real("dot_product_normalised", {R(0), R(0), R(1), R(0)})));
}

// The degree variants report under the name of the radian function, so darccos yields the arccos
// text. sqrt tells NaN apart from a negative number, while arcsin and arccos use one text for both
// cases.
TEST_F(MathBuiltins, ErrorsHaveTheirExactTexts)
{
    EXPECT_EQ(ErrorOf("sqrt", {R(-1)}), "Cannot apply sqrt to negative number.");
    EXPECT_EQ(ErrorOf("sqrt", {R(std::nan(""))}), "Cannot apply sqrt to NaN");
    EXPECT_EQ(ErrorOf("arccos", {R(1.1)}), "Error in function arccos().");
    EXPECT_EQ(ErrorOf("arcsin", {R(-1.1)}), "Error in function arcsin().");
    EXPECT_EQ(ErrorOf("darccos", {R(2)}), "Error in function arccos().");
    EXPECT_EQ(ErrorOf("darcsin", {R(std::nan(""))}), "Error in function arcsin().");
    EXPECT_EQ(ErrorOf("sin", {S("abc")}), "sin argument 1 incorrect type (string) expecting a Number (ZBGR)");
}

// An argument above 1 by less than the epsilon counts as 1, giving exactly 0 radians or 90
// degrees. At twice the epsilon the call fails instead.
TEST_F(MathBuiltins, InverseTrigAcceptsArgumentsWithinTheEpsilon)
{
    EXPECT_EQ(Real("arccos", {R(1 + 0.5 * g_MathEpsilon)}), 0.0);
    EXPECT_EQ(Real("darcsin", {R(1 + 0.5 * g_MathEpsilon)}), 90.0);
    EXPECT_EQ(ErrorOf("arccos", {R(1 + 2 * g_MathEpsilon)}), "Error in function arccos().");
}

TEST_F(MathBuiltins, EpsilonRules)
{
    Call("math_set_epsilon", {R(0)});
    // A request for 0 does not switch snapping off; the epsilon becomes 1e-11.
    EXPECT_EQ(Real("math_get_epsilon", {}), 1e-11);
    Call("math_set_epsilon", {R(0.001)});
    // 1, a negative value and NaN are all ignored, so the 0.001 set before them is still in force
    // when it is read back.
    Call("math_set_epsilon", {R(1)});
    Call("math_set_epsilon", {R(-0.1)});
    Call("math_set_epsilon", {R(std::nan(""))});
    EXPECT_EQ(Real("math_get_epsilon", {}), 0.001);
    // Snapping is strictly below the epsilon.
    EXPECT_EQ(Math_Snap(0.000999), 0.0);
    EXPECT_EQ(Math_Snap(0.001), 0.001);
}

TEST_F(MathBuiltins, MinAndMaxKeepTheKindAndTheEarliestTie)
{
    // A numeric string takes part by its value: "7" beats 1 and 3 and is itself the result.
    RValue r = Call("max", {R(1), S("7"), R(3)});
    EXPECT_EQ(TextOf(r), "7");
    // The int32 2 and the real 2.0 are equal, so the kind of the result shows which of the two was
    // returned: the first.
    RValue first = RValue_MakeInt32(2);
    RValue r2 = Call("min", {first, R(2.0)});
    EXPECT_EQ(RValue_Kind(&r2), KIND_INT32);
    // A NaN in first place stays the result, even though a number follows it.
    RValue r3 = Call("max", {R(std::nan("")), R(5)});
    EXPECT_TRUE(std::isnan(r3.real));
    // Text that is not a number raises an error, and the position in the message counts from 1.
    EXPECT_EQ(ErrorOf("max", {R(1), S("x")}), "max argument 2 incorrect type (string) expecting a Number (ZBGR)");
}

TEST_F(MathBuiltins, SeededSequencesRepeatAndCountTheirDraws)
{
    // The three calls below must be repeated in the same order after the second seeding, since
    // each starts from the state the previous one left.
    Call("random_set_seed", {R(1234)});
    EXPECT_EQ(Real("random_get_seed", {}), 1234);
    double a1 = Real("random", {R(10)});
    double a2 = Real("irandom_range", {R(-5), R(5)});
    RValue c = Call("choose", {S("a"), S("b"), S("c")});
    Call("random_set_seed", {R(1234)});
    EXPECT_EQ(Real("random", {R(10)}), a1);
    EXPECT_EQ(Real("irandom_range", {R(-5), R(5)}), a2);
    EXPECT_EQ(TextOf(Call("choose", {S("a"), S("b"), S("c")})), TextOf(c));

    // Draw counts: random one, irandom two, choose() none; an argument error consumes none.
    struct Draws
    {
        const char* name;
        std::vector<RValue> args;
        int draws;
    };
    // irandom(0) still takes two draws although its range holds a single value, so a seeded script
    // keeps its later numbers whatever the bound is.
    const std::vector<Draws> table = {
        {"random", {R(1)}, 1},       {"random_range", {R(1), R(2)}, 1},
        {"irandom", {R(0)}, 2},      {"irandom_range", {R(1), R(9)}, 2},
        {"choose", {R(1), R(2)}, 1}, {"choose", {}, 0},
        {"math_get_epsilon", {}, 0}, {"random_get_seed", {}, 0},
    };
    // Draws are counted by comparing states: run the built-in from seed 77, keep the state,
    // reseed, step the generator by hand d.draws times and compare the two states byte by byte.
    for (const Draws& d : table) {
        Random_Seed(77);
        CallWith(d.name, d.args);
        Well512State after = g_Well512;
        Random_Seed(77);
        for (int i = 0; i < d.draws; ++i)
            Random_Next();
        EXPECT_EQ(std::memcmp(&after, &g_Well512, sizeof after), 0) << d.name;
    }
    Random_Seed(77);
    EXPECT_NE(ErrorOf("random", {S("x")}), "");
    Well512State afterError = g_Well512;
    Random_Seed(77);
    EXPECT_EQ(std::memcmp(&afterError, &g_Well512, sizeof afterError), 0);
}

TEST_F(MathBuiltins, IntegerRandomStaysInItsRange)
{
    Random_Seed(5);
    // Covers bounds in unusual order: irandom(-3) gives -3 to 0 with both ends included, reversed
    // bounds are accepted, and random_range leaves out its upper end even when that comes first.
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(Real("irandom", {R(0)}), 0);
        double n = Real("irandom", {R(-3)});
        EXPECT_TRUE(n >= -3 && n <= 0) << n;
        double m = Real("irandom_range", {R(7), R(4)});
        EXPECT_TRUE(m >= 4 && m <= 7 && m == std::floor(m)) << m;
        double r = Real("random_range", {R(5), R(2)});
        EXPECT_TRUE(r >= 2 && r < 5) << r;
    }
    // The 64-bit draw: the second draw supplies the high 31 bits.
    Random_Seed(9);
    // The declarators run left to right, so d1 is the first draw and becomes the low 32 bits.
    uint64_t d1 = Random_Next(), d2 = Random_Next();
    // Masking the top bit of d2 keeps v below 2^63, so it stays non-negative as a signed value
    // before the remainder is taken.
    uint64_t v = ((d2 & 0x7FFFFFFFu) << 32) | d1;
    Random_Seed(9);
    EXPECT_EQ(Random_Int64(1000003), static_cast<int64_t>(v % 1000003));
    Random_Seed(9);
    // A negative bound uses the same magnitude and negates the remainder.
    EXPECT_EQ(Random_Int64(-1000003), -static_cast<int64_t>(v % 1000003));
}

TEST_F(MathBuiltins, RandomizeSeedsFromTheClockFormula)
{
    int64_t t = 0x0000001234567890LL;
    // For this t the halves 0x12 and 0x34567890 add up to 0x345678A2. Bits 16 to 31 of t, 0x3456,
    // turn that into 0x34564CF4, and the low word of t shifted up, 0x78900000, gives 0x4CC64CF4.
    uint32_t expected = (0x12u + 0x34567890u) ^ 0x3456u ^ static_cast<uint32_t>(static_cast<uint64_t>(t) << 16);
    EXPECT_EQ(Random_SeedFromClock(t), expected);
    // The clock value is unknown here, so the returned seed is checked against the one the
    // generator holds.
    double seed = Real("randomise", {});
    EXPECT_EQ(static_cast<double>(g_Well512.seed), seed);
}

// The registration order of the math group and the counts it is registered with.
TEST_F(MathBuiltins, RegistrationOrderAndCounts)
{
    // Emptying the table first makes the group start at index 0; the indices below are absolute
    // positions.
    Code_Function_Free();
    InitMathFunctions();
    // Asserted, because the lookups below reach index 137, the last of 138 entries.
    ASSERT_EQ(Code_Function_Count(), 138);
    const char* firsts[] = {"is_bool", "is_real", "is_numeric", "is_string", "is_array"};
    for (int i = 0; i < 5; ++i)
        EXPECT_STREQ(Code_Function_Entry(i)->name, firsts[i]);
    EXPECT_STREQ(Code_Function_Entry(21)->name, "instanceof");
    EXPECT_STREQ(Code_Function_Entry(22)->name, "array_length");
    EXPECT_STREQ(Code_Function_Entry(43)->name, "@@array_set_owner@@");
    EXPECT_STREQ(Code_Function_Entry(44)->name, "random");
    EXPECT_STREQ(Code_Function_Entry(52)->name, "abs");
    EXPECT_STREQ(Code_Function_Entry(89)->name, "real");
    EXPECT_STREQ(Code_Function_Entry(98)->name, "string_length");
    EXPECT_STREQ(Code_Function_Entry(121)->name, "point_distance");
    EXPECT_STREQ(Code_Function_Entry(134)->name, "angle_difference");
    EXPECT_STREQ(Code_Function_Entry(137)->name, "weak_ref_any_alive");

    struct Count
    {
        const char* name;
        // -1 stands for a varying number of arguments, as with min, which is called above with
        // none and with two.
        int32_t count;
    };
    // Built-ins that read more arguments than their historical count are registered with what they read, so
    // the call path refuses shorter calls before any argument is fetched.
    const Count counts[] = {{"angle_difference", 2}, {"array_get_2D", 3},        {"array_set_2D", 4},
                            {"array_set_2D_pre", 4}, {"array_set_2D_post", 4},   {"min", -1},
                            {"array_create", -1},    {"weak_ref_any_alive", -1}, {"point_distance_3d", 6},
                            {"math_get_epsilon", 0}, {"string_format", 3},       {"array_copy", 5}};
    for (const Count& c : counts) {
        int32_t id = -1;
        ASSERT_TRUE(Code_Function_Find(c.name, &id)) << c.name;
        EXPECT_EQ(Code_Function_Entry(id)->argumentCount, c.count) << c.name;
    }
    // Pairs that share one routine.
    const char* pairs[][2] = {{"randomize", "randomise"},
                              {"array_length", "array_length_1d"},
                              {"dot_product_normalised", "dot_product_normalized"},
                              {"dot_product_3d_normalised", "dot_product_3d_normalized"}};
    for (auto& p : pairs) {
        // Both ids start at -1, so a pair of missing names fails the inequality check instead of
        // passing unnoticed.
        int32_t a = -1, b = -1;
        Code_Function_Find(p[0], &a);
        Code_Function_Find(p[1], &b);
        EXPECT_NE(a, b);
        EXPECT_EQ(Code_Function_Entry(a)->routine, Code_Function_Entry(b)->routine) << p[0];
    }
}

TEST_F(MathBuiltins, ShortCallsNeverReadPastTheArguments)
{
    EXPECT_EQ(ErrorOf("angle_difference", {R(10)}), "angle_difference() - wrong number of arguments");
    // These two report a short call with their own texts; the arguments not passed are undefined to them.
    EXPECT_EQ(ErrorOf("array_get_2D", {A({}), R(0)}), "array_get_2D :: takes 3 arguments");
    // The message spells the name with a lower-case d, unlike the registered name.
    EXPECT_EQ(ErrorOf("array_set_2D", {A({}), R(0), R(0)}), "array_set_2d :: takes 4 arguments");
}

// The C++ entries share rules with the built-ins but not all of their details: Math_Cos works in
// double precision, where the script's cos uses single. It still snaps, so cos(pi/2), about 6e-17,
// is 0. NaN has sign -1 here.
TEST_F(MathBuiltins, DirectEntriesDifferOnlyWhereStated)
{
    EXPECT_EQ(Math_Cos(3.141592653589793 / 2), 0.0);
    EXPECT_EQ(Math_Cos(0.5), std::cos(0.5));
    EXPECT_EQ(Math_LengthdirX(10.0f, 120.0f), -5.0f);
    EXPECT_EQ(Math_Sign(std::nan("")), -1.0);

    RValue a = A({R(1), R(2)});
    RValue result = RValue_MakeUndefined();
    RValue number = R(4);
    // Reading an element from something that is not an array raises no error and leaves result
    // undefined.
    Array_Get(&result, &number, 0, false);
    EXPECT_EQ(RValue_Kind(&result), KIND_UNDEFINED);
    Array_Get(&result, &a, 1, false);
    EXPECT_EQ(result.real, 2);
    try {
        Array_Get(&result, &a, 2, false);
        ADD_FAILURE() << "no error";
    } catch (const ZBQILException& e) {
        EXPECT_EQ(MessageOf(e), "array_get :: Index [2] out of range [2]");
    }

    Random_Seed(3);
    RValue r = RValue_MakeUndefined();
    RValue x = R(1), y = R(9);
    // Math_Max and Math_Min take an array of pointers to values, not an array of values.
    RValue* values[] = {&x, &y};
    Math_Max(&r, 2, values);
    EXPECT_EQ(r.real, 9);
    Math_Min(&r, 2, values);
    EXPECT_EQ(r.real, 1);
    double v = Math_IRandom(-4);
    EXPECT_TRUE(v >= -4 && v <= 0);
}

} // namespace
