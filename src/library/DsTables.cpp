/*
 * Holds the six container tables and the functions that reach them. A container's life runs
 * through its table: AllocIndex picks an index, Set stores the pointer, Get finds it, and Clear
 * empties the slot before the index is used again. The checked accessors add the script error for
 * a missing container, and DS_Lock wraps the mutex for the operations that need it. Destroying a
 * map or list can reach further maps and lists through flagged values, and DS_FreeAll empties all
 * six tables at shutdown.
 */
#include "library/DsTables.h"

#include "platform/SeamRegistry.h"

#include <cstring>

#include "core/GCHeap.h"
#include "core/MemoryManager.h"
#include "core/Mutex.h"
#include "core/RunTimeError.h"
#include "core/ValueText.h"
#include "library/DsGrid.h"
#include "library/DsList.h"
#include "library/DsMap.h"
#include "library/DsPriority.h"
#include "library/DsQueue.h"
#include "library/DsStack.h"

double g_DsPrecision = 0.00000001;
bool g_DsRunTimeChecks = true;

namespace {

DsTable<CDS_Map> g_maps;
DsTable<CDS_List> g_lists;
DsTable<CDS_Stack> g_stacks;
DsTable<CDS_Queue> g_queues;
DsTable<CDS_Grid> g_grids;
DsTable<CDS_Priority> g_priorities;
// Null until DS_SetAsyncLoadResetHook installs a function; DS_FreeAll tests for that before
// calling it.
void (*g_asyncLoadResetHook)() = nullptr;
SEAM_REGISTER(g_asyncLoadResetHook);

// Made on first use; the initialisation of a function-local static is safe when two threads race to it.
Mutex& DsMutex()
{
    static Mutex mutex("DsMutex");
    return mutex;
}

} // namespace

// Reuses the lowest gap before extending the table. With count 5 and slot 2 free it returns 2 and
// count stays 5; with no gap it returns 5 and count becomes 6.
template <typename T> int32_t DsTable<T>::AllocIndex()
{
    // Every slot from count on is free, so the lowest free one below count is the lowest free one of all.
    if (const int64_t free = taken.LowestFree(); free >= 0 && free < count) return static_cast<int32_t>(free);
    if (count >= capacity) {
        // Room goes 0, 16, 32, 64 and so on, so the reallocations stay few as the table grows.
        const int32_t grown = capacity < 16 ? 16 : capacity * 2;
        slots = static_cast<T**>(MM_REALLOC(slots, sizeof(T*) * static_cast<size_t>(grown)));
        // The reallocated tail holds garbage. A slot handed out but not yet filled is already
        // below count, so it has to read as null for Get and CountLive.
        for (int32_t i = capacity; i < grown; ++i)
            slots[i] = nullptr;
        capacity = grown;
        // The bitmap must cover the same indices as the slot array, since Set and Clear update
        // both with one index.
        taken.Grow(static_cast<size_t>(grown));
    }
    return count++;
}

template <typename T> int32_t DsTable<T>::CountLive() const
{
    int32_t live = 0;
    for (int32_t i = 0; i < count; ++i)
        if (slots[i] != nullptr) ++live;
    return live;
}

// The bodies of AllocIndex and CountLive are visible only in this source file, so other files link
// against these instantiations. A further container kind needs a line of its own here.
template struct DsTable<CDS_Map>;
template struct DsTable<CDS_List>;
template struct DsTable<CDS_Stack>;
template struct DsTable<CDS_Queue>;
template struct DsTable<CDS_Grid>;
template struct DsTable<CDS_Priority>;

DsTable<CDS_Map>& DS_MapTable()
{
    return g_maps;
}
DsTable<CDS_List>& DS_ListTable()
{
    return g_lists;
}
DsTable<CDS_Stack>& DS_StackTable()
{
    return g_stacks;
}
DsTable<CDS_Queue>& DS_QueueTable()
{
    return g_queues;
}
DsTable<CDS_Grid>& DS_GridTable()
{
    return g_grids;
}
DsTable<CDS_Priority>& DS_PriorityTable()
{
    return g_priorities;
}

// Taking the lock again on the same thread is normal: DS_FreeAll holds it while DS_DestroyMap and
// DS_DestroyList take it too.
DS_Lock::DS_Lock()
{
    DsMutex().Lock();
}

DS_Lock::~DS_Lock()
{
    DsMutex().Unlock();
}

int32_t DS_Compare(const RValue* a, const RValue* b)
{
    return RValue_Compare(a, b, g_DsPrecision, false);
}

void DS_CopyOut(RValue* result, const RValue* stored)
{
    GCOwnerScope local(nullptr);
    RValue_Copy(result, stored);
    // A script result must not carry the ownership bits; if it were stored again with them,
    // clearing that container would destroy the nested map or list.
    result->kind &= RVALUE_KIND_MASK;
}

int32_t DsMap_AllocIndex()
{
    DS_Lock lock;
    return g_maps.AllocIndex();
}

int32_t DsList_AllocIndex()
{
    return g_lists.AllocIndex();
}

// The lock covers only the lookup. A caller that goes on using the map while another thread could
// destroy it has to hold a DS_Lock of its own around both steps.
CDS_Map* DsMap_Get(int32_t index)
{
    DS_Lock lock;
    return g_maps.Get(index);
}

void DS_IndexError()
{
    VM_ThrowError("Data structure with index does not exist.");
}

namespace {
// Takes no lock. Null comes back only when DS_IndexError returns, that is while errors are
// silenced, so callers still have to test the pointer.
template <typename T> T* Checked(const DsTable<T>& table, int32_t index)
{
    T* container = table.Get(index);
    if (container == nullptr) DS_IndexError();
    return container;
}
} // namespace

// Raises the index error for a missing list, whereas DsMap_Get quietly returns null.
CDS_List* DsList_Get(int32_t index)
{
    return Checked(g_lists, index);
}
CDS_Map* DS_CheckMap(int32_t index)
{
    return Checked(g_maps, index);
}
CDS_List* DS_CheckList(int32_t index)
{
    return Checked(g_lists, index);
}
CDS_Stack* DS_CheckStack(int32_t index)
{
    return Checked(g_stacks, index);
}
CDS_Queue* DS_CheckQueue(int32_t index)
{
    return Checked(g_queues, index);
}
CDS_Grid* DS_CheckGrid(int32_t index)
{
    return Checked(g_grids, index);
}
CDS_Priority* DS_CheckPriority(int32_t index)
{
    return Checked(g_priorities, index);
}

// Gives out the table's own array: entries may be null, and the pointer goes stale when a later
// AllocIndex reallocates the slots. The same holds for the three functions that follow.
CDS_Grid** DS_GetGridTable(int32_t* count)
{
    *count = g_grids.count;
    return g_grids.slots;
}
CDS_Stack** DS_GetStackTable(int32_t* count)
{
    *count = g_stacks.count;
    return g_stacks.slots;
}
CDS_Queue** DS_GetQueueTable(int32_t* count)
{
    *count = g_queues.count;
    return g_queues.slots;
}
CDS_Priority** DS_GetPriorityTable(int32_t* count)
{
    *count = g_priorities.count;
    return g_priorities.slots;
}

// Returns the number of filled slots and sets *count to the number of indices handed out so far.
// With indices 0 to 4 used and 2 destroyed, it returns 4 and sets 5.
int32_t DS_CountLiveMaps(int32_t* count)
{
    *count = g_maps.count;
    return g_maps.CountLive();
}
int32_t DS_CountLiveLists(int32_t* count)
{
    *count = g_lists.count;
    return g_lists.CountLive();
}
int32_t DS_CountLiveStacks(int32_t* count)
{
    *count = g_stacks.count;
    return g_stacks.CountLive();
}
int32_t DS_CountLiveQueues(int32_t* count)
{
    *count = g_queues.count;
    return g_queues.CountLive();
}
int32_t DS_CountLiveGrids(int32_t* count)
{
    *count = g_grids.count;
    return g_grids.CountLive();
}
int32_t DS_CountLivePriorities(int32_t* count)
{
    *count = g_priorities.count;
    return g_priorities.CountLive();
}

bool DS_Exists(int32_t index, int32_t kind)
{
    DS_Lock lock;
    switch (kind) {
    case DS_KIND_MAP:
        return g_maps.Get(index) != nullptr;
    case DS_KIND_LIST:
        return g_lists.Get(index) != nullptr;
    case DS_KIND_STACK:
        return g_stacks.Get(index) != nullptr;
    case DS_KIND_QUEUE:
        return g_queues.Get(index) != nullptr;
    case DS_KIND_GRID:
        return g_grids.Get(index) != nullptr;
    case DS_KIND_PRIORITY:
        return g_priorities.Get(index) != nullptr;
    default:
        return false;
    }
}

void DS_DestroyMap(int32_t index)
{
    DS_Lock lock;
    CDS_Map* map = g_maps.Get(index);
    if (map == nullptr) return;
    // The slot is emptied before the delete, so a map that holds its own index, directly or
    // through another container, finds no map there and is not deleted twice.
    g_maps.Clear(index);
    delete map;
}

void DS_DestroyList(int32_t index)
{
    DS_Lock lock;
    CDS_List* list = g_lists.Get(index);
    if (list == nullptr) return;
    g_lists.Clear(index);
    delete list;
}

// Nested destruction of the clearing of a map or list: a value flagged as a map (list) index destroys that
// map (list) unless its own clearing is already under way further up the chain.
void DS_DestroyOwnedStructure(const RValue* value)
{
    uint32_t flags = value->kind & DS_VALUE_FLAGS;
    if (flags == 0) return;
    // Works on a local copy with the flags masked off, because the conversion to an integer needs
    // a plain kind; the stored value keeps its flags.
    RValue plain = *value;
    plain.kind &= RVALUE_KIND_MASK;
    int32_t index = RValue_ToInt32(&plain);
    // The map flag is tested first, so a value carrying both flags is treated as a map index.
    if (flags & DS_VALUE_FLAG_MAP) {
        CDS_Map* map = g_maps.Get(index);
        if (map != nullptr && map->m_destroyStamp == 0) {
            g_maps.Clear(index);
            delete map;
        }
    } else {
        CDS_List* list = g_lists.Get(index);
        if (list != nullptr && list->m_destroyStamp == 0) {
            g_lists.Clear(index);
            delete list;
        }
    }
}

void DS_SetAsyncLoadResetHook(void (*hook)())
{
    g_asyncLoadResetHook = hook;
}

void DS_FreeAll()
{
    DS_Lock lock;
    // Destroying one map can also empty later map and list slots through owned values. The destroy
    // functions ignore empty slots, so the loops can simply visit each index.
    for (int32_t i = 0; i < g_maps.count; ++i)
        DS_DestroyMap(i);
    for (int32_t i = 0; i < g_lists.count; ++i)
        DS_DestroyList(i);
    // Gaps need no test here, since deleting a null pointer does nothing.
    for (int32_t i = 0; i < g_stacks.count; ++i) {
        delete g_stacks.slots[i];
        g_stacks.Clear(i);
    }
    for (int32_t i = 0; i < g_queues.count; ++i) {
        delete g_queues.slots[i];
        g_queues.Clear(i);
    }
    for (int32_t i = 0; i < g_grids.count; ++i) {
        delete g_grids.slots[i];
        g_grids.Clear(i);
    }
    for (int32_t i = 0; i < g_priorities.count; ++i) {
        delete g_priorities.slots[i];
        g_priorities.Clear(i);
    }
    if (g_asyncLoadResetHook != nullptr) g_asyncLoadResetHook();
}
