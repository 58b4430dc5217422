// Game data readers of the rooms: the ROOM chunk (one template per entry) and the room order of GEN8.
#pragma once

#include <cstdint>

// "ROOM": every entry read into a template of the room table. False, with a load error (GameData_SetLoadError),
// when a count or an offset does not fit in the file.
bool Room_Load(const uint8_t* payload, uint32_t length, const uint8_t* image);
// The room order of a GEN8 chunk payload, placed by its version byte. False, with a load error, when the order
// does not fit in the chunk.
bool Room_LoadOrder(const uint8_t* payload, uint32_t length);

// The ROOM chunk being read (for the readers of records inside it); false outside Room_Load.
bool Room_LoadingChunk(const uint8_t** payload, uint32_t* length);
