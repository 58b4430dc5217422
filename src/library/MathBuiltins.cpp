// The math and random built-ins: argument reading and results; the rules live in MathFunctions.
#include <cmath>
#include <vector>

#include "core/ArgumentFetch.h"
#include "core/Random.h"
#include "core/RunTimeError.h"
#include "core/ValueText.h"
#include "library/LibraryBuiltins.h"
#include "library/LibrarySupport.h"
#include "library/MathFunctions.h"

namespace {

// Goes through Library_SetResult so that whatever the result held before is freed rather than
// overwritten.
inline void SetReal(RValue& result, double d)
{
    Library_SetResult(result, RValue_MakeReal(d));
}

// Pointers to the argument array, the form the shared min/max/choose routines take.
std::vector<RValue*> Pointers(int32_t argc, RValue* args)
{
    // A negative count cast to size_t would become a huge size, so it is treated as zero. The
    // pointers refer into args and hold only as long as that array does.
    std::vector<RValue*> p(static_cast<size_t>(argc > 0 ? argc : 0));
    for (int32_t i = 0; i < argc; ++i)
        p[static_cast<size_t>(i)] = &args[i];
    return p;
}

// The inverse sine or cosine in radians, or false after raising the domain error.
bool InverseTrig(const RValue* args, bool sine, double* radians)
{
    // The inverse functions get the clamped value that Math_InverseTrigArgument writes, not x
    // itself. On failure radians is left untouched, and callers must test the return value before
    // storing a result.
    double x = Arg_GetReal(args, 0);
    double clamped = 0.0;
    if (!Math_InverseTrigArgument(x, &clamped)) {
        VM_ThrowError(sine ? "Error in function arcsin()." : "Error in function arccos().");
        return false;
    }
    *radians = sine ? std::asin(clamped) : std::acos(clamped);
    return true;
}

} // namespace

void F_Abs(BUILTIN_ARGS)
{
    SetReal(result, std::fabs(Arg_GetReal(args, 0)));
}
void F_Sign(BUILTIN_ARGS)
{
    SetReal(result, Math_Sign(Arg_GetReal(args, 0)));
}
void F_Round(BUILTIN_ARGS)
{
    SetReal(result, Math_Round(Arg_GetReal(args, 0)));
}
void F_Floor(BUILTIN_ARGS)
{
    SetReal(result, std::floor(Arg_GetReal(args, 0)));
}
void F_Ceil(BUILTIN_ARGS)
{
    SetReal(result, std::ceil(Arg_GetReal(args, 0)));
}
void F_Frac(BUILTIN_ARGS)
{
    SetReal(result, Math_Frac(Arg_GetReal(args, 0)));
}
void F_Sqr(BUILTIN_ARGS)
{
    double x = Arg_GetReal(args, 0);
    SetReal(result, x * x);
}
void F_Sqrt(BUILTIN_ARGS)
{
    double x = Arg_GetReal(args, 0);
    // NaN needs its own test because NaN < 0.0 is false and would slip past the check below.
    if (std::isnan(x)) {
        VM_ThrowError("Cannot apply sqrt to NaN");
        return;
    }
    if (x < 0.0) {
        VM_ThrowError("Cannot apply sqrt to negative number.");
        return;
    }
    SetReal(result, std::sqrt(x));
}
void F_Exp(BUILTIN_ARGS)
{
    SetReal(result, std::exp(Arg_GetReal(args, 0)));
}
void F_Ln(BUILTIN_ARGS)
{
    // Unlike sqrt, the logarithms have no check of their own: zero gives minus infinity instead of
    // a script error.
    SetReal(result, std::log(Arg_GetReal(args, 0)));
}
void F_Log10(BUILTIN_ARGS)
{
    SetReal(result, std::log10(Arg_GetReal(args, 0)));
}
void F_Log2(BUILTIN_ARGS)
{
    SetReal(result, std::log(Arg_GetReal(args, 0)) / std::log(2.0));
}
void F_LogN(BUILTIN_ARGS)
{
    double base = Arg_GetReal(args, 0);
    double x = Arg_GetReal(args, 1);
    // The base comes first: arguments 2 and 8 give ln 8 / ln 2, about 3.
    SetReal(result, std::log(x) / std::log(base));
}
void F_Power(BUILTIN_ARGS)
{
    double x = Arg_GetReal(args, 0);
    double n = Arg_GetReal(args, 1);
    SetReal(result, std::pow(x, n));
}
void F_Sin(BUILTIN_ARGS)
{
    SetReal(result, Math_Snap(std::sin(Arg_GetReal(args, 0))));
}
void F_Cos(BUILTIN_ARGS)
{
    // The narrowing selects the single-precision cosine, so results are coarser than those of
    // F_Sin. For pi/2 it yields about -4.4e-8, where the double version would give about 6e-17,
    // and that is what Math_Snap receives.
    float x = static_cast<float>(Arg_GetReal(args, 0));
    SetReal(result, Math_Snap(static_cast<double>(std::cos(x))));
}
void F_Tan(BUILTIN_ARGS)
{
    SetReal(result, Math_Snap(std::tan(Arg_GetReal(args, 0))));
}
void F_ArcSin(BUILTIN_ARGS)
{
    double r = 0.0;
    if (InverseTrig(args, true, &r)) SetReal(result, Math_Snap(r));
}
void F_ArcCos(BUILTIN_ARGS)
{
    double r = 0.0;
    if (InverseTrig(args, false, &r)) SetReal(result, Math_Snap(r));
}
void F_ArcTan(BUILTIN_ARGS)
{
    SetReal(result, Math_Snap(std::atan(Arg_GetReal(args, 0))));
}
void F_ArcTan2(BUILTIN_ARGS)
{
    double y = Arg_GetReal(args, 0);
    double x = Arg_GetReal(args, 1);
    // The y argument precedes x, as in std::atan2, which uses both signs to pick the quadrant.
    SetReal(result, Math_Snap(std::atan2(y, x)));
}
void F_DSin(BUILTIN_ARGS)
{
    SetReal(result, Math_Snap(std::sin(Arg_GetReal(args, 0) * MATH_PI / 180.0)));
}
void F_DCos(BUILTIN_ARGS)
{
    SetReal(result, Math_Snap(std::cos(Arg_GetReal(args, 0) * MATH_PI / 180.0)));
}
void F_DTan(BUILTIN_ARGS)
{
    SetReal(result, Math_Snap(std::tan(Arg_GetReal(args, 0) * MATH_PI / 180.0)));
}
void F_DArcSin(BUILTIN_ARGS)
{
    double r = 0.0;
    // Converts to degrees before snapping, so Math_Snap judges the value the script will see: an
    // argument of 1 gives pi/2, then 90.
    if (InverseTrig(args, true, &r)) SetReal(result, Math_Snap(r * 180.0 / MATH_PI));
}
void F_DArcCos(BUILTIN_ARGS)
{
    double r = 0.0;
    if (InverseTrig(args, false, &r)) SetReal(result, Math_Snap(r * 180.0 / MATH_PI));
}
void F_DArcTan(BUILTIN_ARGS)
{
    SetReal(result, Math_Snap(std::atan(Arg_GetReal(args, 0)) * 180.0 / MATH_PI));
}
void F_DArcTan2(BUILTIN_ARGS)
{
    double y = Arg_GetReal(args, 0);
    double x = Arg_GetReal(args, 1);
    // Results lie between -180 and 180 degrees: y = 1 with x = 0 gives 90, and y = -1 gives -90.
    SetReal(result, Math_Snap(std::atan2(y, x) * 180.0 / MATH_PI));
}
void F_DegToRad(BUILTIN_ARGS)
{
    SetReal(result, Arg_GetReal(args, 0) * MATH_PI / 180.0);
}
void F_RadToDeg(BUILTIN_ARGS)
{
    SetReal(result, Arg_GetReal(args, 0) * 180.0 / MATH_PI);
}

void F_Min(BUILTIN_ARGS)
{
    // Math_Min gets the original values rather than reals and writes the result itself, so SetReal
    // is not used here.
    std::vector<RValue*> p = Pointers(argc, args);
    Math_Min(&result, argc, p.data());
}
void F_Max(BUILTIN_ARGS)
{
    std::vector<RValue*> p = Pointers(argc, args);
    Math_Max(&result, argc, p.data());
}
void F_Mean(BUILTIN_ARGS)
{
    double sum = 0.0;
    for (int32_t i = 0; i < argc; ++i)
        sum += Arg_GetReal(args, i);
    // The test avoids dividing by zero: the mean of no arguments is 0.
    SetReal(result, argc > 0 ? sum / argc : 0.0);
}
void F_Median(BUILTIN_ARGS)
{
    // Math_Median works on this local array of reals, so the script's arguments keep their order
    // and kinds.
    std::vector<double> values(static_cast<size_t>(argc > 0 ? argc : 0));
    for (int32_t i = 0; i < argc; ++i)
        values[static_cast<size_t>(i)] = Arg_GetReal(args, i);
    SetReal(result, Math_Median(values.data(), argc));
}
void F_Clamp(BUILTIN_ARGS)
{
    double x = Arg_GetReal(args, 0);
    double lo = Arg_GetReal(args, 1);
    double hi = Arg_GetReal(args, 2);
    // The lower bound is applied first and the upper last, so the upper wins when they are
    // reversed: clamping 5 between 10 and 0 gives v = 10, then 0. A NaN x fails the first
    // comparison and becomes lo.
    double v = x > lo ? x : lo;
    SetReal(result, v < hi ? v : hi);
}
void F_Lerp(BUILTIN_ARGS)
{
    double a = Arg_GetReal(args, 0);
    double b = Arg_GetReal(args, 1);
    double t = Arg_GetReal(args, 2);
    // t is not limited to 0-1, so it can extrapolate: from 0 to 10 with t = 1.5 gives 15.
    SetReal(result, a + (b - a) * t);
}
void F_PointDistance(BUILTIN_ARGS)
{
    // Arguments are x1, y1, x2, y2, and the work is done in single precision: coordinates beyond
    // 16777216 lose whole units before the subtraction. From (0, 0) to (3, 4) the result is 5.
    float dx = Arg_GetFloat(args, 2) - Arg_GetFloat(args, 0);
    float dy = Arg_GetFloat(args, 3) - Arg_GetFloat(args, 1);
    SetReal(result, std::sqrt(dx * dx + dy * dy));
}
void F_PointDistance3D(BUILTIN_ARGS)
{
    // The second point starts at argument 3 here, not 2 as in the flat version.
    float dx = Arg_GetFloat(args, 3) - Arg_GetFloat(args, 0);
    float dy = Arg_GetFloat(args, 4) - Arg_GetFloat(args, 1);
    float dz = Arg_GetFloat(args, 5) - Arg_GetFloat(args, 2);
    SetReal(result, std::sqrt(dx * dx + dy * dy + dz * dz));
}
void F_PointDirection(BUILTIN_ARGS)
{
    float x1 = Arg_GetFloat(args, 0);
    float y1 = Arg_GetFloat(args, 1);
    float x2 = Arg_GetFloat(args, 2);
    float y2 = Arg_GetFloat(args, 3);
    SetReal(result, Math_PointDirection(x1, y1, x2, y2));
}
void F_LengthdirX(BUILTIN_ARGS)
{
    float length = Arg_GetFloat(args, 0);
    float direction = Arg_GetFloat(args, 1);
    SetReal(result, Math_LengthdirX(length, direction));
}
void F_LengthdirY(BUILTIN_ARGS)
{
    float length = Arg_GetFloat(args, 0);
    float direction = Arg_GetFloat(args, 1);
    SetReal(result, Math_LengthdirY(length, direction));
}
void F_AngleDifference(BUILTIN_ARGS)
{
    float a = Arg_GetFloat(args, 0);
    float b = Arg_GetFloat(args, 1);
    SetReal(result, Math_AngleDifference(a, b));
}
void F_DotProduct(BUILTIN_ARGS)
{
    double x1 = Arg_GetReal(args, 0), y1 = Arg_GetReal(args, 1), x2 = Arg_GetReal(args, 2), y2 = Arg_GetReal(args, 3);
    SetReal(result, x1 * x2 + y1 * y2);
}
void F_DotProduct3D(BUILTIN_ARGS)
{
    double x1 = Arg_GetReal(args, 0), y1 = Arg_GetReal(args, 1), z1 = Arg_GetReal(args, 2);
    double x2 = Arg_GetReal(args, 3), y2 = Arg_GetReal(args, 4), z2 = Arg_GetReal(args, 5);
    SetReal(result, x1 * x2 + y1 * y2 + z1 * z2);
}
void F_DotProductNormalised(BUILTIN_ARGS)
{
    float x1 = Arg_GetFloat(args, 0), y1 = Arg_GetFloat(args, 1), x2 = Arg_GetFloat(args, 2),
          y2 = Arg_GetFloat(args, 3);
    // Dividing by both lengths leaves the cosine of the angle between the vectors: (3, 0) and (5,
    // 0) give 15 / 15 = 1, while (3, 0) and (0, 4) give 0.
    float lengths = std::sqrt(x1 * x1 + y1 * y1) * std::sqrt(x2 * x2 + y2 * y2);
    SetReal(result, (x1 * x2 + y1 * y2) / lengths);
}
void F_DotProduct3DNormalised(BUILTIN_ARGS)
{
    float x1 = Arg_GetFloat(args, 0), y1 = Arg_GetFloat(args, 1), z1 = Arg_GetFloat(args, 2);
    float x2 = Arg_GetFloat(args, 3), y2 = Arg_GetFloat(args, 4), z2 = Arg_GetFloat(args, 5);
    float lengths = std::sqrt(x1 * x1 + y1 * y1 + z1 * z1) * std::sqrt(x2 * x2 + y2 * y2 + z2 * z2);
    SetReal(result, (x1 * x2 + y1 * y2 + z1 * z2) / lengths);
}
void F_MathGetEpsilon(BUILTIN_ARGS)
{
    SetReal(result, g_MathEpsilon);
}
void F_MathSetEpsilon(BUILTIN_ARGS)
{
    Math_SetEpsilon(Arg_GetReal(args, 0));
}

// Random: every argument is read before the first draw, so an argument error consumes none.
void F_Random(BUILTIN_ARGS)
{
    double n = Arg_GetReal(args, 0);
    SetReal(result, Math_Random(n));
}
void F_RandomRange(BUILTIN_ARGS)
{
    double a = Arg_GetReal(args, 0);
    double b = Arg_GetReal(args, 1);
    SetReal(result, Math_RandomRange(a, b));
}
void F_IRandom(BUILTIN_ARGS)
{
    int64_t n = Arg_GetInt64(args, 0);
    // The bound is read as a 64-bit integer, but the result is a double, exact only up to 2^53.
    SetReal(result, static_cast<double>(Random_IRandom(n)));
}
void F_IRandomRange(BUILTIN_ARGS)
{
    int64_t a = Arg_GetInt64(args, 0);
    int64_t b = Arg_GetInt64(args, 1);
    // The bounds may come in either order. The unsigned subtraction gives the right distance even
    // where b - a would overflow a signed integer. For -5 and 3, lo is -5, span is 8 and bound is
    // 9, the number of integers in the range.
    int64_t lo = a < b ? a : b;
    uint64_t span = a < b ? static_cast<uint64_t>(b) - static_cast<uint64_t>(a)
                          : static_cast<uint64_t>(a) - static_cast<uint64_t>(b);
    // A span over the whole 64-bit range keeps its largest representable bound.
    int64_t bound = span >= static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(span) + 1;
    // The offset is added unsigned so that it wraps instead of overflowing: a draw of 8 plus -5
    // gives 3.
    SetReal(result, static_cast<double>(
                        static_cast<int64_t>(static_cast<uint64_t>(Random_Int64(bound)) + static_cast<uint64_t>(lo))));
}
void F_Choose(BUILTIN_ARGS)
{
    // Returns before drawing, so a call without arguments leaves the random sequence where it was.
    if (argc <= 0) {
        SetReal(result, 0.0);
        return;
    }
    // The draw passes through a float, which may round up to the count: the index is limited to the last.
    int32_t index = static_cast<int32_t>(std::floor(static_cast<float>(Random_Int(argc))));
    // Matters only for counts above 2^24: with 16777220 arguments, a draw of 16777219 rounds to
    // 16777220, one past the end.
    if (index > argc - 1) index = argc - 1;
    // Copies the picked argument as it is instead of reading it as a real, so a non-numeric choice
    // can be returned.
    Library_CopyValue(&result, &args[index]);
}
void F_RandomSetSeed(BUILTIN_ARGS)
{
    uint32_t seed = Arg_GetUInt32(args, 0);
    Random_Seed(seed);
    SetReal(result, 0.0);
}
void F_RandomGetSeed(BUILTIN_ARGS)
{
    // Reads the generator's seed field and draws nothing, so asking for it does not disturb the
    // sequence.
    SetReal(result, static_cast<double>(g_Well512.seed));
}
void F_Randomize(BUILTIN_ARGS)
{
    SetReal(result, static_cast<double>(Random_Randomize()));
}
