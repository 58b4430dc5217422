// Decoding image files held in memory into RGBA pixels (words with red in the low byte, alpha in the high byte,
// rows top first): PNG (any colour type and depth), JPEG (grey, RGB or four components) and GIF (first image,
// with its transparent colour). Every decoder reads only the bytes it is given and fails on damaged data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct DecodedImage
{
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
};

// Whether an image of this size is one its `length` bytes can describe and the system can use: sides of at most
// 16384 (what a texture holds), and no more than `pixelsPerByte` pixels for each byte of the file (what the
// format's densest coding allows) once past a million pixels. A size past either is refused by the decoders.
bool Image_SizePlausible(uint32_t width, uint32_t height, size_t length, uint64_t pixelsPerByte);
// The densest codings: PNG (one bit a pixel, deflate at about 1000:1), JPEG (two bits for an 8 x 8 block).
constexpr uint64_t IMAGE_PNG_PIXELS_PER_BYTE = 8 * 1032;
constexpr uint64_t IMAGE_JPEG_PIXELS_PER_BYTE = 256;

bool PNG_DecodeImage(const uint8_t* data, size_t length, DecodedImage* out);
// On a JPEG error the message goes to *error (when given) and the result is false.
bool JPEG_Decode(const uint8_t* data, size_t length, DecodedImage* out, std::string* error = nullptr);
bool GIF_Decode(const uint8_t* data, size_t length, DecodedImage* out);
// By the first bytes: FF D8 FF as JPEG, "GIF8" as GIF, otherwise PNG; each format tried only when its bytes match,
// PNG last.
bool Image_Decode(const uint8_t* data, size_t length, DecodedImage* out);
