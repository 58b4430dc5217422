/*
 * Cuts, scales, measures and keys 32-bit images whose top byte is alpha and whose lower 24 bits
 * are colour. Part, Scaled and Converted return a new bitmap and leave the source alone, while
 * RemoveBackground and ApplyAlphaMask change the pixels in place. Converted runs RemoveBackground
 * on its copy.
 */
#include "graphics/Bitmap32.h"

#include <algorithm>

CBitmap32 CBitmap32::Part(int32_t x, int32_t y, int32_t w, int32_t h) const
{
    CBitmap32 out(std::max(w, 0), std::max(h, 0));
    for (int32_t yy = 0; yy < out.height; ++yy)
        for (int32_t xx = 0; xx < out.width; ++xx) {
            int32_t sx = x + xx, sy = y + yy;
            // The rectangle may reach outside the source; pixels there keep the value the new
            // bitmap started with.
            if (sx >= 0 && sy >= 0 && sx < width && sy < height) out.At(xx, yy) = At(sx, sy);
        }
    return out;
}

CBitmap32 CBitmap32::Scaled(int32_t w, int32_t h) const
{
    if (w == width && h == height) return *this;
    CBitmap32 out(std::max(w, 0), std::max(h, 0));
    if (width <= 0 || height <= 0) return out;
    for (int32_t yy = 0; yy < out.height; ++yy)
        for (int32_t xx = 0; xx < out.width; ++xx)
            out.At(xx, yy) = At(static_cast<int32_t>(int64_t(xx) * width / out.width),
                                static_cast<int32_t>(int64_t(yy) * height / out.height));
    return out;
}

bool CBitmap32::OpaqueBounds(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) const
{
    // Starts inverted, so r still being -1 means no pixel had any alpha, and the outputs are then
    // left unwritten. Right and bottom are inclusive.
    int32_t l = width, t = height, r = -1, b = -1;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            if (At(x, y) >> 24) {
                l = std::min(l, x);
                t = std::min(t, y);
                r = std::max(r, x);
                b = std::max(b, y);
            }
    if (r < 0) return false;
    *left = l;
    *top = t;
    *right = r;
    *bottom = b;
    return true;
}

void CBitmap32::RemoveBackground(bool smooth)
{
    if (width <= 0 || height <= 0) return;
    // The bottom-left pixel gives the key colour. Matching ignores alpha and applies anywhere in
    // the image, not just at its border.
    const uint32_t key = At(0, height - 1) & 0xFFFFFF;
    for (uint32_t& p : pixels)
        if ((p & 0xFFFFFF) == key) p &= 0xFFFFFF;
    auto opaque = [&](int32_t x, int32_t y) { return (At(x, y) >> 24) != 0; };
    // Bleed: a transparent pixel takes the colour of an opaque neighbour (left, right, above, below), so that
    // filtering at the edge does not pull in the background colour.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint32_t& p = At(x, y);
            // Skips pixels with any alpha. A filled pixel keeps alpha 0, so its colour is not
            // passed on and the bleed stays one pixel wide.
            if (p > 0x00FFFFFFu) continue;
            if (x > 0 && opaque(x - 1, y))
                p = At(x - 1, y) & 0xFFFFFF;
            else if (x + 1 < width && opaque(x + 1, y))
                p = At(x + 1, y) & 0xFFFFFF;
            else if (y > 0 && opaque(x, y - 1))
                p = At(x, y - 1) & 0xFFFFFF;
            else if (y + 1 < height && opaque(x, y + 1))
                p = At(x, y + 1) & 0xFFFFFF;
        }
    if (!smooth) return;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            if (At(x, y) > 0x00FFFFFFu) continue;
            for (int32_t ny = std::max(0, y - 1); ny <= std::min(height - 1, y + 1); ++ny)
                for (int32_t nx = std::max(0, x - 1); nx <= std::min(width - 1, x + 1); ++nx) {
                    uint32_t& q = At(nx, ny);
                    // Each transparent pixel takes 32 off the alpha around it: 255 beside three of
                    // them becomes 159. Alpha below 32 is left alone, which prevents a wrap.
                    if (q > 0x1FFFFFFFu) q -= 0x20000000u;
                }
        }
}

CBitmap32 CBitmap32::Converted(bool removeBackground, bool smooth, bool keepAlpha) const
{
    CBitmap32 out = *this;
    // Done before the removal, which would otherwise have its cleared pixels made opaque again.
    if (!keepAlpha)
        for (uint32_t& p : out.pixels)
            p |= 0xFF000000u;
    if (removeBackground) out.RemoveBackground(smooth);
    return out;
}

void CBitmap32::ApplyAlphaMask(const CBitmap32& mask)
{
    const int32_t w = std::min(width, mask.width), h = std::min(height, mask.height);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t m = mask.At(x, y);
            const uint32_t brightness = ((m & 0xFF) + ((m >> 8) & 0xFF) + ((m >> 16) & 0xFF)) / 3;
            uint32_t& p = At(x, y);
            // The mask can only lower alpha: at brightness 60, 255 becomes 60 but 40 stays. Pixels
            // beyond the mask are untouched.
            if ((p >> 24) > brightness) p = (p & 0xFFFFFFu) | (brightness << 24);
        }
}
