#include "graphics/SpriteSaving.h"

#include "core/Console.h"
#include "graphics/Bitmap32.h"
#include "graphics/PngFile.h"
#include "graphics/Sprite.h"

#include <algorithm>

namespace {

constexpr int64_t kStripMaxWidth = 1 << 20;

} // namespace

bool Sprite_SaveFrame(const CSprite& sprite, int32_t frame, const char* file)
{
    CBitmap32 bitmap;
    if (!sprite.GetFrameBitmap(frame, &bitmap)) {
        DiagnosticConsole.Output("sprite_save() failed - no bitmap data available\n");
        return false;
    }
    // Frame bitmaps have the sprite's size; a smaller one is written on its own size.
    return write_png_file(file, bitmap.pixels.data(), bitmap.width, bitmap.height);
}

bool Sprite_SaveStrip(const CSprite& sprite, const char* file)
{
    const int32_t w = sprite.m_width, h = sprite.m_height, frames = sprite.m_frameCount;
    if (frames <= 0 || w <= 0 || h <= 0) return false;
    // A strip is one image: no wider than an image's side may be, so its size stays within the PNG writer's.
    if (int64_t(w) * frames > kStripMaxWidth) return false;
    CBitmap32 strip(w * frames, h);
    std::fill(strip.pixels.begin(), strip.pixels.end(), 0xFF000000u);
    for (int32_t i = 0; i < frames; ++i) {
        CBitmap32 frame;
        if (!sprite.GetFrameBitmap(i, &frame)) {
            DiagnosticConsole.Output("sprite_save_strip() failed - Missing bitmap data\n");
            return false;
        }
        for (int32_t y = 0; y < std::min(h, frame.height); ++y)
            for (int32_t x = 0; x < std::min(w, frame.width); ++x)
                strip.At(i * w + x, y) = frame.At(x, y);
    }
    return write_png_file(file, strip.pixels.data(), strip.width, strip.height);
}
