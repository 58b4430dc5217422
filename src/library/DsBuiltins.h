// The script-facing data-structure built-ins: thin shells that read their arguments, check the structure index,
// take the data-structure lock where the family needs it (maps and lists), call the containers and shape the
// result. Also the entry points that compiled game code and native services call without the built-in table.
#pragma once

#include <cstdint>

#include "core/RValue.h"
#include "script/BuiltinTable.h"

// Shared
void F_DsSetPrecision(BUILTIN_ARGS);
// A bare index does not say which family it belongs to, since list 0 and map 0 can exist together.
// The second argument names the family with one of the codes from DS_RegisterConstants.
void F_DsExists(BUILTIN_ARGS);

// Stacks
void F_DsStackCreate(BUILTIN_ARGS);
// The index may later be handed to a new stack, so script code must drop old copies of it.
void F_DsStackDestroy(BUILTIN_ARGS);
void F_DsStackClear(BUILTIN_ARGS);
void F_DsStackCopy(BUILTIN_ARGS);
void F_DsStackSize(BUILTIN_ARGS);
void F_DsStackEmpty(BUILTIN_ARGS);
void F_DsStackWrite(BUILTIN_ARGS);
// Legacy reading follows DsArg_LegacyInt: (index, text, 1) asks for it, while (index, text) and
// (index, text, 0) do not.
void F_DsStackRead(BUILTIN_ARGS);
void F_DsStackPush(BUILTIN_ARGS);
// Last in, first out: after pushing 1, 2 and 3, a pop gives 3 and leaves 2 on top. F_DsStackTop
// reads the top without removing it.
void F_DsStackPop(BUILTIN_ARGS);
void F_DsStackTop(BUILTIN_ARGS);

// Queues
void F_DsQueueCreate(BUILTIN_ARGS);
void F_DsQueueDestroy(BUILTIN_ARGS);
void F_DsQueueClear(BUILTIN_ARGS);
void F_DsQueueCopy(BUILTIN_ARGS);
void F_DsQueueSize(BUILTIN_ARGS);
void F_DsQueueEmpty(BUILTIN_ARGS);
void F_DsQueueWrite(BUILTIN_ARGS);
void F_DsQueueRead(BUILTIN_ARGS);
void F_DsQueueEnqueue(BUILTIN_ARGS);
// First in, first out: after 1, 2 and 3, this gives 1, and then the head is 2 and the tail 3.
void F_DsQueueDequeue(BUILTIN_ARGS);
void F_DsQueueHead(BUILTIN_ARGS);
void F_DsQueueTail(BUILTIN_ARGS);

// Lists
void F_DsListCreate(BUILTIN_ARGS);
void F_DsListDestroy(BUILTIN_ARGS);
void F_DsListClear(BUILTIN_ARGS);
void F_DsListCopy(BUILTIN_ARGS);
void F_DsListSize(BUILTIN_ARGS);
void F_DsListEmpty(BUILTIN_ARGS);
void F_DsListAdd(BUILTIN_ARGS);
void F_DsListInsert(BUILTIN_ARGS);
void F_DsListReplace(BUILTIN_ARGS);
// Later elements move down by one, so a script that deletes while looping should count from the
// end; counting up would skip the element after each deleted one.
void F_DsListDelete(BUILTIN_ARGS);
// Goes from a value to its position, the reverse of F_DsListFindValue, which goes from a position
// to the value.
void F_DsListFindIndex(BUILTIN_ARGS);
void F_DsListFindValue(BUILTIN_ARGS);
void F_DsListIsMap(BUILTIN_ARGS);
void F_DsListIsList(BUILTIN_ARGS);
// A nested structure is held as its index, a plain number. The mark records that the number names
// a list, and DsResult_Copy leaves that flag off the copies it gives out.
void F_DsListMarkAsList(BUILTIN_ARGS);
void F_DsListMarkAsMap(BUILTIN_ARGS);
void F_DsListSort(BUILTIN_ARGS);
void F_DsListShuffle(BUILTIN_ARGS);
void F_DsListWrite(BUILTIN_ARGS);
void F_DsListRead(BUILTIN_ARGS);
void F_DsListSet(BUILTIN_ARGS);
void F_DsListSetPost(BUILTIN_ARGS);
void F_DsListSetPre(BUILTIN_ARGS);

// Maps
void F_DsMapCreate(BUILTIN_ARGS);
void F_DsMapDestroy(BUILTIN_ARGS);
void F_DsMapClear(BUILTIN_ARGS);
void F_DsMapCopy(BUILTIN_ARGS);
void F_DsMapSize(BUILTIN_ARGS);
void F_DsMapEmpty(BUILTIN_ARGS);
// A key that is already present keeps its value, unlike with F_DsMapSet: with "hp" at 5, adding 9
// leaves 5, while setting 9 stores 9.
void F_DsMapAdd(BUILTIN_ARGS);
void F_DsMapSet(BUILTIN_ARGS);
void F_DsMapSetPre(BUILTIN_ARGS);
void F_DsMapSetPost(BUILTIN_ARGS);
void F_DsMapAddList(BUILTIN_ARGS);
void F_DsMapAddMap(BUILTIN_ARGS);
void F_DsMapReplace(BUILTIN_ARGS);
void F_DsMapReplaceList(BUILTIN_ARGS);
void F_DsMapReplaceMap(BUILTIN_ARGS);
void F_DsMapDelete(BUILTIN_ARGS);
void F_DsMapExists(BUILTIN_ARGS);
// A missing key gives undefined, and so does a key whose stored value is undefined; F_DsMapExists
// tells the two apart.
void F_DsMapFindValue(BUILTIN_ARGS);
void F_DsMapIsMap(BUILTIN_ARGS);
void F_DsMapIsList(BUILTIN_ARGS);
void F_DsMapFindFirst(BUILTIN_ARGS);
void F_DsMapFindLast(BUILTIN_ARGS);
// Steps from a key, not from a kept position, so a loop that deletes must fetch the next key
// before deleting the current one.
void F_DsMapFindNext(BUILTIN_ARGS);
void F_DsMapFindPrevious(BUILTIN_ARGS);
void F_DsMapKeysToArray(BUILTIN_ARGS);
void F_DsMapValuesToArray(BUILTIN_ARGS);
void F_DsMapWrite(BUILTIN_ARGS);
void F_DsMapRead(BUILTIN_ARGS);
void F_DsMapSecureSave(BUILTIN_ARGS);
void F_DsMapSecureLoad(BUILTIN_ARGS);
void F_DsMapSecureSaveBuffer(BUILTIN_ARGS);
void F_DsMapSecureLoadBuffer(BUILTIN_ARGS);

// Priority queues
void F_DsPriorityCreate(BUILTIN_ARGS);
void F_DsPriorityDestroy(BUILTIN_ARGS);
void F_DsPriorityClear(BUILTIN_ARGS);
void F_DsPriorityCopy(BUILTIN_ARGS);
void F_DsPrioritySize(BUILTIN_ARGS);
void F_DsPriorityEmpty(BUILTIN_ARGS);
void F_DsPriorityWrite(BUILTIN_ARGS);
void F_DsPriorityRead(BUILTIN_ARGS);
void F_DsPriorityAdd(BUILTIN_ARGS);
void F_DsPriorityChangePriority(BUILTIN_ARGS);
void F_DsPriorityFindPriority(BUILTIN_ARGS);
void F_DsPriorityDeleteValue(BUILTIN_ARGS);
// Removes the value it returns; F_DsPriorityFindMin returns the same value and leaves it queued.
void F_DsPriorityDeleteMin(BUILTIN_ARGS);
void F_DsPriorityDeleteMax(BUILTIN_ARGS);
void F_DsPriorityFindMin(BUILTIN_ARGS);
void F_DsPriorityFindMax(BUILTIN_ARGS);

// Grids
void F_DsGridCreate(BUILTIN_ARGS);
void F_DsGridDestroy(BUILTIN_ARGS);
void F_DsGridCopy(BUILTIN_ARGS);
void F_DsGridResize(BUILTIN_ARGS);
void F_DsGridWidth(BUILTIN_ARGS);
void F_DsGridHeight(BUILTIN_ARGS);
void F_DsGridClear(BUILTIN_ARGS);
void F_DsGridGet(BUILTIN_ARGS); // checked
void F_DsGridSet(BUILTIN_ARGS); // checked
// DS_SetGridChecks(false) binds this to "ds_grid_get", so scripts keep the same name while the
// routine behind it changes.
void F_DsGridGetUnchecked(BUILTIN_ARGS);
void F_DsGridSetUnchecked(BUILTIN_ARGS);
void F_DsGridSetPre(BUILTIN_ARGS);
void F_DsGridSetPost(BUILTIN_ARGS);
void F_DsGridAdd(BUILTIN_ARGS);
void F_DsGridMultiply(BUILTIN_ARGS);
// Both corners belong to the region: from (1, 1) to (3, 2) covers 3 * 2 = 6 cells.
void F_DsGridSetRegion(BUILTIN_ARGS);
void F_DsGridAddRegion(BUILTIN_ARGS);
void F_DsGridMultiplyRegion(BUILTIN_ARGS);
void F_DsGridSetDisk(BUILTIN_ARGS);
void F_DsGridAddDisk(BUILTIN_ARGS);
void F_DsGridMultiplyDisk(BUILTIN_ARGS);
void F_DsGridSetGridRegion(BUILTIN_ARGS);
void F_DsGridAddGridRegion(BUILTIN_ARGS);
void F_DsGridMultiplyGridRegion(BUILTIN_ARGS);
void F_DsGridGetSum(BUILTIN_ARGS);
void F_DsGridGetMax(BUILTIN_ARGS);
void F_DsGridGetMin(BUILTIN_ARGS);
void F_DsGridGetMean(BUILTIN_ARGS);
void F_DsGridGetDiskSum(BUILTIN_ARGS);
void F_DsGridGetDiskMax(BUILTIN_ARGS);
void F_DsGridGetDiskMin(BUILTIN_ARGS);
void F_DsGridGetDiskMean(BUILTIN_ARGS);
void F_DsGridValueExists(BUILTIN_ARGS);
// The column and the row of a match come from separate calls, so the grid must not change between
// this and F_DsGridValueY.
void F_DsGridValueX(BUILTIN_ARGS);
void F_DsGridValueY(BUILTIN_ARGS);
void F_DsGridValueDiskExists(BUILTIN_ARGS);
void F_DsGridValueDiskX(BUILTIN_ARGS);
void F_DsGridValueDiskY(BUILTIN_ARGS);
void F_DsGridShuffle(BUILTIN_ARGS);
void F_DsGridWrite(BUILTIN_ARGS);
void F_DsGridRead(BUILTIN_ARGS);
// Orders whole rows by the values of one column, so cells that share a row stay together.
void F_DsGridSort(BUILTIN_ARGS);

// Registers every data-structure built-in by name with its argument count, in family order.
void InitDSFunctions();
// Adds the script constants ds_type_map .. ds_type_priority (1 to 6) to the named constants.
void DS_RegisterConstants();
// Rebinds "ds_grid_get" and "ds_grid_set" to the checked (true) or unchecked routines and sets the run-time
// checking switch.
void DS_SetGridChecks(bool checks);

// ---- entry points of compiled game code ----
bool DsMap_Add(int32_t mapIndex, const RValue* key, const RValue* value);
// Width comes first, matching the x, y order of DsGrid_Get and DsGrid_Set: a 3 by 2 grid has x
// from 0 to 2 and y from 0 to 1.
int32_t DsGrid_Create(int32_t width, int32_t height);
RValue* DsGrid_Get(RValue* result, int32_t grid, int32_t x, int32_t y);
void DsGrid_Set(int32_t grid, int32_t x, int32_t y, const RValue* value);

// ---- entry points of native services ----
bool DsMap_AddRealFast(int32_t mapIndex, const char* key, double value);
// Takes plain character pointers, so no string reference changes hands here, unlike in
// DsMap_AddStringRecordFast.
bool DsMap_AddStringFast(int32_t mapIndex, const char* key, const char* value);
// Adds a string record under the key, taking over the caller's reference (given back when nothing is added).
bool DsMap_AddStringRecordFast(int32_t mapIndex, const char* key, RefString* value);
// Keeps large integers exact: 9007199254740993 passed as a double to DsMap_AddRealFast would
// arrive as 9007199254740992.
bool DsMap_AddInt64Fast(int32_t mapIndex, const char* key, int64_t value);
// This and the other void forms report no outcome; a caller that needs one uses a form returning
// bool.
void DsMap_AddReal(int32_t mapIndex, const char* key, double value);
void DsMap_AddInt(int32_t mapIndex, const char* key, int32_t value);
void DsMap_AddInt64(int32_t mapIndex, const char* key, int64_t value);
void DsMap_AddString(int32_t mapIndex, const char* key, const char* value);
// The list index has the same C++ type as the value of DsMap_AddInt, so calling the wrong one of
// the two compiles without a warning.
void DsMap_AddList(int32_t mapIndex, const char* key, int32_t listIndex);
void DsMap_Clear(int32_t mapIndex);
int32_t DsMap_New();
int32_t DsList_New();
// Both parameters are int32_t, so swapped indices compile: the receiving list comes first, the map
// second.
void DsList_AddMap(int32_t listIndex, int32_t mapIndex);
void DsList_AddInt64(int32_t listIndex, int64_t value);
void DsList_Clear(int32_t listIndex);
// The value arrives in storage the caller supplies; DsQueue_Size tells beforehand whether anything
// is queued.
void DsQueue_Dequeue(int32_t queueIndex, RValue* out);
int32_t DsQueue_Size(int32_t queueIndex);
