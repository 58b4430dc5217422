// BMP files of an image, for the bitmap reader's tests and fuzz seeds: uncompressed, rows bottom first and padded
// to four bytes, 24 or 32 bits per pixel, or 8 bits with a palette of the image's colours (at most 256).
#pragma once

#include <cstdint>
#include <vector>

#include "datapack/GraphicsChunks.h"

namespace datapack {

// `topDown` writes a negative height and the rows top first.
std::vector<uint8_t> EncodeBMP(const Image& image, int32_t bitsPerPixel, bool topDown = false);

} // namespace datapack
