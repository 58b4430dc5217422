// Arithmetic of compiled code on script values: compound assignments, the post-increment and the binary
// forms with a constant right side. The kinds of the two sides select the rule; a real with a real is handled
// inline. Integer arithmetic wraps; an integer division or remainder by 0, or of the most negative integer by
// -1, is a run-time error.
#pragma once

#include <cstdint>

#include "core/RValue.h"

RValue* RValue_AddAssignSlow(RValue* l, const RValue* r);
RValue* RValue_SubAssignSlow(RValue* l, const RValue* r);
RValue* RValue_MulAssignSlow(RValue* l, const RValue* r);
RValue* RValue_DivAssignSlow(RValue* l, const RValue* r);

// Integer arithmetic of the inline paths: wraps on overflow.
inline int32_t RValue_WrapAdd32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t RValue_WrapSub32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t RValue_WrapMul32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int64_t RValue_WrapAdd64(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
inline int64_t RValue_WrapSub64(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
inline int64_t RValue_WrapMul64(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

// Both kind words in one: the inline paths take two reals, two int32s or two int64s.
inline uint64_t RValue_KindPair(const RValue* l, const RValue* r)
{
    return (static_cast<uint64_t>(l->kind) << 32) | r->kind;
}
constexpr uint64_t RValue_PairOf(uint32_t l, uint32_t r)
{
    return (static_cast<uint64_t>(l) << 32) | r;
}

inline RValue* RValue_AddAssign(RValue* l, const RValue* r)
{
    // The inline pairs are of one kind: one comparison of the two kind words, then the kind (reals first, the
    // most common) decides.
    const uint32_t kind = l->kind;
    if (kind == r->kind) [[likely]] {
        if (kind == KIND_REAL) [[likely]] {
            l->real += r->real;
            return l;
        }
        if (kind == KIND_INT32) {
            l->v32 = RValue_WrapAdd32(l->v32, r->v32);
            return l;
        }
        if (kind == KIND_INT64) {
            l->v64 = RValue_WrapAdd64(l->v64, r->v64);
            return l;
        }
    }
    return RValue_AddAssignSlow(l, r);
}
inline RValue* RValue_SubAssign(RValue* l, const RValue* r)
{
    switch (RValue_KindPair(l, r)) {
    case RValue_PairOf(KIND_REAL, KIND_REAL): l->real -= r->real; return l;
    case RValue_PairOf(KIND_INT32, KIND_INT32): l->v32 = RValue_WrapSub32(l->v32, r->v32); return l;
    case RValue_PairOf(KIND_INT64, KIND_INT64): l->v64 = RValue_WrapSub64(l->v64, r->v64); return l;
    default: return RValue_SubAssignSlow(l, r);
    }
}
inline RValue* RValue_MulAssign(RValue* l, const RValue* r)
{
    switch (RValue_KindPair(l, r)) {
    case RValue_PairOf(KIND_REAL, KIND_REAL): l->real *= r->real; return l;
    case RValue_PairOf(KIND_INT32, KIND_INT32): l->v32 = RValue_WrapMul32(l->v32, r->v32); return l;
    case RValue_PairOf(KIND_INT64, KIND_INT64): l->v64 = RValue_WrapMul64(l->v64, r->v64); return l;
    default: return RValue_MulAssignSlow(l, r);
    }
}
inline RValue* RValue_DivAssign(RValue* l, const RValue* r)
{
    if (l->kind == KIND_REAL && r->kind == KIND_REAL) {
        l->real /= r->real;
        return l;
    }
    return RValue_DivAssignSlow(l, r);
}
RValue* RValue_ModAssign(RValue* l, const RValue* r);

RValue* RValue_AddAssignReal(RValue* l, double x);
RValue* RValue_AddAssignInt(RValue* l, int32_t n);
RValue* RValue_OrAssignInt(RValue* l, int32_t n);
RValue* RValue_PostIncrementSlow(RValue* variable, RValue* result);
// result = variable, then variable + 1; returns the variable.
inline RValue* RValue_PostIncrement(RValue* variable, RValue* result)
{
    switch (variable->kind) {
    case KIND_REAL: RValue_Copy(result, variable); variable->real += 1.0; return variable;
    case KIND_INT32:
        // The copy reads the 32-bit payload the way int32 arithmetic writes it, so it need not wait for
        // the last store to land.
        RValue_Free(result);
        result->v64 = static_cast<uint32_t>(variable->v32);
        result->flags = variable->flags;
        result->kind = KIND_INT32;
        variable->v32 = RValue_WrapAdd32(variable->v32, 1);
        return variable;
    case KIND_INT64: RValue_Copy(result, variable); variable->v64 = RValue_WrapAdd64(variable->v64, 1); return variable;
    default: return RValue_PostIncrementSlow(variable, result);
    }
}

RValue* RValue_SubtractInt(RValue* result, const RValue* value, int32_t n);
RValue* RValue_MultiplyInt(RValue* result, const RValue* value, int32_t n);
RValue* RValue_ModInt(RValue* result, const RValue* value, int32_t n);
RValue* RValue_MultiplyReal(RValue* result, const RValue* value, double x);
RValue* RValue_DivideReal(RValue* result, const RValue* value, double x);

// number *= string: the string's text repeated (number as a 32-bit integer) times.
RValue* RValue_RepeatString(RValue* variable, const RValue* text);
// "invalid type for <op> lhs=<text> (type=<kind>), rhs=<text> (type=<kind>)".
void RValue_ReportOperatorTypeError(const char* op, const RValue* l, const RValue* r);
