/*
 * Clears the bound colour targets, or the back buffer when there are none, and the depth target.
 * When the viewport matches the target size the device clears the views directly; otherwise a quad
 * is drawn over the viewport with temporary matrices, states, shader and target bindings, which
 * are put back afterwards. Callers with batched vertices have to flush them first, as
 * Graphics_Clear does.
 */
#include "render/RenderClear.h"

#include "core/RunTimeError.h"
#include "render/ColourUtils.h"
#include "render/GRDevice.h"
#include "render/GRStateManager.h"
#include "render/MatrixStore.h"
#include "render/PlatformTextures.h"
#include "render/Shaders.h"
#include "render/VertexBuilder.h"

using namespace platform::gfx;

void GR_D3D_Clear(uint32_t colour, float depth, uint32_t /*ignored*/, uint32_t flags)
{
    Device* dev = GR_D3D_Device();
    // Other bits are dropped: the 7 passed by Graphics_Clear becomes 3.
    flags &= GRClear_Colour | GRClear_DepthStencil;
    if (!dev || flags == 0) return;
    GRDisplay& d = GR_Display();

    // Usable targets are packed to the front, so slots 0 and 2 end up as entries 0 and 1. A count
    // of 0 selects the back buffer and the swap chain size.
    GRTexture* targets[4] = {};
    int count = 0;
    for (int i = 0; i < 4; ++i) {
        GRTexture* t = GR_GetRenderTarget(i);
        if (t && GR_Texture_EnsureResident(t)) targets[count++] = t;
    }
    GRTexture* depthTarget = GR_GetDepthTarget();
    int32_t tw = count ? targets[0]->width : d.swapChainWidth;
    int32_t th = count ? targets[0]->height : d.swapChainHeight;

    if (d.d3dViewportX == 0 && d.d3dViewportY == 0 && d.d3dViewportW == tw && d.d3dViewportH == th) {
        GR_SaveStateMirror();
        GR_SetRenderState(24, 15);
        if (flags & GRClear_Colour) {
            // Red sits in the low byte: 0xFF0000FF becomes 1, 0, 0, 1.
            const float rgba[4] = {
                static_cast<float>(colour & 0xFF) / 255.0f, static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                static_cast<float>((colour >> 16) & 0xFF) / 255.0f, static_cast<float>((colour >> 24) & 0xFF) / 255.0f};
            if (count == 0) dev->ClearRenderTargetView(d.backBufferView, rgba);
            for (int i = 0; i < count; ++i)
                dev->ClearRenderTargetView(targets[i]->gpu->rtv, rgba);
        }
        // This path clears depth to 1.0 whatever the depth argument says; only the quad uses that
        // argument.
        if ((flags & GRClear_DepthStencil) && depthTarget && depthTarget->gpu && depthTarget->gpu->dsv)
            dev->ClearDepthStencilView(depthTarget->gpu->dsv, Clear_Depth | Clear_Stencil, 1.0f, 0);
        GR_RestoreStateMirror();
        return;
    }

    // The viewport covers part of the target: draw a quad over it.
    Matrix44 world, view, projection;
    GR_GetMatrix(MATRIX_WORLD, &world);
    GR_GetMatrix(MATRIX_VIEW, &view);
    GR_GetMatrix(MATRIX_PROJECTION, &projection);
    // With all three matrices at identity, corners at -1 and 1 span exactly the viewport.
    const Matrix44 identity = Matrix44::Identity();
    GR_SetMatrixDirtyCull(MATRIX_WORLD, identity);
    GR_SetMatrixDirtyCull(MATRIX_VIEW, identity);
    GR_SetMatrixDirtyCull(MATRIX_PROJECTION, identity);
    GR_SaveStateMirror();
    GR_SetRenderState(8, 0);
    GR_SetRenderState(5, 0);
    GR_SetRenderState(12, 0);
    GR_SetRenderState(24, (flags & GRClear_Colour) ? 15 : 0);
    if (flags & GRClear_DepthStencil) {
        GR_SetRenderState(1, 1);
        GR_SetRenderState(9, 8);
        GR_SetRenderState(4, 1);
        // The quad also writes stencil 0 everywhere it covers, as the full clear does.
        GR_SetRenderState(25, 1);
        GR_SetRenderState(29, 8);
        GR_SetRenderState(26, 3);
        GR_SetRenderState(27, 3);
        GR_SetRenderState(28, 3);
        GR_SetRenderState(30, 0);
        GR_SetRenderState(32, 0xFF);
    } else {
        GR_SetRenderState(1, 0);
    }
    // Several targets are cleared one at a time through slot 0, so the bindings are pushed first
    // and popped after the last pass.
    bool pushed = count > 1 && GR_PushRenderTargets();
    // The quad is drawn with the built-in shaders; the applied user shader comes back after.
    CShader* userShader = Shader_Applied();
    if (userShader) {
        Shader_Request(nullptr);
        Shader_Apply();
    }
    struct V
    {
        float x, y, z;
        uint32_t c;
    };
    const V quad[4] = {{-1, -1, depth, colour}, {-1, 1, depth, colour}, {1, -1, depth, colour}, {1, 1, depth, colour}};
    int passes = count > 1 ? count : 1;
    for (int i = 0; i < passes; ++i) {
        if (count > 1) GR_SetRenderTarget(0, targets[i]);
        auto* v = static_cast<V*>(VertexBuilder_Alloc(pr_trianglestrip, nullptr, 16, 4));
        for (int k = 0; k < 4; ++k)
            v[k] = quad[k];
        // Draws the quad now, before the next pass binds another target to slot 0.
        VertexBuilder_Flush();
    }
    if (pushed) GR_PopRenderTargets();
    if (userShader) {
        // Its build error, if any, was raised when it was first applied.
        ErrorSilenceScope quiet;
        Shader_Request(userShader);
        Shader_Apply();
    }
    // The matrices come back only after the last flush, since the quad needs identity when it is
    // drawn.
    GR_SetMatrixDirtyCull(MATRIX_WORLD, world);
    GR_SetMatrixDirtyCull(MATRIX_VIEW, view);
    GR_SetMatrixDirtyCull(MATRIX_PROJECTION, projection);
    GR_RestoreStateMirror();
}

void Graphics_Clear(uint32_t colourWord)
{
    // Vertices batched before the clear would otherwise be drawn after it and show on top.
    VertexBuilder_Flush();
    GR_D3D_Clear(colourWord, 1.0f, 0, 7);
}

void Graphics_ClearAlpha(uint32_t colour, float alpha)
{
    // The alpha byte already in colour is replaced, not combined.
    Graphics_Clear((colour & 0xFFFFFF) | (Colour_FloatToByte(alpha) << 24));
}
