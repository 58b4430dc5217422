// The math and random built-ins: argument reading and results; the rules live in MathFunctions.
#include <cmath>
#include <vector>

#include "core/ArgumentFetch.h"
#include "core/Random.h"
#include "core/ValueText.h"
#include "library/LibraryBuiltins.h"
#include "library/LibrarySupport.h"
#include "library/MathFunctions.h"
#include "script/RunTimeError.h"

namespace {

inline void SetReal(RValue& result, double d)
{
    Library_SetResult(result, RValue_MakeReal(d));
}

// Pointers to the argument array, the form the shared min/max/choose routines take.
std::vector<RValue*> Pointers(int32_t argc, RValue* args)
{
    std::vector<RValue*> p(static_cast<size_t>(argc > 0 ? argc : 0));
    for (int32_t i = 0; i < argc; ++i)
        p[static_cast<size_t>(i)] = &args[i];
    return p;
}

// The inverse sine or cosine in radians, or false after raising the domain error.
bool InverseTrig(const RValue* args, bool sine, double* radians)
{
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

LIBRARY_BUILTIN(F_Abs)
{
    SetReal(result, std::fabs(Arg_GetReal(args, 0)));
}
LIBRARY_BUILTIN(F_Sign)
{
    SetReal(result, Math_Sign(Arg_GetReal(args, 0)));
}
LIBRARY_BUILTIN(F_Round)
{
    SetReal(result, Math_Round(Arg_GetReal(args, 0)));
}
LIBRARY_BUILTIN(F_Floor)
{
    SetReal(result, std::floor(Arg_GetReal(args, 0)));
}
LIBRARY_BUILTIN(F_Ceil)
{
    SetReal(result, std::ceil(Arg_GetReal(args, 0)));
}
LIBRARY_BUILTIN(F_Frac)
{
    SetReal(result, Math_Frac(Arg_GetReal(args, 0)));
}
LIBRARY_BUILTIN(F_Sqr)
{
    double x = Arg_GetReal(args, 0);
    SetReal(result, x * x);
}
LIBRARY_BUILTIN(F_Sqrt)
{
    double x = Arg_GetReal(args, 0);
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
LIBRARY_BUILTIN(F_Exp)
{
    SetReal(result, std::exp(Arg_GetReal(args, 0)));
}
LIBRARY_BUILTIN(F_Ln)
{
    SetReal(result, std::log(Arg_GetReal(args, 0)));
}
LIBRARY_BUILTIN(F_Log10)
{
    SetReal(result, std::log10(Arg_GetReal(args, 0)));
}
LIBRARY_BUILTIN(F_Log2)
{
    SetReal(result, std::log(Arg_GetReal(args, 0)) / std::log(2.0));
}
LIBRARY_BUILTIN(F_LogN)
{
    double base = Arg_GetReal(args, 0);
    double x = Arg_GetReal(args, 1);
    SetReal(result, std::log(x) / std::log(base));
}
LIBRARY_BUILTIN(F_Power)
{
    double x = Arg_GetReal(args, 0);
    double n = Arg_GetReal(args, 1);
    SetReal(result, std::pow(x, n));
}
LIBRARY_BUILTIN(F_Sin)
{
    SetReal(result, Math_Snap(std::sin(Arg_GetReal(args, 0))));
}
LIBRARY_BUILTIN(F_Cos)
{
    float x = static_cast<float>(Arg_GetReal(args, 0));
    SetReal(result, Math_Snap(static_cast<double>(std::cos(x))));
}
LIBRARY_BUILTIN(F_Tan)
{
    SetReal(result, Math_Snap(std::tan(Arg_GetReal(args, 0))));
}
LIBRARY_BUILTIN(F_ArcSin)
{
    double r = 0.0;
    if (InverseTrig(args, true, &r)) SetReal(result, Math_Snap(r));
}
LIBRARY_BUILTIN(F_ArcCos)
{
    double r = 0.0;
    if (InverseTrig(args, false, &r)) SetReal(result, Math_Snap(r));
}
LIBRARY_BUILTIN(F_ArcTan)
{
    SetReal(result, Math_Snap(std::atan(Arg_GetReal(args, 0))));
}
LIBRARY_BUILTIN(F_ArcTan2)
{
    double y = Arg_GetReal(args, 0);
    double x = Arg_GetReal(args, 1);
    SetReal(result, Math_Snap(std::atan2(y, x)));
}
LIBRARY_BUILTIN(F_DSin)
{
    SetReal(result, Math_Snap(std::sin(Arg_GetReal(args, 0) * MATH_PI / 180.0)));
}
LIBRARY_BUILTIN(F_DCos)
{
    SetReal(result, Math_Snap(std::cos(Arg_GetReal(args, 0) * MATH_PI / 180.0)));
}
LIBRARY_BUILTIN(F_DTan)
{
    SetReal(result, Math_Snap(std::tan(Arg_GetReal(args, 0) * MATH_PI / 180.0)));
}
LIBRARY_BUILTIN(F_DArcSin)
{
    double r = 0.0;
    if (InverseTrig(args, true, &r)) SetReal(result, Math_Snap(r * 180.0 / MATH_PI));
}
LIBRARY_BUILTIN(F_DArcCos)
{
    double r = 0.0;
    if (InverseTrig(args, false, &r)) SetReal(result, Math_Snap(r * 180.0 / MATH_PI));
}
LIBRARY_BUILTIN(F_DArcTan)
{
    SetReal(result, Math_Snap(std::atan(Arg_GetReal(args, 0)) * 180.0 / MATH_PI));
}
LIBRARY_BUILTIN(F_DArcTan2)
{
    double y = Arg_GetReal(args, 0);
    double x = Arg_GetReal(args, 1);
    SetReal(result, Math_Snap(std::atan2(y, x) * 180.0 / MATH_PI));
}
LIBRARY_BUILTIN(F_DegToRad)
{
    SetReal(result, Arg_GetReal(args, 0) * MATH_PI / 180.0);
}
LIBRARY_BUILTIN(F_RadToDeg)
{
    SetReal(result, Arg_GetReal(args, 0) * 180.0 / MATH_PI);
}

LIBRARY_BUILTIN(F_Min)
{
    std::vector<RValue*> p = Pointers(argc, args);
    Math_Min(&result, argc, p.data());
}
LIBRARY_BUILTIN(F_Max)
{
    std::vector<RValue*> p = Pointers(argc, args);
    Math_Max(&result, argc, p.data());
}
LIBRARY_BUILTIN(F_Mean)
{
    double sum = 0.0;
    for (int32_t i = 0; i < argc; ++i)
        sum += Arg_GetReal(args, i);
    SetReal(result, argc > 0 ? sum / argc : 0.0);
}
LIBRARY_BUILTIN(F_Median)
{
    std::vector<double> values(static_cast<size_t>(argc > 0 ? argc : 0));
    for (int32_t i = 0; i < argc; ++i)
        values[static_cast<size_t>(i)] = Arg_GetReal(args, i);
    SetReal(result, Math_Median(values.data(), argc));
}
LIBRARY_BUILTIN(F_Clamp)
{
    double x = Arg_GetReal(args, 0);
    double lo = Arg_GetReal(args, 1);
    double hi = Arg_GetReal(args, 2);
    double v = x > lo ? x : lo;
    SetReal(result, v < hi ? v : hi);
}
LIBRARY_BUILTIN(F_Lerp)
{
    double a = Arg_GetReal(args, 0);
    double b = Arg_GetReal(args, 1);
    double t = Arg_GetReal(args, 2);
    SetReal(result, a + (b - a) * t);
}
LIBRARY_BUILTIN(F_PointDistance)
{
    float dx = Arg_GetFloat(args, 2) - Arg_GetFloat(args, 0);
    float dy = Arg_GetFloat(args, 3) - Arg_GetFloat(args, 1);
    SetReal(result, std::sqrt(dx * dx + dy * dy));
}
LIBRARY_BUILTIN(F_PointDistance3D)
{
    float dx = Arg_GetFloat(args, 3) - Arg_GetFloat(args, 0);
    float dy = Arg_GetFloat(args, 4) - Arg_GetFloat(args, 1);
    float dz = Arg_GetFloat(args, 5) - Arg_GetFloat(args, 2);
    SetReal(result, std::sqrt(dx * dx + dy * dy + dz * dz));
}
LIBRARY_BUILTIN(F_PointDirection)
{
    float x1 = Arg_GetFloat(args, 0);
    float y1 = Arg_GetFloat(args, 1);
    float x2 = Arg_GetFloat(args, 2);
    float y2 = Arg_GetFloat(args, 3);
    SetReal(result, Math_PointDirection(x1, y1, x2, y2));
}
LIBRARY_BUILTIN(F_LengthdirX)
{
    float length = Arg_GetFloat(args, 0);
    float direction = Arg_GetFloat(args, 1);
    SetReal(result, Math_LengthdirX(length, direction));
}
LIBRARY_BUILTIN(F_LengthdirY)
{
    float length = Arg_GetFloat(args, 0);
    float direction = Arg_GetFloat(args, 1);
    SetReal(result, Math_LengthdirY(length, direction));
}
LIBRARY_BUILTIN(F_AngleDifference)
{
    float a = Arg_GetFloat(args, 0);
    float b = Arg_GetFloat(args, 1);
    SetReal(result, Math_AngleDifference(a, b));
}
LIBRARY_BUILTIN(F_DotProduct)
{
    double x1 = Arg_GetReal(args, 0), y1 = Arg_GetReal(args, 1), x2 = Arg_GetReal(args, 2), y2 = Arg_GetReal(args, 3);
    SetReal(result, x1 * x2 + y1 * y2);
}
LIBRARY_BUILTIN(F_DotProduct3D)
{
    double x1 = Arg_GetReal(args, 0), y1 = Arg_GetReal(args, 1), z1 = Arg_GetReal(args, 2);
    double x2 = Arg_GetReal(args, 3), y2 = Arg_GetReal(args, 4), z2 = Arg_GetReal(args, 5);
    SetReal(result, x1 * x2 + y1 * y2 + z1 * z2);
}
LIBRARY_BUILTIN(F_DotProductNormalised)
{
    float x1 = Arg_GetFloat(args, 0), y1 = Arg_GetFloat(args, 1), x2 = Arg_GetFloat(args, 2),
          y2 = Arg_GetFloat(args, 3);
    float lengths = std::sqrt(x1 * x1 + y1 * y1) * std::sqrt(x2 * x2 + y2 * y2);
    SetReal(result, (x1 * x2 + y1 * y2) / lengths);
}
LIBRARY_BUILTIN(F_DotProduct3DNormalised)
{
    float x1 = Arg_GetFloat(args, 0), y1 = Arg_GetFloat(args, 1), z1 = Arg_GetFloat(args, 2);
    float x2 = Arg_GetFloat(args, 3), y2 = Arg_GetFloat(args, 4), z2 = Arg_GetFloat(args, 5);
    float lengths = std::sqrt(x1 * x1 + y1 * y1 + z1 * z1) * std::sqrt(x2 * x2 + y2 * y2 + z2 * z2);
    SetReal(result, (x1 * x2 + y1 * y2 + z1 * z2) / lengths);
}
LIBRARY_BUILTIN(F_MathGetEpsilon)
{
    SetReal(result, g_MathEpsilon);
}
LIBRARY_BUILTIN(F_MathSetEpsilon)
{
    Math_SetEpsilon(Arg_GetReal(args, 0));
}

// Random: every argument is read before the first draw, so an argument error consumes none.
LIBRARY_BUILTIN(F_Random)
{
    double n = Arg_GetReal(args, 0);
    SetReal(result, Math_Random(n));
}
LIBRARY_BUILTIN(F_RandomRange)
{
    double a = Arg_GetReal(args, 0);
    double b = Arg_GetReal(args, 1);
    SetReal(result, Math_RandomRange(a, b));
}
LIBRARY_BUILTIN(F_IRandom)
{
    int64_t n = Arg_GetInt64(args, 0);
    SetReal(result, static_cast<double>(Random_IRandom(n)));
}
LIBRARY_BUILTIN(F_IRandomRange)
{
    int64_t a = Arg_GetInt64(args, 0);
    int64_t b = Arg_GetInt64(args, 1);
    int64_t lo = a < b ? a : b;
    uint64_t span = a < b ? static_cast<uint64_t>(b) - static_cast<uint64_t>(a)
                          : static_cast<uint64_t>(a) - static_cast<uint64_t>(b);
    // A span over the whole 64-bit range keeps its largest representable bound.
    int64_t bound = span >= static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(span) + 1;
    SetReal(result, static_cast<double>(
                        static_cast<int64_t>(static_cast<uint64_t>(Random_Int64(bound)) + static_cast<uint64_t>(lo))));
}
LIBRARY_BUILTIN(F_Choose)
{
    if (argc <= 0) {
        SetReal(result, 0.0);
        return;
    }
    // The draw passes through a float, which may round up to the count: the index is limited to the last.
    int32_t index = static_cast<int32_t>(std::floor(static_cast<float>(Random_Int(argc))));
    if (index > argc - 1) index = argc - 1;
    Library_CopyValue(&result, &args[index]);
}
LIBRARY_BUILTIN(F_RandomSetSeed)
{
    uint32_t seed = Arg_GetUInt32(args, 0);
    Random_Seed(seed);
    SetReal(result, 0.0);
}
LIBRARY_BUILTIN(F_RandomGetSeed)
{
    SetReal(result, static_cast<double>(g_Well512.seed));
}
LIBRARY_BUILTIN(F_Randomize)
{
    SetReal(result, static_cast<double>(Random_Randomize()));
}
