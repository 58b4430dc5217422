// Game data chunk readers of this area, as the chunk walk calls them: the language tables, timelines, animation
// curves, sequences and asset tags. A damaged chunk fails the load with a message (GameData_LastError).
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
