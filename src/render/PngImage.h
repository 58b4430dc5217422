// PNG images of texture blocks: the size from the header, whole-image decoding to 32-bit
// RGBA (rows top first), and encoding RGBA pixels as a PNG file in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Width and height from the PNG header; false when the block is no readable PNG.
bool PNG_GetSize(const void* block, size_t size, int32_t* width, int32_t* height);
// Decodes the block to RGBA; null when it cannot be decoded. With downscaling allowed the
// image is halved while the global texture scale allows and both sides are at least 2.
// One decoded image at a time: the pixels stay valid until PNG_FreeDecoded or the next call.
uint32_t* PNG_Decode(const void* block, size_t size, int32_t* width, int32_t* height, bool allowDownscale);
void PNG_FreeDecoded();
// The global texture scale: a power of two (1 keeps images at their size).
void PNG_SetGlobalTextureScale(int32_t scale);
int32_t PNG_GetGlobalTextureScale();
// Encodes width x height RGBA pixels as a PNG file; empty on failure.
std::vector<uint8_t> PNG_Encode(const uint32_t* pixels, int32_t width, int32_t height);
