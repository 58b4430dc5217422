/*
 * Answers collision questions by stepping over whole room pixels inside overlapping boxes, mapping
 * each pixel back into the sprite's frame and reading one mask byte there. The two-sprite test
 * wraps each side in a Placed and asks both about the same pixel. The single-sprite test samples
 * through SolidAt, or through AreaTest when an area has to be scanned. Box edges are inclusive, a
 * scan ends at its first hit, and nothing is kept between calls.
 */
#include "graphics/PreciseCollision.h"

#include "core/ValueText.h"
#include "graphics/Sprite.h"
#include "graphics/SpriteTable.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// The mask is one byte per pixel, row after row. The bounds test must come first, because it also
// limits a null mask to the frame. Any nonzero byte is solid here, while SolidAt and AreaTest
// accept only 1.
bool MaskSolid(const CSprite* s, const uint8_t* mask, int64_t u, int64_t v)
{
    if (u < 0 || v < 0 || u >= s->m_width || v >= s->m_height) return false;
    return mask == nullptr || mask[v * s->m_width + u] != 0;
}

// One sprite placed in the room for the two-sprite test.
struct Placed
{
    CSprite* sprite;
    const uint8_t* mask;
    float x, y, xs, ys, angle;
    // Both flags are worked out for the pair, so the two sides always take the same path through
    // Solid. The scales must not be zero, since Solid divides by them.
    bool rotated, plain;

    bool Solid(int32_t px, int32_t py) const
    {
        if (plain) {
            return MaskSolid(sprite, mask, px - std::lrint(x) + sprite->m_xorigin, py - std::lrint(y) + sprite->m_yorigin);
        }
        const float ix = 1.0f / xs, iy = 1.0f / ys;
        // A mirrored sprite starts one pixel before its position. With x = 10, xs = -1 and origin
        // 0, room pixel 9 reads column 0 and pixel 8 reads column 1.
        const float ox = xs < 0 ? x - 1 : x, oy = ys < 0 ? y - 1 : y;
        const float dx = px - ox, dy = py - oy;
        if (rotated) {
            // Undoes the sprite's rotation. At 90 degrees s is -1 and c is 0, so a pixel 5 above
            // the position reads column xorigin + 5.
            const float a = -angle * 3.1415927f / 180.0f, s = std::sin(a), c = std::cos(a);
            const float u = (dy * s + dx * c) * ix + sprite->m_xorigin, v = (dy * c - dx * s) * iy + sprite->m_yorigin;
            // Tested before the cast, which would turn -0.5 into column 0. The negated form also
            // rejects NaN.
            if (!(u >= 0) || !(v >= 0) || u >= sprite->m_width || v >= sprite->m_height) return false;
            return MaskSolid(sprite, mask, static_cast<int64_t>(u), static_cast<int64_t>(v));
        }
        return MaskSolid(sprite, mask, static_cast<int64_t>(dx * ix + sprite->m_xorigin),
                         static_cast<int64_t>(dy * iy + sprite->m_yorigin));
    }
};

bool Within(float v, float centre, float e)
{
    return v >= centre - e && v <= centre + e;
}

// The general placement of the single-sprite tests.
bool SolidAt(const CSprite* s, const uint8_t* mask, const PreciseShapeQuery& q, float px, float py)
{
    const float a = -q.angle * 3.1415927f / 180.0f, sn = std::sin(a), cs = std::cos(a);
    // The half pixel samples centres. With q.x = 10, xscale = 2 and origin 0, pixels 10 and 11
    // give 0.25 and 0.75, so column 0, and pixel 12 gives 1.25, so column 1.
    const float dx = px - (q.x - 0.5f), dy = py - (q.y - 0.5f);
    const float u = std::floor((dy * sn + dx * cs) / q.xscale + s->m_xorigin);
    const float v = std::floor((dy * cs - dx * sn) / q.yscale + s->m_yorigin);
    // A zero scale yields infinity or NaN above, and both are turned away here before the cast to
    // an index.
    if (!(u >= 0) || !(v >= 0) || u >= s->m_width || v >= s->m_height) return false;
    return mask == nullptr || mask[static_cast<int64_t>(v) * s->m_width + static_cast<int64_t>(u)] == 1;
}

bool Exact(const PreciseShapeQuery& q)
{
    return q.xscale == 1.0f && q.yscale == 1.0f && std::fabs(q.angle) < 0.0001f;
}

// Rectangle and ellipse over the overlap of the instance box and the shape's rectangle.
bool AreaTest(CSprite* s, const uint8_t* mask, const PreciseShapeQuery& q, int32_t l, int32_t t, int32_t r,
              int32_t b, bool ellipse)
{
    // If the boxes do not overlap, left exceeds right or top exceeds bottom, the loops never run
    // and the answer is false.
    const int32_t left = std::max(q.box[0], l), right = std::min(q.box[2], r);
    const int32_t top = std::max(q.box[1], t), bottom = std::min(q.box[3], b);
    const int32_t ex = (l + r) / 2, ey = (t + b) / 2, erx = (r - l) / 2, ery = (b - t) / 2;
    for (int32_t x = left; x <= right; ++x)
        for (int32_t y = top; y <= bottom; ++y) {
            if (ellipse) {
                // Integer centre and radii: l = 10 and r = 20 give centre 15 and radius 5, so
                // column 20 passes only on the centre row. A zero radius drops that axis from the
                // test instead of dividing by it.
                const double fx = erx != 0 ? double(x - ex) / erx : 0, fy = ery != 0 ? double(y - ey) / ery : 0;
                if (fx * fx + fy * fy > 1) continue;
            }
            bool solid;
            if (Exact(q)) {
                const int64_t u = ellipse ? x - q.x + s->m_xorigin
                                          : static_cast<int64_t>(x - (q.x - 0.5f) + s->m_xorigin);
                const int64_t v = ellipse ? y - q.y + s->m_yorigin
                                          : static_cast<int64_t>(y - (q.y - 0.5f) + s->m_yorigin);
                solid = u >= 0 && v >= 0 && u < s->m_width && v < s->m_height &&
                        (mask == nullptr || mask[v * s->m_width + u] == 1);
            } else {
                solid = SolidAt(s, mask, q, static_cast<float>(x), static_cast<float>(y));
            }
            if (solid) return true;
        }
    return false;
}

} // namespace

bool Sprite_PreciseCollision(const PreciseInstanceSide& a, const PreciseInstanceSide& b)
{
    CSprite* sa = Sprite_Get(a.sprite);
    CSprite* sb = Sprite_Get(b.sprite);
    if (!sa || !sb || sa->m_frameCount <= 0 || sb->m_frameCount <= 0) return false;
    // Solid inverts the scales, so a zero must stop here.
    if (a.xscale == 0 || a.yscale == 0 || b.xscale == 0 || b.yscale == 0) return false;
    const float e = static_cast<float>(g_MathEpsilon);
    // One rotated side sends both through the rotated path, and the plain path needs all four
    // scales within the epsilon of 1.
    const bool rotated = !Within(a.angle, 0, e) || !Within(b.angle, 0, e);
    const bool plain = !rotated && Within(a.xscale, 1, e) && Within(a.yscale, 1, e) && Within(b.xscale, 1, e) &&
                       Within(b.yscale, 1, e);
    const Placed pa{sa, sa->FrameMask(a.frame), a.x, a.y, a.xscale, a.yscale, a.angle, rotated, plain};
    const Placed pb{sb, sb->FrameMask(b.frame), b.x, b.y, b.xscale, b.yscale, b.angle, rotated, plain};
    const int32_t left = std::max(a.box[0], b.box[0]), right = std::min(a.box[2], b.box[2]);
    const int32_t top = std::max(a.box[1], b.box[1]), bottom = std::min(a.box[3], b.box[3]);
    for (int32_t x = left; x <= right; ++x)
        for (int32_t y = top; y <= bottom; ++y)
            if (pa.Solid(x, y) && pb.Solid(x, y)) return true;
    return false;
}

bool Sprite_PreciseShape(const PreciseShapeQuery& q)
{
    CSprite* s = Sprite_Get(q.sprite);
    if (!s || s->m_frameCount <= 0) return false;
    const uint8_t* mask = s->FrameMask(q.frame);
    if (mask == nullptr) return true; // no masks: the caller's box test decides
    switch (q.shape) {
    case 0:
        return SolidAt(s, mask, q, static_cast<float>(q.a), static_cast<float>(q.b));
    case 1:
        return AreaTest(s, mask, q, std::min(q.a, q.c), std::min(q.b, q.d), std::max(q.a, q.c), std::max(q.b, q.d),
                        false);
    case 3:
        return AreaTest(s, mask, q, std::min(q.a, q.c), std::min(q.b, q.d), std::max(q.a, q.c), std::max(q.b, q.d),
                        true);
    case 2: {
        // Ends are ordered by x, swapping whole points so that the line itself stays the same.
        int32_t x1 = q.a, y1 = q.b, x2 = q.c, y2 = q.d;
        if (x1 > x2) {
            std::swap(x1, x2);
            std::swap(y1, y2);
        }
        // An axis-parallel line is a rectangle one pixel thick.
        if (x1 == x2 || y1 == y2)
            return AreaTest(s, mask, q, x1, std::min(y1, y2), x2, std::max(y1, y2), false);
        // Steps along the longer axis so that no row or column is skipped. From (0,4) to (2,0) the
        // walk starts at ux = 2, uy = 0 with slope -0.5, so y = 2 samples x = 1. Only the stepped
        // axis is clipped to the box.
        if (std::abs(x2 - x1) < std::abs(y2 - y1)) {
            const int32_t ux = y1 < y2 ? x1 : x2, uy = std::min(y1, y2), ly = std::max(y1, y2);
            const double slope = double(y1 < y2 ? x2 - x1 : x1 - x2) / (ly - uy);
            for (int32_t y = std::max(uy, q.box[1]); y <= std::min(ly, q.box[3]); ++y)
                if (SolidAt(s, mask, q, static_cast<float>((y - uy) * slope + ux), static_cast<float>(y))) return true;
            return false;
        }
        const double slope = double(y2 - y1) / (x2 - x1);
        for (int32_t x = std::max(x1, q.box[0]); x <= std::min(x2, q.box[2]); ++x)
            if (SolidAt(s, mask, q, static_cast<float>(x), static_cast<float>((x - x1) * slope + y1))) return true;
        return false;
    }
    // An unknown shape counts as a hit, as a sprite without masks does.
    default:
        return true;
    }
}
