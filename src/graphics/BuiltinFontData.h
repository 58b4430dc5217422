// The glyph tables and images of the two built-in fonts, generated at build time (tools/fontgen).
#pragma once

#include <cstddef>
#include <cstdint>

struct BuiltinGlyph
{
    int16_t character, x, y, w, h, shift, offset, kerningCount;
};

// The current built-in font: PNG image of 256 x 128 and one glyph per character 32 to 127.
extern const uint8_t kBuiltinFontImage[];
extern const size_t kBuiltinFontImageSize;
extern const BuiltinGlyph kBuiltinFontGlyphs[];
extern const int32_t kBuiltinFontGlyphCount;

// The legacy built-in font: PNG image of 256 x 128 and (x, y, width, height) per character 32 to 136.
extern const uint8_t kLegacyFontImage[];
extern const size_t kLegacyFontImageSize;
extern const uint8_t kLegacyFontGlyphs[][4];
extern const int32_t kLegacyFontGlyphCount;
