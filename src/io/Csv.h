// Comma-separated text into a ds_grid of strings (load_csv).
#pragma once

#include <cstddef>
#include <cstdint>

// A new grid as wide as the first line has fields and as high as the text has lines; its index.
int32_t Support_CSVToGrid(const char* text, size_t length);
// The file from the save area when it is there, else from the bundle, as a new grid; -1 when it is in neither.
int32_t Support_LoadCSV(const char* name);
