// Drawing a frame as a nine-slice: the 3 x 3 grid of the four borders placed for the target size. When every
// region stretches, 54 vertices go straight into the batch; when any region tiles, the triangle list is built
// once per size, frame and setting change and then only moved (or turned) into place.
#include "graphics/NineSlice.h"

#include "graphics/PrimitiveDrawing.h"
#include "graphics/Sprite.h"
#include "render/QuadWriting.h"
#include "render/TextureTable.h"
#include "render/VertexBuilder.h"
#include "render/View2D.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kNineSliceDegToRad = 3.1415927f / 180.0f;

// Where a frame's pixels lie: the stored rectangle (tx, ty, tw, th) of the frame, at (sx, sy) on the page.
struct NineSliceSource
{
    int32_t textureIndex;
    GRTexture* texture;
    float texelWidth, texelHeight;
    float tx, ty, tw, th;
    float sx, sy;
};

// Two kinds of sprite are served: one with page entries takes the trimmed rectangle from the
// frame's entry, one without any entries uses the frame's own texture with the whole frame stored
// from (0, 0). A list of entries that has none for this frame fails.
bool NineSliceFrameSource(const CSprite& sprite, int32_t frame, NineSliceSource* out)
{
    if (const TexturePageEntry* e = sprite.FrameEntry(frame)) {
        if (!Texture_IsValid(e->texture)) return false;
        *out = NineSliceSource{e->texture,
                               nullptr,
                               0,
                               0,
                               static_cast<float>(e->targetX),
                               static_cast<float>(e->targetY),
                               static_cast<float>(e->targetWidth),
                               static_cast<float>(e->targetHeight),
                               static_cast<float>(e->sourceX),
                               static_cast<float>(e->sourceY)};
    } else if (sprite.m_entries.empty()) {
        const int32_t index = sprite.FrameTextureIndex(frame);
        if (!Texture_IsValid(index)) return false;
        *out = NineSliceSource{index, nullptr, 0, 0, 0, 0, static_cast<float>(sprite.m_width),
                               static_cast<float>(sprite.m_height), 0, 0};
    } else {
        return false;
    }
    const CTexture* t = Texture_Get(out->textureIndex);
    if (!t || !t->texture) return false;
    out->texture = t->texture;
    out->texelWidth = t->texelWidth;
    out->texelHeight = t->texelHeight;
    return true;
}

// The boundaries of the three columns (or rows) of one axis: in frame pixels and in the target, for the
// absolute target size, with the centre's scale (0 when the borders do not fit).
struct NineSliceAxis
{
    float source[4];
    float target[4];
    float scale;
};

// With borders 8 and 8 on a 32-pixel frame, size 100 gives source 0, 8, 24, 32 and target 0, 8,
// 92, 100 with scale 84 / 16 = 5.25. Size 10 cannot hold both borders: the first keeps 8, the last
// gets 2, the centre vanishes and the target is 0, 8, 8, 10. Size 5 leaves only the first 5 pixels
// of the first border.
NineSliceAxis NineSliceBoundaries(float size, int32_t frameSize, int32_t first, int32_t last)
{
    const float n = static_cast<float>(frameSize), a = static_cast<float>(first), b = static_cast<float>(last);
    const float middle = n - a - b;
    float lw = a, rw = b, scale;
    if (a > size) {
        lw = size;
        rw = 0;
        scale = 0;
    } else if (size < a + b) {
        rw = size - a;
        scale = 0;
    } else {
        scale = middle != 0 ? (size - a - b) / middle : 0;
    }
    NineSliceAxis axis;
    axis.source[0] = 0;
    axis.source[1] = lw;
    axis.source[2] = lw + middle;
    axis.source[3] = lw + middle + rw;
    axis.target[0] = 0;
    axis.target[1] = lw;
    axis.target[2] = lw + middle * scale;
    axis.target[3] = axis.target[2] + rw;
    axis.scale = scale;
    return axis;
}

// The six corners of a quad's two triangles; the order keeps the triangles facing the same way when one axis is
// mirrored. Corners: 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right.
const int kNineSliceSameSigns[6] = {0, 1, 2, 2, 1, 3};
// Each triangle of the other list walked backwards, which undoes the flip in facing that a single
// mirrored axis causes.
const int kNineSliceMixedSigns[6] = {2, 1, 0, 3, 1, 2};

// Mirroring both axes is a half turn and keeps the facing, so only differing signs need the other
// order.
const int* NineSliceOrder(float sgx, float sgy)
{
    return sgx == sgy ? kNineSliceSameSigns : kNineSliceMixedSigns;
}

// Moves a frame-relative point into place: turned about the origin by the angle, or only moved.
struct NineSlicePlacement
{
    float x, y, ox, oy;
    bool turned;
    float c, s;

    NineSlicePlacement(float px, float py, float originX, float originY, float angle)
        : x(px), y(py), ox(originX), oy(originY), turned(angle != 0)
    {
        const float a = angle * kNineSliceDegToRad;
        c = std::cos(a);
        s = std::sin(a);
    }
    void Apply(float px, float py, float* outX, float* outY) const
    {
        if (!turned) {
            *outX = px + (x - ox);
            *outY = py + (y - oy);
            return;
        }
        // Screen y grows downwards, so a positive angle turns counter-clockwise: at 90 degrees a
        // point 10 to the right of the origin lands 10 above (x, y).
        const float dx = px - ox, dy = py - oy;
        *outX = x + c * dx + s * dy;
        *outY = y - s * dx + c * dy;
    }
};

// The mode of region (row, column): corners stretch, edges and the centre take their tile modes; a mode outside
// the five known ones stretches.
int32_t NineSliceRegionMode(const CNineSliceData& data, int row, int column)
{
    int32_t mode = NINESLICE_STRETCH;
    if (row == 1 && column == 1) mode = data.tileModes[NINESLICE_CENTRE];
    else if (row == 1 && column == 0) mode = data.tileModes[NINESLICE_LEFT];
    else if (row == 1 && column == 2) mode = data.tileModes[NINESLICE_RIGHT];
    else if (row == 0 && column == 1) mode = data.tileModes[NINESLICE_TOP];
    else if (row == 2 && column == 1) mode = data.tileModes[NINESLICE_BOTTOM];
    return mode >= NINESLICE_STRETCH && mode <= NINESLICE_HIDE ? mode : NINESLICE_STRETCH;
}

// One quad of the cached list: frame-relative corners (before the signs) and their page coordinates.
void NineSliceAddQuad(NineSliceGeometry& g, const int* order, float sgx, float sgy, float x0, float y0, float x1,
                      float y1, float u0, float v0, float u1, float v1)
{
    // Corner k is (xs[k], ys[k]), in the numbering of the order tables. The signs are applied to
    // positions only, so a mirrored target still reads the same page pixels.
    const float xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
    const float us[4] = {u0, u1, u0, u1}, vs[4] = {v0, v0, v1, v1};
    for (int i = 0; i < 6; ++i) {
        const int k = order[i];
        g.AddVertex(xs[k] * sgx, ys[k] * sgy, us[k], vs[k]);
    }
}

// The part [lo, hi] of the source span [s0, s1] inside the stored pixels [t0, t1]; false when nothing is left.
bool NineSliceClip(float s0, float s1, float t0, float t1, float* lo, float* hi)
{
    *lo = std::max(s0, t0);
    *hi = std::min(s1, t1);
    // Spans that only touch count as nothing left: [0, 8] against stored pixels [8, 20] gives lo =
    // hi = 8.
    return *hi > *lo;
}

} // namespace

// Picks between the two drawing paths. Only bitmap sprites with at least one frame are drawn, and
// the enabled flag is not consulted, so testing it is up to the caller.
void CNineSliceData::Draw(float x, float y, float width, float height, float angle, uint32_t colour, float alpha,
                          int32_t frame, CSprite* sprite, bool ignoreOrigin)
{
    if (sprite == nullptr || sprite->m_kind != SPRITE_BITMAP || sprite->m_frameCount <= 0) return;
    // Frames wrap both ways: with 4 frames, 5 becomes 1, and -1 stays -1 after the remainder and
    // is raised to 3.
    frame %= sprite->m_frameCount;
    if (frame < 0) frame += sprite->m_frameCount;
    bool tiled = false;
    // Any value but stretch counts, even one outside the known modes; such a region takes the
    // cached path and is stretched there.
    for (int32_t mode : tileModes)
        tiled |= mode != NINESLICE_STRETCH;
    if (!tiled) {
        DrawStretch(x, y, width, height, angle, colour, alpha, frame, sprite, ignoreOrigin);
        return;
    }
    // Sizes are compared with their signs, so a mirrored target needs a different list. Position,
    // angle, colour and alpha are applied in DrawCached and never cause a rebuild.
    if (geometry.dirty || geometry.width != width || geometry.height != height || geometry.frame != frame ||
        geometry.sprite != sprite->m_index)
        BuildGeometry(width, height, frame, sprite);
    DrawCached(x, y, angle, colour, alpha, sprite, ignoreOrigin);
}

void CNineSliceData::DrawStretch(float x, float y, float width, float height, float angle, uint32_t colour,
                                 float alpha, int32_t frame, CSprite* sprite, bool ignoreOrigin)
{
    NineSliceSource src;
    if (!NineSliceFrameSource(*sprite, frame, &src)) return;
    const float sgx = width < 0 ? -1.0f : 1.0f, sgy = height < 0 ? -1.0f : 1.0f;
    const float ax = std::fabs(width), ay = std::fabs(height);
    const NineSliceAxis cols = NineSliceBoundaries(ax, sprite->m_width, left, right);
    const NineSliceAxis rows = NineSliceBoundaries(ay, sprite->m_height, top, bottom);
    // The origin scales with the target: 16 on a 32-pixel frame drawn 100 wide becomes 50, or -50
    // when the width is negative.
    const float ox = ignoreOrigin ? 0 : ax / static_cast<float>(sprite->m_width) * sprite->m_xorigin * sgx;
    const float oy = ignoreOrigin ? 0 : ay / static_cast<float>(sprite->m_height) * sprite->m_yorigin * sgy;

    // The boundaries kept inside the stored pixels (a trimmed frame stores less than its full size).
    auto clamp = [](const float in[4], float lo, float hi, float full, float out[4]) {
        for (int i = 0; i < 4; ++i) {
            out[i] = in[i];
            // The limits act only where the frame is really trimmed: stored pixels from 3 to 30 of
            // 32 turn boundaries 0, 8, 24, 32 into 3, 8, 24, 30.
            if (lo > 0 && out[i] < lo) out[i] = lo;
            if (hi < full && out[i] > hi) out[i] = hi;
        }
    };
    float cx[4], cy[4];
    clamp(cols.source, src.tx, src.tx + src.tw, static_cast<float>(sprite->m_width), cx);
    clamp(rows.source, src.ty, src.ty + src.th, static_cast<float>(sprite->m_height), cy);
    float px[4], py[4], us[4], vs[4];
    px[0] = cx[0];
    px[1] = cx[1];
    // Only the centre is scaled; the outer columns keep their clamped source width, so a trimmed
    // edge starts later or ends sooner. The boundaries 3, 8, 24, 30 land at 3, 8, 92 and 98 for a
    // target of 100.
    px[2] = cx[1] + (cx[2] - cx[1]) * cols.scale;
    px[3] = px[2] + (cx[3] - cx[2]);
    py[0] = cy[0];
    py[1] = cy[1];
    py[2] = cy[1] + (cy[2] - cy[1]) * rows.scale;
    py[3] = py[2] + (cy[3] - cy[2]);
    for (int i = 0; i < 4; ++i) {
        // The signs go on last, after the layout was made for the absolute size. The page
        // coordinates come from the unsigned frame pixels, so mirroring moves the points and not
        // the texture.
        px[i] *= sgx;
        py[i] *= sgy;
        us[i] = (src.sx + cx[i] - src.tx) * src.texelWidth;
        vs[i] = (src.sy + cy[i] - src.ty) * src.texelHeight;
    }
    const NineSlicePlacement place(x, y, ox, oy, angle);
    float gx[4][4], gy[4][4];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            place.Apply(px[c], py[r], &gx[r][c], &gy[r][c]);

    // Regions of no size are written too, as triangles without area, so the reserved count always
    // holds: 9 regions * 6 corners = 54.
    auto* v = static_cast<TexturedVertex*>(VertexBuilder_Alloc(pr_trianglelist, src.texture, 24, 54));
    if (!v) return;
    const uint32_t word = quads::SingleWord(colour, alpha);
    const float z = GR_GetDrawDepth();
    const int* order = NineSliceOrder(sgx, sgy);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // cr and cc turn corner number k into a grid row and column: in region (1, 2) corner 3
            // is the point at row 2, column 3.
            const int cr[4] = {r, r, r + 1, r + 1}, cc[4] = {c, c + 1, c, c + 1};
            for (int i = 0; i < 6; ++i) {
                const int k = order[i];
                *v++ = TexturedVertex{us[cc[k]], vs[cr[k]], word, gx[cr[k]][cc[k]], gy[cr[k]][cc[k]], z};
            }
        }
}

void CNineSliceData::BuildGeometry(float width, float height, int32_t frame, CSprite* sprite)
{
    NineSliceGeometry& g = geometry;
    g.width = width;
    g.height = height;
    g.sprite = sprite->m_index;
    g.frame = frame;
    g.positions.clear();
    g.coordinates.clear();
    // The key and the flag are settled before the source is looked up, so a frame without a
    // texture leaves an empty list that DrawCached passes over.
    g.dirty = false;
    g.texture = -1;
    NineSliceSource src;
    if (!NineSliceFrameSource(*sprite, frame, &src)) return;
    g.texture = src.textureIndex;
    const float sgx = width < 0 ? -1.0f : 1.0f, sgy = height < 0 ? -1.0f : 1.0f;
    const float ax = std::fabs(width), ay = std::fabs(height);
    const NineSliceAxis cols = NineSliceBoundaries(ax, sprite->m_width, left, right);
    const NineSliceAxis rows = NineSliceBoundaries(ay, sprite->m_height, top, bottom);
    // Stored with the list, because DrawCached places the points later and needs the origin for
    // the size they were built for.
    g.originX = ax / static_cast<float>(sprite->m_width) * sprite->m_xorigin * sgx;
    g.originY = ay / static_cast<float>(sprite->m_height) * sprite->m_yorigin * sgy;
    const int* order = NineSliceOrder(sgx, sgy);
    auto u = [&](float frameX) { return (src.sx + frameX - src.tx) * src.texelWidth; };
    auto v = [&](float frameY) { return (src.sy + frameY - src.ty) * src.texelHeight; };

    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const int32_t mode = NineSliceRegionMode(*this, r, c);
            const float s0 = cols.source[c], s1 = cols.source[c + 1], t0 = rows.source[r], t1 = rows.source[r + 1];
            const float d0 = cols.target[c], d1 = cols.target[c + 1], e0 = rows.target[r], e1 = rows.target[r + 1];
            const float sw = s1 - s0, sh = t1 - t0;
            // Regions without source pixels are dropped here, before sw and sh are used as
            // divisors; overlapping borders make the centre negative, such as 32 - 20 - 20 = -8.
            if (mode == NINESLICE_HIDE || !(sw > 0) || !(sh > 0) || s1 <= src.tx || t1 <= src.ty) continue;
            float lx, hx, ly, hy;
            if (!NineSliceClip(s0, s1, src.tx, src.tx + src.tw, &lx, &hx) ||
                !NineSliceClip(t0, t1, src.ty, src.ty + src.th, &ly, &hy))
                continue;
            if (mode == NINESLICE_STRETCH) {
                // The target edges move with the clipped source edges, in proportion.
                const float kx = (d1 - d0) / sw, ky = (e1 - e0) / sh;
                // A region of 16 source pixels drawn 84 wide scales by 5.25, so 2 pixels trimmed
                // from its left edge move the quad's edge in by 10.5.
                NineSliceAddQuad(g, order, sgx, sgy, d0 + (lx - s0) * kx, e0 + (ly - t0) * ky, d0 + (hx - s0) * kx,
                                 e0 + (hy - t0) * ky, u(lx), v(ly), u(hx), v(hy));
                continue;
            }
            // Cells of the source's natural size from the region's top-left corner, cut at its far edges.
            const float regionW = d1 - d0, regionH = e1 - e0;
            // A region 84 wide with cells of 16 needs ceil(5.25) = 6 columns; a region of no width
            // needs none.
            int32_t columns = static_cast<int32_t>(std::ceil(regionW / sw));
            int32_t cellRows = static_cast<int32_t>(std::ceil(regionH / sh));
            if (mode == NINESLICE_BLANK) {
                columns = std::min(columns, 1);
                cellRows = std::min(cellRows, 1);
            }
            for (int32_t j = 0; j < cellRows; ++j)
                for (int32_t i = 0; i < columns; ++i) {
                    const bool mirrorX = mode == NINESLICE_MIRROR && (i & 1) != 0;
                    const bool mirrorY = mode == NINESLICE_MIRROR && (j & 1) != 0;
                    const float cellX = d0 + static_cast<float>(i) * sw, cellY = e0 + static_cast<float>(j) * sh;
                    // In a mirrored cell the trimmed margins change sides: with source span 8 to
                    // 24 stored only up to 20, a plain cell fills 0 to 12 and a mirrored one 4 to
                    // 16, with its coordinates running from 20 back to 8.
                    float x0 = cellX + (mirrorX ? s1 - hx : lx - s0), x1 = cellX + (mirrorX ? s1 - lx : hx - s0);
                    float y0 = cellY + (mirrorY ? t1 - hy : ly - t0), y1 = cellY + (mirrorY ? t1 - ly : hy - t0);
                    float u0 = u(mirrorX ? hx : lx), u1 = u(mirrorX ? lx : hx);
                    float v0 = v(mirrorY ? hy : ly), v1 = v(mirrorY ? ly : hy);
                    if (x0 >= d1 || y0 >= e1) continue;
                    if (x1 > d1) {
                        // The coordinate is cut in the same proportion, and before x1 is
                        // overwritten because it uses the old width: a last cell from 88 to 104
                        // cut at 92 keeps the first quarter of its span.
                        u1 = u0 + (u1 - u0) * (d1 - x0) / (x1 - x0);
                        x1 = d1;
                    }
                    if (y1 > e1) {
                        v1 = v0 + (v1 - v0) * (e1 - y0) / (y1 - y0);
                        y1 = e1;
                    }
                    NineSliceAddQuad(g, order, sgx, sgy, x0, y0, x1, y1, u0, v0, u1, v1);
                }
        }
}

void CNineSliceData::DrawCached(float x, float y, float angle, uint32_t colour, float alpha, CSprite* sprite,
                                bool ignoreOrigin)
{
    (void)sprite;
    const int32_t count = geometry.Count();
    if (count == 0) return;
    GRTexture* texture = Texture_GetGRTexture(geometry.texture);
    if (texture == nullptr) return;
    const uint32_t word = quads::SingleWord(colour, alpha);
    const float z = GR_GetDrawDepth();
    const NineSlicePlacement place(x, y, ignoreOrigin ? 0 : geometry.originX, ignoreOrigin ? 0 : geometry.originY,
                                   angle);
    // Rounded down to whole triangles so that none is split between two allocations: a limit of
    // 1000 gives runs of 999.
    const int32_t run = (VertexBuilder_GetMaxVerts() / 3) * 3;
    for (int32_t first = 0; first < count; first += run) {
        const int32_t n = std::min(run, count - first);
        auto* v = static_cast<TexturedVertex*>(VertexBuilder_Alloc(pr_trianglelist, texture, 24, n));
        if (!v) return;
        for (int32_t i = 0; i < n; ++i) {
            const size_t k = static_cast<size_t>(first + i) * 2;
            float px, py;
            place.Apply(geometry.positions[k], geometry.positions[k + 1], &px, &py);
            v[i] = TexturedVertex{geometry.coordinates[k], geometry.coordinates[k + 1], word, px, py, z};
        }
    }
}
