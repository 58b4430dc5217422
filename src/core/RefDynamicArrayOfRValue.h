// The script array: a collectable object (object kind 5) with value semantics on write. Several values may
// hold one array; a write through a value copies the array first unless the writer owns it (the owner
// token VM_ArrayOwner equals the array's owner) or the value is its only holder. The reference count only
// decides copy-on-write; the garbage collector frees arrays.
#pragma once

#include <cstdint>

#include "core/RValue.h"
#include "core/RoutineTypes.h"
#include "core/StackTrace.h"
#include "core/ZBObjectBase.h"

constexpr uint32_t ARRAY_FLAG_IMMUTABLE = 1u;
// Index that names the whole variable rather than an element.
constexpr int32_t ARRAY_INDEX_NONE = INT32_MIN;
// Longest array the runtime builds: element storage stays below 2 GB.
constexpr int32_t ARRAY_MAX_LENGTH = 0x07FFFFFF;

class RefDynamicArrayOfRValue : public ZBObjectBase
{
public:
    int32_t m_refCount = 1;    // values that hold the array
    uint32_t m_arrayFlags = 0; // ARRAY_FLAG_IMMUTABLE
    RValue* m_elements = nullptr;
    int64_t m_owner = 0;    // owner token of the code that made or last copied the array; 0 for none
    int32_t m_capacity = 0; // values the element storage holds room for (at least the length)
    int32_t m_length = 0;

    // A new empty array: count 1, no owner, length 0, registered with the collector.
    static RefDynamicArrayOfRValue* Create();
    ~RefDynamicArrayOfRValue() override;
    // The collector's free of an array: the base's work, then the array is deleted.
    void Free(bool recycle) override;

    // Sets the length; new elements are reals of value 0. Lengths above ARRAY_MAX_LENGTH are refused (false).
    // Growth by small steps reserves half again the capacity, so appending one element at a time stays linear.
    bool Resize(int32_t length);
    bool IsImmutable() const { return (m_arrayFlags & ARRAY_FLAG_IMMUTABLE) != 0; }

private:
    RefDynamicArrayOfRValue();
};

// The error record an element operation leaves for the caller that owns the access to report.
struct PendingIndexError
{
    bool pending;
    int32_t index;
    int32_t index2;  // 0
    uint32_t length; // array length at the time
    int32_t word3;   // -1
};
extern PendingIndexError g_PendingIndexError;
void Array_SetPendingIndexError(int32_t index, uint32_t length);
void Array_ClearPendingIndexError();

// The array whose element was last handed out by reference: the owner of the caller's following element store.
extern RefDynamicArrayOfRValue* VM_CurrentArrayContainer;
// The struct or instance whose variable is being accessed (set by variable access); null means the global object.
extern ZBObjectBase* VM_AccessedObject;

// A new array with count 1, the given owner and copies of the source's elements; the source's count drops by 1.
RefDynamicArrayOfRValue* Array_Copy(RefDynamicArrayOfRValue* source, int64_t owner);
// Makes a value a new empty array owned by the current token (the value is freed first).
void RValue_MakeNewArray(RValue* v);

RValue* RValue_ArrayElement(RValue* arrayValue, int32_t index);
RValue* RValue_ArrayElementCheckedSlow(RValue* arrayValue, int32_t index);
RValue* RValue_ArrayElementForWriteSlow(RValue* variable, int32_t index);

// The element of an array value, its index checked: a run-time error for a value that is not an array or an index
// outside it. The array takes the current owner token when it has none.
inline RValue* RValue_ArrayElementChecked(RValue* arrayValue, int32_t index)
{
    // The usual read: an array (its kind word exactly, no container bits), the index inside it.
    if (arrayValue->kind == KIND_ARRAY) [[likely]] {
        RefDynamicArrayOfRValue* a = arrayValue->arr;
        if (a != nullptr && static_cast<uint32_t>(index) < static_cast<uint32_t>(a->m_length)) [[likely]] {
            if (a->m_owner == 0) a->m_owner = VM_ArrayOwner;
            return &a->m_elements[index];
        }
    }
    return RValue_ArrayElementCheckedSlow(arrayValue, index);
}

// The element of a variable's array for a write: the array is copied first when the writer neither owns it nor
// holds it alone, made when the variable holds none, grown to the index; null for a negative index, a run-time
// error for an immutable array or one past the longest length.
inline RValue* RValue_ArrayElementForWrite(RValue* variable, int32_t index)
{
    // The usual write: into an array the writer owns (or holds alone, with its owner), writable, the index inside
    // it: nothing is copied, made or grown. Any other kind word goes the long way.
    if (variable->kind == KIND_ARRAY) [[likely]] {
        RefDynamicArrayOfRValue* a = variable->arr;
        if (a != nullptr && (a->m_owner == VM_ArrayOwner || (a->m_refCount == 1 && a->m_owner != 0)) &&
            !a->IsImmutable() && static_cast<uint32_t>(index) < static_cast<uint32_t>(a->m_length)) [[likely]]
            return &a->m_elements[index];
    }
    return RValue_ArrayElementForWriteSlow(variable, index);
}
bool RValue_GetArrayElement(RValue* result, RValue* container, CInstance* self, int32_t index, bool asReference,
                            bool copyOnWrite);
void RValue_SetArrayElement(RValue* variable, const RValue* value, CInstance* self, int32_t index);
void RValue_SetArrayElementNoCopy(RValue* arrayValue, const RValue* value, CInstance* self, int32_t index);
void RValue_SetElement(RValue* element, const RValue* value, CInstance* self, int32_t index);

// Native property object (object kind 4, class "Property"): element reads and writes of a value that holds it
// go to the getter and setter, called as built-ins with (value) or (value, index) arguments.
ZBObjectBase* NativeProperty_Create(ZBObjectBase* owner, BuiltinRoutine getter, BuiltinRoutine setter);
bool NativeProperty_Is(const RValue* v);
