// A 32-bit bitmap held at run time: the frames of sprites made or changed by scripts, and the images that
// decoders produce. Pixels are words with red in the low byte and alpha in the high byte, rows top first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TBitmap;

struct CBitmap32
{
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;

    CBitmap32() = default;
    CBitmap32(int32_t w, int32_t h) : width(w), height(h), pixels(size_t(w) * size_t(h), 0) {}
    CBitmap32(const uint32_t* source, int32_t w, int32_t h) : width(w), height(h), pixels(source, source + size_t(w) * size_t(h)) {}

    uint32_t At(int32_t x, int32_t y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    uint32_t& At(int32_t x, int32_t y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    // The sub-bitmap at (x, y) of w x h; pixels outside this bitmap stay 0.
    CBitmap32 Part(int32_t x, int32_t y, int32_t w, int32_t h) const;
    // Scaled to w x h by nearest pixel.
    CBitmap32 Scaled(int32_t w, int32_t h) const;
    // Inclusive bounds of the pixels whose alpha is at least 1; false when there is none.
    bool OpaqueBounds(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) const;
    // Background removal: every pixel of the bottom-left pixel's colour becomes transparent and takes the colour of
    // an opaque neighbour; with smoothing, the pixels around each transparent one lose 32 of alpha.
    void RemoveBackground(bool smooth);
    // A frame made from an image: with keepAlpha its own alpha, else every pixel opaque; then, with
    // removeBackground, the background removal above.
    CBitmap32 Converted(bool removeBackground, bool smooth, bool keepAlpha) const;
    // Over the area both share, each alpha becomes at most the mask pixel's (red + green + blue) / 3.
    void ApplyAlphaMask(const CBitmap32& mask);
    // A new 32-bit TBitmap (owned by the caller) of the same size holding the same words; null when empty.
    TBitmap* ToTBitmap() const;
};
