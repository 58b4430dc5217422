/*
 * Does the work the inline value operations leave over, and converts script values to native
 * types. Copies and assignments of arrays and objects end in RValue_CopyPayloadArrayOrObject,
 * which tells the collector about the new reference. Each conversion switches on the masked kind.
 * The numeric ones turn an object into a plain number through the object model's hook and then
 * convert that number with the same function. A value that cannot be converted is reported through
 * VM_ThrowError, and the return after it counts only when that call comes back.
 */
#include "core/RValue.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/GCHeap.h"
#include "core/ObjectHooks.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/RunTimeError.h"
#include "core/StackTrace.h"
#include "core/StringConversion.h"
#include "core/ZBObjectBase.h"

// Lowers the count and deletes nothing, even at zero. v->arr keeps its pointer, so the caller must
// overwrite the value before it is freed again, or the count drops twice for one reference.
void RValue_FreeArray(RValue* v)
{
    RefDynamicArrayOfRValue* a = v->arr;
    a->m_refCount--;
    if (a->m_owner == 0) a->m_owner = VM_ArrayOwner;
}

void RValue_FreeOwnedNative(RValue* v)
{
    // The pointer must have been stored as a CNativeObject address, since the cast from void*
    // cannot adjust it. It is cleared before the delete, so a destructor that reaches this value
    // finds null.
    CNativeObject* o = static_cast<CNativeObject*>(v->ptr);
    v->ptr = nullptr;
    delete o;
}

// Arrays are counted and passed to the write barrier; objects carry no count here and only pass
// the barrier. A null payload is copied as it is.
void RValue_CopyPayloadArrayOrObject(RValue* dst, const RValue* src)
{
    if ((src->kind & RVALUE_KIND_MASK) == KIND_ARRAY) {
        RefDynamicArrayOfRValue* a = src->arr;
        dst->arr = a;
        if (a != nullptr) {
            a->m_refCount++;
            if (a->m_owner == 0) a->m_owner = VM_ArrayOwner;
            GC_WriteBarrierFromOwner(a);
        }
    } else {
        ZBObjectBase* o = src->obj;
        dst->obj = o;
        if (o != nullptr) GC_WriteBarrierFromOwner(o);
    }
}

RValue* RValue_AssignSlow(RValue* dst, const RValue* src)
{
    // A bit copy that takes no reference, made first because src may lie inside what dst is about
    // to give back.
    RValue tmp = *src;
    uint32_t sk = tmp.kind & RVALUE_KIND_MASK;
    RefDynamicArrayOfRValue* keep = (sk == KIND_ARRAY) ? tmp.arr : nullptr;
    // The extra count holds the source array while dst is freed. With dst and src sharing one
    // array of count 2, the count goes 3, 2, 1 and, after the payload copy, back to 2.
    if (keep) keep->m_refCount++;
    RValue_Free(dst);
    if (keep) keep->m_refCount--;
    dst->kind = tmp.kind;
    dst->flags = (sk == KIND_PTR) ? (tmp.flags & ~RVALUE_FLAG_OWNS_NATIVE) : tmp.flags;
    if (RValue_IsRefKind(sk)) {
        RValue_CopyPayload(dst, &tmp);
    } else {
        dst->v64 = tmp.v64;
    }
    return dst;
}

void RValue_TakeString(RValue* v, RefString* s)
{
    // No reference is added for s. If v already holds s, the caller's reference must be a separate
    // one, because v's own is given back here.
    RValue_Free(v);
    v->str = s;
    v->flags = 0;
    v->kind = KIND_STRING;
}

void RValue_SetString(RValue* v, const char* text)
{
    // The copy is made before v is freed, so text may point into the string v holds now.
    RValue_TakeString(v, RefString::Create(text));
}

// ---- text parses ----

int64_t Text_ParseHex64(const char* text)
{
    // Reading stops at the first character that is no hex digit: "1Fzz" gives 31. Values beyond
    // the signed range stop at its ends, so sixteen F digits give INT64_MAX.
    return strtoll(text, nullptr, 16);
}

// ---- conversions ----

namespace {

// Null when the value holds no string; the conversions take that as false or 0 without an error.
inline const char* StringText(const RValue* v)
{
    return (v->str != nullptr) ? v->str->m_text : nullptr;
}

// The number an object converts to, as a value (real, or int64 for hexadecimal texts).
RValue ObjectNumber(const RValue* v)
{
    RValue n = RValue_MakeOfKind(KIND_UNSET);
    // The value starts as unset to show whether the hook wrote a number. Any status but
    // JS_STATUS_OK, or a value still unset, becomes real 0, after freeing whatever the hook may
    // have stored.
    if (ObjectHooks_ObjectToNumber(&n, v, false) != JS_STATUS_OK || RValue_Kind(&n) == KIND_UNSET) {
        RValue_Free(&n);
        return RValue_MakeReal(0.0);
    }
    return n;
}

} // namespace

bool RValue_ToBool(const RValue* v)
{
    switch (RValue_Kind(v)) {
    case KIND_REAL:
    case KIND_BOOL:
        // Real 0.5 is false and 0.6 is true; negative numbers and NaN are false.
        return v->real > 0.5;
    case KIND_STRING: {
        const char* t = StringText(v);
        if (t == nullptr) return false;
        bool b;
        if (VM_TryStringToBool(t, &b)) return b;
        VM_ThrowError("unable to convert string \"%s\" to bool", t);
        return false;
    }
    case KIND_ARRAY:
        VM_ThrowError("bool argument is array");
        return false;
    case KIND_PTR:
        VM_ThrowError("bool argument is ptr");
        return false;
    // Undefined is simply false here, whereas the four conversions below report it as an error.
    case KIND_UNDEFINED:
        return false;
    case KIND_OBJECT:
        // Any object is true; its number is not asked for.
        return v->obj != nullptr;
    case KIND_INT32:
        return v->v32 > 0;
    case KIND_INT64:
        return v->v64 > 0;
    case KIND_UNSET:
        VM_ThrowError("bool argument is unset");
        return false;
    default:
        // Kinds without a case of their own end here: a null value reports type 12.
        VM_ThrowError("bool argument incorrect type %d", static_cast<int>(RValue_Kind(v)));
        return false;
    }
}

int32_t RValue_ToInt32(const RValue* v)
{
    switch (RValue_Kind(v)) {
    case KIND_REAL:
    case KIND_BOOL:
        return Real_ToInt32(v->real);
    case KIND_STRING: {
        const char* t = StringText(v);
        if (t == nullptr) return 0;
        int32_t n;
        if (VM_TryStringToInt32(t, &n)) return n;
        VM_ThrowError("unable to convert string \"%s\" to integer", t);
        return 0;
    }
    case KIND_ARRAY:
        VM_ThrowError("I32 argument is array");
        return 0;
    case KIND_PTR:
        return static_cast<int32_t>(static_cast<uint32_t>(v->v64));
    case KIND_UNDEFINED:
        VM_ThrowError("I32 argument is undefined");
        return 0;
    case KIND_OBJECT: {
        // The hook gives a real or an int64, so the call on n goes no deeper than one level.
        RValue n = ObjectNumber(v);
        int32_t r = RValue_ToInt32(&n);
        RValue_Free(&n);
        return r;
    }
    case KIND_INT32:
        return v->v32;
    case KIND_INT64:
        // Keeps the low 32 bits: int64 4294967297 gives 1, while the same number held as a real is
        // out of range and gives INT32_MIN.
        return static_cast<int32_t>(static_cast<uint32_t>(v->v64));
    case KIND_UNSET:
        VM_ThrowError("I32 argument is unset");
        return 0;
    default:
        VM_ThrowError("I32 argument incorrect type %d", static_cast<int>(RValue_Kind(v)));
        return 0;
    }
}

int64_t RValue_ToInt64(const RValue* v)
{
    switch (RValue_Kind(v)) {
    case KIND_REAL:
    case KIND_BOOL:
        // Fractions are dropped toward zero: 2.9 gives 2 and -2.9 gives -2.
        return Real_ToInt64(v->real);
    case KIND_STRING: {
        const char* t = StringText(v);
        if (t == nullptr) return 0;
        int64_t n;
        if (VM_TryStringToInt64(t, &n)) return n;
        VM_ThrowError("unable to convert string \"%s\" to int64", t);
        return 0;
    }
    case KIND_ARRAY:
        VM_ThrowError("INT64 argument is array");
        return 0;
    case KIND_PTR:
        return v->v64;
    case KIND_UNDEFINED:
        VM_ThrowError("I64 argument is undefined");
        return 0;
    case KIND_OBJECT: {
        RValue n = ObjectNumber(v);
        int64_t r = RValue_ToInt64(&n);
        RValue_Free(&n);
        return r;
    }
    case KIND_INT32:
        return v->v32;
    case KIND_INT64:
        return v->v64;
    case KIND_UNSET:
        VM_ThrowError("I64 argument is unset");
        return 0;
    default:
        VM_ThrowError("I64 argument incorrect type %d", static_cast<int>(RValue_Kind(v)));
        return 0;
    }
}

double RValue_ToReal(const RValue* v)
{
    switch (RValue_Kind(v)) {
    case KIND_REAL:
    case KIND_BOOL:
        return v->real;
    case KIND_STRING: {
        const char* t = StringText(v);
        if (t == nullptr) return 0.0;
        double d;
        if (VM_TryStringToReal(t, &d)) return d;
        VM_ThrowError("unable to convert string \"%s\" to number", t);
        return 0.0;
    }
    case KIND_ARRAY:
        VM_ThrowError("REAL argument is array");
        return 0.0;
    case KIND_PTR:
        return static_cast<double>(v->v64);
    case KIND_UNDEFINED:
        VM_ThrowError("REAL argument is undefined");
        return 0.0;
    case KIND_OBJECT: {
        RValue n = ObjectNumber(v);
        double r = RValue_ToReal(&n);
        RValue_Free(&n);
        return r;
    }
    case KIND_INT32:
        return static_cast<double>(v->v32);
    case KIND_INT64:
        // Beyond 2^53 a double cannot hold every integer: 9007199254740993 becomes
        // 9007199254740992.
        return static_cast<double>(v->v64);
    case KIND_UNSET:
        VM_ThrowError("REAL argument is unset");
        return 0.0;
    default:
        VM_ThrowError("REAL argument incorrect type %d", static_cast<int>(RValue_Kind(v)));
        return 0.0;
    }
}

int64_t RValue_ToPointer(const RValue* v)
{
    switch (RValue_Kind(v)) {
    case KIND_REAL:
    case KIND_BOOL:
        return Real_ToInt64(v->real);
    case KIND_STRING: {
        const char* t = StringText(v);
        if (t == nullptr) return 0;
        // Text is read as base 16, so "10" gives 16. Text without hex digits gives 0 and no error.
        return Text_ParseHex64(t);
    }
    case KIND_ARRAY:
        VM_ThrowError("PTR argument is array");
        return 0;
    case KIND_PTR:
        return v->v64;
    case KIND_UNDEFINED:
        VM_ThrowError("PTR argument is undefined");
        return 0;
    case KIND_OBJECT:
        // The result is the object's own address, not the number it converts to; a null object
        // gives 0.
        return static_cast<int64_t>(reinterpret_cast<intptr_t>(v->obj));
    case KIND_INT32:
        // The sign is extended, so -1 sets all 64 bits.
        return v->v32;
    case KIND_INT64:
        return v->v64;
    case KIND_UNSET:
        VM_ThrowError("PTR argument is unset");
        return 0;
    default:
        VM_ThrowError("PTR argument incorrect type %d", static_cast<int>(RValue_Kind(v)));
        return 0;
    }
}
