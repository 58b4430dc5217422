// Game data readers of the rooms: the ROOM chunk (one template per entry) and the room order of GEN8.
#pragma once

#include <cstdint>

// "ROOM": every entry read into a template of the room table. False, with a load error (GameData_SetLoadError),
// when a count or an offset does not fit in the file.
bool Room_Load(const uint8_t* payload, uint32_t length, const uint8_t* image);
// The room order of a GEN8 chunk payload, placed by its version byte. False, with a load error, when the order
// does not fit in the chunk.
bool Room_LoadOrder(const uint8_t* payload, uint32_t length);

// The size of the game's first room (the first of the GEN8 payload's room order, else the first entry of the
// list), read in place from a ROOM payload before the rooms are loaded. False when there is no such room or its
// entry does not lie inside the chunk.
bool Room_PeekFirstRoomSize(const uint8_t* gen8, uint32_t gen8Length, const uint8_t* rooms, uint32_t roomsLength,
                            int32_t* width, int32_t* height);

// The ROOM chunk being read (for the readers of records inside it); false outside Room_Load.
bool Room_LoadingChunk(const uint8_t** payload, uint32_t* length);
