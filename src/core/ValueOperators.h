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

inline RValue* RValue_AddAssign(RValue* l, const RValue* r)
{
    if (l->kind == KIND_REAL && r->kind == KIND_REAL) {
        l->real += r->real;
        return l;
    }
    return RValue_AddAssignSlow(l, r);
}
inline RValue* RValue_SubAssign(RValue* l, const RValue* r)
{
    if (l->kind == KIND_REAL && r->kind == KIND_REAL) {
        l->real -= r->real;
        return l;
    }
    return RValue_SubAssignSlow(l, r);
}
inline RValue* RValue_MulAssign(RValue* l, const RValue* r)
{
    if (l->kind == KIND_REAL && r->kind == KIND_REAL) {
        l->real *= r->real;
        return l;
    }
    return RValue_MulAssignSlow(l, r);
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
RValue* RValue_PostIncrement(RValue* variable, RValue* result);

RValue* RValue_SubtractInt(RValue* result, const RValue* value, int32_t n);
RValue* RValue_MultiplyInt(RValue* result, const RValue* value, int32_t n);
RValue* RValue_ModInt(RValue* result, const RValue* value, int32_t n);
RValue* RValue_MultiplyReal(RValue* result, const RValue* value, double x);
RValue* RValue_DivideReal(RValue* result, const RValue* value, double x);

// number *= string: the string's text repeated (number as a 32-bit integer) times.
RValue* RValue_RepeatString(RValue* variable, const RValue* text);
// "invalid type for <op> lhs=<text> (type=<kind>), rhs=<text> (type=<kind>)".
void RValue_ReportOperatorTypeError(const char* op, const RValue* l, const RValue* r);
