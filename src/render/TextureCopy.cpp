/*
 * Copies a texture region by drawing rather than by a memory copy, bracketing the quad between two
 * vertex flushes and a save and restore of the caller's matrices.
 */
#include "render/TextureCopy.h"

#include "render/GRDevice.h"
#include "render/MatrixStore.h"
#include "render/PlatformTextures.h"
#include "render/TexturedQuads.h"
#include "render/VertexBuilder.h"
#include "render/View2D.h"

void GR_Texture_CopyRegionFrom(GRTexture* target, int32_t x, int32_t y, GRTexture* source, int32_t sx, int32_t sy,
                               int32_t sw, int32_t sh)
{
    // The source's sides are divisors below, so a zero one must return here, before any state
    // changes.
    if (!target || !source || source->width <= 0 || source->height <= 0) return;
    // Quads batched earlier belong to the caller's matrices, so they go out before the view
    // changes.
    VertexBuilder_Flush();
    Matrix44 view, projection, world;
    GR_GetMatrix(MATRIX_VIEW, &view);
    GR_GetMatrix(MATRIX_PROJECTION, &projection);
    GR_GetMatrix(MATRIX_WORLD, &world);
    GR_SetView2D(0, 0, static_cast<float>(target->width), static_cast<float>(target->height), 0);
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    const float w = static_cast<float>(sw), h = static_cast<float>(sh);
    const float tw = static_cast<float>(source->width), th = static_cast<float>(source->height);
    // Texel positions become fractions of the source: sx 16 and sw 32 on a 64-wide texture give
    // 0.25 to 0.75.
    Texture_DrawQuad(source, fx, fy, fx + w, fy, fx + w, fy + h, fx, fy + h, static_cast<float>(sx) / tw,
                     static_cast<float>(sy) / th, static_cast<float>(sx + sw) / tw, static_cast<float>(sy + sh) / th,
                     0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
    // The quad must be submitted while the copy's view is still set.
    VertexBuilder_Flush();
    GR_SetMatrix(MATRIX_VIEW, view);
    GR_SetMatrix(MATRIX_PROJECTION, projection);
    GR_SetMatrix(MATRIX_WORLD, world);
    const GRDisplay& d = GR_Display();
    GR_D3D_SetViewport(d.d3dViewportX, d.d3dViewportY, d.d3dViewportW, d.d3dViewportH);
}
