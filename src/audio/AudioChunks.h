// Game data chunk readers of the sounds, audio groups and the embedded audio files. Until this area reads them, each
// reader keeps its chunk (GameData_KeptChunk) and accepts it, so a file with the chunk loads.
#pragma once

#include <cstdint>

// "SOND"
bool Audio_Load(const uint8_t* payload, uint32_t length, const uint8_t* image);
// "AGRP"
bool AudioGroup_Load(const uint8_t* payload, uint32_t length, const uint8_t* image);
// "AUDO"
bool Audio_WAVs(const uint8_t* payload, uint32_t length, const uint8_t* image);
