// PNG files in the save area: what screen_save, surface_save and sprite_save write.
#pragma once

#include <cstdint>

// Writes width x height pixels as an 8-bit RGBA PNG file under the save-area rule (a name the
// rule refuses is not written). False when the file cannot be written; encoding failures are
// logged.
bool write_png_file(const char* path, const uint32_t* pixels, int32_t width, int32_t height);
