/*
 * Converts script values to booleans, numbers, strings and 32-bit integers, and writes numbers as
 * text. An object goes through F_JS_ToPrimitive to JS_DefaultValue, which calls the object's
 * valueOf and toString; the primitive that comes back is then converted by a second call of the
 * same routine. The 32-bit and integer conversions build on F_JS_ToNumber. Routines with an out
 * parameter return a status, and a failed status leaves out as it was, so callers test the status
 * before reading the result.
 */
#include "objectmodel/TypeConversion.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/CInstance.h"
#include "core/HeldValues.h"
#include "core/NumberText.h"
#include "core/RunTimeError.h"
#include "core/ZBObjectBase.h"
#include "objectmodel/FunctionObjects.h"
#include "objectmodel/Properties.h"

namespace {

bool IsPrimitiveKind(uint32_t k)
{
    return k == KIND_REAL || k == KIND_STRING || k == KIND_UNDEFINED || k == KIND_INT32 || k == KIND_INT64 ||
           k == KIND_NULL || k == KIND_BOOL;
}

// Lays out shortest round-trip digits: digits (no sign), their count and the decimal point position.
int LayoutDigits(char* out, bool negative, const char* digits, int count, int decpt)
{
    // The value is 0.DIGITS times ten to the power decpt: digits 15 with decpt 1 is 1.5, with
    // decpt 0 it is 0.15.
    char* b = out;
    if (negative) *b++ = '-';
    // The upper limit moves with the digit count, so at most five zeros are added after the
    // digits. 100000 (count 1, decpt 6) stays plain while 1000000 (decpt 7) becomes 1e+06; 0.0001
    // (decpt -3) stays plain while 0.00001 (decpt -4) becomes 1e-05.
    if (decpt <= -4 || decpt > count + 5) {
        *b++ = digits[0];
        if (count > 1) {
            *b++ = '.';
            for (int i = 1; i < count; ++i)
                *b++ = digits[i];
        }
        *b++ = 'e';
        // One less than decpt, because this form puts the first digit before the point.
        int e = decpt - 1;
        if (e < 0) {
            *b++ = '-';
            e = -e;
        } else {
            *b++ = '+';
        }
        // The exponent's digits are produced lowest first, padded to two, then written out
        // backwards: 6 is stored as 6, 0 and comes out as 06.
        char ebuf[8];
        int en = 0;
        do {
            ebuf[en++] = static_cast<char>('0' + e % 10);
            e /= 10;
        } while (e > 0);
        if (en < 2) ebuf[en++] = '0';
        while (en > 0)
            *b++ = ebuf[--en];
    } else if (decpt <= 0) {
        *b++ = '0';
        *b++ = '.';
        for (int i = decpt; i < 0; ++i)
            *b++ = '0';
        for (int i = 0; i < count; ++i)
            *b++ = digits[i];
    } else {
        for (int i = 0; i < count; ++i) {
            *b++ = digits[i];
            // The point is written only when more digits follow, so a whole number such as 15
            // (decpt 2) gets none.
            if (i + 1 == decpt && i + 1 < count) *b++ = '.';
        }
        for (int i = count; i < decpt; ++i)
            *b++ = '0';
    }
    *b = '\0';
    return static_cast<int>(b - out);
}

} // namespace

// Returns the number of characters written, without the terminator; text that does not fit is cut.
// With a bufferSize of zero or less the buffer is not touched and the full length is returned.
int JS_NumberToText(double d, char* buffer, int bufferSize)
{
    char text[40];
    int n;
    if (std::isnan(d)) {
        strcpy(text, "NaN");
        n = 3;
    } else if (std::isinf(d)) {
        strcpy(text, d < 0 ? "-Infinity" : "Infinity");
        n = static_cast<int>(strlen(text));
    } else if (d == 0.0) {
        // Negative zero compares equal to 0.0 and so also gives 0 without a sign.
        strcpy(text, "0");
        n = 1;
    } else {
        // Shortest round-trip digits in scientific form: d[.ddd]e<sign><exp>.
        char sci[40];
        // to_chars writes no terminator, and atoi below needs one. The sign is left out here and
        // passed to LayoutDigits separately.
        auto res = std::to_chars(sci, sci + sizeof sci, std::fabs(d), std::chars_format::scientific);
        *res.ptr = '\0';
        char digits[24];
        int count = 0;
        const char* p = sci;
        for (; *p != 'e'; ++p)
            if (*p >= '0' && *p <= '9') digits[count++] = *p;
        int exponent = atoi(p + 1);
        // Zeros at the end must not count, since the digit count decides when LayoutDigits changes
        // to exponent form. One digit is kept in any case.
        while (count > 1 && digits[count - 1] == '0')
            --count;
        n = LayoutDigits(text, d < 0, digits, count, exponent + 1);
    }
    if (bufferSize <= 0) return n;
    int copy = n < bufferSize - 1 ? n : bufferSize - 1;
    memcpy(buffer, text, static_cast<size_t>(copy));
    buffer[copy] = '\0';
    return copy;
}

bool JS_ToBoolean(const RValue* value)
{
    switch (RValue_Kind(value)) {
    case KIND_REAL:
        return !(value->real == 0.0 || std::isnan(value->real));
    case KIND_INT32:
        return value->v32 != 0;
    case KIND_INT64:
        return value->v64 != 0;
    // Only the length matters, so the texts 0 and false are both true.
    case KIND_STRING:
        return value->str != nullptr && value->str->m_length > 0;
    case KIND_OBJECT:
        return true;
    case KIND_BOOL:
        return value->real != 0.0;
    case KIND_UNDEFINED:
    case KIND_NULL:
        return false;
    // KIND_UNSET has no case of its own; a caller reading a property that may be missing tests for
    // it first, as SpTruth does.
    default:
        VM_ThrowError("unhandled type (%d) for JS_ToBoolean", static_cast<int>(RValue_Kind(value)));
        return false;
    }
}

// Tries the two conversion methods in the order the hint gives and stores the first primitive
// answer in out. JS_STATUS_CANNOT_CONVERT means neither gave one; raising the TypeError is left to
// the caller, as in JS_StringSplit.
int JS_DefaultValue(ZBObjectBase* object, RValue* out, uint32_t hintKind)
{
    bool stringFirst = hintKind == KIND_STRING;
    // Without a string or number hint a Date prefers toString, and other objects valueOf.
    if (!stringFirst && hintKind != KIND_REAL && hintKind != KIND_INT32 && hintKind != KIND_INT64) {
        stringFirst = object->m_className != nullptr && strcmp(object->m_className, "Date") == 0;
    }
    const char* names[2] = {stringFirst ? "toString" : "valueOf", stringFirst ? "valueOf" : "toString"};
    for (const char* name : names) {
        // Own property through the object's hook, else the prototype chain; an accessor gives its getter's value.
        // Either way the value is this loop's own, freed on every way out of it, a raised error included.
        HeldValue held;
        RValue& member = held.v;
        JS_GetOwned(object, &member, name);
        if (RValue_Kind(&member) == KIND_OBJECT && JS_IsFunctionObject(member.obj)) {
            RValue result = RValue_MakeUndefined();
            int status = JS_CallFunctionObject(object, object, &result, member.obj, 0, nullptr);
            if (status == JS_STATUS_EXCEPTION) {
                RValue_Free(&result);
                return JS_STATUS_EXCEPTION;
            }
            // An object as the answer is dropped and the next name is tried: a valueOf that
            // returns the object itself leads on to toString.
            if (IsPrimitiveKind(RValue_Kind(&result))) {
                RValue_Free(out);
                *out = result; // takes over the reference
                return JS_STATUS_OK;
            }
            RValue_Free(&result);
            continue;
        }
        JS_IsCallable(&member); // reports a kind it does not know
    }
    return JS_STATUS_CANNOT_CONVERT;
}

int F_JS_ToPrimitive(RValue* out, const RValue* value, uint32_t hintKind)
{
    uint32_t k = RValue_Kind(value);
    if (IsPrimitiveKind(k)) {
        RValue_Copy(out, value);
        return JS_STATUS_OK;
    }
    if (k == KIND_OBJECT) {
        // An object value with a null pointer converts like null, so F_JS_ToNumber gives 0 for it.
        if (value->obj == nullptr) {
            RValue_Free(out);
            *out = RValue_MakeOfKind(KIND_NULL);
            return JS_STATUS_OK;
        }
        return JS_DefaultValue(value->obj, out, hintKind);
    }
    VM_ThrowError("unhandled type for F_JS_ToPrimitive (%d)", static_cast<int>(k));
    return JS_STATUS_CANNOT_CONVERT;
}

int F_JS_ToNumber(RValue* out, const RValue* value, bool keepInteger)
{
    double d;
    switch (RValue_Kind(value)) {
    case KIND_REAL:
    case KIND_BOOL:
        d = value->real;
        break;
    case KIND_INT32:
        d = value->v32;
        break;
    // Integers beyond 2^53 may be rounded here.
    case KIND_INT64:
        d = static_cast<double>(value->v64);
        break;
    case KIND_NULL:
        d = 0.0;
        break;
    case KIND_UNDEFINED:
        d = JS_NaN();
        break;
    case KIND_STRING: {
        bool isInt = false;
        int64_t asInt = 0;
        const char* t = value->str != nullptr ? value->str->m_text : nullptr;
        int32_t len = value->str != nullptr ? value->str->m_length : 0;
        d = NumberText_Read(t, len, keepInteger, &isInt, &asInt);
        if (isInt) {
            RValue_Free(out);
            *out = RValue_MakeInt64(asInt);
            return JS_STATUS_OK;
        }
        break;
    }
    case KIND_OBJECT: {
        ZBObjectBase* o = value->obj;
        // An instance converts to its id, and its valueOf and toString are not called.
        if (o != nullptr && o->m_kind == OBJECT_KIND_INSTANCE) {
            d = static_cast<double>(static_cast<CInstance*>(o)->m_id);
            break;
        }
        RValue prim = RValue_MakeOfKind(KIND_UNSET);
        int status = F_JS_ToPrimitive(&prim, value, KIND_REAL);
        if (status != JS_STATUS_OK) {
            RValue_Free(&prim);
            return status;
        }
        // prim is a primitive by now, so this call cannot reach the object case again.
        status = F_JS_ToNumber(out, &prim, keepInteger);
        RValue_Free(&prim);
        return status;
    }
    default:
        return JS_STATUS_OK;
    }
    // out is released only after d is known, so the source has been read by then even if out and
    // value are the same.
    RValue_Free(out);
    *out = RValue_MakeReal(d);
    return JS_STATUS_OK;
}

int F_JS_ToString(RValue* out, const RValue* value)
{
    char text[40];
    const char* fixed = nullptr;
    switch (RValue_Kind(value)) {
    case KIND_REAL:
        JS_NumberToText(value->real, text, sizeof text);
        fixed = text;
        break;
    case KIND_INT32:
        JS_NumberToText(static_cast<double>(value->v32), text, sizeof text);
        fixed = text;
        break;
    case KIND_INT64:
        JS_NumberToText(static_cast<double>(value->v64), text, sizeof text);
        fixed = text;
        break;
    case KIND_STRING:
        RValue_Copy(out, value);
        return JS_STATUS_OK;
    case KIND_UNDEFINED:
        fixed = "undefined";
        break;
    case KIND_NULL:
        fixed = "null";
        break;
    case KIND_BOOL:
        fixed = value->real != 0.0 ? "true" : "false";
        break;
    case KIND_OBJECT: {
        RValue prim = RValue_MakeOfKind(KIND_UNSET);
        // The string hint makes toString the first choice, where F_JS_ToNumber asks for valueOf
        // first.
        int status = F_JS_ToPrimitive(&prim, value, KIND_STRING);
        if (status != JS_STATUS_OK) {
            RValue_Free(&prim);
            return status;
        }
        status = F_JS_ToString(out, &prim);
        RValue_Free(&prim);
        return status;
    }
    // Other kinds still succeed, with a fixed text in place of an error.
    default:
        fixed = "[[unknown]]";
        break;
    }
    RValue_SetString(out, fixed);
    return JS_STATUS_OK;
}

namespace {

// The value as a number, truncated and taken modulo 2^32 (0 for NaN and the infinities); the conversion's status.
int NumberModulo32(const RValue* value, uint32_t* bits)
{
    RValue n = RValue_MakeOfKind(KIND_UNSET);
    const int status = F_JS_ToNumber(&n, value, false);
    *bits = 0;
    if (status != JS_STATUS_OK) {
        RValue_Free(&n);
        return status;
    }
    // For example 4294967297.5 is truncated to 4294967297 and leaves 1, and -1 leaves 0xFFFFFFFF.
    const double d = RValue_Kind(&n) == KIND_INT64 ? static_cast<double>(n.v64) : n.real;
    // The truncating conversion gives INT64_MIN, whose low 32 bits are 0, for NaN, the infinities and every value
    // outside the 64-bit range.
    *bits = static_cast<uint32_t>(static_cast<uint64_t>(Real_ToInt64(d)));
    return JS_STATUS_OK;
}

} // namespace

// The upper half of the unsigned range stands for the negative numbers: 0xFFFFFFFF gives
// 4294967295 - 4294967296 = -1, and 0x80000000 gives -2147483648.
int F_JS_ToInt32(RValue* out, const RValue* value)
{
    uint32_t u = 0;
    const int status = NumberModulo32(value, &u);
    if (status != JS_STATUS_OK) return status;
    RValue_Free(out);
    *out = RValue_MakeReal(u >= 0x80000000u ? static_cast<double>(u) - 4294967296.0 : static_cast<double>(u));
    return JS_STATUS_OK;
}

// The result is stored as a real, which holds the whole unsigned range exactly: -1 gives
// 4294967295. JS_StringSplit reads its limit back from that field.
int F_JS_ToUint32(RValue* out, const RValue* value)
{
    uint32_t u = 0;
    const int status = NumberModulo32(value, &u);
    if (status != JS_STATUS_OK) return status;
    RValue_Free(out);
    *out = RValue_MakeReal(static_cast<double>(u));
    return JS_STATUS_OK;
}

double F_JS_ToInteger(const RValue* value)
{
    RValue n = RValue_MakeOfKind(KIND_UNSET);
    F_JS_ToNumber(&n, value, false);
    // The status is not looked at: a failed conversion leaves n unset, which counts as NaN here
    // and ends as 0.
    double d = RValue_Kind(&n) == KIND_INT64  ? static_cast<double>(n.v64)
               : RValue_Kind(&n) == KIND_REAL ? n.real
                                              : JS_NaN();
    RValue_Free(&n);
    if (std::isnan(d)) return 0.0;
    // Infinities and negative zero pass through unchanged; other values lose their fraction
    // towards zero, so -3.7 gives -3.
    if (std::isinf(d) || d == 0.0) return d;
    return std::trunc(d);
}
