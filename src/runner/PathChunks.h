// Game data chunk readers of the paths. Until this area reads them, each reader keeps its chunk
// (GameData_KeptChunk) and accepts it, so a file with the chunk loads.
#pragma once

#include <cstdint>

// "PATH"
bool Path_Load(const uint8_t* payload, uint32_t length, const uint8_t* image);
