// The data-structure tables: one table of containers per kind, addressed by small integer indices that scripts
// hold; the handing out and reuse of indices (the lowest free index first, found from a bitmap; the room doubling); the
// index check of the built-ins; the one re-entrant data-structure lock "DsMutex"; the precision of the containers'
// number comparisons; and the run-time checking switch of the grid cell access.
//
// Locking rule: the map and list tables and their containers may be touched by worker threads (HTTP response
// headers, asynchronous results, JSON decoding) and are always accessed under DsMutex, by every map and every
// list built-in. Grids, stacks, queues and priority queues belong to script code on the main thread and take no
// lock; DS_FreeAll takes it around everything.
#pragma once

#include "core/IndexBitmap.h"
#include <cstdint>
#include <vector>

#include "core/RValue.h"

enum DsKind : int32_t
{
    DS_KIND_MAP = 1,
    DS_KIND_LIST = 2,
    DS_KIND_STACK = 3,
    DS_KIND_QUEUE = 4,
    DS_KIND_GRID = 5,
    DS_KIND_PRIORITY = 6,
};

// Top bits of a stored value's kind word: the value is the index of a map (resp. list) the container owns.
constexpr uint32_t DS_VALUE_FLAG_MAP = 0x80000000u;
constexpr uint32_t DS_VALUE_FLAG_LIST = 0x40000000u;
constexpr uint32_t DS_VALUE_FLAGS = DS_VALUE_FLAG_MAP | DS_VALUE_FLAG_LIST;

class CDS_Map;
class CDS_List;
class CDS_Stack;
class CDS_Queue;
class CDS_Grid;
class CDS_Priority;

// One table: slot i holds the structure with index i or is empty; count is the highest index handed out + 1. The
// slots are written through Set and Clear, which keep the bitmap of taken slots that AllocIndex reads, so finding
// the lowest empty slot does not walk the table (a step that makes and frees thousands of event maps).
template <typename T> struct DsTable
{
    T** slots = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    IndexBitmap taken;

    // The first empty slot below count, else a new slot at count (the room doubling). The slot stays empty.
    int32_t AllocIndex();
    // The container at index, or null for an index outside 0..count-1 or an empty slot.
    T* Get(int32_t index) const { return (index >= 0 && index < count) ? slots[index] : nullptr; }
    // Stores a container in a slot AllocIndex handed out, or empties a slot.
    void Set(int32_t index, T* container)
    {
        slots[index] = container;
        taken.Take(static_cast<size_t>(index));
    }
    void Clear(int32_t index)
    {
        slots[index] = nullptr;
        taken.Free(static_cast<size_t>(index));
    }
    int32_t CountLive() const;
};

DsTable<CDS_Map>& DS_MapTable();
DsTable<CDS_List>& DS_ListTable();
DsTable<CDS_Stack>& DS_StackTable();
DsTable<CDS_Queue>& DS_QueueTable();
DsTable<CDS_Grid>& DS_GridTable();
DsTable<CDS_Priority>& DS_PriorityTable();

// The data-structure lock: constructing the guard takes "DsMutex" (re-entrant), destroying it releases it.
class DS_Lock
{
public:
    DS_Lock();
    ~DS_Lock();
    DS_Lock(const DS_Lock&) = delete;
    DS_Lock& operator=(const DS_Lock&) = delete;
};

// Tolerance of every number comparison inside the containers (0.00000001 at start).
extern double g_DsPrecision;
// The run-time checking switch: on at start; selects the checked grid cell access and the grid statistics'
// mixed-kinds warnings.
extern bool g_DsRunTimeChecks;

// Comparison of two stored values with the containers' precision; 0 means equal.
int32_t DS_Compare(const RValue* a, const RValue* b);
// True for values the collector must see through a container: arrays, structs and methods, accessors.
inline bool DS_IsCollectable(const RValue* v)
{
    uint32_t k = v->kind & RVALUE_KIND_MASK;
    return k == KIND_ARRAY || k == KIND_OBJECT || k == KIND_ACCESSOR;
}
// Releases a stored value and leaves undefined.
inline void DS_ReleaseValue(RValue* v)
{
    RValue_Free(v);
    *v = RValue_MakeUndefined();
}
// Sorts n records with a merge sort that stays inside the array whatever the comparison answers: value
// comparisons with a tolerance are not a strict ordering, which an introsort may run past the ends on.
template <typename T, typename Less> void DS_MergeSort(T* items, int32_t n, Less less)
{
    if (n < 2) return;
    std::vector<T> scratch(static_cast<size_t>(n));
    T* from = items;
    T* to = scratch.data();
    for (int32_t width = 1; width < n; width *= 2) {
        for (int32_t lo = 0; lo < n; lo += 2 * width) {
            int32_t mid = lo + width < n ? lo + width : n;
            int32_t hi = lo + 2 * width < n ? lo + 2 * width : n;
            int32_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi)
                to[k++] = less(from[j], from[i]) ? from[j++] : from[i++];
            while (i < mid)
                to[k++] = from[i++];
            while (j < hi)
                to[k++] = from[j++];
        }
        T* t = from;
        from = to;
        to = t;
    }
    if (from != items)
        for (int32_t i = 0; i < n; ++i)
            items[i] = from[i];
}
// A copy of a stored value for a script result: the top byte of the kind word (the nested flags) cleared.
void DS_CopyOut(RValue* result, const RValue* stored);

int32_t DsMap_AllocIndex();        // under the lock
int32_t DsList_AllocIndex();       // no lock (callers hold it or run on the main thread)
CDS_Map* DsMap_Get(int32_t index); // under the lock; null without an error
// The checked accessors: "Data structure with index does not exist." for a missing structure.
CDS_List* DsList_Get(int32_t index);
CDS_Map* DS_CheckMap(int32_t index);
CDS_List* DS_CheckList(int32_t index);
CDS_Stack* DS_CheckStack(int32_t index);
CDS_Queue* DS_CheckQueue(int32_t index);
CDS_Grid* DS_CheckGrid(int32_t index);
CDS_Priority* DS_CheckPriority(int32_t index);
// Raises the index error (returns only while errors are silenced).
void DS_IndexError();

CDS_Grid** DS_GetGridTable(int32_t* count);
CDS_Stack** DS_GetStackTable(int32_t* count);
CDS_Queue** DS_GetQueueTable(int32_t* count);
CDS_Priority** DS_GetPriorityTable(int32_t* count);

int32_t DS_CountLiveMaps(int32_t* count);
int32_t DS_CountLiveLists(int32_t* count);
int32_t DS_CountLiveStacks(int32_t* count);
int32_t DS_CountLiveQueues(int32_t* count);
int32_t DS_CountLiveGrids(int32_t* count);
int32_t DS_CountLivePriorities(int32_t* count);

// Whether index names a structure of the kind (any kind number; never an error).
bool DS_Exists(int32_t index, int32_t kind);

// Destroys a map or a list and empties its slot (used by the destroy built-ins, nested destruction and
// shutdown); nothing for an empty slot.
void DS_DestroyMap(int32_t index);
void DS_DestroyList(int32_t index);

// Destroys every structure of all six tables under the lock; the table counts stay.
void DS_FreeAll();
// Sets the async_load variable when the structures are freed (installed by the async-event area).
void DS_SetAsyncLoadResetHook(void (*hook)());
