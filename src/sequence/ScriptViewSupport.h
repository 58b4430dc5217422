// Shared pieces of the sequence family's property routines: the index rules of scalar and list properties, list
// reads as new arrays, the checks of list writes, and the conversions of written values.
#pragma once

#include <cstdint>
#include <vector>

#include "core/ArgumentFetch.h"
#include "core/CStringRoutines.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/RoutineTypes.h"
#include "core/RunTimeError.h"
#include "core/ZBObjectBase.h"
#include "script/BuiltinResults.h"

class CKeyFrameStore;

namespace seqview {

// A native property's routines take the built-in parameter list: a getter receives the element index in args[0],
// a setter the value in args[0] and then the index in args[1].

template <typename T> T* Self(CInstance* self)
{
    return static_cast<T*>(AsObjectArg(self));
}

inline int64_t IndexOf(const RValue* index)
{
    return RValue_ToInt64(index);
}
inline bool HasIndex(const RValue* index)
{
    return IndexOf(index) != ARRAY_INDEX_NONE;
}

// Scalar properties take no element index.
inline void RefuseIndex(const RValue* index)
{
    if (HasIndex(index)) VM_ThrowErrorText("trying to index a property which is not an array");
}

inline void SetObject(RValue& result, ZBObjectBase* object)
{
    RValue_Free(&result);
    result = RValue_MakeUndefined();
    if (object == nullptr) {
        result = RValue_MakeReal(-1.0);
        return;
    }
    result.kind = KIND_OBJECT;
    result.obj = object;
}

inline void SetString(RValue& result, const char* text)
{
    RValue_SetString(&result, text != nullptr ? text : "");
}

// The text of a written value as a new owned copy replacing the old one.
inline void ReplaceText(char*& field, const RValue* value)
{
    RValue copy = *value;
    const char* text = Arg_GetString(&copy, 0);
    MM_FREE(field);
    field = VM_StrDup(text);
}

// A list read: the whole list as a new array, or one element; an index outside the list raises the message
// (which takes the index and the count).
template <typename T> void ReadList(RValue& result, const std::vector<T*>& list, const RValue* index, const char* rangeMessage)
{
    const int32_t count = static_cast<int32_t>(list.size());
    if (HasIndex(index)) {
        const int64_t i = IndexOf(index);
        if (i < 0 || i >= count) VM_ThrowError(rangeMessage, static_cast<int32_t>(i), count);
        SetObject(result, list[static_cast<size_t>(i)]);
        return;
    }
    RValue_Free(&result);
    RValue_MakeNewArray(&result);
    for (int32_t i = count - 1; i >= 0; --i) { // the last element first: the array is sized once
        RValue element = RValue_MakeUndefined();
        element.kind = KIND_OBJECT;
        element.obj = list[static_cast<size_t>(i)];
        RValue_SetArrayElement(&result, &element, nullptr, i);
    }
}

struct ListWriteTexts
{
    const char* element; // an element index was given
    const char* array;   // the array has a length but no storage
    const char* entry;   // entry %d is not of the required kind
};

// The checks of a list write. False (nothing to change) for a value that is not an array; raises the texts'
// errors; otherwise the array's objects, in array order, all of the object kind. `accept` may refuse an entry
// that is of the kind but cannot be taken (it then raises the entry message).
template <typename Accept>
bool CheckListWrite(const RValue* value, const RValue* index, int32_t kind, const ListWriteTexts& texts,
                    std::vector<ZBObjectBase*>* out, Accept&& accept)
{
    if (HasIndex(index)) VM_ThrowErrorText(texts.element);
    if (RValue_Kind(value) != KIND_ARRAY || value->arr == nullptr) return false;
    const RefDynamicArrayOfRValue* array = value->arr;
    if (array->m_length > 0 && array->m_elements == nullptr) VM_ThrowErrorText(texts.array);
    out->clear();
    for (int32_t i = 0; i < array->m_length; ++i) {
        const RValue* e = &array->m_elements[i];
        ZBObjectBase* o = RValue_Kind(e) == KIND_OBJECT ? e->obj : nullptr;
        if (o == nullptr || o->m_kind != kind || !accept(o, *out)) VM_ThrowError(texts.entry, i);
        out->push_back(o);
    }
    return true;
}

inline bool AcceptAny(ZBObjectBase*, const std::vector<ZBObjectBase*>&)
{
    return true;
}

// Whether the object is already among the entries taken (a list must not hold an object twice: its links would
// close into a loop).
inline bool AlreadyTaken(ZBObjectBase* o, const std::vector<ZBObjectBase*>& taken)
{
    for (ZBObjectBase* t : taken)
        if (t == o) return true;
    return false;
}

// Property routines shared by the classes that hold keyframe lists (sequences, tracks, stores): a read of a
// store's keyframes, -1 without a store, and the keyframe-list write.
void ReadKeyframes(RValue& result, CKeyFrameStore* store, const RValue* index);
void WriteKeyframes(CKeyFrameStore* store, const RValue* value, const RValue* index);

// The member tables of the classes whose routines live in the other view files.
const NativeClassMember* KeyMembers(int32_t keyKind, int* count);
const NativeClassMember* EvalNodeMembers(int* count);
const NativeClassMember* InstanceMembers(int* count);
const NativeClassMember* CurveMembers(int* count);
const NativeClassMember* ChannelMembers(int* count);
const NativeClassMember* PointMembers(int* count);

} // namespace seqview
