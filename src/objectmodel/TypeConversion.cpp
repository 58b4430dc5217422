#include "objectmodel/TypeConversion.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/HeldValues.h"
#include "core/RunTimeError.h"
#include "core/ZBObjectBase.h"
#include "objectmodel/FunctionObjects.h"
#include "objectmodel/Properties.h"

namespace {

InstanceIdReader g_instanceIdReader = nullptr;

bool IsPrimitiveKind(uint32_t k)
{
    return k == KIND_REAL || k == KIND_STRING || k == KIND_UNDEFINED || k == KIND_INT32 || k == KIND_INT64 ||
           k == KIND_NULL || k == KIND_BOOL;
}

// Decodes one UTF-8 code point at p (at most the bytes before end); returns its length (1 for a bad byte).
int DecodeUtf8(const unsigned char* p, const unsigned char* end, uint32_t* cp)
{
    unsigned char c = p[0];
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    if (p + len > end) len = 1;
    if (len == 1) {
        *cp = c;
        return 1;
    }
    uint32_t v = c & (0x7F >> len);
    for (int i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            *cp = c;
            return 1;
        }
        v = (v << 6) | (p[i] & 0x3F);
    }
    *cp = v;
    return len;
}

// White space of number texts: the ASCII controls 9 to 13, space, no-break space, and the separators, format
// characters and the byte-order mark above U+00A0.
bool IsWhiteSpace(uint32_t cp)
{
    if (cp <= 0xA0) return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0xA0;
    switch (cp) {
    case 0x1680:
    case 0x180E:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        return (cp >= 0x2000 && cp <= 0x200F) || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x2064);
    }
}

const char* SkipWhiteSpace(const char* s, const char* end)
{
    while (s < end) {
        uint32_t cp;
        int n = DecodeUtf8(reinterpret_cast<const unsigned char*>(s), reinterpret_cast<const unsigned char*>(end), &cp);
        if (!IsWhiteSpace(cp)) break;
        s += n;
    }
    return s;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The number of a text. Sets *isInt64 with *asInt when the result is a 64-bit integer.
double TextToNumber(const char* text, int32_t length, bool keepInteger, bool* isInt64, int64_t* asInt)
{
    *isInt64 = false;
    if (text == nullptr) return 0.0;
    const char* end = text + length;
    const char* s = SkipWhiteSpace(text, end);
    if (s == end) return 0.0;
    double result;
    const char* after = nullptr; // null: no number was read
    if (s[0] == '0' && s + 1 < end && (s[1] == 'x' || s[1] == 'X')) {
        const char* p = s + 2;
        if (p >= end || HexDigit(*p) < 0) return JS_NaN();
        uint64_t v = 0;
        bool overflow = false;
        for (; p < end && HexDigit(*p) >= 0; ++p) {
            if (v > (UINT64_MAX >> 4)) overflow = true;
            v = (v << 4) | static_cast<uint64_t>(HexDigit(*p));
        }
        // Texts of more than 64 bits are not numbers: they would wrap silently.
        if (overflow) return JS_NaN();
        const char* rest = SkipWhiteSpace(p, end);
        if (rest != end) return JS_NaN();
        if (v > 0x7FFFFFFFu || keepInteger) {
            *isInt64 = true;
            *asInt = static_cast<int64_t>(v);
            return static_cast<double>(v);
        }
        return static_cast<double>(v);
    }
    auto startsWith = [&](const char* word) {
        size_t n = strlen(word);
        return static_cast<size_t>(end - s) >= n && memcmp(s, word, n) == 0;
    };
    char c = s[0];
    if (c == 'I') {
        if (startsWith("Infinity")) {
            result = INFINITY;
            after = s + 8;
        }
    } else if (c == '-' && startsWith("-Infinity")) {
        result = -INFINITY;
        after = s + 9;
    } else if (c == '+' && startsWith("+Infinity")) {
        result = INFINITY;
        after = s + 9;
    } else if (c == '-' || c == '+' || c == '.' || (c >= '0' && c <= '9')) {
        char* stop = nullptr;
        result = strtod(s, &stop);
        if (stop != s) after = stop;
    }
    if (after == nullptr) return JS_NaN();
    after = SkipWhiteSpace(after, end);
    if (after != end) return JS_NaN();
    return result;
}

// Lays out shortest round-trip digits: digits (no sign), their count and the decimal point position.
int LayoutDigits(char* out, bool negative, const char* digits, int count, int decpt)
{
    char* b = out;
    if (negative) *b++ = '-';
    if (decpt <= -4 || decpt > count + 5) {
        *b++ = digits[0];
        if (count > 1) {
            *b++ = '.';
            for (int i = 1; i < count; ++i)
                *b++ = digits[i];
        }
        *b++ = 'e';
        int e = decpt - 1;
        if (e < 0) {
            *b++ = '-';
            e = -e;
        } else {
            *b++ = '+';
        }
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
            if (i + 1 == decpt && i + 1 < count) *b++ = '.';
        }
        for (int i = count; i < decpt; ++i)
            *b++ = '0';
    }
    *b = '\0';
    return static_cast<int>(b - out);
}

} // namespace

double JS_NaN()
{
    uint64_t bits = 0x7FFFFFFFFFFFFFFFull;
    double d;
    memcpy(&d, &bits, sizeof d);
    return d;
}

void JS_SetInstanceIdReader(InstanceIdReader reader)
{
    g_instanceIdReader = reader;
}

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
        strcpy(text, "0");
        n = 1;
    } else {
        // Shortest round-trip digits in scientific form: d[.ddd]e<sign><exp>.
        char sci[40];
        auto res = std::to_chars(sci, sci + sizeof sci, std::fabs(d), std::chars_format::scientific);
        *res.ptr = '\0';
        char digits[24];
        int count = 0;
        const char* p = sci;
        for (; *p != 'e'; ++p)
            if (*p >= '0' && *p <= '9') digits[count++] = *p;
        int exponent = atoi(p + 1);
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

bool JS_IsFunctionObject(const ZBObjectBase* object)
{
    return object != nullptr && object->m_kind == OBJECT_KIND_SCRIPTREF;
}

bool JS_IsCallable(const RValue* value)
{
    uint32_t k = RValue_Kind(value);
    if (IsPrimitiveKind(k) || k == KIND_UNSET) return false;
    if (k == KIND_OBJECT) return JS_IsFunctionObject(value->obj);
    VM_ThrowError("unhandled type for JS_IsCallable %d", static_cast<int>(k));
    return false;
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
    case KIND_STRING:
        return value->str != nullptr && value->str->m_length > 0;
    case KIND_OBJECT:
        return true;
    case KIND_BOOL:
        return value->real != 0.0;
    case KIND_UNDEFINED:
    case KIND_NULL:
        return false;
    default:
        VM_ThrowError("unhandled type (%d) for JS_ToBoolean", static_cast<int>(RValue_Kind(value)));
        return false;
    }
}

int JS_DefaultValue(ZBObjectBase* object, RValue* out, uint32_t hintKind)
{
    bool stringFirst = hintKind == KIND_STRING;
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
        d = TextToNumber(t, len, keepInteger, &isInt, &asInt);
        if (isInt) {
            RValue_Free(out);
            *out = RValue_MakeInt64(asInt);
            return JS_STATUS_OK;
        }
        break;
    }
    case KIND_OBJECT: {
        ZBObjectBase* o = value->obj;
        if (o != nullptr && o->m_kind == OBJECT_KIND_INSTANCE && g_instanceIdReader != nullptr) {
            d = g_instanceIdReader(o);
            break;
        }
        RValue prim = RValue_MakeOfKind(KIND_UNSET);
        int status = F_JS_ToPrimitive(&prim, value, KIND_REAL);
        if (status != JS_STATUS_OK) {
            RValue_Free(&prim);
            return status;
        }
        status = F_JS_ToNumber(out, &prim, keepInteger);
        RValue_Free(&prim);
        return status;
    }
    default:
        return JS_STATUS_OK;
    }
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
        int status = F_JS_ToPrimitive(&prim, value, KIND_STRING);
        if (status != JS_STATUS_OK) {
            RValue_Free(&prim);
            return status;
        }
        status = F_JS_ToString(out, &prim);
        RValue_Free(&prim);
        return status;
    }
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
    const double d = RValue_Kind(&n) == KIND_INT64 ? static_cast<double>(n.v64) : n.real;
    // The truncating conversion gives INT64_MIN, whose low 32 bits are 0, for NaN, the infinities and every value
    // outside the 64-bit range.
    *bits = static_cast<uint32_t>(static_cast<uint64_t>(Real_ToInt64(d)));
    return JS_STATUS_OK;
}

} // namespace

int F_JS_ToInt32(RValue* out, const RValue* value)
{
    uint32_t u = 0;
    const int status = NumberModulo32(value, &u);
    if (status != JS_STATUS_OK) return status;
    RValue_Free(out);
    *out = RValue_MakeReal(u >= 0x80000000u ? static_cast<double>(u) - 4294967296.0 : static_cast<double>(u));
    return JS_STATUS_OK;
}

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
    double d = RValue_Kind(&n) == KIND_INT64  ? static_cast<double>(n.v64)
               : RValue_Kind(&n) == KIND_REAL ? n.real
                                              : JS_NaN();
    RValue_Free(&n);
    if (std::isnan(d)) return 0.0;
    if (std::isinf(d) || d == 0.0) return d;
    return std::trunc(d);
}
