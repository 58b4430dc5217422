/*
 * Turns draw requests for table textures into textured vertices. The quad functions look the index
 * up, let Place compute four corners, scale pixel positions by the texel size into texture
 * coordinates and hand both to WriteQuad. Tiling skips those helpers and writes one fan per tile
 * straight into the vertex batch, and Texture_DrawQuad takes a platform texture and finished
 * corners without consulting the table.
 */
#include "render/TexturedQuads.h"

#include "render/QuadWriting.h"
#include "render/TextureTable.h"
#include "render/VertexBuilder.h"
#include "render/View2D.h"

#include <cmath>

using namespace quads;

bool Texture_Draw(int32_t index, float x, float y, const uint32_t colours[4])
{
    CTexture* t = Texture_Get(index);
    if (!t) return false;
    Corner p[4];
    Place(x, y, 0, 0, t->width, t->height, 0, 1.0f, p);
    // The image's own right and bottom edges, which lie below 1 when the platform texture is
    // larger than the image.
    WriteQuad(t->texture, p, 0, 0, t->width * t->texelWidth, t->height * t->texelHeight, colours);
    return true;
}

bool Texture_DrawExt(int32_t index, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                     float angle, uint32_t colour, float alpha)
{
    CTexture* t = Texture_Get(index);
    if (!t) return false;
    // An entry without a size is treated as 8 x 8 with texels of 1/8, so the quad spans texture
    // coordinates 0 to 1 (8 x 0.125). This is written into the table entry and so holds for later
    // calls as well.
    if (t->width == 0 || t->height == 0) {
        t->width = t->height = 8;
        t->texelWidth = t->texelHeight = 0.125f;
    }
    uint32_t word = SingleWord(colour, alpha);
    const uint32_t c[4] = {word, word, word, word};
    Corner p[4];
    // The rectangle is given relative to (x, y), the point it turns about: with xorigin 16 and
    // xscale 2 its left edge lies at -32.
    Place(x, y, -xorigin * xscale, -yorigin * yscale, t->width * xscale, t->height * yscale, angle, 0.001f, p);
    WriteQuad(t->texture, p, 0, 0, t->width * t->texelWidth, t->height * t->texelHeight, c);
    return true;
}

bool Texture_DrawPart(int32_t index, float left, float top, float width, float height, float x, float y,
                      float xscale, float yscale, float angle, uint32_t colour, float alpha)
{
    CTexture* t = Texture_Get(index);
    if (!t) return false;
    uint32_t word = SingleWord(colour, alpha);
    const uint32_t c[4] = {word, word, word, word};
    Corner p[4];
    Place(x, y, 0, 0, width * xscale, height * yscale, angle, 0.001f, p);
    // Scale affects the corners but not the texture coordinates. With texels of 1/64, left 32 and
    // width 16 sample U from 0.5 to 0.75.
    WriteQuad(t->texture, p, left * t->texelWidth, top * t->texelHeight, (left + width) * t->texelWidth,
              (top + height) * t->texelHeight, c);
    return true;
}

bool Texture_DrawGeneral(int32_t index, float left, float top, float width, float height, float x, float y,
                         float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                         float alpha)
{
    CTexture* t = Texture_Get(index);
    if (!t) return false;
    uint32_t a = AlphaByte(alpha) << 24;
    // The top byte of each corner colour is dropped, and the shared alpha takes its place.
    const uint32_t c[4] = {a | (c1 & 0xFFFFFF), a | (c2 & 0xFFFFFF), a | (c3 & 0xFFFFFF), a | (c4 & 0xFFFFFF)};
    Corner p[4];
    Place(x, y, 0, 0, width * xscale, height * yscale, angle, 0.0001f, p);
    WriteQuad(t->texture, p, left * t->texelWidth, top * t->texelHeight, (left + width) * t->texelWidth,
              (top + height) * t->texelHeight, c);
    return true;
}

bool Texture_DrawTiled(int32_t index, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                       bool horizontal, bool vertical, float regionLeft, float regionTop, float regionWidth,
                       float regionHeight, uint32_t colour, float alpha)
{
    CTexture* t = Texture_Get(index);
    if (!t) return false;
    // The step between tiles is cut to whole pixels, while the tile keeps its exact size: width 10
    // at scale 1.25 steps by 12 but draws 12.5. A step of zero would never advance the loops and
    // would divide by zero in first, so it is refused here, as are negative scales.
    const int32_t tw = static_cast<int32_t>(t->width * xscale), th = static_cast<int32_t>(t->height * yscale);
    if (tw <= 0 || th <= 0) return false;
    const float left = -xorigin * xscale, top = -yorigin * yscale;
    const float right = t->width * xscale + left, bottom = t->height * yscale + top;
    const float uR = t->width * t->texelWidth, vB = t->height * t->texelHeight;
    const uint32_t word = (AlphaByteRounded(alpha) << 24) | (colour & 0xFFFFFF);
    const float z = GR_GetDrawDepth();

    // The first column (row) at or before the region's start, on the tiling grid through (x, y).
    auto first = [](float from, int32_t step, bool tiled, float regionStart) {
        // With from 50, step 32 and a region starting at 100, the remainder 18 is moved back to
        // -14, then advanced through 18 and 50 to 82, whose tile covers 82 to 114. An untiled axis
        // just gets the rounded position.
        int64_t s = std::lround(from);
        if (!tiled) return s;
        s %= step;
        if (s > 0) s -= step;
        while (regionStart > static_cast<float>(s + step))
            s += step;
        return s;
    };
    const float regionRight = regionLeft + regionWidth, regionBottom = regionTop + regionHeight;
    // A tile starting exactly on the region's far edge is not drawn. This also holds for an
    // untiled axis, which otherwise leaves the loop after one pass.
    for (int64_t sx = first(x, tw, horizontal, regionLeft); static_cast<float>(sx) < regionRight; sx += tw) {
        for (int64_t sy = first(y, th, vertical, regionTop); static_cast<float>(sy) < regionBottom; sy += th) {
            auto* v = static_cast<TexturedVertex*>(VertexBuilder_Alloc(pr_trianglefan, t->texture, 24, 4));
            // A failed reservation ends the whole tiling. Tiles already written stay, and the
            // result is still true because the index was valid.
            if (!v) return true;
            const float fx = static_cast<float>(sx), fy = static_cast<float>(sy);
            v[0] = TexturedVertex{0, 0, word, fx + left, fy + top, z};
            v[1] = TexturedVertex{uR, 0, word, fx + right, fy + top, z};
            v[2] = TexturedVertex{uR, vB, word, fx + right, fy + bottom, z};
            v[3] = TexturedVertex{0, vB, word, fx + left, fy + bottom, z};
            if (!vertical) break;
        }
        if (!horizontal) break;
    }
    return true;
}

void Texture_DrawQuad(GRTexture* texture, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                      float y4, float uL, float vT, float uR, float vB, uint32_t c1, uint32_t c2, uint32_t c3,
                      uint32_t c4)
{
    const Corner p[4] = {{x1, y1}, {x2, y2}, {x3, y3}, {x4, y4}};
    const uint32_t c[4] = {c1, c2, c3, c4};
    WriteQuad(texture, p, uL, vT, uR, vB, c);
}
