/*
 * Encodes an image as an uncompressed BMP in memory: the two headers, a palette for 8-bit output,
 * then the rows. The palette is collected first, because its size decides where the pixels start
 * and the header states that offset. Pixels hold red in the lowest byte and alpha in the highest,
 * so the colour bytes are written in reverse.
 */
#include "datapack/BmpFiles.h"

#include <algorithm>

namespace datapack {

namespace {

void PutBmpU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutBmpU16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

} // namespace

std::vector<uint8_t> EncodeBMP(const Image& image, int32_t bits, bool topDown)
{
    std::vector<uint32_t> palette;
    // Collects colours in the order they first appear and ignores alpha. Once 256 are held,
    // further colours are left out.
    if (bits == 8)
        for (uint32_t p : image.pixels)
            if (std::find(palette.begin(), palette.end(), p & 0xFFFFFF) == palette.end() && palette.size() < 256)
                palette.push_back(p & 0xFFFFFF);
    // Bytes per row, rounded up to a multiple of four: 5 pixels of 24 bits are 120 bits, and (120
    // + 31) / 32 * 4 gives 16.
    const uint32_t row = ((uint32_t(image.width) * uint32_t(bits) + 31) / 32) * 4;
    // 54 is the 14-byte file header plus the 40-byte information header.
    const uint32_t offset = 54 + uint32_t(palette.size()) * 4;
    const uint32_t size = offset + row * uint32_t(image.height);
    std::vector<uint8_t> out = {'B', 'M'};
    PutBmpU32(out, size);
    PutBmpU32(out, 0);
    PutBmpU32(out, offset);
    PutBmpU32(out, 40);
    PutBmpU32(out, static_cast<uint32_t>(image.width));
    PutBmpU32(out, static_cast<uint32_t>(topDown ? -image.height : image.height));
    PutBmpU16(out, 1);
    PutBmpU16(out, static_cast<uint16_t>(bits));
    PutBmpU32(out, 0);
    PutBmpU32(out, row * uint32_t(image.height));
    PutBmpU32(out, 2835);
    PutBmpU32(out, 2835);
    PutBmpU32(out, static_cast<uint32_t>(palette.size()));
    PutBmpU32(out, 0);
    for (uint32_t c : palette) { // blue, green, red, 0
        out.push_back(static_cast<uint8_t>(c >> 16));
        out.push_back(static_cast<uint8_t>(c >> 8));
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(0);
    }
    for (int32_t r = 0; r < image.height; ++r) {
        // Bottom first by default: with a height of 3, the first row written is y = 2.
        const int32_t y = topDown ? r : image.height - 1 - r;
        const size_t start = out.size();
        for (int32_t x = 0; x < image.width; ++x) {
            const uint32_t p = image.At(x, y);
            if (bits == 8) {
                out.push_back(static_cast<uint8_t>(std::find(palette.begin(), palette.end(), p & 0xFFFFFF) -
                                                   palette.begin()));
                continue;
            }
            out.push_back(static_cast<uint8_t>(p >> 16)); // blue
            out.push_back(static_cast<uint8_t>(p >> 8));  // green
            out.push_back(static_cast<uint8_t>(p));       // red
            if (bits == 32) out.push_back(static_cast<uint8_t>(p >> 24));
        }
        // Fills the row up with zeros: 5 pixels of 24 bits write 15 bytes and get one more.
        out.resize(start + row, 0);
    }
    return out;
}

} // namespace datapack
