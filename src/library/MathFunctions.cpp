/*
 * Computes the math and random built-ins on plain numbers, and picks among script values for
 * choose, max and min. Math_Snap and Math_InverseTrigArgument read the shared g_MathEpsilon, which
 * Math_SetEpsilon changes, so a new epsilon affects later calls of both. Integer randoms go
 * through Random_Int64, which advances the generator by two draws per call; adding or dropping a
 * draw shifts the sequence that follows a given seed.
 */
#include "library/MathFunctions.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/ArgumentFetch.h"
#include "core/Random.h"
#include "core/Timing.h"
#include "core/ValueText.h"

double Math_Snap(double x)
{
    return std::fabs(x) < g_MathEpsilon ? 0.0 : x;
}

double Math_Round(double x)
{
    // Outside [-2^63, 2^63) (and for NaN) the 64-bit conversion has no answer: 0.
    if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0)) return 0.0;
    // Going through an integer also turns a negative zero into plain 0, as for -0.3.
    return static_cast<double>(static_cast<int64_t>(std::nearbyint(x)));
}

double Math_Frac(double x)
{
    return x - std::trunc(x);
}

bool Math_InverseTrigArgument(double x, double* clamped)
{
    // Written as a negated range test so that NaN, which fails both comparisons, is rejected too.
    if (!(x >= -1.0 - g_MathEpsilon && x <= 1.0 + g_MathEpsilon)) return false;
    *clamped = x < -1.0 ? -1.0 : (x > 1.0 ? 1.0 : x);
    return true;
}

float Math_PointDirection(float x1, float y1, float x2, float y2)
{
    float dx = x2 - x1;
    float dy = y2 - y1;
    if (dx == 0.0f) {
        if (dy > 0.0f) return 270.0f;
        if (dy < 0.0f) return 90.0f;
        return 0.0f;
    }
    float a = std::atan2(dy, dx) * 180.0f / MATH_PI_F;
    // Flips the angle because y grows downwards: from (0, 0) to (1, 1) a is 45 and the result 315,
    // to (1, -1) a is -45 and the result 45. A tiny positive a can round to exactly 360.
    return a <= 0.0f ? -a : 360.0f - a;
}

float Math_SnapLengthdir(float r)
{
    float whole = 0.0f;
    // modf cuts towards zero, so 2.00005 becomes 2 but 2.99995 stays as it is.
    float fraction = std::modf(r, &whole);
    return std::fabs(fraction) < 0.0001f ? whole : r;
}

float Math_AngleDifference(float a, float b)
{
    // Adding 540 keeps the outer operand positive, so the result lies in [-180, 180). For a = 350
    // and b = 10: 340 + 540 = 880, mod 360 is 160, minus 180 gives -20.
    return std::fmod(std::fmod(a - b, 360.0f) + 540.0f, 360.0f) - 180.0f;
}

namespace {

int CompareReals(const void* left, const void* right)
{
    double d = *static_cast<const double*>(left) - *static_cast<const double*>(right);
    if (d == 0.0) return 0;
    return d < 0.0 ? -1 : 1;
}

} // namespace

double Math_Median(double* values, int32_t count)
{
    if (count <= 0) return 0.0;
    std::qsort(values, static_cast<size_t>(count), sizeof(double), CompareReals);
    // An even count takes the upper middle element, not an average: 1, 2, 3, 4 gives 3.
    return values[count / 2];
}

void Math_SetEpsilon(double epsilon)
{
    if (!(epsilon >= 0.0 && epsilon < 1.0)) return;
    g_MathEpsilon = epsilon == 0.0 ? MATH_EPSILON_FLOOR : epsilon;
}

int64_t Random_Int64(int64_t m)
{
    // Both draws come before the test for 0, so the generator advances equally for any m.
    uint64_t d1 = Random_Next();
    uint64_t d2 = Random_Next();
    uint64_t v = ((d2 & 0x7FFFFFFFu) << 32) | d1;
    if (m == 0) return 0;
    // Negating in unsigned arithmetic gives 2^63 for INT64_MIN, where a signed negation would
    // overflow.
    uint64_t magnitude = m < 0 ? (~static_cast<uint64_t>(m) + 1u) : static_cast<uint64_t>(m);
    int64_t r = static_cast<int64_t>(v % magnitude);
    return m < 0 ? -r : r;
}

uint32_t Random_SeedFromClock(int64_t t)
{
    uint64_t u = static_cast<uint64_t>(t);
    uint32_t high = static_cast<uint32_t>(u >> 32);
    uint32_t low = static_cast<uint32_t>(u);
    uint32_t middle = static_cast<uint16_t>(u >> 16);
    // For t = 0x100020003: high + low is 0x20004, xor middle 2 gives 0x20006, xor 0x30000 gives
    // the seed 0x10006.
    return (high + low) ^ middle ^ static_cast<uint32_t>(u << 16);
}

int64_t Random_IRandom(int64_t n)
{
    // n + 1 and n - 1 stay inside the 64-bit range at its ends.
    if (n >= 0) return Random_Int64(n == INT64_MAX ? n : n + 1);
    return Random_Int64(n == INT64_MIN ? n : n - 1);
}

uint32_t Random_Randomize()
{
    uint32_t seed = Random_SeedFromClock(Timing_Time() + Timing_StartStamp());
    Random_Seed(seed);
    return seed;
}

double Math_Abs(double x)
{
    return std::fabs(x);
}

double Math_Sign(double x)
{
    if (x > 0.0) return 1.0;
    if (x == 0.0) return 0.0;
    // NaN fails both tests above and ends here as well.
    return -1.0;
}

double Math_Cos(double radians)
{
    return Math_Snap(std::cos(radians));
}

double Math_DegToRad(double degrees)
{
    return degrees * MATH_PI / 180.0;
}

float Math_LengthdirX(float length, float direction)
{
    return Math_SnapLengthdir(length * std::cos(direction * MATH_PI_F / 180.0f));
}

float Math_LengthdirY(float length, float direction)
{
    return Math_SnapLengthdir(-(length * std::sin(direction * MATH_PI_F / 180.0f)));
}

double Math_Random(double n)
{
    return Random_Real(1.0) * n;
}

double Math_RandomRange(double a, double b)
{
    // The order of the bounds does not matter: 10 and 4 scale the draw by 6 and add 4.
    return Random_Real(1.0) * std::fabs(b - a) + (a < b ? a : b);
}

double Math_IRandom(int64_t n)
{
    // The bound passes through a real, as compiled code has always formed it.
    double bound = n >= 0 ? static_cast<double>(n) + 1.0 : static_cast<double>(n) - 1.0;
    // Above 2^53 a double cannot hold every integer, so the bound can differ from the one
    // Random_IRandom uses.
    return static_cast<double>(Random_Int64(Real_ToInt64(bound)));
}

namespace {

// Bitwise view of the pointed-at arguments as one array, so the argument fetchers can read them.
struct ArgumentView
{
    std::vector<RValue> values;
    ArgumentView(int32_t argc, RValue** args) : values(static_cast<size_t>(argc > 0 ? argc : 0))
    {
        // The bytes are copied without RValue_Copy, so the view must not outlive the arguments.
        for (int32_t i = 0; i < argc; ++i)
            std::memcpy(&values[static_cast<size_t>(i)], args[i], sizeof(RValue));
    }
};

RValue* PickExtreme(RValue* result, int32_t argc, RValue** args, bool largest)
{
    RValue_Free(result);
    if (argc <= 0) {
        *result = RValue_MakeReal(0.0);
        return result;
    }
    ArgumentView view(argc, args);
    int32_t best = 0;
    double bestValue = Arg_GetReal(view.values.data(), 0);
    for (int32_t i = 1; i < argc; ++i) {
        double v = Arg_GetReal(view.values.data(), i);
        // The strict comparison keeps the earliest of equals: for 3, 7, 7 the largest is index 1.
        // A NaN after the first argument is never picked.
        if (largest ? v > bestValue : v < bestValue) {
            best = i;
            bestValue = v;
        }
    }
    *result = RValue_MakeUndefined();
    // Copies the original argument, not the number compared, so its kind is kept.
    RValue_Copy(result, args[best]);
    return result;
}

} // namespace

RValue* Math_Choose(RValue* result, int32_t argc, RValue** args)
{
    RValue_Free(result);
    *result = RValue_MakeReal(0.0);
    // Returns before Random_Int, so an empty call uses no draw.
    if (argc <= 0) return result;
    int32_t index = static_cast<int32_t>(Random_Int(argc));
    *result = RValue_MakeUndefined();
    RValue_Copy(result, args[index]);
    return result;
}

RValue* Math_Max(RValue* result, int32_t argc, RValue** args)
{
    return PickExtreme(result, argc, args, true);
}

RValue* Math_Min(RValue* result, int32_t argc, RValue** args)
{
    return PickExtreme(result, argc, args, false);
}
