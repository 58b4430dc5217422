// The script value: 16 bytes that every variable, array element, argument and
// stack slot of script code holds. Copies, frees and assignments are inline so
// that values which are not strings, arrays or objects never leave the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "core/RefString.h"

class ZBObjectBase;
class RefDynamicArrayOfRValue;

enum RValueKind : uint32_t
{
    KIND_REAL = 0,
    KIND_STRING = 1,
    KIND_ARRAY = 2,
    KIND_PTR = 3,
    KIND_VEC3 = 4,
    KIND_UNDEFINED = 5,
    KIND_OBJECT = 6,
    KIND_INT32 = 7,
    KIND_VEC4 = 8,
    KIND_VEC44 = 9,
    KIND_INT64 = 10,
    KIND_ACCESSOR = 11,
    KIND_NULL = 12,
    KIND_BOOL = 13,
    KIND_ITERATOR = 14,
    KIND_UNSET = 0x00FFFFFF,
};

// Low 24 bits of the kind word hold the kind; bits 30 and 31 belong to the data-structure containers.
constexpr uint32_t RVALUE_KIND_MASK = 0x00FFFFFFu;
constexpr uint32_t RVALUE_KIND_NESTED_LIST = 1u << 30;
constexpr uint32_t RVALUE_KIND_NESTED_MAP = 1u << 31;
// Kinds that hold a reference (string, array, object) as a bit set over kinds 0 to 31.
constexpr uint32_t RVALUE_REF_KINDS = 0x46u;
// Flag bit on a KIND_PTR value: the value owns the native object it points to.
constexpr uint32_t RVALUE_FLAG_OWNS_NATIVE = 8u;

// Base of native objects that a KIND_PTR value may own; the value deletes it through the virtual destructor.
class CNativeObject
{
public:
    virtual ~CNativeObject() = default;
};

struct RValue
{
    union {
        double real;
        int32_t v32;
        int64_t v64;
        void* ptr;
        RefString* str;
        RefDynamicArrayOfRValue* arr;
        ZBObjectBase* obj;
    };
    uint32_t flags;
    uint32_t kind;
};
static_assert(sizeof(RValue) == 16, "RValue is payload, flags and kind word");
static_assert(offsetof(RValue, flags) == 8 && offsetof(RValue, kind) == 12, "RValue field order");

inline uint32_t RValue_Kind(const RValue* v)
{
    return v->kind & RVALUE_KIND_MASK;
}
inline bool RValue_IsRefKind(uint32_t kind)
{
    return kind < 32 && ((RVALUE_REF_KINDS >> kind) & 1u);
}

// ---- construction helpers (not part of the compiled-code interface; convenience for native code) ----
inline RValue RValue_MakeReal(double d)
{
    RValue v;
    v.v64 = 0;
    v.real = d;
    v.flags = 0;
    v.kind = KIND_REAL;
    return v;
}
inline RValue RValue_MakeBool(bool b)
{
    RValue v = RValue_MakeReal(b ? 1.0 : 0.0);
    v.kind = KIND_BOOL;
    return v;
}
inline RValue RValue_MakeInt32(int32_t i)
{
    RValue v;
    v.v64 = 0;
    v.v32 = i;
    v.flags = 0;
    v.kind = KIND_INT32;
    return v;
}
inline RValue RValue_MakeInt64(int64_t i)
{
    RValue v;
    v.v64 = i;
    v.flags = 0;
    v.kind = KIND_INT64;
    return v;
}
inline RValue RValue_MakePtr(void* p)
{
    RValue v;
    v.v64 = 0;
    v.ptr = p;
    v.flags = 0;
    v.kind = KIND_PTR;
    return v;
}
// Undefined, null and unset carry payload 0.
inline RValue RValue_MakeOfKind(uint32_t kind)
{
    RValue v;
    v.v64 = 0;
    v.flags = 0;
    v.kind = kind;
    return v;
}
inline RValue RValue_MakeUndefined()
{
    return RValue_MakeOfKind(KIND_UNDEFINED);
}

// ---- references ----

// Out-of-line halves of the inline operations below (arrays, objects and owned native pointers).
void RValue_FreeArray(RValue* v);
void RValue_FreeOwnedNative(RValue* v);
void RValue_CopyPayloadArrayOrObject(RValue* dst, const RValue* src);

// Gives back what the value holds. Kind and flags stay as they were: the caller overwrites the value afterwards.
inline void RValue_Free(RValue* v)
{
    // One test for the kinds that hold nothing to give back (every kind but 1 to 3).
    if ((v->kind & RVALUE_KIND_MASK) - KIND_STRING > KIND_PTR - KIND_STRING) return;
    switch (v->kind & RVALUE_KIND_MASK) {
    case KIND_STRING:
        if (v->str) {
            RefString* s = v->str;
            v->str = nullptr;
            s->Release();
        }
        break;
    case KIND_ARRAY:
        if (v->arr) RValue_FreeArray(v);
        break;
    case KIND_PTR:
        if ((v->flags & RVALUE_FLAG_OWNS_NATIVE) && v->ptr) RValue_FreeOwnedNative(v);
        break;
    default:
        break;
    }
}

// Copies the payload of a reference-kind source whose kind and flags the caller already copied, taking a reference.
inline void RValue_CopyPayload(RValue* dst, const RValue* src)
{
    switch (src->kind & RVALUE_KIND_MASK) {
    case KIND_STRING:
        dst->str = src->str;
        if (dst->str) dst->str->AddRef();
        break;
    case KIND_ARRAY:
    case KIND_OBJECT:
        RValue_CopyPayloadArrayOrObject(dst, src);
        break;
    default:
        break;
    }
}

// Frees the destination, then copies kind, flags and payload (taking a reference for reference kinds).
// A copy never owns a native object: the owning flag stays with the source, so two values never delete one object.
inline void RValue_Copy(RValue* dst, const RValue* src)
{
    if (dst == src) return;
    RValue_Free(dst);
    dst->kind = src->kind;
    uint32_t k = src->kind & RVALUE_KIND_MASK;
    dst->flags = (k == KIND_PTR) ? (src->flags & ~RVALUE_FLAG_OWNS_NATIVE) : src->flags;
    if (RValue_IsRefKind(k)) {
        RValue_CopyPayload(dst, src);
    } else {
        dst->v64 = src->v64;
    }
}

// Assignment that stays valid when the source lives inside what the destination holds (a = a[0]).
RValue* RValue_AssignSlow(RValue* dst, const RValue* src);
inline RValue* RValue_Assign(RValue* dst, const RValue* src)
{
    if (dst == src) return dst;
    uint32_t dk = dst->kind & RVALUE_KIND_MASK;
    uint32_t sk = src->kind & RVALUE_KIND_MASK;
    // Neither side holds anything to give back or take: a plain 16-byte copy.
    if (!RValue_IsRefKind(sk) && (dk - 1u) >= 3u) {
        dst->v64 = src->v64;
        dst->kind = src->kind;
        dst->flags = (sk == KIND_PTR) ? (src->flags & ~RVALUE_FLAG_OWNS_NATIVE) : src->flags;
        return dst;
    }
    return RValue_AssignSlow(dst, src);
}

// Frees the value and makes it a new string holding a copy of text.
void RValue_SetString(RValue* v, const char* text);
// Frees the value and makes it hold the given string, taking over the caller's reference.
void RValue_TakeString(RValue* v, RefString* s);

// ---- conversions (errors go through the run-time error reporter; the fallback is returned when it returns) ----
bool RValue_ToBool(const RValue* v);
int32_t RValue_ToInt32(const RValue* v);
int64_t RValue_ToInt64(const RValue* v);
double RValue_ToReal(const RValue* v);
int64_t RValue_ToPointer(const RValue* v);

// Real to integer: truncation toward zero; NaN and out-of-range reals give the most negative value.
inline int32_t Real_ToInt32(double d)
{
    if (d > -2147483649.0 && d < 2147483648.0) return static_cast<int32_t>(d);
    return INT32_MIN;
}
inline int64_t Real_ToInt64(double d)
{
#if defined(__x86_64__)
    // The truncating conversion gives INT64_MIN for NaN and every value out of range, as the checks below do.
    return _mm_cvttsd_si64(_mm_set_sd(d));
#else
    if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) return static_cast<int64_t>(d);
    return INT64_MIN;
#endif
}

// The pointer parse of the conversions: a signed 64-bit base-16 parse ("0x" accepted); 0 without hex digits.
int64_t Text_ParseHex64(const char* text);
