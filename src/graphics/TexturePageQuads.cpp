/*
 * Turns a texture-page entry into textured vertices. The forms share one path: look up the entry's
 * texture, work out where the stored pixels fall on screen, convert the source rectangle from page
 * pixels to texture coordinates with the texel size, and hand over four corners in the order
 * top-left, top-right, bottom-right, bottom-left. The part forms first cut the requested rectangle
 * down to the pixels that are stored, and the tiled form writes its triangles straight into vertex
 * blocks. Entries are not read-only here, since a zero target size is replaced in the entry
 * itself.
 */
#include "graphics/TexturePageQuads.h"

#include "datafile/GeneralInfo.h"
#include "graphics/PrimitiveDrawing.h"
#include "render/QuadWriting.h"
#include "render/TextureTable.h"
#include "render/TexturedQuads.h"
#include "render/GRDevice.h"
#include "render/VertexBuilder.h"
#include "room/Cameras.h"
#include "render/View2D.h"

#include <algorithm>
#include <cmath>

using namespace quads;

namespace {

CTexture* EntryTexture(const TexturePageEntry* entry)
{
    return entry ? Texture_Get(entry->texture) : nullptr;
}

// TPE_DrawPart divides by both target sizes, so this has to run before it does.
void FixZeroTargetSize(TexturePageEntry* entry)
{
    if (entry->targetWidth == 0) entry->targetWidth = 1;
    if (entry->targetHeight == 0) entry->targetHeight = 1;
}

// The part crop shared by the part and general forms: moves (left, top) into the stored pixels and shortens the
// size; false when nothing is left.
bool CropPart(const TexturePageEntry* e, float angle, float& left, float& top, float& width, float& height,
              float& x, float& y, float xs, float ys)
{
    const float s = std::sin(angle), c = std::cos(angle);
    // The part starts in the trimmed border left of the stored pixels, so the missing strip is
    // taken off the width and the drawing position moves on by as much. With targetX 4, left 0,
    // width 10, angle 0 and xs 2, width becomes 6, x grows by 8 and left becomes 0.
    if (e->targetX > left) {
        float d = e->targetX - left;
        width -= d;
        x += d * c * xs;
        y -= d * s * ys;
        left = 0;
    } else {
        left -= e->targetX;
    }
    if (e->targetY > top) {
        float d = e->targetY - top;
        height -= d;
        x += d * s * xs;
        y += d * c * ys;
        top = 0;
    } else {
        top -= e->targetY;
    }
    // By now left and top count from the first stored pixel. With a target width of 20, left 15
    // and width 10, the width is cut to 5; a left beyond 20 makes it negative, which the return
    // below reports as nothing to draw.
    if (left + width > e->targetWidth) width = e->targetWidth - left;
    if (top + height > e->targetHeight) height = e->targetHeight - top;
    return width > 0 && height > 0;
}

bool ThreeDimensionalCamera()
{
    // Without newerTool the active camera is not consulted and TPE_DrawTiled treats the view as
    // flat.
    if (!GeneralInfo_Get().newerTool) return false;
    const CViewCamera* camera = g_CameraManager.GetActiveCamera();
    return camera != nullptr && !camera->Is2D();
}

} // namespace

bool TPE_Draw(TexturePageEntry* entry, float x, float y)
{
    CTexture* t = EntryTexture(entry);
    if (!t) return false;
    FixZeroTargetSize(entry);
    const uint32_t* colours = Graphics_GetQuadColours(0xFFFFFF, Graphics_GetAlpha());
    Corner p[4];
    Place(x + entry->targetX, y + entry->targetY, 0, 0, entry->targetWidth, entry->targetHeight, 0, 1.0f, p);
    WriteQuad(t->texture, p, entry->sourceX * t->texelWidth, entry->sourceY * t->texelHeight,
              (entry->sourceX + entry->sourceWidth) * t->texelWidth,
              (entry->sourceY + entry->sourceHeight) * t->texelHeight, colours);
    return true;
}

bool TPE_DrawExt(TexturePageEntry* entry, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                 float angle, uint32_t colour, float alpha)
{
    CTexture* t = EntryTexture(entry);
    if (!t) return false;
    FixZeroTargetSize(entry);
    const uint32_t* colours = Graphics_GetQuadColours(colour, alpha);
    // The corner offset is scaled before Place turns it, so (x, y) stays the fixed point of the
    // rotation. With targetX 4, xorigin 16 and xscale 2, the quad starts 24 to the left of x.
    const float left = (entry->targetX - xorigin) * xscale, top = (entry->targetY - yorigin) * yscale;
    Corner p[4];
    Place(x, y, left, top, entry->targetWidth * xscale, entry->targetHeight * yscale, angle, 0.001f, p);
    WriteQuad(t->texture, p, entry->sourceX * t->texelWidth, entry->sourceY * t->texelHeight,
              (entry->sourceX + entry->sourceWidth) * t->texelWidth,
              (entry->sourceY + entry->sourceHeight) * t->texelHeight, colours);
    return true;
}

bool TPE_DrawPart(TexturePageEntry* entry, float left, float top, float width, float height, float x, float y,
                  float xscale, float yscale, float angle, uint32_t colour, float alpha)
{
    CTexture* t = EntryTexture(entry);
    if (!t) return false;
    FixZeroTargetSize(entry);
    if (!CropPart(entry, angle, left, top, width, height, x, y, xscale, yscale)) return true;
    const uint32_t* c = Graphics_GetQuadColours(colour, alpha);
    Corner p[4];
    Place(x, y, 0, 0, width * xscale, height * yscale, angle, 0.001f, p);
    // Stored pixels per image pixel, for entries whose stored size differs from the size they are
    // drawn at. With sourceWidth 32 and targetWidth 64, rx is 0.5, so a left of 10 starts 5 pixels
    // into the source rectangle.
    const float rx = static_cast<float>(entry->sourceWidth) / entry->targetWidth;
    const float ry = static_cast<float>(entry->sourceHeight) / entry->targetHeight;
    const float uL = (entry->sourceX + left * rx) * t->texelWidth;
    const float uR = (entry->sourceX + left * rx + width * rx) * t->texelWidth;
    const float vT = (entry->sourceY + top * ry) * t->texelHeight;
    const float vB = (entry->sourceY + top * ry + height * ry) * t->texelHeight;
    // Each corner keeps its own colour (TL c0, TR c1, BR c2, BL c3), so corner numbers stay true.
    WriteQuad(t->texture, p, uL, vT, uR, vB, c);
    return true;
}

bool TPE_DrawGeneral(TexturePageEntry* entry, float left, float top, float width, float height, float x, float y,
                     float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                     float alpha)
{
    CTexture* t = EntryTexture(entry);
    if (!t) return false;
    FixZeroTargetSize(entry);
    if (!CropPart(entry, angle, left, top, width, height, x, y, xscale, yscale)) return true;
    // The four colours are packed here, as the shared helper takes a single colour. The top byte
    // of each argument is dropped and replaced by the rounded alpha.
    const uint32_t a = AlphaByteRounded(alpha) << 24;
    uint32_t c[4] = {a | (c1 & 0xFFFFFF), a | (c2 & 0xFFFFFF), a | (c3 & 0xFFFFFF), a | (c4 & 0xFFFFFF)};
    // The corner number takes over the lowest bit of red and of blue, so each of these changes by
    // at most one step: for corner 3, 0xFF808080 becomes 0xFF818081.
    if (Graphics_State().cornerId) {
        // Corner k: bit 0 of red = k & 1, bit 0 of blue = k >> 1.
        for (uint32_t k = 0; k < 4; ++k)
            c[k] = (c[k] & ~0x00010001u) | (k & 1) | ((k >> 1) << 16);
    }
    Corner p[4];
    Place(x, y, 0, 0, width * xscale, height * yscale, angle, 0.0001f, p);
    Texture_DrawQuad(t->texture, p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y, p[3].x, p[3].y,
                     (entry->sourceX + left) * t->texelWidth, (entry->sourceY + top) * t->texelHeight,
                     (entry->sourceX + left + width) * t->texelWidth, (entry->sourceY + top + height) * t->texelHeight,
                     c[0], c[1], c[2], c[3]);
    return true;
}

bool TPE_DrawPos(TexturePageEntry* entry, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                 float y4, uint32_t colour, float alpha)
{
    CTexture* t = EntryTexture(entry);
    if (!t) return false;
    const uint32_t* c = Graphics_GetQuadColours(colour, alpha);
    // The points are used as given. The entry's target offset and size play no part, which is why
    // the zero-size fix is not needed here.
    const Corner p[4] = {{x1, y1}, {x2, y2}, {x3, y3}, {x4, y4}};
    WriteQuad(t->texture, p, entry->sourceX * t->texelWidth, entry->sourceY * t->texelHeight,
              (entry->sourceX + entry->sourceWidth) * t->texelWidth,
              (entry->sourceY + entry->sourceHeight) * t->texelHeight, c);
    return true;
}

bool TPE_DrawTiled(TexturePageEntry* entry, float xorigin, float yorigin, float x, float y, float xscale,
                   float yscale, bool horizontal, bool vertical, uint32_t colour, float alpha)
{
    // Negative scales are refused here too, so the tile steps below cannot run backwards.
    if (!entry || xscale < 0.0001f || yscale < 0.0001f) return false;
    CTexture* t = EntryTexture(entry);
    if (!t) return false;
    if (ThreeDimensionalCamera() || (!horizontal && !vertical)) {
        TPE_DrawExt(entry, xorigin, yorigin, x, y, xscale, yscale, 0, colour, alpha);
        return true;
    }
    FixZeroTargetSize(entry);
    // The step between tiles is the full image size, not the stored size, so a trimmed border
    // stays visible as a gap between tiles. The test below is written as a negation so that it
    // also stops a step that is not a number, before anything is divided by it.
    const float sw = entry->fullWidth * xscale, sh = entry->fullHeight * yscale;
    if (!(sw > 0) || !(sh > 0)) return true;
    const int32_t* view = GR_Display().cullRect;
    const float viewLeft = static_cast<float>(view[0]), viewTop = static_cast<float>(view[1]);
    const float viewWidth = static_cast<float>(view[2] - view[0]), viewHeight = static_cast<float>(view[3] - view[1]);

    float startX = x, startY = y;
    int64_t columns = 1, rows = 1;
    if (horizontal) {
        // Enough whole tiles to cover the view plus the part of the row that starts before it.
        // With a view 640 wide and a step of 100, (640 + 99) / 100 + 2 is 9.39, cut to 9 tiles, an
        // extent of 900.
        float extent = std::trunc((viewWidth + sw - 1) / sw + 2) * sw;
        // Keeps the phase of x but starts before the view's left edge. With viewLeft 0 and a step
        // of 100, x = 250 starts at -50 and x = -30 at -130: fmod keeps the sign of x, so the
        // start can lie almost two steps outside, which the extra tiles in the extent make up for.
        startX = std::fmod(x - viewLeft, sw) + viewLeft - sw;
        columns = static_cast<int64_t>(extent / sw);
    }
    if (vertical) {
        float extent = std::trunc((viewHeight + sh - 1) / sh + 2) * sh;
        startY = std::fmod(y - viewTop, sh) + viewTop - sh;
        rows = static_cast<int64_t>(extent / sh);
    }
    if (columns <= 0 || rows <= 0) return true;

    const uint32_t* c = Graphics_GetQuadColours(colour, alpha);
    const uint32_t cc[4] = {c[0], c[1], c[2], c[3]};
    const float uL = entry->sourceX * t->texelWidth, vT = entry->sourceY * t->texelHeight;
    const float uR = (entry->sourceX + entry->sourceWidth) * t->texelWidth;
    const float vB = (entry->sourceY + entry->sourceHeight) * t->texelHeight;
    const float tileW = entry->targetWidth * xscale, tileH = entry->targetHeight * yscale;
    const float z = GR_GetDrawDepth();
    const int64_t maxVerts = VertexBuilder_GetMaxVerts();

    int64_t remaining = rows * columns * 6;
    TexturedVertex* v = nullptr;
    int64_t blockLeft = 0;
    float rowY = startY;
    for (int64_t r = 0; r < rows; ++r, rowY += sh) {
        float colX = startX;
        for (int64_t col = 0; col < columns; ++col, colX += sw) {
            if (blockLeft == 0) {
                // Six vertices make a tile, and a block may hold only whole tiles: a limit of 1000
                // becomes 996, or 166 tiles. A block can end in the middle of a row, and the next
                // tile then asks for a new one.
                int64_t block = std::min(remaining, maxVerts);
                if (block > 6) block -= block % 6;
                v = static_cast<TexturedVertex*>(
                    VertexBuilder_Alloc(pr_trianglelist, t->texture, 24, static_cast<int>(block)));
                // Tiles in blocks already filled stay written; only the rest is given up.
                if (!v) return true;
                blockLeft = block;
            }
            // The target offset puts the stored pixels back in their place inside the full-size
            // tile.
            const float l = colX + entry->targetX * xscale, tp = rowY + entry->targetY * yscale;
            const float rr = l + tileW, b = tp + tileH;
            // BL, TL, TR, TR, BR, BL with the corner colours c0, c1, c2, c2, c3, c0.
            v[0] = TexturedVertex{uL, vB, cc[0], l, b, z};
            v[1] = TexturedVertex{uL, vT, cc[1], l, tp, z};
            v[2] = TexturedVertex{uR, vT, cc[2], rr, tp, z};
            v[3] = TexturedVertex{uR, vT, cc[2], rr, tp, z};
            v[4] = TexturedVertex{uR, vB, cc[3], rr, b, z};
            v[5] = TexturedVertex{uL, vB, cc[0], l, b, z};
            v += 6;
            blockLeft -= 6;
            remaining -= 6;
        }
    }
    return true;
}
