// Drawing one frame of a sprite: frame selection, culling against the view, and the textured-quad primitive that
// fits each entry point (page entries when the sprite has them, else the frame's texture).
#include "core/CInstance.h"
#include "core/Console.h"
#include "core/RunTimeError.h"
#include "datafile/GeneralInfo.h"
#include "graphics/NineSlice.h"
#include "graphics/PrimitiveDrawing.h"
#include "graphics/SkeletonSprite.h"
#include "graphics/Sprite.h"
#include "graphics/TexturePageQuads.h"
#include "render/GRDevice.h"
#include "render/Surfaces.h"
#include "render/TexturedQuads.h"
#include "room/Cameras.h"

#include <algorithm>
#include <cmath>

namespace {

// Angles arrive in degrees. The TPE and Texture calls are given radians, while DrawVector, the
// nine-slice and the skeleton are given the degrees unchanged.
constexpr float DegToRad = 3.1415927f / 180.0f;
const char* const kNineSliceRefused = "This function can't be used to draw sprites that have nine-slice drawing enabled";

// Brings a frame number into 0..count-1. The remainder keeps the sign of the frame, hence the
// correction: with 4 frames, 5 gives 1, and -1 gives -1 and then 3. The count must not be zero, so
// callers return on an empty sprite first.
int32_t WrapFrame(int32_t frame, int32_t count)
{
    int32_t f = frame % count;
    return f < 0 ? f + count : f;
}

// Tells whether the active camera is other than 2D. Without newerTool the camera is not consulted
// and the answer is false, as it is when no camera is active.
bool PerspectiveCamera()
{
    if (!GeneralInfo_Get().newerTool) return false;
    const CViewCamera* camera = g_CameraManager.GetActiveCamera();
    return camera != nullptr && !camera->Is2D();
}

} // namespace

// Tests the square of half-side r around (x, y) against the cull rectangle; touching an edge
// counts as inside. With bounds 0, 0, 640, 480 and x = -10, a radius of 16 passes the left edge
// test (16 >= 10) and a radius of 8 fails it. Skeleton sprites are not culled here.
bool CSprite::Culled(float x, float y, float r) const
{
    Graphics_UpdateCullRect();
    if (Surface_GetSpriteCullOff() || m_kind == SPRITE_SKELETON) return false;
    // The bounds are used in the order left, top, right, bottom.
    const int32_t* c = GR_Display().cullBounds;
    const bool inside = r >= static_cast<float>(c[1]) - y && r >= y - static_cast<float>(c[3]) &&
                        r >= static_cast<float>(c[0]) - x && r >= x - static_cast<float>(c[2]);
    if (inside) return false;
    // Reached only outside the rectangle. A 2D rectangle cannot settle what a perspective camera
    // sees, so the sprite is then drawn anyway.
    return !PerspectiveCamera();
}

// The number tells which method and path failed: 7 is the page entry in DrawSimple and 6 its
// texture, 10 the page entry in DrawStretched and 11 its texture. Draw passes 0, which leaves the
// number out of the message.
void CSprite::ReportDrawError(int number) const
{
    if (number == 0)
        DebugConsole->Output("Error attempting to draw sprite %s\n", m_name.c_str());
    else
        DebugConsole->Output("Error attempting to draw sprite (%d) %s\n", number, m_name.c_str());
}

void CSprite::Draw(float subImage, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                   float alpha)
{
    // Skeletons are handled before the frame count is looked at, so they draw whatever
    // m_frameCount holds.
    if (m_kind == SPRITE_SKELETON) {
        if (m_skeleton != nullptr) m_skeleton->DrawFrame(this, subImage, x, y, xscale, yscale, angle, colour, alpha);
        return;
    }
    // A negative frame of a sprite with a sequence draws nothing; without a sequence it wraps
    // round from the end.
    if (m_frameCount <= 0 || (HasSequence() && subImage < 0)) return;
    // Floor, not a plain cast, so that fractions below zero go down: with 4 frames, -0.5 becomes
    // -1 and wraps to frame 3, while 2.9 becomes 2.
    const int32_t frame = WrapFrame(static_cast<int32_t>(std::floor(subImage)), m_frameCount);
    // The larger scale decides, without its sign because a negative scale mirrors the sprite: a
    // cull radius of 20 at scales -3 and 1 gives 60.
    const float radius = std::max(std::fabs(m_cullRadius * xscale), std::fabs(m_cullRadius * yscale));
    if (Culled(x, y, radius)) return;
    if (m_kind == SPRITE_VECTOR) {
        DrawVector(frame, static_cast<float>(m_xorigin), static_cast<float>(m_yorigin), x, y, xscale, yscale, angle,
                   colour, alpha);
        return;
    }
    if (m_kind != SPRITE_BITMAP) return;
    if (NineSliceEnabled()) {
        // The nine-slice takes a target size in place of scales: a width of 32 at xscale 2 is
        // passed as 64.
        m_nineSlice->Draw(x, y, m_width * xscale, m_height * yscale, angle, colour, alpha, frame, this, false);
        return;
    }
    bool ok;
    // Page entries take precedence. Without them the frame's texture is used, and a sprite without
    // textures passes -1, so the empty vector is not indexed.
    if (!m_entries.empty())
        ok = TPE_DrawExt(m_entries[size_t(frame)], static_cast<float>(m_xorigin), static_cast<float>(m_yorigin), x, y,
                         xscale, yscale, angle * DegToRad, colour, alpha);
    else
        ok = Texture_DrawExt(m_textures.empty() ? -1 : m_textures[size_t(frame)], static_cast<float>(m_xorigin),
                             static_cast<float>(m_yorigin), x, y, xscale, yscale, angle * DegToRad, colour, alpha);
    if (!ok) ReportDrawError(0);
}

// Draws unscaled, unrotated and untinted. It follows the same order of cases as Draw, but the
// frame is already an integer and the cull radius needs no scaling.
void CSprite::DrawSimple(int32_t frame, float x, float y)
{
    if (m_kind == SPRITE_SKELETON) {
        if (m_skeleton != nullptr) m_skeleton->DrawFrame(this, float(frame), x, y, 1, 1, 0, 0xFFFFFF, 1);
        return;
    }
    if (m_frameCount <= 0 || (HasSequence() && frame < 0)) return;
    frame = WrapFrame(frame, m_frameCount);
    if (Culled(x, y, static_cast<float>(m_cullRadius))) return;
    if (m_kind == SPRITE_VECTOR) {
        DrawVector(frame, static_cast<float>(m_xorigin), static_cast<float>(m_yorigin), x, y, 1, 1, 0, 0xFFFFFF, 1);
        return;
    }
    if (m_kind != SPRITE_BITMAP) return;
    if (NineSliceEnabled()) {
        m_nineSlice->Draw(x, y, static_cast<float>(m_width), static_cast<float>(m_height), 0, 0xFFFFFFFF, 1, frame,
                          this, false);
        return;
    }
    if (!m_entries.empty()) {
        // TPE_Draw and Texture_Draw take no origin, so it is subtracted here: a sprite with origin
        // 16, 16 drawn at 100, 100 is passed 84, 84. The Ext calls are given the origin itself, as
        // they also scale and turn.
        if (!TPE_Draw(m_entries[size_t(frame)], x - m_xorigin, y - m_yorigin)) ReportDrawError(7);
    } else if (!Texture_Draw(m_textures.empty() ? -1 : m_textures[size_t(frame)], x - m_xorigin, y - m_yorigin,
                             Graphics_GetQuadColours(0xFFFFFF, Graphics_GetAlpha()))) {
        ReportDrawError(6);
    }
}

// Skeleton sprites draw with the instance current, so that its skeleton is posed and its events reach it.
static void DrawSkeletonForInstance(CSprite* sprite, CInstance* inst, float xscale, float yscale, float angle,
                                    uint32_t colour, float alpha)
{
    if (sprite->m_skeleton == nullptr) return;
    // The previous instance is kept and put back after the frame, so that a draw started while
    // another instance is current does not disturb it.
    CInstance* before = Skeleton_SetCurrentInstance(inst);
    sprite->m_skeleton->DrawFrame(sprite, inst->GetImageIndex(), inst->m_x, inst->m_y, xscale, yscale, angle, colour,
                                  alpha);
    Skeleton_SetCurrentInstance(before);
}

// Draws with the instance's own position, scale, angle, blend and alpha. A null instance passes by
// the skeleton case and is stopped by the test after it.
void CSprite::DrawInstance(CInstance* inst)
{
    if (inst != nullptr && m_kind == SPRITE_SKELETON) {
        DrawSkeletonForInstance(this, inst, inst->m_imageXScale, inst->m_imageYScale, inst->m_imageAngle,
                                inst->m_imageBlend, inst->m_imageAlpha);
        return;
    }
    if (m_frameCount <= 0 || !inst) return;
    // The cast drops the fraction toward zero: 2.9 is frame 2 and -1.5 becomes -1, which wraps to
    // the last frame.
    const int32_t frame = WrapFrame(static_cast<int32_t>(inst->GetImageIndex()), m_frameCount);
    const float radius =
        std::max(std::fabs(m_cullRadius * inst->m_imageXScale), std::fabs(m_cullRadius * inst->m_imageYScale));
    if (Culled(inst->m_x, inst->m_y, radius)) return;
    if (m_kind == SPRITE_VECTOR) {
        DrawVector(frame, static_cast<float>(m_xorigin), static_cast<float>(m_yorigin), inst->m_x, inst->m_y,
                   inst->m_imageXScale, inst->m_imageYScale, inst->m_imageAngle, inst->m_imageBlend,
                   inst->m_imageAlpha);
        return;
    }
    if (m_kind != SPRITE_BITMAP) return;
    if (NineSliceEnabled()) {
        m_nineSlice->Draw(inst->m_x, inst->m_y, m_width * inst->m_imageXScale, m_height * inst->m_imageYScale,
                          inst->m_imageAngle, inst->m_imageBlend, inst->m_imageAlpha, frame, this, false);
        return;
    }
    const float angle = inst->m_imageAngle * DegToRad;
    if (!m_entries.empty()) {
        if (!TPE_DrawExt(m_entries[size_t(frame)], static_cast<float>(m_xorigin), static_cast<float>(m_yorigin),
                         inst->m_x, inst->m_y, inst->m_imageXScale, inst->m_imageYScale, angle, inst->m_imageBlend,
                         inst->m_imageAlpha))
            ReportDrawError(3);
    } else if (!Texture_DrawExt(m_textures.empty() ? -1 : m_textures[size_t(frame)], static_cast<float>(m_xorigin),
                                static_cast<float>(m_yorigin), inst->m_x, inst->m_y, inst->m_imageXScale,
                                inst->m_imageYScale, angle, inst->m_imageBlend, inst->m_imageAlpha)) {
        ReportDrawError(4);
    }
}

// Takes only the position and image index from the instance; its scale, angle, blend and alpha are
// ignored, for skeletons too.
void CSprite::DrawInstanceSimple(CInstance* inst)
{
    if (inst != nullptr && m_kind == SPRITE_SKELETON) {
        DrawSkeletonForInstance(this, inst, 1, 1, 0, 0xFFFFFF, 1);
        return;
    }
    if (m_frameCount <= 0 || !inst) return;
    const int32_t frame = WrapFrame(static_cast<int32_t>(inst->GetImageIndex()), m_frameCount);
    if (Culled(inst->m_x, inst->m_y, static_cast<float>(m_cullRadius))) return;
    if (m_kind == SPRITE_VECTOR) {
        DrawVector(frame, static_cast<float>(m_xorigin), static_cast<float>(m_yorigin), inst->m_x, inst->m_y, 1, 1, 0,
                   0xFFFFFF, 1);
        return;
    }
    if (m_kind != SPRITE_BITMAP) return;
    if (NineSliceEnabled()) {
        m_nineSlice->Draw(inst->m_x, inst->m_y, static_cast<float>(m_width), static_cast<float>(m_height), 0,
                          0xFFFFFFFF, 1, frame, this, false);
        return;
    }
    const float x = inst->m_x - m_xorigin, y = inst->m_y - m_yorigin;
    if (!m_entries.empty()) {
        if (!TPE_Draw(m_entries[size_t(frame)], x, y)) ReportDrawError(9);
    } else if (!Texture_Draw(m_textures.empty() ? -1 : m_textures[size_t(frame)], x, y,
                             Graphics_GetQuadColours(0xFFFFFF, Graphics_GetAlpha()))) {
        ReportDrawError(8);
    }
}

// Fits the whole frame into width by height with its top left corner at (x, y): the sprite's
// origin is passed as 0, 0 and not applied. There is no cull test, and skeleton sprites draw
// nothing here.
void CSprite::DrawStretched(int32_t frame, float x, float y, float width, float height, uint32_t colour, float alpha)
{
    if (m_frameCount <= 0 || (HasSequence() && frame < 0)) return;
    // Written as !(width > 0) so that NaN is refused along with zero and negative sizes. The
    // sprite's own size is checked because it is divided by below.
    if (!(width > 0) || !(height > 0) || m_width <= 0 || m_height <= 0) return;
    frame = WrapFrame(frame, m_frameCount);
    if (m_kind == SPRITE_VECTOR) {
        DrawVector(frame, 0, 0, x, y, width / m_width, height / m_height, 0, colour, alpha);
        return;
    }
    if (m_kind != SPRITE_BITMAP) return;
    if (NineSliceEnabled()) {
        // The requested size goes in directly, and the last argument is true here, where the
        // drawing methods that honour the origin pass false.
        m_nineSlice->Draw(x, y, width, height, 0, colour, alpha, frame, this, true);
        return;
    }
    const float xs = width / m_width, ys = height / m_height;
    if (!m_entries.empty()) {
        if (!TPE_DrawExt(m_entries[size_t(frame)], 0, 0, x, y, xs, ys, 0, colour, alpha)) ReportDrawError(10);
    } else if (!Texture_DrawExt(m_textures.empty() ? -1 : m_textures[size_t(frame)], 0, 0, x, y, xs, ys, 0, colour,
                                alpha)) {
        ReportDrawError(11);
    }
}

// Draws a rectangle of the frame at (x, y) without applying the sprite's origin. Vector and
// skeleton sprites return silently, while a nine-slice bitmap sprite raises an error.
void CSprite::DrawPart(int32_t frame, float left, float top, float width, float height, float x, float y,
                       float xscale, float yscale, uint32_t colour, float alpha)
{
    if (m_frameCount <= 0 || (HasSequence() && frame < 0) || m_kind != SPRITE_BITMAP) return;
    if (NineSliceEnabled()) VM_ThrowErrorText(kNineSliceRefused);
    frame = WrapFrame(frame, m_frameCount);
    if (!m_entries.empty()) {
        if (!TPE_DrawPart(m_entries[size_t(frame)], left, top, width, height, x, y, xscale, yscale, 0, colour, alpha))
            ReportDrawError(12);
    } else if (!Texture_DrawPart(m_textures.empty() ? -1 : m_textures[size_t(frame)], left, top, width, height, x, y,
                                 xscale, yscale, 0, colour, alpha)) {
        ReportDrawError(13);
    }
}

// Draws a rotated part of a frame with four colours, c1 to c4. Here (x, y) is the corner the part
// turns about, so the cull test needs the part's centre worked out first.
void CSprite::DrawGeneral(int32_t frame, float left, float top, float width, float height, float x, float y,
                          float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                          uint32_t c4, float alpha)
{
    if (m_frameCount <= 0 || (HasSequence() && frame < 0) || m_kind != SPRITE_BITMAP) return;
    frame = WrapFrame(frame, m_frameCount);
    const float s = std::max(xscale, yscale);
    const float a = angle * DegToRad, ca = std::cos(a), sa = std::sin(a);
    // Half the part's width and height, turned by the angle, lead from the corner to the centre.
    // For a 40 by 20 part at scale 1, angle 0 gives (x + 20, y + 10) and angle 90 gives (x + 10, y
    // - 20), as y grows downwards.
    const float cx = x + (ca * width / 2 + sa * height / 2) * s;
    const float cy = y - (sa * width / 2 - ca * height / 2) * s;
    // Half the diagonal reaches the corners at whatever angle: for 40 by 20 at scale 1 it is about
    // 22.4.
    const float radius = std::sqrt(width * width + height * height) * std::fabs(s) * 0.5f;
    if (Culled(cx, cy, radius)) return;
    if (NineSliceEnabled()) VM_ThrowErrorText(kNineSliceRefused);
    if (!m_entries.empty()) {
        if (!TPE_DrawGeneral(m_entries[size_t(frame)], left, top, width, height, x, y, xscale, yscale, a, c1, c2, c3,
                             c4, alpha))
            ReportDrawError(14);
    } else if (!Texture_DrawGeneral(m_textures.empty() ? -1 : m_textures[size_t(frame)], left, top, width, height, x,
                                    y, xscale, yscale, a, c1, c2, c3, c4, alpha)) {
        ReportDrawError(15);
    }
}

// Draws the frame on four given corners, so neither origin nor scale takes part.
void CSprite::DrawPos(int32_t frame, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                      uint32_t colour, float alpha)
{
    if (m_frameCount <= 0 || (HasSequence() && frame < 0) || m_kind != SPRITE_BITMAP) return;
    if (NineSliceEnabled()) VM_ThrowErrorText(kNineSliceRefused);
    frame = WrapFrame(frame, m_frameCount);
    // This method has no texture path: a sprite without page entries draws nothing and reports
    // nothing.
    if (m_entries.empty()) return;
    if (!TPE_DrawPos(m_entries[size_t(frame)], x1, y1, x2, y2, x3, y3, x4, y4, colour, alpha)) ReportDrawError(5);
}

void CSprite::DrawTiled(int32_t frame, float x, float y, float xscale, float yscale, bool htiled, bool vtiled,
                        float areaLeft, float areaTop, float areaWidth, float areaHeight, uint32_t colour, float alpha)
{
    // No cull test is made, since (x, y) places one tile and says little about where the repeats
    // fall.
    if (m_frameCount <= 0 || (HasSequence() && frame < 0)) return;
    // Vector sprites leave before the nine-slice test, so the refusal concerns bitmap sprites
    // only.
    if (m_kind == SPRITE_VECTOR) {
        DrawVectorTiled(WrapFrame(frame, m_frameCount), x, y, xscale, yscale, htiled, vtiled, areaLeft, areaTop,
                        areaWidth, areaHeight, colour, alpha);
        return;
    }
    if (m_kind != SPRITE_BITMAP) return;
    if (NineSliceEnabled()) VM_ThrowErrorText(kNineSliceRefused);
    frame = WrapFrame(frame, m_frameCount);
    if (!m_entries.empty()) {
        if (!TPE_DrawTiled(m_entries[size_t(frame)], static_cast<float>(m_xorigin), static_cast<float>(m_yorigin), x,
                           y, xscale, yscale, htiled, vtiled, colour, alpha))
            ReportDrawError(16);
    } else if (!Texture_DrawTiled(m_textures.empty() ? -1 : m_textures[size_t(frame)], static_cast<float>(m_xorigin),
                                  static_cast<float>(m_yorigin), x, y, xscale, yscale, htiled, vtiled, areaLeft,
                                  areaTop, areaWidth, areaHeight, colour, alpha)) {
        ReportDrawError(17);
    }
}
