/*
 * Builds the Math object, its constants and its functions. Each function converts its arguments to
 * doubles through MoNumber, computes, and stores a real in result; when a conversion fails it
 * returns at once and leaves result alone. Functions that need one or two arguments give NaN when
 * called with fewer. Rounding, powers and extremes have their own routines because their edge
 * cases are decided here and not by the C library.
 */
#include "objectmodel/MathObject.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/Random.h"
#include "core/ZBObjectBase.h"
#include "objectmodel/Properties.h"
#include "objectmodel/ScriptErrors.h"
#include "objectmodel/StandardSupport.h"
#include "objectmodel/TypeConversion.h"

namespace {

// Argument i as a number; false after raising TypeError "NoMessage".
bool MoNumber(RValue* args, int32_t i, double* out)
{
    // Reads args[i] without a bounds check, so callers compare i with argc first. A 64-bit integer
    // is widened to double, which rounds magnitudes above 2^53 that have no exact double.
    RValue n = RValue_MakeOfKind(KIND_UNSET);
    int status = F_JS_ToNumber(&n, &args[i], false);
    *out = RValue_Kind(&n) == KIND_INT64 ? static_cast<double>(n.v64) : n.real;
    RValue_Free(&n);
    if (status == JS_STATUS_OK) return true;
    if (status == JS_STATUS_CANNOT_CONVERT) JS_ThrowTypeError("NoMessage");
    return false;
}

// NaN results are the system's NaN whatever the C library returned.
double MoNaNFixed(double d)
{
    return std::isnan(d) ? JS_NaN() : d;
}

// The function is a template argument, so each instance has the plain built-in signature that the
// method table needs. Arguments after the first are ignored.
template <double (*F)(double)> void MoUnary(BUILTIN_ARGS)
{
    if (argc < 1) {
        JS_ResultReal(result, JS_NaN());
        return;
    }
    double x = 0;
    if (MoNumber(args, 0, &x)) JS_ResultReal(result, MoNaNFixed(F(x)));
}

// Clears bit 63, the sign bit of a double, so -0 becomes 0 and -Infinity becomes Infinity without
// any comparison.
double MoAbs(double x)
{
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    bits &= ~(1ull << 63);
    std::memcpy(&x, &bits, sizeof bits);
    return x;
}
double MoSqrt(double x)
{
    // -0 is not below 0, so it reaches std::sqrt and stays -0.
    return x < 0 ? JS_NaN() : std::sqrt(x);
}
// Halves go to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4. NaN,
// infinities and results outside the signed 32-bit range give 0; the range test must precede the
// cast, which is undefined for such values. Passing through an integer also turns -0.4 into 0, not
// -0.
double MoRound(double x)
{
    if (std::isnan(x) || std::isinf(x)) return 0;
    double r = std::nearbyint(x);
    if (r < -2147483648.0 || r > 2147483647.0) return 0;
    return static_cast<int32_t>(r);
}

void MoAtan2(BUILTIN_ARGS)
{
    if (argc < 2) {
        JS_ResultReal(result, JS_NaN());
        return;
    }
    double y = 0, x = 0;
    // The second argument is not converted once the first has failed, so at most one error is
    // raised.
    if (MoNumber(args, 0, &y) && MoNumber(args, 1, &x)) JS_ResultReal(result, MoNaNFixed(std::atan2(y, x)));
}

// y as a 32-bit integer, when it is one.
bool MoInt32(double y, int32_t* out)
{
    // Written as a negated range test so that NaN is refused too, before the cast. 2.5 passes it
    // but is refused below, since 2 is not equal to 2.5.
    if (!(y >= -2147483648.0 && y <= 2147483647.0)) return false;
    auto i = static_cast<int32_t>(y);
    if (static_cast<double>(i) != y) return false;
    *out = i;
    return true;
}

// The order of the tests matters: a NaN exponent gives NaN even for base 1, where C's pow gives 1,
// while a zero exponent gives 1 even for a NaN base.
double MoPow(double x, double y)
{
    if (std::isnan(y)) return JS_NaN();
    if (y == 0) return 1;
    if (std::isnan(x)) return JS_NaN();
    int32_t yi = 0;
    bool integer = MoInt32(y, &yi);
    bool odd = integer && (yi & 1) != 0;
    if (std::isinf(y)) {
        double ax = std::fabs(x);
        if (ax > 1) return y > 0 ? INFINITY : 0.0;
        // Base 1 or -1 with an infinite exponent is NaN here; C's pow would return 1.
        if (ax == 1) return JS_NaN();
        return y > 0 ? 0.0 : INFINITY;
    }
    if (std::isinf(x)) {
        if (x > 0) return y > 0 ? INFINITY : 0.0;
        // A negative infinite base keeps its sign only for odd exponents: exponent 3 gives
        // -Infinity, 2 gives Infinity and -3 gives -0.
        if (y > 0) return odd ? -INFINITY : INFINITY;
        return odd ? -0.0 : 0.0;
    }
    if (x == 0) {
        // Zero compares equal to -0, so the sign bit tells them apart: -0 to the power -3 is
        // -Infinity, and 0 to the power -3 is Infinity.
        if (!std::signbit(x)) return y > 0 ? 0.0 : INFINITY;
        if (y > 0) return odd ? -0.0 : 0.0;
        return odd ? -INFINITY : INFINITY;
    }
    if (x < 0 && !integer) return JS_NaN();
    return MoNaNFixed(std::pow(x, y));
}

void MoPowRoutine(BUILTIN_ARGS)
{
    if (argc < 2) {
        JS_ResultReal(result, JS_NaN());
        return;
    }
    double x = 0, y = 0;
    if (MoNumber(args, 0, &x) && MoNumber(args, 1, &y)) JS_ResultReal(result, MoPow(x, y));
}

void MoExtreme(bool maximum, RValue& result, int32_t argc, RValue* args)
{
    // Starts from the opposite infinity, so the first number replaces it and a call without
    // arguments returns -Infinity for max and Infinity for min.
    double best = maximum ? -INFINITY : INFINITY;
    for (int32_t i = 0; i < argc; ++i) {
        double v = 0;
        if (!MoNumber(args, i, &v)) return;
        // Once best is NaN it stays so, because comparisons with NaN are false: max of 1, NaN and
        // 5 is NaN. Later arguments are still converted and can still raise an error.
        if (std::isnan(v) || (maximum ? v > best : v < best)) best = std::isnan(v) ? JS_NaN() : v;
    }
    JS_ResultReal(result, best);
}

void MoMax(BUILTIN_ARGS)
{
    MoExtreme(true, result, argc, args);
}
void MoMin(BUILTIN_ARGS)
{
    MoExtreme(false, result, argc, args);
}

void MoRandom(BUILTIN_ARGS)
{
    JS_ResultReal(result, Random_Real(1.0));
}

// The members that are the C library's function of one number take it through a lambda: the library's
// functions themselves are overloaded and not to be addressed.
const JSMethodRow kMoFunctions[] = {
    {"abs", MoUnary<MoAbs>, 0},
    {"acos", MoUnary<[](double x) { return std::acos(x); }>, 0},
    {"asin", MoUnary<[](double x) { return std::asin(x); }>, 0},
    {"atan", MoUnary<[](double x) { return std::atan(x); }>, 0},
    {"atan2", MoAtan2, 0},
    {"ceil", MoUnary<[](double x) { return std::ceil(x); }>, 0},
    {"cos", MoUnary<[](double x) { return std::cos(x); }>, 0},
    {"exp", MoUnary<[](double x) { return std::exp(x); }>, 0},
    {"floor", MoUnary<[](double x) { return std::floor(x); }>, 0},
    {"log", MoUnary<[](double x) { return std::log(x); }>, 0},
    {"max", MoMax, 0},
    {"min", MoMin, 0},
    {"pow", MoPowRoutine, 0},
    {"random", MoRandom, 0},
    {"round", MoUnary<MoRound>, 0},
    {"sin", MoUnary<[](double x) { return std::sin(x); }>, 0},
    {"sqrt", MoUnary<MoSqrt>, 0},
    {"tan", MoUnary<[](double x) { return std::tan(x); }>, 0},
};

} // namespace

void JS_InitMathObject(ZBObjectBase* globalObject)
{
    ZBObjectBase* math = JS_NewPlainObject();
    math->m_className = "Math";
    const struct
    {
        const char* name;
        double value;
    } constants[] = {
        {"E", 2.718281828459045},          {"LN10", 2.302585092994046}, {"LN2", 0.6931471805599453},
        {"LOG2E", 1.4426950408889634},     {"LOG10E", 0.4342944819032518}, {"PI", 3.141592653589793},
        {"SQRT1_2", 0.7071067811865476},   {"SQRT2", 1.4142135623730951},
    };
    for (const auto& c : constants)
        math->AddReal(c.name, c.value, 0);
    JS_AddMethods(math, kMoFunctions, 0);
    // With a null global object, Math is still built but attached to nothing.
    if (globalObject != nullptr) globalObject->AddObject("Math", math, 0);
}
