// Collision masks made at run time from a sprite's bitmap frames: precise (alpha above a tolerance), or a
// rectangle, ellipse or diamond filling the bounding box.
#include "graphics/Sprite.h"

#include <algorithm>
#include <cmath>

// Fills mask with one byte per pixel, 1 for solid, then adds the solid pixels of orMask if given.
// The two buffers must differ, because mask is fully rewritten before orMask is read. Kind 0
// follows the alpha, 2 is an ellipse, 3 a diamond and any other value a rectangle.
void CSprite::BuildMaskFromBitmap(const uint8_t* orMask, uint8_t* mask, const CBitmap32& frame, int32_t kind,
                                  uint32_t tolerance) const
{
    const size_t size = size_t(m_width) * size_t(m_height);
    if (kind == 0) {
        for (int32_t y = 0; y < m_height; ++y)
            for (int32_t x = 0; x < m_width; ++x) {
                // Pixels beyond a frame smaller than the sprite count as transparent. The alpha
                // stays in the top byte, as the tolerance does: with tolerance 0, an alpha of 1 is
                // 0x01000000 and solid.
                const uint32_t alpha = (x < frame.width && y < frame.height) ? (frame.At(x, y) & 0xFF000000u) : 0;
                mask[size_t(y) * m_width + x] = alpha > tolerance ? 1 : 0;
            }
    } else {
        std::fill_n(mask, size, 0);
        const int32_t l = m_bboxLeft, t = m_bboxTop, r = m_bboxRight, b = m_bboxBottom;
        const int32_t cx = (l + r) / 2, cy = (t + b) / 2;
        // The half pixel keeps the box's edge inside. For l = 0 and r = 10, cx is 5 and rx 5.5, so
        // x = 0 gives dx = -0.91, below 1 on the centre row; in a square box the corner sums to
        // 1.65 for the ellipse and 1.82 for the diamond, both outside.
        const double rx = cx - l + 0.5, ry = cy - t + 0.5;
        // The loops are cut to the sprite, so a box reaching outside it cannot write outside the
        // mask.
        for (int32_t y = std::max(t, 0); y <= std::min(b, m_height - 1); ++y)
            for (int32_t x = std::max(l, 0); x <= std::min(r, m_width - 1); ++x) {
                bool inside = true;
                if (kind == 2 || kind == 3) {
                    const double dx = (x - cx) / rx, dy = (y - cy) / ry;
                    inside = rx > 0 && ry > 0 &&
                             (kind == 2 ? dx * dx + dy * dy < 1 : std::fabs(dx) + std::fabs(dy) < 1);
                }
                mask[size_t(y) * m_width + x] = inside ? 1 : 0;
            }
    }
    if (orMask)
        for (size_t i = 0; i < size; ++i)
            if (orMask[i]) mask[i] = 1;
}

namespace {

void SetBox(CSprite& s, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    s.m_bboxLeft = left;
    s.m_bboxTop = top;
    s.m_bboxRight = right;
    s.m_bboxBottom = bottom;
}

} // namespace

void CSprite::SetCollisionMask(bool separate, int32_t bboxMode, const int32_t box[4], int32_t kind,
                               uint32_t tolerance)
{
    if (m_kind != SPRITE_BITMAP) return;
    // The old masks go before the next test, so a sprite without bitmaps ends with none. The box
    // is then settled before any mask is built, because shapes other than 0 are drawn from it.
    m_masks.clear();
    m_masksExpanded = false;
    if (PointsIntoData() || m_frameCount <= 0 || m_bitmaps.empty()) return;
    const size_t size = size_t(m_width) * size_t(m_height);
    m_bboxMode = bboxMode;
    if (bboxMode == BBOX_FULL) {
        SetBox(*this, 0, 0, m_width - 1, m_height - 1);
    } else if (bboxMode == BBOX_MANUAL) {
        SetBox(*this, std::clamp(box[0], 0, m_width - 1), std::clamp(box[1], 0, m_height - 1),
                std::clamp(box[2], 0, m_width - 1), std::clamp(box[3], 0, m_height - 1));
    } else {
        // The limits start inverted and grow over all frames: visible columns 4..9 in one and 2..6
        // in another give 2..9. If r is still -1 at the end, no pixel passed the tolerance and the
        // box becomes the single pixel 0, 0.
        int32_t l = m_width, t = m_height, r = -1, b = -1;
        for (size_t f = 0; f < m_bitmaps.size(); ++f) {
            const CBitmap32& frame = m_bitmaps[f];
            for (int32_t y = 0; y < std::min(m_height, frame.height); ++y)
                for (int32_t x = 0; x < std::min(m_width, frame.width); ++x)
                    if ((frame.At(x, y) & 0xFF000000u) > tolerance) {
                        l = std::min(l, x);
                        t = std::min(t, y);
                        r = std::max(r, x);
                        b = std::max(b, y);
                    }
            // Owned page entries shrink to the frame's visible pixels.
            if (m_entriesOwned && f < m_entries.size() && m_entries[f]) {
                TexturePageEntry* e = m_entries[f];
                int32_t fl, ft, fr, fb;
                // These bounds are taken without the tolerance, so they may be wider than the
                // collision box. Both ends are inclusive: 3 to 10 is a width of 8.
                if (frame.OpaqueBounds(&fl, &ft, &fr, &fb)) {
                    e->sourceX = e->targetX = static_cast<int16_t>(fl);
                    e->sourceY = e->targetY = static_cast<int16_t>(ft);
                    e->sourceWidth = e->targetWidth = static_cast<int16_t>(fr - fl + 1);
                    e->sourceHeight = e->targetHeight = static_cast<int16_t>(fb - ft + 1);
                } else {
                    e->targetX = e->targetY = 0;
                    e->targetWidth = e->targetHeight = 1;
                }
            }
        }
        if (r < 0)
            SetBox(*this, 0, 0, 0, 0);
        else
            SetBox(*this, l, t, r, b);
    }
    m_masks.assign(static_cast<size_t>(m_frameCount), std::vector<uint8_t>(size, 0));
    if (separate) {
        // Bitmaps are reused in turn when there are fewer than frames: with 3 bitmaps, frame 3
        // takes bitmap 0.
        for (int32_t f = 0; f < m_frameCount; ++f)
            BuildMaskFromBitmap(nullptr, m_masks[size_t(f)].data(), m_bitmaps[size_t(f) % m_bitmaps.size()], kind,
                                tolerance);
    } else {
        // Every frame's shape merged into frame 0's mask, which all frames then share.
        std::vector<uint8_t>& shared = m_masks[0];
        BuildMaskFromBitmap(nullptr, shared.data(), m_bitmaps[0], kind, tolerance);
        std::vector<uint8_t> scratch(size);
        for (size_t f = 1; f < m_bitmaps.size(); ++f) {
            // Each pass writes the union so far plus one frame into scratch, and the swap makes it
            // the new shared mask without copying.
            BuildMaskFromBitmap(shared.data(), scratch.data(), m_bitmaps[f], kind, tolerance);
            shared.swap(scratch);
        }
        for (int32_t f = 1; f < m_frameCount; ++f)
            m_masks[size_t(f)] = shared;
    }
    // Set for the merged case too, since every frame has its own copy there.
    m_masksPerFrame = true;
    m_masksExpanded = true;
}
