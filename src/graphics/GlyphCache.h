// The glyph cache of a font opened from a font file: one texture divided into cells, each holding one rendered
// glyph; when every cell is taken, the cell assigned longest ago is reused (after the pending vertices are sent
// when that cell already serves a quad of the current frame).
#pragma once

#include <cstdint>

#include <ft2build.h>
#include FT_FREETYPE_H

struct FontGlyph;
struct GRTexture;

struct FontGlyphCell
{
    FontGlyphCell* next;
    FontGlyphCell* previous;
    FontGlyph* glyph; // null when free
    int32_t x, y;     // top-left pixel in the texture
    int32_t frame;    // frame number of its last use
};

// ceil(v / 64) of a 26.6 fixed-point metric.
inline int32_t FontMetric_Ceil(long v)
{
    return static_cast<int32_t>((v + 63) >> 6);
}

// The side of the square cache texture: the page size t halved while it would hold more than four cells of a x b
// pixels per glyph (n glyphs).
int32_t FontGlyphCache_TextureSide(int32_t n, int32_t a, int32_t b, int32_t pageSize);
// Cells of cw x ch pixels (2 pixels apart, 2 from the edges) on a W x H texture, at most n, at least 1.
int32_t FontGlyphCache_CellCount(int32_t W, int32_t H, int32_t cw, int32_t ch, int32_t n);

// Writes a rendered glyph bitmap as white pixels with its coverage as alpha into the w x h pixel rectangle at
// `cell` (rows `stride` pixels apart), starting `top` rows down; pixels outside the rectangle are dropped.
void FontGlyphCache_CopyBitmap(const FT_Bitmap& bitmap, uint32_t* cell, int32_t stride, int32_t w, int32_t h,
                               int32_t top);

class FontGlyphCache
{
public:
    FontGlyphCache() = default;
    ~FontGlyphCache() { Clear(); }
    FontGlyphCache(const FontGlyphCache&) = delete;
    FontGlyphCache& operator=(const FontGlyphCache&) = delete;

    // Makes the W x H texture (every pixel white and transparent) and min(n, what fits) cells; false when the
    // texture cannot be made.
    bool Init(int32_t W, int32_t H, FT_Face face, int32_t n);
    // The cell that now holds the glyph, rendered into it (mono when not antialiased).
    FontGlyphCell* Acquire(FontGlyph* glyph, int32_t frame, bool antialias);
    // Frees every cell; the texture belongs to the font.
    void Clear();

    FontGlyphCell* head = nullptr;
    FontGlyphCell* tail = nullptr;
    GRTexture* textureObject = nullptr;
    int32_t textureIndex = -1;
    int32_t cellCount = 0;
    FT_Face face = nullptr;
    int32_t cellWidth = 0, cellHeight = 0;
};

// The FreeType library all font files are opened with: made on first use, made afresh by the font table's start.
FT_Library Font_FreeTypeLibrary();
void Font_RestartFreeType();
