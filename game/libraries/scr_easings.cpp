// The easing curves: each maps an amount (0 the start value, 1 the end value) to a value between a start and an
// end value along one shape. b is the start value, c the change (end minus start, computed first), t the amount.
// The arithmetic is the language's, with its comparisons within the math epsilon.
#include "GameFunctions.h"
#include "GameScript.h"

#include "library/MathFunctions.h"

using game::Value;

namespace {

// Angles in radians: an amount from 0 to 1 times one of these sweeps that part of a turn.
constexpr double kQuarterTurn = game::kPi / 2;
constexpr double kHalfTurn = game::kPi;
constexpr double kFullTurn = 2 * game::kPi;
// Sets how far the back curves swing past their ends: with this value ease_in_back dips to about
// 10% of the change below the start, near amount 0.42.
constexpr double kOvershoot = 1.70158;
// The length of one full swing of the elastic curves, measured in amount, so a little over three
// swings fit between 0 and 1.
constexpr double kElasticPeriod = 0.3;

// Negative bases occur: the out-curves pass t - 1, and odd and even exponents then differ in sign,
// which decides the signs around each call.
Value Power(CInstance* self, CInstance* other, const Value& x, const Value& n)
{
    return CALL_BUILTIN(power)(x, n);
}

// A negative argument raises the language's error, which limits the circ curves: ease_in_circ
// takes amounts from -1 to 1, ease_out_circ from 0 to 2.
Value Sqrt(CInstance* self, CInstance* other, const Value& x)
{
    return CALL_BUILTIN(sqrt)(x);
}

Value Sin(CInstance* self, CInstance* other, const Value& x)
{
    return CALL_BUILTIN(sin)(x);
}

Value Cos(const Value& x)
{
    return Value(Math_Cos(x.Real()));
}

// The elastic curves' phase shift for a period: a quarter of it for a falling change, else the period's share of
// a quarter turn through arcsin(1).
Value ElasticShift(CInstance* self, CInstance* other, const Value& c, const Value& p)
{
    // True only when c is negative. Both branches come to a quarter period, 0.075 for a period of
    // 0.3. That shift puts the sine at -1 where the power term is 1, which makes the elastic
    // curves meet their end or middle value exactly.
    if (c < Value(Math_Abs(c.Real()))) return p * Value(0.25);
    return (p / Value(kFullTurn)) * CALL_BUILTIN(arcsin)(1);
}

} // namespace

// Every curve takes (start, end, amount); the body sees b, c, t and the start value as passed (a0).
#define EASING(name)                                                                                                   \
    static Value name##_curve(CInstance* self, CInstance* other, const Value& a0, const Value& b, const Value& c,      \
                              Value t);                                                                                \
    RValue* qil_Script_##name(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)          \
    {                                                                                                                  \
        GAME_SCRIPT("qil_Script_" #name);                                                                              \
        Value c = ARG(1) - ARG(0);                                                                                     \
        return game::Return(result, name##_curve(self, other, ARG(0), ARG(0), c, ARG(2)));                             \
    }                                                                                                                  \
    static Value name##_curve([[maybe_unused]] CInstance* self, [[maybe_unused]] CInstance* other,                     \
                              [[maybe_unused]] const Value& a0, const Value& b, const Value& c, Value t)

// The macro emits the script function and then this body's header, so the braces here hold only
// the formula. Amounts are not clamped and the argument count is not checked. Amount 0.5 gives 1 -
// cos(45 degrees), about 0.293 of the change.
EASING(ease_in_sine)
{
    return (c * (Value(1) - Cos(t * Value(kQuarterTurn)))) + b;
}

// From 10 to 30 at amount 0.5, c is 20 and the result 20 * 0.25 + 10 = 15. The higher powers below
// start more slowly: the same call gives 12.5 for cubic, 11.25 for quart and 10.625 for quint.
EASING(ease_in_quad)
{
    return (c * Power(self, other, t, 2)) + b;
}

EASING(ease_in_cubic)
{
    return (c * Power(self, other, t, 3)) + b;
}

EASING(ease_in_quart)
{
    return (c * Power(self, other, t, 4)) + b;
}

EASING(ease_in_quint)
{
    return (c * Power(self, other, t, 5)) + b;
}

EASING(ease_in_expo)
{
    // Doubles with every tenth of the amount. At amount 0 the power is 2^-10, so the curve begins
    // at b + c / 1024 and reaches b + c exactly at 1.
    return (c * Power(self, other, 2, Value(10) * (t - Value(1)))) + b;
}

EASING(ease_in_circ)
{
    // A quarter circle: amount 0.6 gives 1 - sqrt(0.64) = 0.2 of the change.
    return (c * (Value(1) - Sqrt(self, other, Value(1) - Power(self, other, t, 2)))) + b;
}

EASING(ease_in_back)
{
    Value s = kOvershoot;
    // The bracket is negative until t passes s / (s + 1), about 0.63, so the value first moves
    // away from the end: amount 0.5 gives about -0.088 of the change.
    return ((c * Power(self, other, t, 2)) * (((s + Value(1)) * t) - s)) + b;
}

EASING(ease_in_elastic)
{
    // The formula leaves a small remainder at amount 0, about c / 2048, so the start value is
    // returned as passed. The comparison is within the epsilon, so amounts very close to 0 take
    // this path too.
    if (t == Value(0) || c == Value(0)) return a0;
    if (t == Value(1)) return b + c;
    Value p = kElasticPeriod;
    Value s = ElasticShift(self, other, c, p);
    // Moves t to the range -1 to 0, so the power term grows from 1/1024 to 1 as the swings widen
    // towards the end.
    t = t - Value(1);
    return (-((c * Power(self, other, 2, Value(10) * t)) * Sin(self, other, ((t - s) * Value(kFullTurn)) / p))) + b;
}

EASING(ease_in_bounce)
{
    // The out-bounce played backwards and upside down. It is called with start 0 so that b is
    // added only once, here. Amount 0.5 gives 1 - 0.765625 = 0.234375 of the change.
    return (c - CALL_SCRIPT(ease_out_bounce)(0, c, Value(1) - t)) + b;
}

EASING(ease_inout_sine)
{
    // Half a cosine wave, so no split is needed: amount 0.25 gives about 0.146 of the change and
    // 0.5 gives half.
    return ((c * Value(0.5)) * (Value(1) - Cos(Value(kHalfTurn) * t))) + b;
}

EASING(ease_inout_quad)
{
    // Doubling lets each half run over a span of 1, and the factor 0.5 gives each half of the
    // change. The other split curves work the same way.
    t = t * Value(2);
    if (t < Value(1)) return ((c * Value(0.5)) * Power(self, other, t, 2)) + b;
    t = t - Value(1);
    // With t now from 0 to 1, the bracket runs from -1 to -2, so the value goes from half the
    // change to all of it. Amount 0.75 gives 0.875.
    return (((-c) * Value(0.5)) * ((t * (t - Value(2))) - Value(1))) + b;
}

EASING(ease_inout_cubic)
{
    t = t * Value(2);
    if (t < Value(1)) return ((c * Value(0.5)) * Power(self, other, t, 3)) + b;
    // t - 2 runs from -1 to 0 and its cube keeps the sign, so adding 2 gives 1 to 2. Amount 0.75
    // gives (2 - 0.125) / 2 = 0.9375.
    return ((c * Value(0.5)) * (Power(self, other, t - Value(2), 3) + Value(2))) + b;
}

EASING(ease_inout_quart)
{
    t = t * Value(2);
    if (t < Value(1)) return ((c * Value(0.5)) * Power(self, other, t, 4)) + b;
    // The even power loses the sign of t - 2, so both the 2 and the change are subtracted here
    // instead of added as in the cubic curve.
    return (((-c) * Value(0.5)) * (Power(self, other, t - Value(2), 4) - Value(2))) + b;
}

EASING(ease_inout_quint)
{
    t = t * Value(2);
    if (t < Value(1)) return ((c * Value(0.5)) * Power(self, other, t, 5)) + b;
    return ((c * Value(0.5)) * (Power(self, other, t - Value(2), 5) + Value(2))) + b;
}

EASING(ease_inout_expo)
{
    t = t * Value(2);
    if (t < Value(1)) return ((c * Value(0.5)) * Power(self, other, 2, Value(10) * (t - Value(1)))) + b;
    // The halves meet at b + c / 2, but the ends are missed by c / 2048 each.
    return ((c * Value(0.5)) * ((-Power(self, other, 2, Value(-10) * (t - Value(1)))) + Value(2))) + b;
}

// An amount within the epsilon below one half counts as one half for the split, so the second formula meets a
// doubled amount just below 1: it is taken as 1 there, where both formulas meet, instead of taking the square
// root of a number just below 0. Amounts outside the curve's domain still raise the square root's error.
EASING(ease_inout_circ)
{
    t = t * Value(2);
    if (t < Value(1)) return ((c * Value(0.5)) * (Value(1) - Sqrt(self, other, Value(1) - Power(self, other, t, 2)))) + b;
    // Real() compares without the epsilon, unlike the test above. For amount 0.499999, t is
    // 0.999998 and t - 2 squared is just over 1, which would make the square root's argument
    // negative.
    if (t.Real() < 1.0) t = Value(1);
    return ((c * Value(0.5)) * (Sqrt(self, other, Value(1) - Power(self, other, t - Value(2), 2)) + Value(1))) + b;
}

EASING(ease_inout_back)
{
    t = t * Value(2);
    // The larger factor offsets the halving of each side: s is about 2.595 and the dip is again
    // about 10% of the whole change.
    Value s = Value(kOvershoot) * Value(1.525);
    if (t < Value(1)) return ((c * Value(0.5)) * (Power(self, other, t, 2) * (((s + Value(1)) * t) - s))) + b;
    t = t - Value(2);
    return ((c * Value(0.5)) * ((Power(self, other, t, 2) * (((s + Value(1)) * t) + s)) + Value(2))) + b;
}

EASING(ease_inout_elastic)
{
    if (t == Value(0) || c == Value(0)) return a0;
    t = t * Value(2);
    // t has been doubled already, so the end is at 2, not 1.
    if (t == Value(2)) return b + c;
    Value p = Value(kElasticPeriod) * Value(1.5);
    Value s = ElasticShift(self, other, c, p);
    // The half is decided before t is shifted by 1. After the shift both formulas give b + c / 2
    // at t = 0, so the curve has no jump in the middle.
    bool firstHalf = t < Value(1);
    t = t - Value(1);
    if (firstHalf)
        return (Value(-0.5) *
                ((c * Power(self, other, 2, Value(10) * t)) * Sin(self, other, ((t - s) * Value(kFullTurn)) / p))) +
               b;
    return ((((c * Power(self, other, 2, Value(-10) * t)) * Sin(self, other, ((t - s) * Value(kFullTurn)) / p)) *
             Value(0.5)) +
            c) +
           b;
}

EASING(ease_inout_bounce)
{
    // Each half calls a full bounce curve from 0 to c and scales it by 0.5. Amount 0.25 gives
    // about 0.117 of the change and 0.75 about 0.883.
    if (t < Value(0.5)) return (CALL_SCRIPT(ease_in_bounce)(0, c, t * Value(2)) * Value(0.5)) + b;
    return ((CALL_SCRIPT(ease_out_bounce)(0, c, (t * Value(2)) - Value(1)) * Value(0.5)) + (c * Value(0.5))) + b;
}

EASING(ease_out_sine)
{
    return (c * Sin(self, other, t * Value(kQuarterTurn))) + b;
}

EASING(ease_out_quad)
{
    // Equals c * (1 - (1 - t)^2) without a power call: amount 0.5 gives 0.75 of the change.
    return (((-c) * t) * (t - Value(2))) + b;
}

EASING(ease_out_cubic)
{
    return (c * (Power(self, other, t - Value(1), 3) + Value(1))) + b;
}

EASING(ease_out_quart)
{
    // The fourth power of t - 1 is positive, so 1 is subtracted and c negated; cubic and quint
    // keep the sign and add 1. Amount 0.5 gives 0.9375.
    return ((-c) * (Power(self, other, t - Value(1), 4) - Value(1))) + b;
}

EASING(ease_out_quint)
{
    return (c * (Power(self, other, t - Value(1), 5) + Value(1))) + b;
}

EASING(ease_out_expo)
{
    // Starts exactly at b and ends at b + c * 1023 / 1024.
    return (c * ((-Power(self, other, 2, Value(-10) * t)) + Value(1))) + b;
}

EASING(ease_out_circ)
{
    return (c * Sqrt(self, other, Value(1) - Power(self, other, t - Value(1), 2))) + b;
}

EASING(ease_out_back)
{
    Value s = kOvershoot;
    t = t - Value(1);
    // Rises past the end before settling: amount 0.5 gives about 1.088 of the change.
    return (c * ((Power(self, other, t, 2) * (((s + Value(1)) * t) + s)) + Value(1))) + b;
}

EASING(ease_out_elastic)
{
    if (t == Value(0) || c == Value(0)) return a0;
    if (t == Value(1)) return b + c;
    Value p = kElasticPeriod;
    Value s = ElasticShift(self, other, c, p);
    // The swings shrink as the power falls from 1 to 1/1024 and are centred on the end value,
    // hence the added c.
    return (((c * Power(self, other, 2, Value(-10) * t)) * Sin(self, other, ((t - s) * Value(kFullTurn)) / p)) + c) + b;
}

EASING(ease_out_bounce)
{
    // Four parabolas with the same steepness, 7.5625 = 2.75 squared, so the first reaches the full
    // change exactly at 1 / 2.75.
    if (t < Value(1 / 2.75)) return (c * (Value(7.5625) * Power(self, other, t, 2))) + b;
    if (t < Value(2 / 2.75)) {
        // Centres the arc on its lowest point, where the value is 0.75 of the change. At both
        // edges the offset is 0.5 / 2.75, which adds 0.25 and returns to 1, so the arcs join. The
        // next two dip to 0.9375 and 0.984375, and the last ends at 1 for amount 1.
        t = t - Value(1.5 / 2.75);
        return (c * ((Value(7.5625) * Power(self, other, t, 2)) + Value(0.75))) + b;
    }
    if (t < Value(2.5 / 2.75)) {
        t = t - Value(2.25 / 2.75);
        return (c * ((Value(7.5625) * Power(self, other, t, 2)) + Value(0.9375))) + b;
    }
    t = t - Value(2.625 / 2.75);
    return (c * ((Value(7.5625) * Power(self, other, t, 2)) + Value(0.984375))) + b;
}

#undef EASING

// The file body: every curve bound to the global of its name, in-curves, in-out curves, then out-curves.
RValue* qil_GlobalScript_scr_easings(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    // Binds each curve to the scope that runs this script. The curves only pass self on to the
    // functions they call and read no variables from it. A new curve needs a line here to be
    // reachable through its global.
    GAME_SCRIPT("qil_GlobalScript_scr_easings");
    (void)other;
    (void)argc;
    (void)args;
    GLOBAL_VAR(ease_in_sine) = game::Method(qil_Script_ease_in_sine, self);
    GLOBAL_VAR(ease_in_quad) = game::Method(qil_Script_ease_in_quad, self);
    GLOBAL_VAR(ease_in_cubic) = game::Method(qil_Script_ease_in_cubic, self);
    GLOBAL_VAR(ease_in_quart) = game::Method(qil_Script_ease_in_quart, self);
    GLOBAL_VAR(ease_in_quint) = game::Method(qil_Script_ease_in_quint, self);
    GLOBAL_VAR(ease_in_expo) = game::Method(qil_Script_ease_in_expo, self);
    GLOBAL_VAR(ease_in_circ) = game::Method(qil_Script_ease_in_circ, self);
    GLOBAL_VAR(ease_in_back) = game::Method(qil_Script_ease_in_back, self);
    GLOBAL_VAR(ease_in_elastic) = game::Method(qil_Script_ease_in_elastic, self);
    GLOBAL_VAR(ease_in_bounce) = game::Method(qil_Script_ease_in_bounce, self);
    GLOBAL_VAR(ease_inout_sine) = game::Method(qil_Script_ease_inout_sine, self);
    GLOBAL_VAR(ease_inout_quad) = game::Method(qil_Script_ease_inout_quad, self);
    GLOBAL_VAR(ease_inout_cubic) = game::Method(qil_Script_ease_inout_cubic, self);
    GLOBAL_VAR(ease_inout_quart) = game::Method(qil_Script_ease_inout_quart, self);
    GLOBAL_VAR(ease_inout_quint) = game::Method(qil_Script_ease_inout_quint, self);
    GLOBAL_VAR(ease_inout_expo) = game::Method(qil_Script_ease_inout_expo, self);
    GLOBAL_VAR(ease_inout_circ) = game::Method(qil_Script_ease_inout_circ, self);
    GLOBAL_VAR(ease_inout_back) = game::Method(qil_Script_ease_inout_back, self);
    GLOBAL_VAR(ease_inout_elastic) = game::Method(qil_Script_ease_inout_elastic, self);
    GLOBAL_VAR(ease_inout_bounce) = game::Method(qil_Script_ease_inout_bounce, self);
    GLOBAL_VAR(ease_out_sine) = game::Method(qil_Script_ease_out_sine, self);
    GLOBAL_VAR(ease_out_quad) = game::Method(qil_Script_ease_out_quad, self);
    GLOBAL_VAR(ease_out_cubic) = game::Method(qil_Script_ease_out_cubic, self);
    GLOBAL_VAR(ease_out_quart) = game::Method(qil_Script_ease_out_quart, self);
    GLOBAL_VAR(ease_out_quint) = game::Method(qil_Script_ease_out_quint, self);
    GLOBAL_VAR(ease_out_expo) = game::Method(qil_Script_ease_out_expo, self);
    GLOBAL_VAR(ease_out_circ) = game::Method(qil_Script_ease_out_circ, self);
    GLOBAL_VAR(ease_out_back) = game::Method(qil_Script_ease_out_back, self);
    GLOBAL_VAR(ease_out_elastic) = game::Method(qil_Script_ease_out_elastic, self);
    GLOBAL_VAR(ease_out_bounce) = game::Method(qil_Script_ease_out_bounce, self);
    return result;
}
