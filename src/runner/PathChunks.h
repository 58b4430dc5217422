// Game data chunk reader of the paths ("PATH"): a table of path slots, each the file offset of an entry (0 for an
// empty slot) with the name, kind, closed flag, precision and control points.
#pragma once

#include <cstdint>

// "PATH": fills the path table; false (with a load error) for a table or an entry that leaves the file.
bool Path_Load(const uint8_t* payload, uint32_t length, const uint8_t* image);
