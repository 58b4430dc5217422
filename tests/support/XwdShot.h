// A window dump as xwd writes it, read into pixels, for tests that capture a real window on their X server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct XwdShot
{
    int width = 0;
    int height = 0;
    std::vector<uint32_t> rgba; // red in the low byte, opaque
};

inline uint32_t XwdBigEndian(const std::vector<uint8_t>& b, size_t at)
{
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}

// Reads a true-colour window dump as xwd writes it (24 or 32 bits a pixel, either byte order); an empty shot
// when the bytes are not one.
inline XwdShot DecodeXwd(const std::vector<uint8_t>& bytes)
{
    XwdShot shot;
    if (bytes.size() < 100) return shot;
    const uint32_t headerSize = XwdBigEndian(bytes, 0), width = XwdBigEndian(bytes, 16),
                   height = XwdBigEndian(bytes, 20);
    const uint32_t byteOrder = XwdBigEndian(bytes, 28), bitsPerPixel = XwdBigEndian(bytes, 44);
    const uint32_t bytesPerLine = XwdBigEndian(bytes, 48), redMask = XwdBigEndian(bytes, 56);
    const uint32_t greenMask = XwdBigEndian(bytes, 60), blueMask = XwdBigEndian(bytes, 64);
    const uint32_t colours = XwdBigEndian(bytes, 76);
    const size_t start = size_t(headerSize) + size_t(colours) * 12;
    const uint32_t pixelBytes = bitsPerPixel / 8;
    if ((bitsPerPixel != 32 && bitsPerPixel != 24) || width == 0 || height == 0 || width > 8192 || height > 8192 ||
        redMask != 0xFF0000 || greenMask != 0xFF00 || blueMask != 0xFF ||
        size_t(bytesPerLine) < size_t(width) * pixelBytes || start + size_t(bytesPerLine) * height > bytes.size())
        return shot;
    shot.width = static_cast<int>(width);
    shot.height = static_cast<int>(height);
    shot.rgba.resize(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* px = &bytes[start + size_t(y) * bytesPerLine + size_t(x) * pixelBytes];
            uint32_t v = 0;
            for (uint32_t i = 0; i < pixelBytes; ++i) // LSBFirst (0) keeps the lowest byte first
                v |= uint32_t(px[i]) << (8 * (byteOrder == 0 ? i : pixelBytes - 1 - i));
            const uint32_t r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
            shot.rgba[size_t(y) * width + x] = r | (g << 8) | (b << 16) | 0xFF000000u;
        }
    }
    return shot;
}
