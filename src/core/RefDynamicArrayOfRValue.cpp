/*
 * Implements the storage, copy-on-write and element access of script arrays, and the native
 * property objects that pass element reads and writes on to a getter and setter. An element write
 * through a variable first settles which array may change (the one held, a copy or a new one),
 * then claims it if unowned, grows it and stores. Some failures raise a run-time error at once,
 * while others are left in g_PendingIndexError for the caller. New references between collectable
 * objects are reported through GC_WriteBarrier.
 */
#include "core/RefDynamicArrayOfRValue.h"

#include <cstring>

#include "core/GCHeap.h"
#include "core/MemoryManager.h"
#include "core/RunTimeError.h"
#include "core/StackTrace.h"

PendingIndexError g_PendingIndexError = {false, 0, 0, 0, -1};
RefDynamicArrayOfRValue* VM_CurrentArrayContainer = nullptr;
ZBObjectBase* VM_AccessedObject = nullptr;

// Registration makes the collector responsible for the array's lifetime, so a count that falls to
// zero frees nothing here.
RefDynamicArrayOfRValue::RefDynamicArrayOfRValue() : ZBObjectBase(0, KIND_UNSET)
{
    m_kind = OBJECT_KIND_ARRAY;
    GC_RegisterObject(this);
}

RefDynamicArrayOfRValue* RefDynamicArrayOfRValue::Create()
{
    return new RefDynamicArrayOfRValue();
}

RefDynamicArrayOfRValue::~RefDynamicArrayOfRValue()
{
    // The container of the last element reference must never outlive the array.
    if (VM_CurrentArrayContainer == this) VM_CurrentArrayContainer = nullptr;
    if (m_elements != nullptr) {
        for (int32_t i = 0; i < m_length; ++i) {
            // Strings and owned native objects are given back. A nested array belongs to the collector like this
            // one: it may be freed in the same sweep, before or after this array, so it is not touched here.
            if (RValue_Kind(&m_elements[i]) != KIND_ARRAY) RValue_Free(&m_elements[i]);
            m_elements[i] = RValue_MakeUndefined();
        }
        MM_FREE(m_elements);
    }
    m_elements = nullptr;
    m_length = 0;
}

// The base's work needs a live object, so it runs before the delete; nothing may touch the array
// afterwards.
void RefDynamicArrayOfRValue::Free(bool recycle)
{
    ZBObjectBase::Free(recycle);
    delete this;
}

// Shrinking frees the dropped values and keeps the capacity, except at length 0, where the storage
// is given back. Growing may move the storage, so element pointers taken before the call must not
// be used after it. On a refusal the length, capacity and elements are unchanged.
bool RefDynamicArrayOfRValue::Resize(int32_t length)
{
    if (length < 0 || length > ARRAY_MAX_LENGTH) return false;
    if (length == m_length) return true;
    if (length < m_length) {
        for (int32_t i = length; i < m_length; ++i) {
            RValue_Free(&m_elements[i]);
            // The freed slot is zeroed so that no stale reference stays behind in the spare
            // capacity.
            memset(static_cast<void*>(&m_elements[i]), 0, sizeof(RValue));
        }
        if (length == 0) {
            MM_FREE(m_elements);
            m_elements = nullptr;
            m_capacity = 0;
        }
        m_length = length;
        return true;
    }
    if (length > m_capacity) {
        // Half again the capacity, or the requested length if that is larger: capacity 10 asked
        // for 11 becomes 15, asked for 40 becomes 40, and an empty array asked for 1 gets exactly
        // 1.
        int64_t capacity = static_cast<int64_t>(m_capacity) + m_capacity / 2;
        if (capacity < length) capacity = length;
        if (capacity > ARRAY_MAX_LENGTH) capacity = ARRAY_MAX_LENGTH;
        RValue* fresh = static_cast<RValue*>(MM_REALLOC(m_elements, static_cast<size_t>(capacity) * sizeof(RValue)));
        if (fresh == nullptr) return false;
        m_elements = fresh;
        m_capacity = static_cast<int32_t>(capacity);
    }
    // Clears just the slots that become visible; spare capacity beyond the new length stays
    // uninitialised until a later growth reaches it.
    memset(static_cast<void*>(m_elements + m_length), 0, static_cast<size_t>(length - m_length) * sizeof(RValue));
    m_length = length;
    return true;
}

// Only records the failure and raises nothing. A second failure before the record is cleared
// overwrites the first.
void Array_SetPendingIndexError(int32_t index, uint32_t length)
{
    g_PendingIndexError.pending = true;
    g_PendingIndexError.index = index;
    g_PendingIndexError.index2 = 0;
    g_PendingIndexError.length = length;
    g_PendingIndexError.word3 = -1;
}

void Array_ClearPendingIndexError()
{
    g_PendingIndexError = {false, 0, 0, 0, -1};
}

namespace {

ZBObjectBase* OwnerOrGlobal()
{
    ZBObjectBase* o = GC_GetOwner();
    return o != nullptr ? o : GC_GetGlobalObject();
}

ZBObjectBase* AccessedOrGlobal()
{
    return VM_AccessedObject != nullptr ? VM_AccessedObject : GC_GetGlobalObject();
}

// An owner of 0 means unclaimed, and the first access claims the array for the current token. An
// owner already set is left alone, which is what lets a later writer with another token be told
// apart.
inline void TakeOwner(RefDynamicArrayOfRValue* a)
{
    if (a->m_owner == 0) a->m_owner = VM_ArrayOwner;
}

// Applies the copy-on-write rule to a variable holding a non-null array; returns the array to write.
RefDynamicArrayOfRValue* CopyOnWrite(RValue* variable, ZBObjectBase* barrierContainer)
{
    RefDynamicArrayOfRValue* a = variable->arr;
    // A copy needs both a foreign owner and a count other than 1. With owner 7, token 9 and count
    // 2, the variable gets a copy and the original keeps count 1; with count 1 the same write goes
    // in place.
    if (a->m_owner != VM_ArrayOwner && a->m_refCount != 1) {
        a = Array_Copy(a, VM_ArrayOwner);
        variable->arr = a;
        if (barrierContainer != nullptr) GC_WriteBarrier(barrierContainer, a);
    }
    return a;
}

struct NativePropertyParts
{
    ZBObjectBase* owner;
    BuiltinRoutine getter;
    BuiltinRoutine setter;
};

// Reads back the three slots filled by NativeProperty_Create: 0 is the owner, 1 the getter, 2 the
// setter. A slot that is absent or holds another kind yields null, which the callers test for.
NativePropertyParts NativeProperty_Parts(ZBObjectBase* o)
{
    NativePropertyParts p{nullptr, nullptr, nullptr};
    RValue* v0 = o->FindVar(0);
    RValue* v1 = o->FindVar(1);
    RValue* v2 = o->FindVar(2);
    if (v0 && RValue_Kind(v0) == KIND_PTR) p.owner = static_cast<ZBObjectBase*>(v0->ptr);
    if (v1 && RValue_Kind(v1) == KIND_PTR) p.getter = reinterpret_cast<BuiltinRoutine>(v1->ptr);
    if (v2 && RValue_Kind(v2) == KIND_PTR) p.setter = reinterpret_cast<BuiltinRoutine>(v2->ptr);
    return p;
}

// Reads through a native property object; false when an error was reported (and returned).
bool NativeProperty_Get(ZBObjectBase* prop, RValue* result, CInstance* self, int32_t index)
{
    NativePropertyParts p = NativeProperty_Parts(prop);
    if (p.getter == nullptr) {
        VM_ThrowError("Unable to get property");
        return false;
    }
    // An owner bound at creation takes precedence over the caller's self; self serves only
    // properties created without an owner.
    CInstance* target = p.owner != nullptr ? AsInstanceArg(p.owner) : self;
    if (target == nullptr) {
        VM_ThrowError("Dynamically bound property called with NULL self");
        return false;
    }
    RValue arg = RValue_MakeInt64(index);
    // The old result is released before the getter writes a new one, since overwriting it would
    // lose its reference.
    RValue_Free(result);
    *result = RValue_MakeUndefined();
    p.getter(*result, target, target, 1, &arg);
    uint32_t k = RValue_Kind(result);
    // A collectable value returned by the getter is a new reference for the current owner, so it
    // is reported to the collector.
    if ((k == KIND_ARRAY || k == KIND_OBJECT || k == KIND_ACCESSOR) && result->ptr != nullptr) {
        GC_WriteBarrier(GC_GetOwner(), static_cast<ZBObjectBase*>(result->ptr));
    }
    return true;
}

void NativeProperty_Set(ZBObjectBase* prop, const RValue* value, CInstance* self, int32_t index)
{
    NativePropertyParts p = NativeProperty_Parts(prop);
    if (p.setter == nullptr) {
        VM_ThrowError("Unable to set property");
        return;
    }
    CInstance* target = p.owner != nullptr ? AsInstanceArg(p.owner) : self;
    if (target == nullptr) {
        VM_ThrowError("Dynamically bound property called with NULL self");
        return;
    }
    RValue args[2];
    args[0] = *value;
    args[1] = RValue_MakeInt64(index);
    RValue scratch = RValue_MakeUndefined();
    p.setter(scratch, target, target, 1, args);
    // The setter's return value is not used, but it may hold a reference and so is freed.
    RValue_Free(&scratch);
}

} // namespace

bool NativeProperty_Is(const RValue* v)
{
    return RValue_Kind(v) == KIND_OBJECT && v->obj != nullptr && v->obj->m_kind == OBJECT_KIND_NATIVEPROPERTY;
}

// The slot order here must match NativeProperty_Parts. Either routine may be null: the matching
// read or write then raises an error when it is attempted.
ZBObjectBase* NativeProperty_Create(ZBObjectBase* owner, BuiltinRoutine getter, BuiltinRoutine setter)
{
    ZBObjectBase* o = ZBObjectBase_New(3, KIND_UNSET, OBJECT_KIND_NATIVEPROPERTY, false);
    o->m_className = "Property";
    o->m_prototype = nullptr;
    o->m_flags |= OBJECT_FLAG_EXTENSIBLE;
    *o->FindOrAllocVar(0) = RValue_MakePtr(owner);
    *o->FindOrAllocVar(1) = RValue_MakePtr(reinterpret_cast<void*>(getter));
    *o->FindOrAllocVar(2) = RValue_MakePtr(reinterpret_cast<void*>(setter));
    // The owner is stored as a plain pointer value, so the reference to it is reported explicitly.
    if (owner != nullptr) GC_WriteBarrier(o, owner);
    return o;
}

RefDynamicArrayOfRValue* Array_Copy(RefDynamicArrayOfRValue* source, int64_t owner)
{
    RefDynamicArrayOfRValue* a = RefDynamicArrayOfRValue::Create();
    a->m_owner = owner;
    if (source->m_length > 0 && a->Resize(source->m_length)) {
        // The copy is the collector's current owner while its elements are filled in.
        GCOwnerScope scope(a);
        for (int32_t i = 0; i < source->m_length; ++i)
            RValue_Copy(&a->m_elements[i], &source->m_elements[i]);
    }
    // The caller's variable moves from the source to the copy, so its hold on the source ends
    // here. A caller must therefore replace its own pointer with the returned array.
    source->m_refCount--;
    return a;
}

// The count of 1 set at creation stands for v itself. The old value is freed first, so anything
// still needed from inside it must be copied beforehand, as RValue_SetArrayElement does.
void RValue_MakeNewArray(RValue* v)
{
    RValue_Free(v);
    RefDynamicArrayOfRValue* a = RefDynamicArrayOfRValue::Create();
    a->m_owner = VM_ArrayOwner;
    v->arr = a;
    v->flags = 0;
    v->kind = KIND_ARRAY;
}

// The lenient lookup: an unset value raises an error, but a value that is not an array, a null
// array or an index out of range just gives null. It neither claims nor copies the array.
RValue* RValue_ArrayElement(RValue* arrayValue, int32_t index)
{
    uint32_t k = RValue_Kind(arrayValue);
    if (k == KIND_UNSET) {
        VM_ThrowError("ARRAY argument is unset");
        return nullptr;
    }
    if (k != KIND_ARRAY || arrayValue->arr == nullptr) return nullptr;
    RefDynamicArrayOfRValue* a = arrayValue->arr;
    if (index < 0 || index >= a->m_length) return nullptr;
    return &a->m_elements[index];
}

RValue* RValue_ArrayElementCheckedSlow(RValue* arrayValue, int32_t index)
{
    if (RValue_Kind(arrayValue) != KIND_ARRAY || arrayValue->arr == nullptr) {
        VM_ThrowError("trying to index variable that is not an array");
        return nullptr;
    }
    RefDynamicArrayOfRValue* a = arrayValue->arr;
    // Claimed before the index test, so an access that fails on its index still leaves the array
    // owned.
    TakeOwner(a);
    if (index >= 0 && index < a->m_length) return &a->m_elements[index];
    VM_ThrowError("index out of bounds request %d maximum size is %d", index, a->m_length);
    return nullptr;
}

RValue* RValue_ArrayElementForWriteSlow(RValue* variable, int32_t index)
{
    RefDynamicArrayOfRValue* a;
    if (RValue_Kind(variable) == KIND_ARRAY && variable->arr != nullptr) {
        // The copy must be decided before TakeOwner. Claiming a shared, unowned array first would
        // make its owner equal the token, the copy would be skipped, and the other holders would
        // see the write.
        a = CopyOnWrite(variable, OwnerOrGlobal());
    } else {
        RValue_MakeNewArray(variable);
        a = variable->arr;
        GC_WriteBarrier(OwnerOrGlobal(), a);
    }
    TakeOwner(a);
    // Tested on the array that will be written: Array_Copy does not carry the flags over, so a
    // fresh copy is writable even when its source is immutable.
    if (a->IsImmutable()) {
        VM_ThrowError("Unable to write to immutable array");
        return nullptr;
    }
    if (index < 0) return nullptr;
    // Writing past the end extends the array: index 5 on length 2 gives length 6, with elements 2
    // to 5 zeroed before the caller writes the last.
    if (index >= a->m_length && !a->Resize(index + 1)) {
        VM_ThrowError("index out of bounds request %d maximum size is %d", index, ARRAY_MAX_LENGTH);
        return nullptr;
    }
    return &a->m_elements[index];
}

// Stores over an existing slot, releasing what it held. A slot holding a native property keeps
// that property, and the value goes to its setter instead.
void RValue_SetElement(RValue* element, const RValue* value, CInstance* self, int32_t index)
{
    if (NativeProperty_Is(element)) {
        NativeProperty_Set(element->obj, value, self, index);
        return;
    }
    // Storing a slot onto itself must stop here, because the free below would destroy the value
    // about to be copied.
    if (element == value) return;
    RValue_Free(element);
    element->kind = value->kind;
    uint32_t k = RValue_Kind(value);
    // A copied pointer loses the ownership flag, so the native object stays owned by the source
    // value and is not given back twice.
    element->flags = (k == KIND_PTR) ? (value->flags & ~RVALUE_FLAG_OWNS_NATIVE) : value->flags;
    // Reference kinds go through RValue_CopyPayload; for other kinds the 64-bit payload is the
    // whole value.
    if (RValue_IsRefKind(k)) {
        RValue_CopyPayload(element, value);
    } else {
        element->v64 = value->v64;
    }
}

namespace {

// The tail shared by the element stores: owner, immutability, growth, index check and the store itself.
void StoreIntoArray(RefDynamicArrayOfRValue* a, const RValue* value, CInstance* self, int32_t index)
{
    TakeOwner(a);
    if (a->IsImmutable()) {
        VM_ThrowError("Unable to write to immutable array");
        return;
    }
    if (index < 0) {
        // A bad index is left pending here rather than raised, unlike in
        // RValue_ArrayElementForWriteSlow.
        Array_SetPendingIndexError(index, static_cast<uint32_t>(a->m_length));
        return;
    }
    if (index >= a->m_length) {
        // The position is worked out before Resize, while the old bounds are still valid. For a[9]
        // = a[2] on a length of 4, inside is 2, and value is pointed at slot 2 of the new storage.
        RValue* oldStart = a->m_elements;
        RValue* oldEnd = oldStart + a->m_length;
        // A value inside the old storage (an element of this same array) moves with the storage.
        ptrdiff_t inside = (value >= oldStart && value < oldEnd) ? (value - oldStart) : -1;
        if (!a->Resize(index + 1)) {
            Array_SetPendingIndexError(index, static_cast<uint32_t>(a->m_length));
            return;
        }
        if (inside >= 0) value = a->m_elements + inside;
    }
    GCOwnerScope scope(a);
    RValue_SetElement(&a->m_elements[index], value, self, index);
}

} // namespace

void RValue_SetArrayElement(RValue* variable, const RValue* value, CInstance* self, int32_t index)
{
    uint32_t k = RValue_Kind(variable);
    // A non-array addressed as a whole is a plain store. A native property takes this path for any
    // index, so the index reaches its setter instead of the variable turning into an array.
    if ((k != KIND_ARRAY && index == ARRAY_INDEX_NONE) || NativeProperty_Is(variable)) {
        RValue_SetElement(variable, value, self, index);
        return;
    }
    if (k == KIND_ARRAY && index == ARRAY_INDEX_NONE) {
        // Assigning a whole array shares it rather than copying its elements. An unowned one is
        // claimed now, so a later write under another token finds a foreign owner and copies while
        // it is shared.
        if (RValue_Kind(value) == KIND_ARRAY && value->arr != nullptr) TakeOwner(value->arr);
        RValue_Assign(variable, value);
        return;
    }
    RefDynamicArrayOfRValue* a;
    // A copied or new array is a new reference from the variable's container (the accessed object, or the global
    // object): without the barrier an older container would not keep it alive.
    if (k == KIND_ARRAY && variable->arr != nullptr) {
        a = CopyOnWrite(variable, AccessedOrGlobal());
    } else {
        // The value to store may live inside what the variable holds: keep a copy across the free.
        RValue keep = RValue_MakeUndefined();
        RValue_Copy(&keep, value);
        RValue_MakeNewArray(variable);
        a = variable->arr;
        // Left unowned for the moment; TakeOwner in StoreIntoArray claims it.
        a->m_owner = 0;
        GC_WriteBarrier(AccessedOrGlobal(), a);
        StoreIntoArray(a, &keep, self, index);
        RValue_Free(&keep);
        return;
    }
    StoreIntoArray(a, value, self, index);
}

// Skips copy-on-write, so the change is seen through every value that holds this array. It never
// makes an array either: anything else is an error.
void RValue_SetArrayElementNoCopy(RValue* arrayValue, const RValue* value, CInstance* self, int32_t index)
{
    if (RValue_Kind(arrayValue) != KIND_ARRAY || arrayValue->arr == nullptr) {
        VM_ThrowError("trying to index variable that is not an array");
        return;
    }
    StoreIntoArray(arrayValue->arr, value, self, index);
}

// Reads an element, or with asReference yields a pointer to its slot for a further index or store.
// False means that the index failed: result is then real 0 and the error is pending. True also
// covers the case where an error was already raised.
bool RValue_GetArrayElement(RValue* result, RValue* container, CInstance* self, int32_t index, bool asReference,
                            bool copyOnWrite)
{
    if (index == ARRAY_INDEX_NONE) {
        if (RValue_Kind(container) == KIND_ARRAY && container->arr != nullptr) TakeOwner(container->arr);
        if (NativeProperty_Is(container)) {
            NativeProperty_Get(container->obj, result, self, index);
            return true;
        }
        RValue_Assign(result, container);
        return true;
    }
    if (RValue_Kind(container) != KIND_ARRAY) {
        // Tested before the native property case, so a reference request replaces any non-array, a
        // property included, with a new array. With copyOnWrite, index 3 then grows it to length
        // 4; without it the array stays empty and the index fails.
        if (asReference) {
            RValue_MakeNewArray(container);
            container->arr->m_owner = 0;
            GC_WriteBarrier(AccessedOrGlobal(), container->arr);
        } else if (NativeProperty_Is(container)) {
            NativeProperty_Get(container->obj, result, self, index);
            return true;
        } else {
            VM_ThrowError("trying to index a variable which is not an array");
            RValue_Assign(result, container);
            return true;
        }
    }
    RefDynamicArrayOfRValue* a = container->arr;
    if (a != nullptr) {
        // An unowned array is claimed here, so the owner test below then finds the current token
        // and does not copy it. That test goes by owner alone and ignores the count.
        TakeOwner(a);
        if (asReference && copyOnWrite) {
            // Copy first, then grow the copy: other holders of a shared array keep its old length.
            if (a->m_owner != VM_ArrayOwner) {
                a = Array_Copy(a, VM_ArrayOwner);
                container->arr = a;
                GC_WriteBarrier(AccessedOrGlobal(), a);
            }
            // A negative index is not grown for and falls through to the pending error. A refused
            // growth ends there too, because the range test below fails.
            if (index >= a->m_length && index >= 0) a->Resize(index + 1);
        }
        if (index >= 0 && index < a->m_length) {
            RValue* e = &a->m_elements[index];
            if (asReference) {
                // A reference to an element is meant for indexing deeper, as in a[i][j], so an
                // element that is not an array is replaced by an empty one and its old value is
                // lost.
                if (RValue_Kind(e) != KIND_ARRAY) {
                    RValue_MakeNewArray(e);
                    e->arr->m_owner = 0;
                    // The new inner array is referenced from the outer one, so the outer array is
                    // the container reported.
                    GC_WriteBarrier(a, e->arr);
                }
                RValue_Free(result);
                *result = RValue_MakePtr(e);
                // Remembered with the pointer, since the bare slot address does not tell which
                // array it lies in. The pointer holds only until that array's storage is resized
                // or freed.
                VM_CurrentArrayContainer = a;
                return true;
            }
            // A read by value hands out no slot, so a container left from an earlier reference
            // must not linger.
            VM_CurrentArrayContainer = nullptr;
            if (NativeProperty_Is(e)) {
                NativeProperty_Get(e->obj, result, self, index);
                return true;
            }
            RValue_Assign(result, e);
            return true;
        }
    }
    // Reached for a null array, which reports length 0, and for an index still out of range.
    Array_SetPendingIndexError(index, a != nullptr ? static_cast<uint32_t>(a->m_length) : 0u);
    RValue_Free(result);
    *result = RValue_MakeReal(0.0);
    return false;
}
