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

bool PNG_DecodeImage(const uint8_t* data, size_t length, DecodedImage* out);
// On a JPEG error the message goes to *error (when given) and the result is false.
bool JPEG_Decode(const uint8_t* data, size_t length, DecodedImage* out, std::string* error = nullptr);
bool GIF_Decode(const uint8_t* data, size_t length, DecodedImage* out);
// By the first bytes: FF D8 FF as JPEG, "GIF8" as GIF, otherwise PNG; each format tried only when its bytes match,
// PNG last.
bool Image_Decode(const uint8_t* data, size_t length, DecodedImage* out);
