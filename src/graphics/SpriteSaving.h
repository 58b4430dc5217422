// Writing sprite frames as PNG files in the save area: one frame, or every frame side by side in a strip.
// Only frames held as bitmaps (sprites made or copied at run time) can be written.
#pragma once

#include <cstdint>

class CSprite;

// Writes the frame; "sprite_save() failed - no bitmap data available" on the console when it has no bitmap.
bool Sprite_SaveFrame(const CSprite& sprite, int32_t frame, const char* file);
// Writes a strip of width x frame count by height on opaque black; a frame without a bitmap writes nothing and
// "sprite_save_strip() failed - Missing bitmap data" on the console.
bool Sprite_SaveStrip(const CSprite& sprite, const char* file);
