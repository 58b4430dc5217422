/*
 * Carries out compound assignments on script values in place: the kind of the left side is looked
 * at first, then that of the right, and the pair decides between real arithmetic, wrapping integer
 * arithmetic, text building and a type error. The Slow functions take what the header's inline
 * paths pass on, mostly mixed kinds, while the remainder has no inline path and comes here even
 * for two reals. A result of another kind replaces the left value through SetReal, SetInt64 or
 * RValue_TakeString, once both operands have been read. The forms with a constant right side copy
 * the value into the result and then run the same assignment on that copy.
 */
#include "core/ValueOperators.h"

#include <cmath>
#include <cstring>

#include "core/RunTimeError.h"
#include "core/ValueText.h"

namespace {

// Reads a real directly and leaves the other kinds to RValue_ToReal. Callers that treat some right
// kinds specially, such as a string in *= or a pointer in /=, must test for them before calling
// this.
inline double RightReal(const RValue* r)
{
    return RValue_Kind(r) == KIND_REAL ? r->real : RValue_ToReal(r);
}

// Turns l into a real whatever it held. The old payload is freed while the kind still describes
// it, and only then overwritten. As d is passed by value, callers may compute it from l itself, or
// from an r that is the same value as l.
inline void SetReal(RValue* l, double d)
{
    RValue_Free(l);
    l->real = d;
    l->flags = 0;
    l->kind = KIND_REAL;
}

inline void SetInt64(RValue* l, int64_t n)
{
    RValue_Free(l);
    l->v64 = n;
    l->flags = 0;
    l->kind = KIND_INT64;
}

// The sum is taken in unsigned arithmetic because signed overflow is undefined in C++; 2147483647
// + 1 gives -2147483648.
inline int32_t Add32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t Sub32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
// Keeps the low 32 bits of the product: 100000 * 100000 gives 1410065408.
inline int32_t Mul32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int64_t Add64(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
inline int64_t Sub64(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
inline int64_t Mul64(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

// Integer quotient and remainder: false (after reporting) when the divisor is 0 or the result overflows.
bool CheckedDivide64(int64_t a, int64_t b, bool remainder, int64_t* out)
{
    if (b == 0) {
        VM_ThrowError(remainder ? "unable to mod by 0" : "unable to divide by 0");
        return false;
    }
    // The quotient would be 2^63, one more than an int64 can hold. C++ leaves % undefined for this
    // pair as well, so the remainder is refused too, although mathematically it is 0.
    if (a == INT64_MIN && b == -1) {
        VM_ThrowError("integer overflow in %s", remainder ? "mod" : "division");
        return false;
    }
    *out = remainder ? a % b : a / b;
    return true;
}
// Works as the 64-bit form does. On failure *out is not written, so callers store the result only
// after a true return and l keeps its old value. Division truncates toward zero: -7 and 2 give the
// quotient -3 and the remainder -1.
bool CheckedDivide32(int32_t a, int32_t b, bool remainder, int32_t* out)
{
    if (b == 0) {
        VM_ThrowError(remainder ? "unable to mod by 0" : "unable to divide by 0");
        return false;
    }
    if (a == INT32_MIN && b == -1) {
        VM_ThrowError("integer overflow in %s", remainder ? "mod" : "division");
        return false;
    }
    *out = remainder ? a % b : a / b;
    return true;
}

// Both kinds keep their number in the real field, so the same arithmetic serves either. The
// compound assignments change only that field and leave the kind word alone.
inline bool IsRealOrBool(uint32_t k)
{
    return k == KIND_REAL || k == KIND_BOOL;
}

// Frees a text buffer on every exit, the error's throw included.
struct TextBufferScope
{
    TextBuffer buffer;
    ~TextBufferScope() { buffer.Free(); }
};

} // namespace

// Both operands are turned into text before the error is raised. The texts belong to the two
// scopes, which must outlive the VM_ThrowError call that formats them.
void RValue_ReportOperatorTypeError(const char* op, const RValue* l, const RValue* r)
{
    TextBufferScope lt;
    TextBufferScope rt;
    lt.buffer.AppendValue(l);
    rt.buffer.AppendValue(r);
    VM_ThrowError("invalid type for %s lhs=%s (type=%d), rhs=%s (type=%d)", op, lt.buffer.Text(),
                  static_cast<int>(RValue_Kind(l)), rt.buffer.Text(), static_cast<int>(RValue_Kind(r)));
}

// The count is read from the variable before the new string replaces it. With 3 and "ab" the total
// is 6 bytes, copied to offsets 0, 2 and 4. A zero or negative count, a missing text or an empty
// text makes a string of size 0.
RValue* RValue_RepeatString(RValue* variable, const RValue* text)
{
    int32_t n = RValue_ToInt32(variable);
    const char* t = (text->str != nullptr) ? text->str->m_text : nullptr;
    int32_t len = (t != nullptr) ? text->str->m_length : 0;
    // Multiplied in 64 bits so that the limit check sees the true size: 100000 copies of 20000
    // bytes are 2000000000, which is refused, while the largest total let through still fits the
    // int32 size.
    int64_t total = (n > 0 && t != nullptr) ? static_cast<int64_t>(n) * len : 0;
    if (total > 0x3FFFFFFF) {
        VM_ThrowError("unable to repeat string: %lld bytes is too long", static_cast<long long>(total));
        return variable;
    }
    RefString* s = RefString::CreateOfSize(static_cast<int32_t>(total));
    // The test of total also ends the loop at once for an empty text, which would otherwise go
    // round n times copying nothing.
    for (int32_t i = 0; i < n && total > 0; ++i)
        memcpy(s->m_text + static_cast<size_t>(i) * len, t, static_cast<size_t>(len));
    RValue_TakeString(variable, s);
    return variable;
}

// The left kind sets the rule. A string accepts only another string, and an integer keeps its
// width unless the right side is a real, which turns the result into a real: int32 5 += 0.5 gives
// 5.5.
RValue* RValue_AddAssignSlow(RValue* l, const RValue* r)
{
    uint32_t lk = RValue_Kind(l);
    uint32_t rk = RValue_Kind(r);
    if (IsRealOrBool(lk)) {
        l->real += RightReal(r);
    } else if (lk == KIND_STRING) {
        if (rk != KIND_STRING) {
            VM_ThrowError("unable to add a number to string");
            return l;
        }
        // A missing string or text counts as empty. The "" stands in for the pointer because
        // memcpy must not be given null even for zero bytes.
        const char* a = (l->str != nullptr && l->str->m_text != nullptr) ? l->str->m_text : "";
        const char* b = (r->str != nullptr && r->str->m_text != nullptr) ? r->str->m_text : "";
        int32_t la = (l->str != nullptr && l->str->m_text != nullptr) ? l->str->m_length : 0;
        int32_t lb = (r->str != nullptr && r->str->m_text != nullptr) ? r->str->m_length : 0;
        // The joined text is complete before l takes it, so l += l works: both source pointers
        // stay valid during the copies.
        RefString* s = RefString::CreateOfSize(la + lb);
        memcpy(s->m_text, a, static_cast<size_t>(la));
        memcpy(s->m_text + la, b, static_cast<size_t>(lb));
        RValue_TakeString(l, s);
    } else if (lk == KIND_INT32) {
        if (rk == KIND_REAL) {
            SetReal(l, static_cast<double>(l->v32) + r->real);
        } else {
            // The right side is brought to 32 bits and l stays an int32, even when r is an int64.
            // In *= and /= an int64 on the right widens the result instead.
            l->v32 = Add32(l->v32, RValue_ToInt32(r));
        }
    } else if (lk == KIND_INT64) {
        if (rk == KIND_REAL) {
            SetReal(l, static_cast<double>(l->v64) + r->real);
        } else {
            l->v64 = Add64(l->v64, RValue_ToInt64(r));
        }
    } else {
        RValue_ReportOperatorTypeError("+=", l, r);
    }
    return l;
}

RValue* RValue_SubAssignSlow(RValue* l, const RValue* r)
{
    uint32_t lk = RValue_Kind(l);
    uint32_t rk = RValue_Kind(r);
    if (IsRealOrBool(lk)) {
        l->real -= RightReal(r);
    } else if (lk == KIND_STRING) {
        // Unlike +=, subtraction reads a string as a number: "10" -= 3 leaves the real 7. Both
        // operands are converted before SetReal frees the text.
        double a = RValue_ToReal(l);
        SetReal(l, a - RightReal(r));
    } else if (lk == KIND_INT32) {
        if (rk == KIND_REAL) {
            SetReal(l, static_cast<double>(l->v32) - r->real);
        } else {
            l->v32 = Sub32(l->v32, RValue_ToInt32(r));
        }
    } else if (lk == KIND_INT64) {
        if (rk == KIND_REAL) {
            SetReal(l, static_cast<double>(l->v64) - r->real);
        } else {
            l->v64 = Sub64(l->v64, RValue_ToInt64(r));
        }
    } else {
        RValue_ReportOperatorTypeError("-=", l, r);
    }
    return l;
}

// Repetition needs the number on the left and the string on the right; a string on the left ends
// in the type error.
RValue* RValue_MulAssignSlow(RValue* l, const RValue* r)
{
    uint32_t lk = RValue_Kind(l);
    uint32_t rk = RValue_Kind(r);
    if (IsRealOrBool(lk)) {
        // Tested before RightReal, which would convert the text to a number instead of repeating
        // it.
        if (rk == KIND_STRING) return RValue_RepeatString(l, r);
        l->real *= RightReal(r);
    } else if (lk == KIND_INT32) {
        if (rk == KIND_INT32) {
            l->v32 = Mul32(l->v32, r->v32);
        } else if (rk == KIND_INT64) {
            // The left side is widened before multiplying, so 100000 times an int64 100000 gives
            // 10000000000 as an int64, where two int32s would wrap.
            SetInt64(l, Mul64(l->v32, r->v64));
        } else if (rk == KIND_STRING) {
            return RValue_RepeatString(l, r);
        } else {
            double a = static_cast<double>(l->v32);
            SetReal(l, a * RightReal(r));
        }
    } else if (lk == KIND_INT64) {
        if (rk == KIND_INT64 || rk == KIND_INT32) {
            l->v64 = Mul64(l->v64, rk == KIND_INT64 ? r->v64 : static_cast<int64_t>(r->v32));
        } else if (rk == KIND_STRING) {
            return RValue_RepeatString(l, r);
        } else {
            double a = static_cast<double>(l->v64);
            SetReal(l, a * RightReal(r));
        }
    } else {
        RValue_ReportOperatorTypeError("*=", l, r);
    }
    return l;
}

// Two integers divide as integers, and a real on the right gives a real: int32 7 /= 2 leaves 3,
// but 7 /= 2.0 leaves 3.5. Only the integer branches check for a zero divisor; real division
// follows IEEE rules and yields an infinity or NaN.
RValue* RValue_DivAssignSlow(RValue* l, const RValue* r)
{
    uint32_t lk = RValue_Kind(l);
    uint32_t rk = RValue_Kind(r);
    if (IsRealOrBool(lk)) {
        if (rk == KIND_PTR) {
            RValue_ReportOperatorTypeError("/=", l, r);
            return l;
        }
        l->real /= RightReal(r);
    } else if (lk == KIND_STRING) {
        double a = RValue_ToReal(l);
        SetReal(l, a / RightReal(r));
    } else if (lk == KIND_INT32) {
        if (rk == KIND_INT32) {
            int32_t q;
            if (CheckedDivide32(l->v32, r->v32, false, &q)) l->v32 = q;
        } else if (rk == KIND_INT64) {
            int64_t q;
            // Dividing in 64 bits gives the result room: int32 -2147483648 by an int64 -1 is
            // 2147483648, stored as an int64.
            if (CheckedDivide64(l->v32, r->v64, false, &q)) SetInt64(l, q);
        } else if (rk == KIND_PTR) {
            RValue_ReportOperatorTypeError("/=", l, r);
        } else {
            double a = static_cast<double>(l->v32);
            SetReal(l, a / RightReal(r));
        }
    } else if (lk == KIND_INT64) {
        if (rk == KIND_INT64 || rk == KIND_INT32) {
            int64_t q;
            if (CheckedDivide64(l->v64, rk == KIND_INT64 ? r->v64 : static_cast<int64_t>(r->v32), false, &q)) {
                l->v64 = q;
            }
        } else if (rk == KIND_PTR) {
            RValue_ReportOperatorTypeError("/=", l, r);
        } else {
            double a = static_cast<double>(l->v64);
            SetReal(l, a / RightReal(r));
        }
    } else {
        RValue_ReportOperatorTypeError("/=", l, r);
    }
    return l;
}

// The result takes the sign of the left side, in the integer branches as in fmod: -7 %= 3 leaves
// -1, and 5.5 %= 2 leaves 1.5.
RValue* RValue_ModAssign(RValue* l, const RValue* r)
{
    uint32_t lk = RValue_Kind(l);
    uint32_t rk = RValue_Kind(r);
    if (IsRealOrBool(lk)) {
        if (rk == KIND_PTR) {
            RValue_ReportOperatorTypeError("%=", l, r);
            return l;
        }
        double d = RightReal(r);
        // A real divisor of zero is reported here, unlike in /=, since fmod has only NaN to give
        // for it. Negative zero compares equal and is reported too.
        if (d == 0.0) VM_ThrowError("unable to mod by 0");
        l->real = std::fmod(l->real, d);
    } else if (lk == KIND_STRING) {
        double d = RightReal(r);
        if (d == 0.0) VM_ThrowError("unable to mod by 0");
        double a = RValue_ToReal(l);
        SetReal(l, std::fmod(a, d));
    } else if (lk == KIND_INT32) {
        if (rk == KIND_INT32) {
            int32_t q;
            if (CheckedDivide32(l->v32, r->v32, true, &q)) l->v32 = q;
        } else if (rk == KIND_INT64) {
            int64_t q;
            if (CheckedDivide64(l->v32, r->v64, true, &q)) SetInt64(l, q);
        } else if (rk == KIND_PTR) {
            RValue_ReportOperatorTypeError("%=", l, r);
        } else {
            double d = RightReal(r);
            if (d == 0.0) VM_ThrowError("unable to mod by 0");
            double a = static_cast<double>(l->v32);
            SetReal(l, std::fmod(a, d));
        }
    } else if (lk == KIND_INT64) {
        if (rk == KIND_INT64 || rk == KIND_INT32) {
            int64_t q;
            if (CheckedDivide64(l->v64, rk == KIND_INT64 ? r->v64 : static_cast<int64_t>(r->v32), true, &q)) {
                l->v64 = q;
            }
        } else if (rk == KIND_PTR) {
            RValue_ReportOperatorTypeError("%=", l, r);
        } else {
            double d = RightReal(r);
            if (d == 0.0) VM_ThrowError("unable to mod by 0");
            double a = static_cast<double>(l->v64);
            SetReal(l, std::fmod(a, d));
        }
    } else {
        RValue_ReportOperatorTypeError("%=", l, r);
    }
    return l;
}

// Follows the rules of += with a real on the right, so both integer kinds become reals.
RValue* RValue_AddAssignReal(RValue* l, double x)
{
    switch (RValue_Kind(l)) {
    case KIND_REAL:
    case KIND_BOOL:
        l->real += x;
        break;
    case KIND_INT32:
        SetReal(l, static_cast<double>(l->v32) + x);
        break;
    case KIND_INT64:
        SetReal(l, static_cast<double>(l->v64) + x);
        break;
    case KIND_STRING:
        VM_ThrowError("unable to add a number to string");
        break;
    default: {
        // This value is built only for the error text, which needs a right operand to print.
        RValue r = RValue_MakeReal(x);
        RValue_ReportOperatorTypeError("+=", l, &r);
        break;
    }
    }
    return l;
}

// An integer on the left keeps its kind and wraps, whereas AddAssignReal would turn it into a
// real.
RValue* RValue_AddAssignInt(RValue* l, int32_t n)
{
    switch (RValue_Kind(l)) {
    case KIND_REAL:
    case KIND_BOOL:
        l->real += static_cast<double>(n);
        break;
    case KIND_INT32:
        l->v32 = Add32(l->v32, n);
        break;
    case KIND_INT64:
        l->v64 = Add64(l->v64, n);
        break;
    case KIND_STRING:
        VM_ThrowError("unable to add a number to string");
        break;
    default: {
        // The constant is wrapped as a real, so the message shows the real kind for rhs although n
        // is an integer.
        RValue r = RValue_MakeReal(n);
        RValue_ReportOperatorTypeError("+=", l, &r);
        break;
    }
    }
    return l;
}

// A real goes through int64 and back: 5.0 |= 2 leaves 7.0. Strings are not converted here and end
// in the type error.
RValue* RValue_OrAssignInt(RValue* l, int32_t n)
{
    switch (RValue_Kind(l)) {
    case KIND_REAL:
    case KIND_BOOL:
        l->real = static_cast<double>(Real_ToInt64(l->real) | static_cast<int64_t>(n));
        break;
    case KIND_INT32:
        l->v32 |= n;
        break;
    case KIND_INT64:
        // Widening extends the sign, so a negative n also sets the upper 32 bits.
        l->v64 |= static_cast<int64_t>(n);
        break;
    default: {
        RValue r = RValue_MakeReal(n);
        RValue_ReportOperatorTypeError("|=", l, &r);
        break;
    }
    }
    return l;
}

RValue* RValue_PostIncrementSlow(RValue* variable, RValue* result)
{
    // The old value must be copied out first, since the steps below overwrite it. For a kind that
    // cannot be incremented, result has already been written when the error is raised.
    RValue_Copy(result, variable);
    switch (RValue_Kind(variable)) {
    case KIND_REAL:
        variable->real += 1.0;
        break;
    case KIND_BOOL:
        variable->real += 1.0;
        // An incremented bool becomes a real: true leaves 2 as a real, while result keeps the
        // bool.
        variable->kind = KIND_REAL;
        break;
    case KIND_INT32:
        variable->v32 = Add32(variable->v32, 1);
        break;
    case KIND_INT64:
        variable->v64 = Add64(variable->v64, 1);
        break;
    case KIND_STRING: {
        // A string is read as a number and replaced by it: "5" leaves the real 6, and result keeps
        // the text "5".
        double d = RValue_ToReal(variable);
        SetReal(variable, d + 1.0);
        break;
    }
    default:
        RValue_ReportOperatorTypeError("++", variable, variable);
        break;
    }
    return variable;
}

// The constant is passed as a real, which holds any int32 exactly, so an integer value gives a
// real result: int32 10 minus 3 is 7.0. The value itself is not changed.
RValue* RValue_SubtractInt(RValue* result, const RValue* value, int32_t n)
{
    RValue_Copy(result, value);
    RValue r = RValue_MakeReal(static_cast<double>(n));
    return RValue_SubAssign(result, &r);
}

// As the constant is a real, int32 100000 times 100000 gives 10000000000.0 and does not wrap. A
// string value meets the type error of *=.
RValue* RValue_MultiplyInt(RValue* result, const RValue* value, int32_t n)
{
    RValue_Copy(result, value);
    RValue r = RValue_MakeReal(static_cast<double>(n));
    return RValue_MulAssign(result, &r);
}

// An integer value takes the fmod branch because the constant is a real: int32 7 and 3 give 1.0.
// An n of 0 is reported by the real divisor check.
RValue* RValue_ModInt(RValue* result, const RValue* value, int32_t n)
{
    RValue_Copy(result, value);
    RValue r = RValue_MakeReal(static_cast<double>(n));
    return RValue_ModAssign(result, &r);
}

RValue* RValue_MultiplyReal(RValue* result, const RValue* value, double x)
{
    RValue_Copy(result, value);
    RValue r = RValue_MakeReal(x);
    return RValue_MulAssign(result, &r);
}

// Division here is real division even for an integer value, so int32 7 by 2.0 gives 3.5 and an x
// of 0 raises no division error.
RValue* RValue_DivideReal(RValue* result, const RValue* value, double x)
{
    RValue_Copy(result, value);
    RValue r = RValue_MakeReal(x);
    return RValue_DivAssign(result, &r);
}
