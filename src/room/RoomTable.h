// The room table (one template per ROOM entry, indexed by room index), its name table, the room order of the
// GEN8 chunk and the table of run-time rooms that room start fills.
#pragma once

#include <cstdint>

class CRoom;

// Empties the room table, name table and room order.
void Room_Init();
void Room_SetLastInstanceId(int32_t id);
void Room_SetLastTileId(int32_t id);
bool Room_Prepare();
// Current room null; run-time rooms, templates, names and order freed.
void Room_Free();

CRoom* Room_Data(int32_t index); // null when out of range or empty
bool Room_Exists(int32_t index);
int32_t Room_Number();                     // slots
int32_t Room_Count();                      // slots that hold a room
const char* Room_Name(int32_t index);      // "<undefined>" when the room does not exist
int32_t Room_FindByName(const char* name); // -1 when none

// The room order. Room_First / Room_Last give -1 for an empty order.
int32_t Room_OrderCount();
int32_t Room_OrderAt(int32_t position);
// Replaces the room order (GEN8 reader).
bool Room_OrderStore(const int32_t* indexes, uint32_t count);
int32_t Room_First();
int32_t Room_Last();
int32_t Room_Next(int32_t room);     // -1 for the last room or one not in the order
int32_t Room_Previous(int32_t room); // -1 for the first room or one not in the order

int32_t Room_Add();                              // new empty room, its index
bool Room_Assign(int32_t index, int32_t source); // false when either index names no room
int32_t Room_Duplicate(int32_t index);           // -1 when the index names no room

// Run-time rooms, one slot per room index (room start fills them; persistent rooms keep theirs).
CRoom* Room_RunTime(int32_t index);
void Room_SetRunTime(int32_t index, CRoom* room);
// Releases (Clear and delete) every run-time room and empties the table; the current room becomes null.
void Room_FreeRunTimeRooms();
