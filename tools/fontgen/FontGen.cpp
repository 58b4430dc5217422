// Renders the runner's two built-in fonts with FreeType and writes them as a C++ source: for each font a glyph
// table and a 256 x 128 PNG image (white, the glyph coverage as alpha).
//
//   fontgen <bold face> <regular face> <output.cpp>
//
// The current built-in font: characters 32 to 127 from the bold face at 11 points (96 dpi); each glyph record is
// (character, x, y, w, h, shift, offset, kerning count) with the image's rectangle spanning the whole line height,
// so that a glyph is drawn with its top at the top of the line. The legacy font: characters 32 to 136 from the
// regular face at 12 pixels, four bytes per glyph (x, y, width, height), each cell as wide as the advance.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 256, kHeight = 128;

struct Glyph
{
    int code, x, y, w, h, shift, offset;
};

struct Page
{
    std::vector<uint8_t> coverage = std::vector<uint8_t>(kWidth * kHeight, 0);
    void Blit(const FT_Bitmap& b, int x, int y)
    {
        for (unsigned row = 0; row < b.rows; ++row)
            for (unsigned col = 0; col < b.width; ++col) {
                int px = x + static_cast<int>(col), py = y + static_cast<int>(row);
                if (px < 0 || py < 0 || px >= kWidth || py >= kHeight) continue; // clipped to the page
                uint8_t v = b.buffer[row * static_cast<unsigned>(b.pitch) + col];
                uint8_t& d = coverage[static_cast<size_t>(py) * kWidth + px];
                d = std::max(d, v);
            }
    }
};

void Fail(const char* what)
{
    std::fprintf(stderr, "fontgen: %s\n", what);
    std::exit(1);
}

std::vector<uint8_t> EncodePng(const Page& page)
{
    std::vector<uint32_t> rgba(kWidth * kHeight);
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = (uint32_t(page.coverage[i]) << 24) | 0xFFFFFFu;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = kWidth;
    image.height = kHeight;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t bytes = 0;
    if (!png_image_write_get_memory_size(image, bytes, 0, rgba.data(), 0, nullptr)) Fail("PNG size");
    std::vector<uint8_t> out(bytes);
    if (!png_image_write_to_memory(&image, out.data(), &bytes, 0, rgba.data(), 0, nullptr)) Fail("PNG encoding");
    out.resize(bytes);
    return out;
}

// Glyphs first..last laid out in cells of the line height; `tight` keeps only the inked columns of each glyph.
std::vector<Glyph> Render(FT_Face face, int first, int last, bool tight, Page& page)
{
    const int ascender = static_cast<int>(face->size->metrics.ascender >> 6);
    const int lineHeight = static_cast<int>((face->size->metrics.ascender - face->size->metrics.descender) >> 6);
    std::vector<Glyph> glyphs;
    int x = 1, y = 1;
    for (int code = first; code <= last; ++code) {
        Glyph g{code, 0, 0, 0, lineHeight, 0, 0};
        const bool drawn = FT_Load_Char(face, static_cast<FT_ULong>(code), FT_LOAD_RENDER) == 0 &&
                           FT_Get_Char_Index(face, static_cast<FT_ULong>(code)) != 0;
        const FT_GlyphSlot slot = face->glyph;
        const int advance = drawn ? static_cast<int>(slot->advance.x >> 6) : 0;
        int inkLeft = drawn ? slot->bitmap_left : 0, inkWidth = drawn ? static_cast<int>(slot->bitmap.width) : 0;
        g.shift = advance;
        if (tight && inkWidth > 0) {
            g.w = inkWidth;
            g.offset = inkLeft;
        } else {
            g.w = std::max(advance, 1);
            g.offset = 0;
        }
        // Cells keep one empty pixel on each side: drawing samples one pixel around the glyph.
        if (x + g.w + 2 > kWidth) {
            x = 1;
            y += lineHeight + 2;
        }
        if (y + lineHeight + 1 > kHeight) Fail("the glyphs do not fit the page");
        g.x = x;
        g.y = y;
        if (drawn && inkWidth > 0) {
            const int bx = tight ? x : x + inkLeft;
            page.Blit(slot->bitmap, bx, y + ascender - slot->bitmap_top);
        }
        x += g.w + 2;
        glyphs.push_back(g);
    }
    return glyphs;
}

void WriteBytes(FILE* out, const char* name, const std::vector<uint8_t>& bytes)
{
    std::fprintf(out, "const uint8_t %s[] = {", name);
    for (size_t i = 0; i < bytes.size(); ++i)
        std::fprintf(out, "%s%u,", i % 24 == 0 ? "\n    " : "", bytes[i]);
    std::fprintf(out, "\n};\nconst size_t %sSize = sizeof %s;\n\n", name, name);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) Fail("usage: fontgen <bold face> <regular face> <output.cpp>");
    FT_Library library;
    if (FT_Init_FreeType(&library)) Fail("FreeType");
    FT_Face bold, regular;
    if (FT_New_Face(library, argv[1], 0, &bold)) Fail("cannot open the bold face");
    if (FT_New_Face(library, argv[2], 0, &regular)) Fail("cannot open the regular face");
    FT_Set_Char_Size(bold, 11 * 64, 0, 96, 96);
    FT_Set_Pixel_Sizes(regular, 0, 12);

    Page current, legacy;
    std::vector<Glyph> currentGlyphs = Render(bold, 32, 127, true, current);
    std::vector<Glyph> legacyGlyphs = Render(regular, 32, 136, false, legacy);

    FILE* out = std::fopen(argv[3], "w");
    if (!out) Fail("cannot write the output");
    std::fprintf(out, "// Generated by fontgen from DejaVu Sans Mono; do not edit.\n");
    std::fprintf(out, "#include \"graphics/BuiltinFontData.h\"\n\n");
    WriteBytes(out, "kBuiltinFontImage", EncodePng(current));
    std::fprintf(out, "const BuiltinGlyph kBuiltinFontGlyphs[%zu] = {\n", currentGlyphs.size());
    for (const Glyph& g : currentGlyphs)
        std::fprintf(out, "    {%d, %d, %d, %d, %d, %d, %d, 0},\n", g.code, g.x, g.y, g.w, g.h, g.shift, g.offset);
    std::fprintf(out, "};\nconst int32_t kBuiltinFontGlyphCount = %zu;\n\n", currentGlyphs.size());
    WriteBytes(out, "kLegacyFontImage", EncodePng(legacy));
    std::fprintf(out, "const uint8_t kLegacyFontGlyphs[%zu][4] = {\n", legacyGlyphs.size());
    for (const Glyph& g : legacyGlyphs)
        std::fprintf(out, "    {%d, %d, %d, %d},\n", g.x, g.y, g.w, g.h);
    std::fprintf(out, "};\nconst int32_t kLegacyFontGlyphCount = %zu;\n", legacyGlyphs.size());
    std::fclose(out);
    FT_Done_Face(bold);
    FT_Done_Face(regular);
    FT_Done_FreeType(library);
    return 0;
}
