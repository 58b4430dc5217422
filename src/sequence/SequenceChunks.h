// Game data chunk readers of the language tables, timelines, animation curves, sequences and asset tags.
// Until this area reads them, each reader keeps its chunk (GameData_KeptChunk) and accepts it, so a file with the chunk
// loads.
#pragma once

#include <cstdint>

// "LANG"
bool Language_Load(const uint8_t* payload, uint32_t length, const uint8_t* image);
// "TMLN"
bool TimeLine_Load(const uint8_t* payload, uint32_t length, const uint8_t* image);
// "ACRV"
bool AnimCurve_Load(const uint8_t* payload, uint32_t length, const uint8_t* image);
// "SEQN"
bool Sequence_Load(const uint8_t* payload, uint32_t length, const uint8_t* image);
// "TAGS"
bool Tags_Load(const uint8_t* payload, uint32_t length, const uint8_t* image);
