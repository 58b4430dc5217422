// The math and random library: the rules of the math built-ins as plain functions (snapping to zero, the
// domain of the inverse trigonometric functions, rounding, the geometry helpers, the 64-bit random integer and
// the clock seed), and the typed entry points that compiled game code calls without the built-in table.
#pragma once

#include <cstdint>

#include "core/RValue.h"

constexpr double MATH_PI = 3.141592653589793;
constexpr float MATH_PI_F = 3.1415927f;
// Stored in place of a requested epsilon of 0.
constexpr double MATH_EPSILON_FLOOR = 0.00000000001;

// 0 when |x| is below the math epsilon (strictly), else x.
double Math_Snap(double x);
// Nearest integer, halves to even, through a 64-bit integer; NaN, infinities and values beyond the 64-bit
// range give 0.
double Math_Round(double x);
// x minus its integer part towards zero (sign kept).
double Math_Frac(double x);
// Accepts x within [-1 - epsilon, 1 + epsilon] and clamps it to [-1, 1]; false outside (and for NaN).
bool Math_InverseTrigArgument(double x, double* clamped);
// Direction in degrees from (x1, y1) to (x2, y2), single precision, in [0, 360]; y grows downwards.
float Math_PointDirection(float x1, float y1, float x2, float y2);
// The integer part of r when r lies less than 0.0001 past it, else r.
float Math_SnapLengthdir(float r);
// ((((a - b) mod 360) + 540) mod 360) - 180 in single precision.
float Math_AngleDifference(float a, float b);
// The element at count / 2 of the values sorted ascending (NaN sorts as greater); sorts in place. 0 for none.
double Math_Median(double* values, int32_t count);
// Sets the math epsilon: values outside [0, 1) are ignored, 0 is stored as MATH_EPSILON_FLOOR.
void Math_SetEpsilon(double epsilon);

// (v mod |m|) with the sign of m, for v a 63-bit value made of two draws (low draw first); 0 for m = 0.
int64_t Random_Int64(int64_t m);
// The seed of randomize for a clock value t (microseconds plus the clock's start stamp).
uint32_t Random_SeedFromClock(int64_t t);
// irandom: an integer in [0, n] or [n, 0], two draws.
int64_t Random_IRandom(int64_t n);
// Seeds the generator from the runner's clock and returns the seed.
uint32_t Random_Randomize();

// ---- direct entry points of compiled code ----
double Math_Abs(double x);
double Math_Sign(double x);
// Double-precision cosine, snapped (the cos built-in computes in single precision).
double Math_Cos(double radians);
double Math_DegToRad(double degrees);
float Math_LengthdirX(float length, float direction);
float Math_LengthdirY(float length, float direction);
double Math_Random(double n);
double Math_RandomRange(double a, double b);
double Math_IRandom(int64_t n);
// A copy of one argument picked with one draw (undefined-free: 0 with no argument).
RValue* Math_Choose(RValue* result, int32_t argc, RValue** args);
// A copy of the argument with the largest / smallest numeric value, ties keep the earliest; 0 with none.
RValue* Math_Max(RValue* result, int32_t argc, RValue** args);
RValue* Math_Min(RValue* result, int32_t argc, RValue** args);
