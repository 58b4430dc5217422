// Shared inside the room area: record-list blocks and the table of replaced instance lists.
#pragma once

#include <cstdint>

#include "room/Room.h"

// One block {list header, count pointers, count zeroed records}; null when memory ran out.
RoomInstanceList* Room_NewInstanceList(int64_t count);
RoomTileList* Room_NewTileList(int64_t count);
// Frees the instance lists that AddInstanceRecord replaced (run-time rooms may share them until then).
void Room_FreeRetiredLists();

// The room table side of the readers: sizes the tables (freeing what they held), stores one template and its
// name (copied).
bool Room_TableSetSize(uint32_t count);
void Room_TableStore(int32_t index, CRoom* room, const char* name);
