/*
 * Compares two script values for ==, === and the relational operators. Abstract equality works on
 * its own view of the operands and converts one of them per turn until the kinds can be compared;
 * strict equality goes by kind and value alone; the relational comparison reduces both sides to
 * primitives and then orders them as text or as numbers. The three share helpers that read a
 * number as a real and a string as bytes with a length. Turning an object into a primitive may run
 * script code, so a failed status goes back to the caller.
 */
#include "objectmodel/Comparison.h"

#include <cmath>
#include <cstring>

#include "core/HeldValues.h"
#include "objectmodel/ScriptErrors.h"
#include "objectmodel/TypeConversion.h"

namespace {

// Bool is not included: abstract equality has to convert it first, and strict equality adds it by
// a test of its own.
bool CmpIsNumberKind(uint32_t k)
{
    return k == KIND_REAL || k == KIND_INT32 || k == KIND_INT64;
}

// The value of a number or bool operand as a real.
double CmpNumber(const RValue* v)
{
    switch (RValue_Kind(v)) {
    case KIND_INT32:
        return v->v32;
    case KIND_INT64:
        return static_cast<double>(v->v64);
    case KIND_REAL:
    case KIND_BOOL:
        return v->real;
    default:
        return JS_NaN();
    }
}

const char* CmpText(const RValue* v, int32_t* length)
{
    // A string without storage counts as empty text, which gives memcmp a valid pointer even for
    // length 0.
    if (v->str == nullptr || v->str->m_text == nullptr) {
        *length = 0;
        return "";
    }
    *length = v->str->m_length;
    return v->str->m_text;
}

bool CmpSameText(const RValue* a, const RValue* b)
{
    int32_t la = 0, lb = 0;
    const char* ta = CmpText(a, &la);
    const char* tb = CmpText(b, &lb);
    return la == lb && std::memcmp(ta, tb, static_cast<size_t>(la)) == 0;
}

// One code point of well-formed UTF-8 (RFC 3629); a byte that starts no sequence, or a sequence cut short,
// stands for itself.
int CmpDecode(const unsigned char* p, const unsigned char* end, uint32_t* cp)
{
    unsigned char c = *p;
    int n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    if (n == 1 || end - p < n) {
        *cp = c;
        return 1;
    }
    // The mask leaves the payload bits of the lead byte. For C3 A9, n is 2 and the mask 0x1F, so v
    // starts as 3 and the next byte makes it (3 << 6) | 0x29 = 0xE9.
    uint32_t v = c & (0x7Fu >> n);
    for (int i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            *cp = c;
            return 1;
        }
        v = (v << 6) | (p[i] & 0x3Fu);
    }
    *cp = v;
    return n;
}

// px < py for two strings: prefixes first, then code point order.
bool CmpTextLess(const RValue* x, const RValue* y)
{
    int32_t lx = 0, ly = 0;
    const char* tx = CmpText(x, &lx);
    const char* ty = CmpText(y, &ly);
    // Equal texts leave here too, as y is then a prefix of x; the next test thus sees only proper
    // prefixes.
    if (ly <= lx && std::memcmp(tx, ty, static_cast<size_t>(ly)) == 0) return false;
    if (lx <= ly && std::memcmp(tx, ty, static_cast<size_t>(lx)) == 0) return true;
    const auto* px = reinterpret_cast<const unsigned char*>(tx);
    const auto* ex = px + lx;
    const auto* py = reinterpret_cast<const unsigned char*>(ty);
    const auto* ey = py + ly;
    while (px < ex && py < ey) {
        uint32_t a = 0, b = 0;
        px += CmpDecode(px, ex, &a);
        py += CmpDecode(py, ey, &b);
        if (a != b) return a < b;
    }
    // Different bytes can decode to equal code points: a lone byte E9 stands for itself, and C3 A9
    // decodes to E9 as well. When the loop runs out without a difference, x is less only if y has
    // text left.
    return px == ex && py != ey;
}

// An operand replaced by a converted value keeps that value in its own slot until the comparison ends.
struct CmpOperand
{
    // The value compared; it borrows from the caller's operand or from owned, so only owned is
    // freed.
    RValue value;
    RValue owned = RValue_MakeOfKind(KIND_UNSET);
    explicit CmpOperand(const RValue* v) : value(*v) {}
    ~CmpOperand() { RValue_Free(&owned); }
    void Take(RValue converted)
    {
        // The earlier conversion is freed only now because it may have been the source of the new
        // one.
        RValue_Free(&owned);
        owned = converted;
        value = owned;
    }
};

// Converts an operand of == with ToNumber (toNumber) or ToPrimitive under the number hint. 0 when it took
// the converted value.
int CmpConvert(CmpOperand& operand, bool toNumber, const char* failure)
{
    RValue converted = RValue_MakeOfKind(KIND_UNSET);
    int status = toNumber ? F_JS_ToNumber(&converted, &operand.value, false)
                          : F_JS_ToPrimitive(&converted, &operand.value, KIND_REAL);
    if (status != JS_STATUS_OK) {
        RValue_Free(&converted);
        // Only a plain failure to convert raises the TypeError here; any other status is passed up
        // without raising a second error.
        if (status == JS_STATUS_CANNOT_CONVERT) JS_ThrowTypeError(failure);
        return status;
    }
    operand.Take(converted);
    return JS_STATUS_OK;
}

void CmpSetReal(RValue* result, double d)
{
    RValue_Free(result);
    *result = RValue_MakeReal(d);
}

} // namespace

int JS_AbstractEquals(RValue* result, const RValue* x, const RValue* y)
{
    CmpOperand a(x), b(y);
    int status = JS_STATUS_OK;
    bool equal = false;
    // Each turn ends the comparison or converts one operand. For true == "1", the bool becomes 1,
    // then the text becomes 1, and the third turn compares 1 with 1.
    for (;;) {
        uint32_t ka = RValue_Kind(&a.value);
        uint32_t kb = RValue_Kind(&b.value);
        bool na = CmpIsNumberKind(ka), nb = CmpIsNumberKind(kb);
        if (ka == kb || (na && nb)) {
            if (na) {
                double p = CmpNumber(&a.value), q = CmpNumber(&b.value);
                equal = !std::isnan(p) && !std::isnan(q) && p == q;
            } else if (ka == KIND_UNDEFINED || ka == KIND_NULL) {
                equal = true;
            } else if (ka == KIND_BOOL) {
                equal = (a.value.real != 0.0) == (b.value.real != 0.0);
            } else if (ka == KIND_STRING) {
                equal = CmpSameText(&a.value, &b.value);
            } else if (ka == KIND_OBJECT) {
                equal = a.value.obj == b.value.obj;
            }
            break;
        }
        bool sa = ka == KIND_STRING, sb = kb == KIND_STRING;
        if ((ka == KIND_UNDEFINED && kb == KIND_NULL) || (ka == KIND_NULL && kb == KIND_UNDEFINED)) {
            equal = true;
            break;
        }
        if (na && sb) {
            status = CmpConvert(b, true, "Failed to convert right-hand-side of == to a number.");
        } else if (sa && nb) {
            status = CmpConvert(a, true, "Failed to convert left-hand-side of == to a number.");
        } else if (ka == KIND_BOOL) {
            status = CmpConvert(a, true, "Failed to convert left-hand-side of == to a number.");
        } else if (kb == KIND_BOOL) {
            status = CmpConvert(b, true, "Failed to convert right-hand-side of == to a number.");
        } else if ((na || sa) && kb == KIND_OBJECT) {
            status = CmpConvert(b, false, "Failed to convert right-hand-side of == to a primitive.");
        } else if (ka == KIND_OBJECT && (nb || sb)) {
            status = CmpConvert(a, false, "Failed to convert left-hand-side of == to a primitive.");
        } else {
            // Kinds without a conversion between them are unequal: null == 0 ends here and gives
            // 0.
            break;
        }
        if (status != JS_STATUS_OK) break;
    }
    CmpSetReal(result, equal ? 1.0 : 0.0);
    return status;
}

bool JS_StrictEquals(const RValue* x, const RValue* y)
{
    uint32_t ka = RValue_Kind(x);
    uint32_t kb = RValue_Kind(y);
    bool na = CmpIsNumberKind(ka) || ka == KIND_BOOL;
    bool nb = CmpIsNumberKind(kb) || kb == KIND_BOOL;
    if (ka != kb && !(na && nb)) return false;
    if (na) {
        double p = CmpNumber(x);
        double q = RValue_ToReal(y);
        return !std::isnan(p) && !std::isnan(q) && p == q;
    }
    switch (ka) {
    case KIND_UNDEFINED:
    case KIND_NULL:
        return true;
    case KIND_STRING:
        return CmpSameText(x, y);
    case KIND_OBJECT:
        return x->obj == y->obj;
    default:
        return false;
    }
}

int JS_RelationalCompare(RValue* result, const RValue* x, const RValue* y, bool leftFirst)
{
    // Held so that a conversion raising an error (a script valueOf or toString, an operand of a kind that has no
    // primitive) lets go of the operand converted before it.
    HeldValue heldX, heldY;
    RValue& px = heldX.v;
    RValue& py = heldY.v;
    int status = JS_STATUS_OK;
    // The order shows only through side effects: script code run by the first conversion can
    // change what the second one sees.
    if (leftFirst) {
        status = F_JS_ToPrimitive(&px, x, KIND_REAL);
        if (status == JS_STATUS_OK) status = F_JS_ToPrimitive(&py, y, KIND_REAL);
    } else {
        status = F_JS_ToPrimitive(&py, y, KIND_REAL);
        if (status == JS_STATUS_OK) status = F_JS_ToPrimitive(&px, x, KIND_REAL);
    }
    if (status != JS_STATUS_OK) {
        RValue_Free(&px);
        RValue_Free(&py);
        if (status == JS_STATUS_CANNOT_CONVERT)
            JS_ThrowTypeError("Comparison failed to convert left argument to primitive value.");
        return status;
    }
    // Text order applies only when both are strings: "10" < "9" holds because '1' sorts before
    // '9', while "10" < 9 compares the numbers 10 and 9 and does not hold.
    if (RValue_Kind(&px) == KIND_STRING && RValue_Kind(&py) == KIND_STRING) {
        bool less = CmpTextLess(&px, &py);
        RValue_Free(&px);
        RValue_Free(&py);
        CmpSetReal(result, less ? 1.0 : 0.0);
        return JS_STATUS_OK;
    }
    RValue nx = RValue_MakeOfKind(KIND_UNSET);
    RValue ny = RValue_MakeOfKind(KIND_UNSET);
    F_JS_ToNumber(&nx, &px, false);
    F_JS_ToNumber(&ny, &py, false);
    double a = CmpNumber(&nx), b = CmpNumber(&ny);
    RValue_Free(&px);
    RValue_Free(&py);
    RValue_Free(&nx);
    RValue_Free(&ny);
    // NaN needs a third answer: callers read x <= y as "y < x gives 0", and a plain 0 would make
    // that true for NaN.
    if (std::isnan(a) || std::isnan(b)) {
        RValue_Free(result);
        *result = RValue_MakeUndefined();
        return JS_STATUS_OK;
    }
    // Equal values and the infinities fall out of the plain real comparison.
    CmpSetReal(result, a < b ? 1.0 : 0.0);
    return JS_STATUS_OK;
}
