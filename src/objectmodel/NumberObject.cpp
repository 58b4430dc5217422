/*
 * Implements number wrappers, the Number constructor and the formatting members of its prototype.
 * A wrapper is a plain object of class "Number" whose value sits in "[[PrimitiveValue]]"; the
 * prototype members read that cell through NoPrimitive, turn a digit count or radix argument into
 * an integer with NoInteger, and then write a text or a real into the result. JS_InitNumberObjects
 * fills g_JSNumberPrototype, which JS_NewNumberObject links into the wrappers it makes, so the
 * set-up has to run before the first wrapper. It also links the constructor to
 * g_JSObjectPrototype, which must exist by then.
 */
#include "objectmodel/NumberObject.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/GCHeap.h"
#include "core/GCObjectContainer.h"
#include "core/ZBObjectBase.h"
#include "objectmodel/Properties.h"
#include "objectmodel/ScriptErrors.h"
#include "objectmodel/StandardSupport.h"
#include "objectmodel/TypeConversion.h"

// Null until JS_InitNumberObjects has run; a wrapper made earlier would get a null prototype.
ZBObjectBase* g_JSNumberPrototype = nullptr;

namespace {

// Copies the bits instead of casting a pointer, which would break the aliasing rules of C++.
double NoBits(uint64_t bits)
{
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// The "[[PrimitiveValue]]" of this as a real (0 when it has none); with a class test when `failure` is given.
bool NoPrimitive(CInstance* self, const char* failure, double* value)
{
    ZBObjectBase* s = AsObjectArg(self);
    // With a failure text, a this of another class raises TypeError and the caller must stop.
    // toFixed, toExponential and toPrecision pass null instead, so they accept other objects and
    // work on 0 when there is no stored value.
    if (failure != nullptr && !JS_HasClass(s, "Number")) {
        JS_ThrowTypeError(failure);
        return false;
    }
    *value = 0;
    if (s == nullptr) return true;
    const RValue* cell = s->FindOrAllocVarIfNameKnown("[[PrimitiveValue]]");
    if (cell == nullptr) return true;
    // A kind outside these cases leaves the 0 set above; a boolean keeps its value in the real
    // member.
    switch (RValue_Kind(cell)) {
    case KIND_REAL:
    case KIND_BOOL:
        *value = cell->real;
        break;
    case KIND_INT32:
        *value = cell->v32;
        break;
    case KIND_INT64:
        *value = static_cast<double>(cell->v64);
        break;
    default:
        break;
    }
    return true;
}

double NoToNumber(const RValue* v, int* status)
{
    RValue n = RValue_MakeOfKind(KIND_UNSET);
    *status = F_JS_ToNumber(&n, v, false);
    // A 64-bit integer result needs its own cast; the other results are read as a real. The caller
    // has to look at the status before it relies on the number.
    double d = RValue_Kind(&n) == KIND_INT64 ? static_cast<double>(n.v64) : n.real;
    RValue_Free(&n);
    return d;
}

// ToInteger as a signed 32-bit integer (beyond the range: the nearest 32-bit value; 0 for what cannot be a
// number). False when the conversion raised an error a try record took: the routine then ends at once, rather
// than go on with a count the failed step left (and raise a RangeError over the script's own error).
bool NoInteger(const RValue* v, int32_t* out)
{
    int status = 0;
    double d = NoToNumber(v, &status);
    if (status == JS_STATUS_EXCEPTION) return false;
    if (status != JS_STATUS_OK || std::isnan(d)) d = 0;
    // Truncation goes toward zero and the range test comes before the cast, because casting a real
    // outside the int range is undefined. So 2.9 gives 2, -2.9 gives -2 and 1e10 gives 2147483647.
    d = std::trunc(d);
    *out = d >= 2147483647.0 ? 2147483647 : d <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(d);
    return true;
}

void NoResultText(RValue& result, double d)
{
    char text[40];
    JS_NumberToText(d, text, sizeof text);
    JS_ResultString(result, text);
}

void NoCall(BUILTIN_ARGS)
{
    // Number() without an argument is 0, not NaN.
    if (argc < 1) {
        JS_ResultReal(result, 0);
        return;
    }
    int status = 0;
    double d = NoToNumber(&args[0], &status);
    if (status == JS_STATUS_CANNOT_CONVERT) {
        JS_ThrowTypeError("Could not convert to a number");
        return;
    }
    // Another failing status returns without a second error, so that one raised by the script's
    // own conversion code stands.
    if (status != JS_STATUS_OK) return;
    JS_ResultReal(result, d);
}

void NoConstruct(BUILTIN_ARGS)
{
    double d = 0;
    if (argc > 0) {
        int status = 0;
        d = NoToNumber(&args[0], &status);
        if (status != JS_STATUS_OK) d = JS_NaN(); // a wrapper of what cannot be a number holds NaN
    }
    JS_ResultObject(result, JS_NewNumberObject(d));
}

void NoValueOf(BUILTIN_ARGS)
{
    double d = 0;
    if (NoPrimitive(self, "NoMessage", &d)) JS_ResultReal(result, d);
}

void NoToLocaleString(BUILTIN_ARGS)
{
    double d = 0;
    if (NoPrimitive(self, "NoMessage", &d)) NoResultText(result, d);
}

void NoToString(BUILTIN_ARGS)
{
    double x = 0;
    if (!NoPrimitive(self, "Cannot use Number.prototype.toString on an object which is not of type Number.", &x)) return;
    int32_t r = 10;
    // No argument or undefined keeps radix 10. A false from NoInteger means an error is already
    // pending, so nothing is written.
    if (argc == 1 && RValue_Kind(&args[0]) != KIND_UNDEFINED && !NoInteger(&args[0], &r)) return;
    if (r == 10) {
        NoResultText(result, x);
        return;
    }
    if (r < 2 || r > 36) {
        JS_ThrowRangeError("Number.prototype.toString radix must be between 2 and 36 inclusive.");
        return;
    }
    // The digit loops below work on finite values only: fmod of an infinity is NaN, which cannot
    // index the digit table.
    if (std::isnan(x) || std::isinf(x)) {
        NoResultText(result, x);
        return;
    }
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string text;
    if (x < 0) text += '-';
    double a = std::fabs(x);
    double i = std::floor(a);
    double f = a - i;
    std::string integer;
    // Digits come out lowest first and are appended in reverse. For 10.5 in radix 2, i runs 10, 5,
    // 2, 1 and gives 0, 1, 0, 1, so the text is "1010". The body runs at least once, so that 0.5
    // still gets its leading "0".
    do {
        double digit = std::fmod(i, r);
        integer += kDigits[static_cast<int>(digit)];
        i = std::floor(i / r);
    } while (i > 0);
    text.append(integer.rbegin(), integer.rend());
    if (f != 0) {
        text += '.';
        for (int n = 0; f != 0 && n < JS_RADIX_FRACTION_DIGITS; ++n) {
            // Each round moves one digit in front of the point: 0.5 times 2 is 1, which writes "1"
            // and leaves 0, completing "1010.1".
            f *= r;
            double digit = std::floor(f);
            text += kDigits[static_cast<int>(digit)];
            f -= digit;
        }
    }
    JS_ResultString(result, text.c_str());
}

// toFixed and toExponential: a digit count of 0 to 20 (RangeError `failure` otherwise), then this's value
// through the C format with that many digits ("NaN" for NaN).
void NoFormatted(RValue& result, CInstance* self, int32_t digits, const char* failure, const char* format, bool fixed)
{
    // The range is tested before the value is read, so a bad count raises RangeError even when
    // this holds NaN.
    if (digits < 0 || digits > 20) {
        JS_ThrowRangeError(failure);
        return;
    }
    double x = 0;
    NoPrimitive(self, nullptr, &x);
    if (std::isnan(x)) {
        JS_ResultString(result, "NaN");
        return;
    }
    // From 1e21 on, toFixed gives the ordinary number text instead of a long row of digits.
    if (fixed && x >= 1e21) {
        NoResultText(result, x);
        return;
    }
    // Room for the longest text: a sign, the 309 integer digits of the largest finite real, "." and 20 digits.
    char text[384];
    // The format must hold one "*" followed by a real conversion, since digits and x are passed in
    // that order.
    std::snprintf(text, sizeof text, format, digits, x);
    JS_ResultString(result, text);
}

void NoToFixed(BUILTIN_ARGS)
{
    // Without an argument there are no fraction digits: 3.7 gives "4".
    int32_t digits = 0;
    if (argc > 0 && !NoInteger(&args[0], &digits)) return;
    NoFormatted(result, self, digits, "Number.prototype.toFixed fraction digits should be >= 1 and <= 20", "%.*f",
                true);
}

void NoToExponential(BUILTIN_ARGS)
{
    // Five digits are the default, also for undefined: 12345.678 gives "1.23457e+04".
    int32_t digits = 5;
    if (argc > 0 && RValue_Kind(&args[0]) != KIND_UNDEFINED && !NoInteger(&args[0], &digits)) return;
    NoFormatted(result, self, digits, "Number.prototype.toExponential fraction digits should be >= 1 and <= 20",
                "%.*e", false);
}

void NoToPrecision(BUILTIN_ARGS)
{
    double x = 0;
    NoPrimitive(self, nullptr, &x);
    if (argc < 1 || RValue_Kind(&args[0]) == KIND_UNDEFINED) {
        NoResultText(result, x);
        return;
    }
    int32_t p = 0;
    if (!NoInteger(&args[0], &p)) return;
    if (p < 1 || p > 20) {
        JS_ThrowRangeError("Number.prototype.toPrecision fraction digits should be > 1 and <= 20");
        return;
    }
    if (std::isnan(x)) {
        JS_ResultString(result, "NaN");
        return;
    }
    char text[512];
    int length = std::snprintf(text, sizeof text, "%.*g", p, x);
    // The g format drops trailing zeros, so a short text without a point is written again with the
    // missing digits as fraction. For 5 with p = 3 the first text is "5" of length 1, and the
    // second pass uses 2 fraction digits: "5.00".
    if (p > length && std::strchr(text, '.') == nullptr) std::snprintf(text, sizeof text, "%.*f", p - length, x);
    JS_ResultString(result, text);
}

} // namespace

bool JS_IsInfOrNaN(double d)
{
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    // The mask leaves out sign and mantissa, so both infinities and NaNs of either sign match,
    // while 1.0 with exponent bits 0x3FF does not.
    return (bits & 0x7FF0000000000000ull) == 0x7FF0000000000000ull;
}

ZBObjectBase* JS_NewNumberObject(double value)
{
    ZBObjectBase* o = JS_NewPlainObject();
    o->m_prototype = g_JSNumberPrototype;
    // The collector has to be told of a reference stored directly into an object's field.
    GC_WriteBarrier(o, g_JSNumberPrototype);
    o->m_className = "Number";
    o->AddReal("[[PrimitiveValue]]", value, 0);
    return o;
}

void JS_InitNumberObjects(ZBObjectBase* globalObject)
{
    ZBObjectBase* prototype = JS_NewStandardPrototype("Number");
    // The prototype carries a value of its own, 0, for members called on it directly.
    prototype->AddReal("[[PrimitiveValue]]", 0, 0);
    g_JSNumberPrototype = prototype;
    CScriptRef* ctor = JS_NewConstructor(NoCall, NoConstruct, 0, prototype, 6);
    // The constructor inherits from Object.prototype, not from Function.prototype.
    ctor->m_prototype = g_JSObjectPrototype;
    GC_WriteBarrier(ctor, g_JSObjectPrototype);
    prototype->AddObject("constructor", ctor, 0);
    const JSMethodRow members[] = {
        {"toString", NoToString, 0},         {"toLocaleString", NoToLocaleString, 0},
        {"valueOf", NoValueOf, 0},           {"toFixed", NoToFixed, 1},
        {"toExponential", NoToExponential, 1}, {"toPrecision", NoToPrecision, 1},
    };
    JS_AddMethods(prototype, members, 6);
    // The constants are given as bit patterns, so they do not depend on how a decimal literal is
    // rounded. The pattern 1 is the smallest positive subnormal, about 4.9e-324.
    ctor->AddReal("MAX_VALUE", NoBits(0x7FEFFFFFFFFFFFFFull), 0);
    ctor->AddReal("MIN_VALUE", NoBits(0x1ull), 0);
    ctor->AddReal("NaN", NoBits(0x7FFFFFFFFFFFFFFFull), 0);
    ctor->AddReal("NEGATIVE_INFINITY", NoBits(0xFFF0000000000000ull), 0);
    ctor->AddReal("POSITIVE_INFINITY", NoBits(0x7FF0000000000000ull), 0);
    if (globalObject != nullptr) globalObject->AddObject("Number", ctor, 0);
}
