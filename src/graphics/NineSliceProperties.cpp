// The getters and setters behind the nine-slice object's properties. A getter receives the access's array index
// as its one argument, a setter the value and then the index; an access without an index carries INT32_MIN.
#include "graphics/NineSliceProperties.h"

#include "core/Console.h"
#include "core/RValue.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/RunTimeError.h"
#include "graphics/NineSlice.h"
#include "script/BuiltinResults.h"

namespace {

constexpr int32_t kNineSliceModeCount = 5;

CNineSliceData* NineSliceOf(CInstance* self)
{
    return static_cast<CNineSliceData*>(AsObjectArg(self));
}

int64_t AccessIndex(const RValue* index)
{
    return RValue_ToInt64(index);
}

// The scalar properties take no index.
void RefuseIndex(const RValue* index)
{
    if (AccessIndex(index) != ARRAY_INDEX_NONE) VM_ThrowErrorText("trying to index a property which is not an array");
}

template <int32_t CNineSliceData::*Field>
void NineSliceGetSide(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    RefuseIndex(&args[0]);
    Builtin_SetReal(result, NineSliceOf(self)->*Field);
}

template <int32_t CNineSliceData::*Field>
void NineSliceSetSide(RValue&, CInstance* self, CInstance*, int32_t, RValue* args)
{
    RefuseIndex(&args[1]);
    CNineSliceData* data = NineSliceOf(self);
    data->*Field = RValue_ToInt32(&args[0]);
    data->geometry.dirty = true;
}

void NineSliceGetEnabled(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    RefuseIndex(&args[0]);
    Builtin_SetReal(result, NineSliceOf(self)->enabled ? 1.0 : 0.0);
}

void NineSliceSetEnabled(RValue&, CInstance* self, CInstance*, int32_t, RValue* args)
{
    RefuseIndex(&args[1]);
    NineSliceOf(self)->enabled = RValue_ToBool(&args[0]);
}

// An index of the five modes; any other (negative ones too) is refused.
uint32_t ModeIndex(const RValue* index)
{
    const int64_t i = AccessIndex(index);
    if (static_cast<uint64_t>(i) > kNineSliceModeCount - 1)
        VM_ThrowError("trying to access index %d from an array with %d elements", static_cast<int32_t>(i),
                      kNineSliceModeCount);
    return static_cast<uint32_t>(i);
}

void NineSliceGetTileMode(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    CNineSliceData* data = NineSliceOf(self);
    if (AccessIndex(&args[0]) != ARRAY_INDEX_NONE) {
        Builtin_SetReal(result, data->tileModes[ModeIndex(&args[0])]);
        return;
    }
    RValue_Free(&result);
    RValue_MakeNewArray(&result);
    for (int32_t i = 0; i < kNineSliceModeCount; ++i) {
        RValue mode = RValue_MakeReal(data->tileModes[i]);
        RValue_SetArrayElement(&result, &mode, nullptr, i);
    }
}

void NineSliceSetTileMode(RValue&, CInstance* self, CInstance*, int32_t, RValue* args)
{
    CNineSliceData* data = NineSliceOf(self);
    const RValue* value = &args[0];
    if (AccessIndex(&args[1]) != ARRAY_INDEX_NONE) {
        // One element: stored as given, without the range check of the whole-array form.
        data->tileModes[ModeIndex(&args[1])] = RValue_ToInt32(value);
        data->geometry.dirty = true;
        return;
    }
    if (RValue_Kind(value) != KIND_ARRAY || value->arr == nullptr) return;
    const RefDynamicArrayOfRValue* array = value->arr;
    if (array->m_length > 0 && array->m_elements == nullptr) VM_ThrowErrorText("Invalid array passed to tilemode property");
    if (array->m_length < kNineSliceModeCount)
        VM_ThrowError("Array passed to tilemode property is too small - should have %d elements", kNineSliceModeCount);
    int32_t modes[kNineSliceModeCount];
    for (int32_t i = 0; i < kNineSliceModeCount; ++i) {
        modes[i] = RValue_ToInt32(&array->m_elements[i]);
        if (static_cast<uint32_t>(modes[i]) > NINESLICE_HIDE) {
            DebugConsole->Output(
                "Invalid mode (%d) passed to tilemode property in nineslice, defaulting to stretch mode\n", modes[i]);
            modes[i] = NINESLICE_STRETCH;
        }
    }
    for (int32_t i = 0; i < kNineSliceModeCount; ++i)
        data->tileModes[i] = modes[i];
    data->geometry.dirty = true;
}

const NativeClassMember kNineSliceMembers[] = {
    {"left", NineSliceGetSide<&CNineSliceData::left>, NineSliceSetSide<&CNineSliceData::left>},
    {"top", NineSliceGetSide<&CNineSliceData::top>, NineSliceSetSide<&CNineSliceData::top>},
    {"right", NineSliceGetSide<&CNineSliceData::right>, NineSliceSetSide<&CNineSliceData::right>},
    {"bottom", NineSliceGetSide<&CNineSliceData::bottom>, NineSliceSetSide<&CNineSliceData::bottom>},
    {"enabled", NineSliceGetEnabled, NineSliceSetEnabled},
    {"tilemode", NineSliceGetTileMode, NineSliceSetTileMode},
};

} // namespace

const NativeClassMember* NineSlice_PropertyMembers(int* count)
{
    *count = static_cast<int>(sizeof kNineSliceMembers / sizeof kNineSliceMembers[0]);
    return kNineSliceMembers;
}
