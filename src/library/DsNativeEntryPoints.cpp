/*
 * Wraps the map and list operations for callers that hold C values and an index. A text-keyed
 * adder looks the map up under the lock and hands a value to AddPair, which builds the key and
 * stores both through CDS_Map::Add. The adders that use DS_CheckMap return nothing, while
 * DsMap_Add and the Fast ones return whether the pair was added. Creating and destroying go
 * through the script built-ins with arguments made up here.
 */
#include "core/RunTimeError.h"
#include "library/DsBuiltinSupport.h"
#include "library/DsBuiltins.h"
#include "library/DsList.h"
#include "library/DsMap.h"

// Entry points through which native code (network events, native extensions, platform services) and compiled
// game code fill maps and lists with C values.

namespace {

// Adds key text = value to a map, releasing both temporaries; the map's answer.
bool AddPair(CDS_Map* map, const char* key, RValue value)
{
    RValue k = RValue_MakeUndefined();
    RValue_SetString(&k, key);
    bool added = map->Add(&k, &value);
    // Both are released whether or not the key was new, as the map does not take over the
    // temporaries. A caller must not use or free the value after passing it in.
    RValue_Free(&k);
    RValue_Free(&value);
    return added;
}

RValue TextValue(const char* text)
{
    RValue v = RValue_MakeUndefined();
    RValue_SetString(&v, text);
    return v;
}

} // namespace

bool DsMap_Add(int32_t mapIndex, const RValue* key, const RValue* value)
{
    DS_Lock lock;
    CDS_Map* map = DS_MapTable().Get(mapIndex);
    if (map == nullptr) {
        VM_ThrowError("Data structure with index %d, does not exist", mapIndex);
        return false;
    }
    return map->Add(key, value);
}

// The fast adders skip the index check; a missing map is answered with false and nothing touched.
bool DsMap_AddRealFast(int32_t mapIndex, const char* key, double value)
{
    DS_Lock lock;
    CDS_Map* map = DS_MapTable().Get(mapIndex);
    return map != nullptr && AddPair(map, key, RValue_MakeReal(value));
}

bool DsMap_AddStringFast(int32_t mapIndex, const char* key, const char* value)
{
    DS_Lock lock;
    CDS_Map* map = DS_MapTable().Get(mapIndex);
    // The && keeps TextValue from running for a missing map, so no temporary string is left
    // without an owner.
    return map != nullptr && AddPair(map, key, TextValue(value));
}

bool DsMap_AddStringRecordFast(int32_t mapIndex, const char* key, RefString* value)
{
    RValue v = RValue_MakeUndefined();
    // The record is taken over before the lookup, so the caller gives it up in every case: AddPair
    // releases it, or the branch for a missing map does.
    RValue_TakeString(&v, value);
    DS_Lock lock;
    CDS_Map* map = DS_MapTable().Get(mapIndex);
    if (map == nullptr) {
        RValue_Free(&v);
        return false;
    }
    return AddPair(map, key, v);
}

bool DsMap_AddInt64Fast(int32_t mapIndex, const char* key, int64_t value)
{
    DS_Lock lock;
    CDS_Map* map = DS_MapTable().Get(mapIndex);
    return map != nullptr && AddPair(map, key, RValue_MakeInt64(value));
}

void DsMap_AddReal(int32_t mapIndex, const char* key, double value)
{
    DS_Lock lock;
    if (CDS_Map* map = DS_CheckMap(mapIndex)) AddPair(map, key, RValue_MakeReal(value));
}

void DsMap_AddInt(int32_t mapIndex, const char* key, int32_t value)
{
    DsMap_AddReal(mapIndex, key, value);
}

// Stored as an int64 and not as a real: 9007199254740993 would become 9007199254740992 in a
// double.
void DsMap_AddInt64(int32_t mapIndex, const char* key, int64_t value)
{
    DS_Lock lock;
    if (CDS_Map* map = DS_CheckMap(mapIndex)) AddPair(map, key, RValue_MakeInt64(value));
}

void DsMap_AddString(int32_t mapIndex, const char* key, const char* value)
{
    DS_Lock lock;
    if (CDS_Map* map = DS_CheckMap(mapIndex)) AddPair(map, key, TextValue(value));
}

void DsMap_AddList(int32_t mapIndex, const char* key, int32_t listIndex)
{
    DS_Lock lock;
    CDS_Map* map = DS_CheckMap(mapIndex);
    if (map == nullptr) return;
    if (DS_ListTable().Get(listIndex) == nullptr) {
        VM_ThrowError("Invalid list index for value");
        return;
    }
    RValue value = RValue_MakeReal(listIndex);
    // The flag makes the map the owner of the list, so clearing the map destroys the list too.
    // When the key already exists nothing is added and the list gets no owner here.
    value.kind |= DS_VALUE_FLAG_LIST;
    AddPair(map, key, value);
}

void DsMap_Clear(int32_t mapIndex)
{
    DS_Lock lock;
    if (CDS_Map* map = DS_CheckMap(mapIndex)) map->Clear();
}

int32_t DsMap_New()
{
    RValue result = RValue_MakeUndefined();
    // With argc 0 the built-in reads no argument and uses the default bucket count. It takes the
    // lock itself, and an int32 index passes through the double unchanged.
    F_DsMapCreate(result, nullptr, nullptr, 0, nullptr);
    return static_cast<int32_t>(result.real);
}

int32_t DsList_New()
{
    RValue result = RValue_MakeUndefined();
    F_DsListCreate(result, nullptr, nullptr, 0, nullptr);
    return static_cast<int32_t>(result.real);
}

void DsList_AddMap(int32_t listIndex, int32_t mapIndex)
{
    DS_Lock lock;
    CDS_List* list = DS_CheckList(listIndex);
    if (list == nullptr) return;
    RValue value = RValue_MakeReal(mapIndex);
    list->Add(&value);
    // The flag goes on the stored element, so this relies on Add having put it at m_count - 1. One
    // lock covers both steps, so no other lock holder sees the element unflagged.
    list->m_elements[list->m_count - 1].kind |= DS_VALUE_FLAG_MAP;
}

void DsList_AddInt64(int32_t listIndex, int64_t value)
{
    DS_Lock lock;
    CDS_List* list = DS_CheckList(listIndex);
    if (list == nullptr) return;
    RValue v = RValue_MakeInt64(value);
    list->Add(&v);
}

void DsList_Clear(int32_t listIndex)
{
    DS_Lock lock;
    if (CDS_List* list = DS_CheckList(listIndex)) list->Clear();
}

void DsMap_Destroy(int32_t index)
{
    RValue argument = RValue_MakeReal(index);
    RValue result = RValue_MakeUndefined();
    F_DsMapDestroy(result, nullptr, nullptr, 1, &argument);
}
