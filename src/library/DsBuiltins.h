// The script-facing data-structure built-ins: thin shells that read their arguments, check the structure index,
// take the data-structure lock where the family needs it (maps and lists), call the containers and shape the
// result. Also the entry points that compiled game code and native services call without the built-in table.
#pragma once

#include <cstdint>

#include "core/RValue.h"
#include "script/RoutineTypes.h"

#define DS_BUILTIN(fn)                                                                                                 \
    void fn([[maybe_unused]] RValue& result, [[maybe_unused]] CInstance* self, [[maybe_unused]] CInstance* other,      \
            [[maybe_unused]] int32_t argc, [[maybe_unused]] RValue* args)

// Shared
DS_BUILTIN(F_DsSetPrecision);
DS_BUILTIN(F_DsExists);

// Stacks
DS_BUILTIN(F_DsStackCreate);
DS_BUILTIN(F_DsStackDestroy);
DS_BUILTIN(F_DsStackClear);
DS_BUILTIN(F_DsStackCopy);
DS_BUILTIN(F_DsStackSize);
DS_BUILTIN(F_DsStackEmpty);
DS_BUILTIN(F_DsStackWrite);
DS_BUILTIN(F_DsStackRead);
DS_BUILTIN(F_DsStackPush);
DS_BUILTIN(F_DsStackPop);
DS_BUILTIN(F_DsStackTop);

// Queues
DS_BUILTIN(F_DsQueueCreate);
DS_BUILTIN(F_DsQueueDestroy);
DS_BUILTIN(F_DsQueueClear);
DS_BUILTIN(F_DsQueueCopy);
DS_BUILTIN(F_DsQueueSize);
DS_BUILTIN(F_DsQueueEmpty);
DS_BUILTIN(F_DsQueueWrite);
DS_BUILTIN(F_DsQueueRead);
DS_BUILTIN(F_DsQueueEnqueue);
DS_BUILTIN(F_DsQueueDequeue);
DS_BUILTIN(F_DsQueueHead);
DS_BUILTIN(F_DsQueueTail);

// Lists
DS_BUILTIN(F_DsListCreate);
DS_BUILTIN(F_DsListDestroy);
DS_BUILTIN(F_DsListClear);
DS_BUILTIN(F_DsListCopy);
DS_BUILTIN(F_DsListSize);
DS_BUILTIN(F_DsListEmpty);
DS_BUILTIN(F_DsListAdd);
DS_BUILTIN(F_DsListInsert);
DS_BUILTIN(F_DsListReplace);
DS_BUILTIN(F_DsListDelete);
DS_BUILTIN(F_DsListFindIndex);
DS_BUILTIN(F_DsListFindValue);
DS_BUILTIN(F_DsListIsMap);
DS_BUILTIN(F_DsListIsList);
DS_BUILTIN(F_DsListMarkAsList);
DS_BUILTIN(F_DsListMarkAsMap);
DS_BUILTIN(F_DsListSort);
DS_BUILTIN(F_DsListShuffle);
DS_BUILTIN(F_DsListWrite);
DS_BUILTIN(F_DsListRead);
DS_BUILTIN(F_DsListSet);
DS_BUILTIN(F_DsListSetPost);
DS_BUILTIN(F_DsListSetPre);

// Maps
DS_BUILTIN(F_DsMapCreate);
DS_BUILTIN(F_DsMapDestroy);
DS_BUILTIN(F_DsMapClear);
DS_BUILTIN(F_DsMapCopy);
DS_BUILTIN(F_DsMapSize);
DS_BUILTIN(F_DsMapEmpty);
DS_BUILTIN(F_DsMapAdd);
DS_BUILTIN(F_DsMapSet);
DS_BUILTIN(F_DsMapSetPre);
DS_BUILTIN(F_DsMapSetPost);
DS_BUILTIN(F_DsMapAddList);
DS_BUILTIN(F_DsMapAddMap);
DS_BUILTIN(F_DsMapReplace);
DS_BUILTIN(F_DsMapReplaceList);
DS_BUILTIN(F_DsMapReplaceMap);
DS_BUILTIN(F_DsMapDelete);
DS_BUILTIN(F_DsMapExists);
DS_BUILTIN(F_DsMapFindValue);
DS_BUILTIN(F_DsMapIsMap);
DS_BUILTIN(F_DsMapIsList);
DS_BUILTIN(F_DsMapFindFirst);
DS_BUILTIN(F_DsMapFindLast);
DS_BUILTIN(F_DsMapFindNext);
DS_BUILTIN(F_DsMapFindPrevious);
DS_BUILTIN(F_DsMapKeysToArray);
DS_BUILTIN(F_DsMapValuesToArray);
DS_BUILTIN(F_DsMapWrite);
DS_BUILTIN(F_DsMapRead);
DS_BUILTIN(F_DsMapSecureSave);
DS_BUILTIN(F_DsMapSecureLoad);
DS_BUILTIN(F_DsMapSecureSaveBuffer);
DS_BUILTIN(F_DsMapSecureLoadBuffer);

// Priority queues
DS_BUILTIN(F_DsPriorityCreate);
DS_BUILTIN(F_DsPriorityDestroy);
DS_BUILTIN(F_DsPriorityClear);
DS_BUILTIN(F_DsPriorityCopy);
DS_BUILTIN(F_DsPrioritySize);
DS_BUILTIN(F_DsPriorityEmpty);
DS_BUILTIN(F_DsPriorityWrite);
DS_BUILTIN(F_DsPriorityRead);
DS_BUILTIN(F_DsPriorityAdd);
DS_BUILTIN(F_DsPriorityChangePriority);
DS_BUILTIN(F_DsPriorityFindPriority);
DS_BUILTIN(F_DsPriorityDeleteValue);
DS_BUILTIN(F_DsPriorityDeleteMin);
DS_BUILTIN(F_DsPriorityDeleteMax);
DS_BUILTIN(F_DsPriorityFindMin);
DS_BUILTIN(F_DsPriorityFindMax);

// Grids
DS_BUILTIN(F_DsGridCreate);
DS_BUILTIN(F_DsGridDestroy);
DS_BUILTIN(F_DsGridCopy);
DS_BUILTIN(F_DsGridResize);
DS_BUILTIN(F_DsGridWidth);
DS_BUILTIN(F_DsGridHeight);
DS_BUILTIN(F_DsGridClear);
DS_BUILTIN(F_DsGridGet); // checked
DS_BUILTIN(F_DsGridSet); // checked
DS_BUILTIN(F_DsGridGetUnchecked);
DS_BUILTIN(F_DsGridSetUnchecked);
DS_BUILTIN(F_DsGridSetPre);
DS_BUILTIN(F_DsGridSetPost);
DS_BUILTIN(F_DsGridAdd);
DS_BUILTIN(F_DsGridMultiply);
DS_BUILTIN(F_DsGridSetRegion);
DS_BUILTIN(F_DsGridAddRegion);
DS_BUILTIN(F_DsGridMultiplyRegion);
DS_BUILTIN(F_DsGridSetDisk);
DS_BUILTIN(F_DsGridAddDisk);
DS_BUILTIN(F_DsGridMultiplyDisk);
DS_BUILTIN(F_DsGridSetGridRegion);
DS_BUILTIN(F_DsGridAddGridRegion);
DS_BUILTIN(F_DsGridMultiplyGridRegion);
DS_BUILTIN(F_DsGridGetSum);
DS_BUILTIN(F_DsGridGetMax);
DS_BUILTIN(F_DsGridGetMin);
DS_BUILTIN(F_DsGridGetMean);
DS_BUILTIN(F_DsGridGetDiskSum);
DS_BUILTIN(F_DsGridGetDiskMax);
DS_BUILTIN(F_DsGridGetDiskMin);
DS_BUILTIN(F_DsGridGetDiskMean);
DS_BUILTIN(F_DsGridValueExists);
DS_BUILTIN(F_DsGridValueX);
DS_BUILTIN(F_DsGridValueY);
DS_BUILTIN(F_DsGridValueDiskExists);
DS_BUILTIN(F_DsGridValueDiskX);
DS_BUILTIN(F_DsGridValueDiskY);
DS_BUILTIN(F_DsGridShuffle);
DS_BUILTIN(F_DsGridWrite);
DS_BUILTIN(F_DsGridRead);
DS_BUILTIN(F_DsGridSort);

// Registers every data-structure built-in by name with its argument count, in family order.
void InitDSFunctions();
// Adds the script constants ds_type_map .. ds_type_priority (1 to 6) to the named constants.
void DS_RegisterConstants();
// Rebinds "ds_grid_get" and "ds_grid_set" to the checked (true) or unchecked routines and sets the run-time
// checking switch.
void DS_SetGridChecks(bool checks);

// ---- entry points of compiled game code ----
bool DsMap_Add(int32_t mapIndex, const RValue* key, const RValue* value);
int32_t DsGrid_Create(int32_t width, int32_t height);
RValue* DsGrid_Get(RValue* result, int32_t grid, int32_t x, int32_t y);
void DsGrid_Set(int32_t grid, int32_t x, int32_t y, const RValue* value);

// ---- entry points of native services ----
bool DsMap_AddRealFast(int32_t mapIndex, const char* key, double value);
bool DsMap_AddStringFast(int32_t mapIndex, const char* key, const char* value);
bool DsMap_AddInt64Fast(int32_t mapIndex, const char* key, int64_t value);
void DsMap_AddReal(int32_t mapIndex, const char* key, double value);
void DsMap_AddInt(int32_t mapIndex, const char* key, int32_t value);
void DsMap_AddInt64(int32_t mapIndex, const char* key, int64_t value);
void DsMap_AddString(int32_t mapIndex, const char* key, const char* value);
void DsMap_AddList(int32_t mapIndex, const char* key, int32_t listIndex);
void DsMap_Clear(int32_t mapIndex);
int32_t DsMap_New();
int32_t DsList_New();
void DsList_AddMap(int32_t listIndex, int32_t mapIndex);
void DsList_AddInt64(int32_t listIndex, int64_t value);
void DsList_Clear(int32_t listIndex);
void DsQueue_Dequeue(int32_t queueIndex, RValue* out);
int32_t DsQueue_Size(int32_t queueIndex);
