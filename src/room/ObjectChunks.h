// The game data chunk reader of the object types.
#pragma once

#include <cstdint>

// "OBJT"
bool Object_Load(const uint8_t* payload, uint32_t length, const uint8_t* image);
