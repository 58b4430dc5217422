// Game data chunk readers of the object types. Until this area reads them, each reader keeps its chunk
// (GameData_KeptChunk) and accepts it, so a file with the chunk loads.
#pragma once

#include <cstdint>

// "OBJT"
bool Object_Load(const uint8_t* payload, uint32_t length, const uint8_t* image);
