/*
 * Renders glyphs of a font file into the cells of one texture and recycles those cells. Init sizes
 * the cells from the face, makes the texture and links the cells in a list; Acquire then takes the
 * cell at the tail, moves it to the head, cuts the link to its former glyph, draws the new glyph
 * through FreeType and uploads only that cell. Cell and glyph refer to each other, the glyph by
 * the cell's pixel position, so both sides must change together. Without a successful Init there
 * are no cells and Acquire returns null.
 */
#include "graphics/GlyphCache.h"

#include "graphics/Font.h"
#include "render/PlatformTextures.h"
#include "render/TextureTable.h"
#include "render/VertexBuilder.h"

#include <algorithm>
#include <vector>

namespace {

// White with alpha 0. Coverage is ORed into the empty high byte, so a pixel stays white at any
// coverage.
constexpr uint32_t kClearPixel = 0x00FFFFFFu;

// Scales each packed depth to 0..255, the leftmost pixel being in the highest bits: for mono, x =
// 10 tests byte 1 with mask 0x20.
uint8_t CoverageAt(const FT_Bitmap& bitmap, const uint8_t* row, uint32_t x)
{
    switch (bitmap.pixel_mode) {
    case FT_PIXEL_MODE_MONO:
        return (row[x >> 3] & (0x80u >> (x & 7))) ? 255 : 0;
    case FT_PIXEL_MODE_GRAY2:
        // Two bits of coverage: 3 is full coverage.
        return static_cast<uint8_t>(((row[x >> 2] >> (6 - 2 * (x & 3))) & 3) * 85);
    case FT_PIXEL_MODE_GRAY4:
        // Four bits of coverage: 15 is full coverage.
        return static_cast<uint8_t>(((row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15) * 17);
    default: // 8-bit grey and the sub-pixel modes: one byte per pixel
        return row[x];
    }
}

} // namespace

// With n = 100, 16 x 16 cells and a 1024 page, the sides 1024 and 512 hold 4096 and 1024 cells,
// both over 400, so the result is 256. An empty cell size returns the page size unhalved.
int32_t FontGlyphCache_TextureSide(int32_t n, int32_t a, int32_t b, int32_t pageSize)
{
    int64_t t = pageSize;
    if (a <= 0 || b <= 0) return static_cast<int32_t>(t);
    while (t > 1 && int64_t(4) * n < (t * t) / (int64_t(a) * b))
        t /= 2;
    return static_cast<int32_t>(t);
}

// A 256 x 256 texture with 16 x 16 cells gives 252 / 18 = 14 per row and column, so 196 before the
// limit n.
int32_t FontGlyphCache_CellCount(int32_t W, int32_t H, int32_t cw, int32_t ch, int32_t n)
{
    int64_t count = 0;
    if (cw + 2 > 0 && ch + 2 > 0) count = int64_t((H - 4) / (ch + 2)) * ((W - 4) / (cw + 2));
    count = std::min<int64_t>(count, n);
    return count <= 0 ? 1 : static_cast<int32_t>(count);
}

void FontGlyphCache_CopyBitmap(const FT_Bitmap& bitmap, uint32_t* cell, int32_t stride, int32_t w, int32_t h,
                               int32_t top)
{
    if (!bitmap.buffer || top < 0) return;
    // Negative when the glyph starts below the rectangle; the loop then copies nothing.
    const int32_t rows = std::min<int32_t>(static_cast<int32_t>(bitmap.rows), h - top);
    const int32_t width = std::min<int32_t>(static_cast<int32_t>(bitmap.width), w);
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* src = bitmap.buffer + static_cast<ptrdiff_t>(r) * bitmap.pitch;
        uint32_t* dst = cell + static_cast<ptrdiff_t>(top + r) * stride;
        for (int32_t x = 0; x < width; ++x)
            dst[x] = (static_cast<uint32_t>(CoverageAt(bitmap, src, static_cast<uint32_t>(x))) << 24) | kClearPixel;
    }
}

bool FontGlyphCache::Init(int32_t W, int32_t H, FT_Face f, int32_t n)
{
    Clear();
    face = f;
    // Both metrics come from the face's current size, so that must be set before Init.
    cellWidth = FontMetric_Ceil(face->size->metrics.max_advance);
    cellHeight = FontMetric_Ceil(face->size->metrics.height);
    cellCount = FontGlyphCache_CellCount(W, H, cellWidth, cellHeight, n);
    std::vector<uint32_t> pixels(static_cast<size_t>(W) * H, kClearPixel);
    textureIndex = Texture_CreateFromData(W, H, pixels.data(), W * H * 4);
    if (textureIndex < 0) return false;
    textureObject = Texture_GetGRTexture(textureIndex);
    int32_t x = 2, y = 2;
    for (int32_t i = 0; i < cellCount; ++i) {
        // Cells are appended, and Acquire takes from the tail and puts back at the head, so all
        // free cells are used before an occupied one is recycled.
        auto* c = new FontGlyphCell{nullptr, tail, nullptr, x, y, -1};
        if (tail)
            tail->next = c;
        else
            head = c;
        tail = c;
        x += cellWidth + 2;
        if (x > W - cellWidth) {
            x = 2;
            y += cellHeight + 2;
        }
    }
    return true;
}

FontGlyphCell* FontGlyphCache::Acquire(FontGlyph* glyph, int32_t frame, bool antialias)
{
    FontGlyphCell* c = tail;
    if (!c || !glyph) return nullptr;
    // A lone cell has no previous one to become the tail, so it must skip the relinking.
    if (c != head) {
        tail = c->previous;
        tail->next = nullptr;
        c->previous = nullptr;
        c->next = head;
        head->previous = c;
        head = c;
    }
    if (c->glyph) {
        // Vertices batched this frame may sample the cell: send them before it is overwritten.
        if (c->frame == frame) VertexBuilder_Flush();
        // The old glyph must still exist here; -1 stops it from pointing at pixels that now show
        // another glyph.
        c->glyph->x = -1;
        c->glyph->y = -1;
    }
    c->glyph = glyph;
    glyph->x = static_cast<int16_t>(c->x);
    glyph->y = static_cast<int16_t>(c->y);

    GRTexture* t = textureObject;
    if (!t || !t->pixels) return c;
    // The cell, clipped to the texture (a texture smaller than one cell still gets its single cell).
    const int32_t w = std::min(cellWidth, t->width - c->x), h = std::min(cellHeight, t->height - c->y);
    if (w <= 0 || h <= 0) return c;
    uint32_t* origin = t->pixels + static_cast<size_t>(c->y) * t->width + c->x;
    // Clears the whole cell, or parts of a larger former glyph would remain around the new one. If
    // rendering fails, the cell stays blank.
    for (int32_t r = 0; r < h; ++r)
        std::fill_n(origin + static_cast<size_t>(r) * t->width, w, kClearPixel);

    const FT_UInt index = FT_Get_Char_Index(face, glyph->character);
    if (FT_Load_Glyph(face, index, 0) == 0 &&
        FT_Render_Glyph(face->glyph, antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) == 0) {
        // Lowers the bitmap to the common baseline: ascender 768 and bearing 576 differ by 192,
        // which is 3 rows. A glyph rising above the ascender starts at row 0.
        const int32_t top = std::max(0, FontMetric_Ceil(face->size->metrics.ascender - face->glyph->metrics.horiBearingY));
        FontGlyphCache_CopyBitmap(face->glyph->bitmap, origin, t->width, w, h, top);
    }
    GR_Texture_UpdateRegion(t, c->x, c->y, w, h);
    return c;
}

// Leaves the glyphs' positions as they are, so they must not be used for drawing afterwards.
void FontGlyphCache::Clear()
{
    for (FontGlyphCell* c = head; c;) {
        FontGlyphCell* next = c->next;
        delete c;
        c = next;
    }
    head = tail = nullptr;
    textureObject = nullptr;
    textureIndex = -1;
    cellCount = 0;
}
