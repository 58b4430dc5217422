/*
 * Keeps the room templates, their names, the room order and the run-time rooms in file-wide
 * vectors, and is the owner that deletes the rooms. Loading sizes the table first and then stores
 * rooms into it by index; rooms added at run time go on the end. Run-time rooms may share lists
 * with templates, which decides the order of release: run-time rooms go before the templates, and
 * a template replaced by Room_Assign is parked until the table is freed.
 */
#include "room/RoomTable.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/CStringRoutines.h"
#include "core/MemoryManager.h"
#include "room/FrameDrawing.h"
#include "room/Room.h"
#include "room/RoomInternal.h"

namespace {

std::vector<CRoom*> g_rooms;    // templates by room index; null: no room
std::vector<char*> g_names;     // owned names, parallel to g_rooms
std::vector<int32_t> g_order;   // room order
std::vector<CRoom*> g_runTime;  // run-time rooms by room index
std::vector<CRoom*> g_replaced; // templates replaced by Room_Assign; run-time rooms may share their lists

void FreeNames()
{
    // Only blocks of the memory manager may go to MM_FREE, so any other name pointer is just
    // dropped.
    for (char* name : g_names)
        if (name != nullptr && MemoryManager_IsOwnBlock(name)) MM_FREE(name);
    g_names.clear();
}

void FreeTemplates()
{
    for (CRoom* room : g_rooms)
        delete room;
    g_rooms.clear();
    for (CRoom* room : g_replaced)
        delete room;
    g_replaced.clear();
}

bool InRange(int32_t index)
{
    return index >= 0 && static_cast<size_t>(index) < g_rooms.size();
}

int32_t AppendRoom(CRoom* room)
{
    // The name takes its number from the name table, so with five names the sixth room is
    // "__newroom5". The room gets a copy of its own, as table and room each free theirs.
    const int32_t index = static_cast<int32_t>(g_names.size());
    char name[128];
    std::snprintf(name, sizeof name, "__newroom%d", index);
    g_names.push_back(VM_StrDup(name));
    MM_FREE(room->m_name);
    room->m_name = VM_StrDup(name);
    // Pads a room table shorter than the name table with nulls, so the new room lands at the same
    // index as its name.
    if (g_rooms.size() < g_names.size()) g_rooms.resize(g_names.size() - 1, nullptr);
    g_rooms.push_back(room);
    return static_cast<int32_t>(g_rooms.size()) - 1;
}

} // namespace

// Deletes all templates and names held so far, so earlier CRoom pointers from Room_Data are dead
// afterwards. The room order is left as it was.
bool Room_TableSetSize(uint32_t count)
{
    FreeTemplates();
    FreeNames();
    g_rooms.assign(count, nullptr);
    g_names.assign(count, nullptr);
    return true;
}

// The table takes the room over only when the index is in range; otherwise nothing is stored and
// the room stays with the caller. The slot's former room is deleted, so the same pointer must not
// be stored twice.
void Room_TableStore(int32_t index, CRoom* room, const char* name)
{
    if (!InRange(index)) return;
    delete g_rooms[static_cast<size_t>(index)];
    g_rooms[static_cast<size_t>(index)] = room;
    char*& slot = g_names[static_cast<size_t>(index)];
    if (slot != nullptr) MM_FREE(slot);
    slot = VM_StrDup(name);
}

bool Room_OrderStore(const int32_t* indexes, uint32_t count)
{
    g_order.assign(indexes, indexes + count);
    return true;
}

void Room_Init()
{
    FreeTemplates();
    FreeNames();
    g_order.clear();
    Draw_ResetGUISettings();
}

void Room_SetLastInstanceId(int32_t id)
{
    Room_LastInstanceId = id;
}

void Room_SetLastTileId(int32_t id)
{
    Room_LastTileId = id;
}

bool Room_Prepare()
{
    return true;
}

void Room_FreeRunTimeRooms()
{
    for (CRoom*& room : g_runTime) {
        if (room == nullptr) continue;
        // Clear runs while the object is still whole and still in its slot; the slot is nulled
        // only after the delete.
        room->Clear();
        delete room;
        room = nullptr;
    }
    g_runTime.clear();
    Run_Room = nullptr;
}

void Room_Free()
{
    Run_Room = nullptr;
    // Must come before FreeTemplates, as run-time rooms may still refer to lists that belong to a
    // template.
    Room_FreeRunTimeRooms();
    FreeTemplates();
    Room_FreeRetiredLists();
    g_order.clear();
    g_order.shrink_to_fit();
    FreeNames();
}

CRoom* Room_Data(int32_t index)
{
    return InRange(index) ? g_rooms[static_cast<size_t>(index)] : nullptr;
}

bool Room_Exists(int32_t index)
{
    return Room_Data(index) != nullptr;
}

// Counts slots, empty ones included: five slots with one null give 5 here and 4 from Room_Count.
int32_t Room_Number()
{
    return static_cast<int32_t>(g_rooms.size());
}

int32_t Room_Count()
{
    int32_t n = 0;
    for (CRoom* room : g_rooms)
        if (room != nullptr) ++n;
    return n;
}

const char* Room_Name(int32_t index)
{
    if (!Room_Exists(index) || static_cast<size_t>(index) >= g_names.size()) return "<undefined>";
    const char* name = g_names[static_cast<size_t>(index)];
    return name != nullptr ? name : "<undefined>";
}

int32_t Room_FindByName(const char* name)
{
    if (name == nullptr) return -1;
    for (size_t i = 0; i < g_rooms.size() && i < g_names.size(); ++i)
        if (g_rooms[i] != nullptr && g_names[i] != nullptr && std::strcmp(g_names[i], name) == 0)
            return static_cast<int32_t>(i);
    return -1;
}

int32_t Room_OrderCount()
{
    return static_cast<int32_t>(g_order.size());
}

int32_t Room_OrderAt(int32_t position)
{
    if (position < 0 || static_cast<size_t>(position) >= g_order.size()) return -1;
    return g_order[static_cast<size_t>(position)];
}

int32_t Room_First()
{
    return g_order.empty() ? -1 : g_order.front();
}

int32_t Room_Last()
{
    return g_order.empty() ? -1 : g_order.back();
}

int32_t Room_Next(int32_t room)
{
    const int32_t n = Room_OrderCount();
    if (n < 2) return -1;
    // Starts at the last but one position, since the final room has no successor. With the order
    // 3, 0, 5, room 0 gives 5 and room 5 gives -1. For a room listed twice the later place counts.
    for (int32_t i = n - 2; i >= 0; --i)
        if (g_order[static_cast<size_t>(i)] == room) return g_order[static_cast<size_t>(i) + 1];
    return -1;
}

int32_t Room_Previous(int32_t room)
{
    const int32_t n = Room_OrderCount();
    if (n < 2) return -1;
    // Starts at position 1, since the first room has no predecessor. With the order 3, 0, 5, room
    // 0 gives 3 and room 3 gives -1.
    for (int32_t i = 1; i < n; ++i)
        if (g_order[static_cast<size_t>(i)] == room) return g_order[static_cast<size_t>(i) - 1];
    return -1;
}

int32_t Room_Add()
{
    auto* room = new CRoom();
    room->InitNewRoom();
    return AppendRoom(room);
}

bool Room_Assign(int32_t index, int32_t source)
{
    CRoom* from = Room_Data(source);
    if (!InRange(index) || g_rooms[static_cast<size_t>(index)] == nullptr || from == nullptr) return false;
    auto* room = new CRoom();
    // The replaced template stays alive until the table is freed: a run-time room may share its lists.
    g_replaced.push_back(g_rooms[static_cast<size_t>(index)]);
    // Instances are made when the room starts, from the shared instance records; making them here as well
    // would leave them in the template, and room start would then copy them on top of the ones it creates.
    room->CopyFrom(from, false, false);
    room->m_name = VM_StrDup(from->m_name);
    g_rooms[static_cast<size_t>(index)] = room;
    return true;
}

int32_t Room_Duplicate(int32_t index)
{
    CRoom* from = Room_Data(index);
    if (from == nullptr) return -1;
    auto* room = new CRoom();
    // Set before CopyFrom runs, so the copy is made by a room already marked as owner of its
    // lists. Room_Assign does not set it.
    room->m_ownsLists = true;
    room->CopyFrom(from, false, false);
    return AppendRoom(room);
}

CRoom* Room_RunTime(int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= g_runTime.size()) return nullptr;
    return g_runTime[static_cast<size_t>(index)];
}

void Room_SetRunTime(int32_t index, CRoom* room)
{
    if (index < 0) return;
    // Grows on demand, with nulls for the gap: storing index 4 in an empty table gives five slots.
    // The pointer held before is overwritten, not deleted.
    if (static_cast<size_t>(index) >= g_runTime.size()) g_runTime.resize(static_cast<size_t>(index) + 1, nullptr);
    g_runTime[static_cast<size_t>(index)] = room;
}
