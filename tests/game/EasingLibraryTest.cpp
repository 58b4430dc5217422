// The easing curves against a table of known values (start 10, end 20 unless a row says otherwise), the elastic
// curves' early answers, unclamped amounts and the circular curves' domain.
#include <gtest/gtest.h>

#include <cmath>

#include "GameFunctions.h"
#include "LibraryCalls.h"
#include "support/GameDriver.h"

using game::Value;
using librarytest::Call;
using librarytest::ErrorOf;

namespace {

// Each test gets its own started game driver and calls the compiled curve routines directly, with
// self as the calling instance. Arguments go in the order start, end, amount; Call hands back the
// result as a Value, and ErrorOf turns a raised run-time error into its text, or "" when nothing
// was raised.
class EasingLibrary : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes the framework skip the test body, so the tests may use
        // self without checking it for null.
        ASSERT_TRUE(d.Start()) << d.Error();
        self = d.First(obj_persistent);
        ASSERT_NE(self, nullptr);
    }
    GameDriver d;
    CInstance* self = nullptr;
};

// One row of the table. The name is used only in failure messages; several rows share one, which
// is why the messages print the amount too.
struct Golden
{
    const char* name;
    CompiledScriptRoutine curve;
    double start, end, amount, expected;
};

TEST_F(EasingLibrary, CurvesGiveTheirKnownValues)
{
    // The polynomial rows follow start + change * shape(amount): in_quad at 0.5 is 10 + 10 * 0.25
    // = 12.5, and at 2 it is 10 + 10 * 4 = 50 because the amount is not clamped. The exponential
    // curves miss their ends: in_expo at 0 gives 10 + 10 * 2^-10 = 10.009765625. Elastic rows with
    // an amount such as 0.000005 or 0.999995 are near enough to an end to give that end exactly.
    const Golden table[] = {
        {"in_quad", qil_Script_ease_in_quad, 10, 20, 0.5, 12.5},
        {"out_quad", qil_Script_ease_out_quad, 10, 20, 0.5, 17.5},
        {"in_cubic", qil_Script_ease_in_cubic, 10, 20, 0.5, 11.25},
        {"out_quint", qil_Script_ease_out_quint, 10, 20, 0.5, 19.6875},
        {"inout_quad", qil_Script_ease_inout_quad, 10, 20, 0.25, 11.25},
        {"inout_quad", qil_Script_ease_inout_quad, 10, 20, 0.5, 15},
        {"inout_quad", qil_Script_ease_inout_quad, 10, 20, 0.75, 18.75},
        {"inout_quad", qil_Script_ease_inout_quad, 10, 20, 1, 20},
        {"inout_cubic", qil_Script_ease_inout_cubic, 10, 20, 0.25, 10.625},
        {"inout_cubic", qil_Script_ease_inout_cubic, 10, 20, 0.75, 19.375},
        {"in_expo", qil_Script_ease_in_expo, 10, 20, 0, 10.009765625},
        {"out_expo", qil_Script_ease_out_expo, 10, 20, 1, 19.990234375},
        {"inout_expo", qil_Script_ease_inout_expo, 10, 20, 0, 10.0048828125},
        {"inout_expo", qil_Script_ease_inout_expo, 10, 20, 0.5, 15},
        {"inout_expo", qil_Script_ease_inout_expo, 10, 20, 1, 19.9951171875},
        {"in_sine", qil_Script_ease_in_sine, 10, 20, 1, 20},
        {"out_sine", qil_Script_ease_out_sine, 10, 20, 0, 10},
        {"inout_sine", qil_Script_ease_inout_sine, 10, 20, 1, 20},
        {"in_back", qil_Script_ease_in_back, 10, 20, 0.5, 9.123025},
        {"out_back", qil_Script_ease_out_back, 10, 20, 0.5, 20.876975},
        {"inout_back", qil_Script_ease_inout_back, 10, 20, 0.25, 9.0031815625},
        {"inout_back", qil_Script_ease_inout_back, 10, 20, 0.5, 15},
        {"inout_back", qil_Script_ease_inout_back, 10, 20, 0.75, 20.9968184375},
        {"out_bounce", qil_Script_ease_out_bounce, 10, 20, 0.25, 14.7265625},
        {"out_bounce", qil_Script_ease_out_bounce, 10, 20, 0.5, 17.65625},
        {"out_bounce", qil_Script_ease_out_bounce, 10, 20, 0.75, 19.7265625},
        {"out_bounce", qil_Script_ease_out_bounce, 10, 20, 1, 20},
        {"out_bounce", qil_Script_ease_out_bounce, 10, 20, 0.36363636363636365, 20},
        {"out_bounce", qil_Script_ease_out_bounce, 10, 20, -0.2, 13.025},
        {"in_bounce", qil_Script_ease_in_bounce, 10, 20, 0, 10},
        {"in_bounce", qil_Script_ease_in_bounce, 10, 20, 0.5, 12.34375},
        {"inout_bounce", qil_Script_ease_inout_bounce, 10, 20, 0.25, 11.171875},
        {"inout_bounce", qil_Script_ease_inout_bounce, 10, 20, 0.5, 15},
        {"inout_bounce", qil_Script_ease_inout_bounce, 10, 20, 0.75, 18.828125},
        {"inout_bounce", qil_Script_ease_inout_bounce, 10, 20, 1, 20},
        {"in_elastic", qil_Script_ease_in_elastic, 10, 20, 0.5, 9.84375},
        {"out_elastic", qil_Script_ease_out_elastic, 10, 20, 0.5, 20.15625},
        {"out_elastic", qil_Script_ease_out_elastic, 10, 0, 0.5, -0.15625},
        {"out_elastic", qil_Script_ease_out_elastic, 10, 20, 0.000005, 10},
        {"in_elastic", qil_Script_ease_in_elastic, 10, 20, 0.999995, 20},
        {"inout_elastic", qil_Script_ease_inout_elastic, 10, 20, 0.999996, 20},
        {"inout_elastic", qil_Script_ease_inout_elastic, 10, 20, 0.5, 15},
        {"in_quad", qil_Script_ease_in_quad, 10, 20, 2, 50},
        {"in_circ", qil_Script_ease_in_circ, 10, 20, 1, 20},
        {"in_quart", qil_Script_ease_in_quart, 10, 20, 0.5, 10.625},
        {"in_quint", qil_Script_ease_in_quint, 10, 20, 0.5, 10.3125},
        {"out_cubic", qil_Script_ease_out_cubic, 10, 20, 0.5, 18.75},
        {"out_quart", qil_Script_ease_out_quart, 10, 20, 0.5, 19.375},
        {"inout_quart", qil_Script_ease_inout_quart, 10, 20, 0.75, 19.6875},
        {"inout_quint", qil_Script_ease_inout_quint, 10, 20, 0.25, 10.15625},
        {"inout_circ", qil_Script_ease_inout_circ, 10, 20, 0.5, 15},
        {"out_circ", qil_Script_ease_out_circ, 10, 20, 1, 20},
    };
    for (const Golden& g : table) {
        Value v = Call(g.curve, self, {g.start, g.end, g.amount});
        // The kind is checked apart from the number, since a whole result such as 15 or 20 must
        // still come back as a real.
        EXPECT_EQ(v.Kind(), static_cast<uint32_t>(KIND_REAL)) << g.name << " at " << g.amount;
        EXPECT_NEAR(v.Real(), g.expected, 1e-12) << g.name << " at " << g.amount;
    }
    // Values the curves reach exactly.
    EXPECT_EQ(Call(qil_Script_ease_in_expo, self, {10, 20, 0}).Real(), 10.009765625);
    // 7.5625 * 0.25 * 0.25 = 0.47265625 has an exact binary form, so this can be compared without
    // a tolerance.
    EXPECT_EQ(Call(qil_Script_ease_out_bounce, self, {10, 20, 0.25}).Real(), 14.7265625);
    // The curve has to land on the end value itself here; the table's tolerance of 1e-12 would let
    // a small remainder pass.
    EXPECT_EQ(Call(qil_Script_ease_in_sine, self, {10, 20, 1}).Real(), 20);
}

TEST_F(EasingLibrary, EveryCurveMeetsTheMiddleAndIsPublished)
{
    const CompiledScriptRoutine inout[] = {qil_Script_ease_inout_sine,  qil_Script_ease_inout_quad,
                                           qil_Script_ease_inout_cubic, qil_Script_ease_inout_quart,
                                           qil_Script_ease_inout_quint, qil_Script_ease_inout_expo,
                                           qil_Script_ease_inout_circ,  qil_Script_ease_inout_back,
                                           qil_Script_ease_inout_elastic, qil_Script_ease_inout_bounce};
    // The middle of -4 and 6 is 1. A range that crosses zero also shows that the curves scale the
    // change and then add the start, rather than relying on a positive start.
    for (CompiledScriptRoutine curve : inout)
        EXPECT_NEAR(Call(curve, self, {-4, 6, 0.5}).Real(), 1, 1e-12);
    // Three families times ten shapes make 30 names, each of which must hold a method among the
    // game's globals, where scripts look the curves up.
    for (const char* family : {"in", "inout", "out"})
        for (const char* shape :
             {"sine", "quad", "cubic", "quart", "quint", "expo", "circ", "back", "elastic", "bounce"}) {
            std::string name = std::string("ease_") + family + "_" + shape;
            EXPECT_TRUE(d.Global(name.c_str()).IsMethod()) << name;
        }
    CInstance* other = self;
    // Calling through the global shows that the name leads to the right curve and not just to some
    // method: 10 + 10 * (1 - 0.25) = 17.5.
    EXPECT_EQ(CALL_METHOD(GLOBAL_VAR(ease_out_quad))(10, 20, 0.5).Real(), 17.5);
}

TEST_F(EasingLibrary, ElasticCurvesReturnTheStartValueItself)
{
    // The start value as passed, whatever it is, for an amount or a change within the epsilon of 0.
    Value v = Call(qil_Script_ease_in_elastic, self, {Value::Int64(10), Value::Int64(10), 0.5});
    // The change is 10 - 10 = 0, so the start comes back with its 64-bit integer kind. A value
    // computed by the curve would be a real.
    EXPECT_EQ(v.Kind(), static_cast<uint32_t>(KIND_INT64));
    // Here the change is 10, so only the tiny amount can cause the early answer.
    v = Call(qil_Script_ease_inout_elastic, self, {Value::Int64(10), 20, 0.000005});
    EXPECT_EQ(v.Kind(), static_cast<uint32_t>(KIND_INT64));
    // Two arguments: a run-time error, unless the change is 0.
    EXPECT_NE(ErrorOf([&] { Call(qil_Script_ease_out_quad, self, {10, 20}); }), "");
    // With a change of 10 the curve needs the third argument, and its absence raises the error.
    EXPECT_NE(ErrorOf([&] { Call(qil_Script_ease_out_elastic, self, {10, 20}); }), "");
    // With a change of 0 the answer is given before the missing amount matters. Reading the amount
    // first would break this case.
    EXPECT_EQ(ErrorOf([&] { Call(qil_Script_ease_out_elastic, self, {10, 10}); }), "");
}

TEST_F(EasingLibrary, CircularCurvesRaiseOutsideTheirDomain)
{
    const char* sqrtError = "Cannot apply sqrt to negative number.";
    // The root is taken of 1 - t * t, and 1 - 1.5 * 1.5 = -1.25.
    EXPECT_EQ(ErrorOf([&] { Call(qil_Script_ease_in_circ, self, {10, 20, 1.5}); }), sqrtError);
    // The out curve measures from the end, so -0.5 becomes -1.5 and the root's argument is again
    // -1.25.
    EXPECT_EQ(ErrorOf([&] { Call(qil_Script_ease_out_circ, self, {10, 20, -0.5}); }), sqrtError);
    // The in-out curve doubles the amount and takes 2 off in its second half: 3.2 - 2 = 1.2, and 1
    // - 1.44 = -0.44.
    EXPECT_EQ(ErrorOf([&] { Call(qil_Script_ease_inout_circ, self, {10, 20, 1.6}); }), sqrtError);
    // The first half only doubles: -1.2 also leads to -0.44.
    EXPECT_EQ(ErrorOf([&] { Call(qil_Script_ease_inout_circ, self, {10, 20, -0.6}); }), sqrtError);
}

// Amounts just below one half count as one half for the in-out split; the circular curve answers the value both
// of its halves reach there instead of raising the square root's error.
TEST_F(EasingLibrary, InOutCircJustBelowTheMiddleGivesTheMiddle)
{
    // In the second half's formula 0.499996 would become 0.999992 - 2 = -1.000008, whose square is
    // above 1, so the root's argument would be negative.
    for (double t : {0.499999, 0.4999975, 0.499996}) {
        std::string error;
        Value v;
        error = ErrorOf([&] { v = Call(qil_Script_ease_inout_circ, self, {10, 20, t}); });
        // Checked before the value, because v keeps its default when the call raises an error.
        EXPECT_EQ(error, "") << t;
        EXPECT_EQ(v.Real(), 15) << t;
    }
    // Below the band the first half's formula applies.
    EXPECT_NEAR(Call(qil_Script_ease_inout_circ, self, {10, 20, 0.49}).Real(),
                10 + 5 * (1 - std::sqrt(1 - 0.98 * 0.98)), 1e-12);
}

} // namespace
