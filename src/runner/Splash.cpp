/*
 * Shows the start-up picture as a textured rectangle over black and then lets go of it.
 * Splash_Show runs the frames and calls Splash_Draw, which loads the picture on its first call and
 * keeps it in g_splash until frame -1 clears that state. The graphics device must be up first,
 * since loading makes a texture and drawing uses the swap chain's size.
 */
#include "runner/Splash.h"

#include <vector>

#include "graphics/PrimitiveDrawing.h"
#include "io/LoadSave.h"
#include "platform/Threads.h"
#include "render/GRDevice.h"
#include "render/ImageDecoding.h"
#include "render/PlatformTextures.h"
#include "render/RenderClear.h"
#include "render/RenderStateManager.h"
#include "render/VertexBuilder.h"
#include "render/View2D.h"
#include "runner/RunState.h"

namespace {

struct SplashState
{
    bool read = false;      // the first call has tried to read the image
    GRTexture* texture = nullptr;
    int32_t width = 0;      // the image's size (the texture may be larger, a power of two)
    int32_t height = 0;
    int32_t framesDrawn = 0;
};

SplashState g_splash;

void ReadSplashImage()
{
    // Set before anything can fail, so a missing or broken image is tried once and not again on
    // each frame. Every early return below leaves the texture null, which Splash_Draw takes as
    // nothing to draw.
    g_splash.read = true;
    std::vector<uint8_t> bytes;
    if (!LoadSave_ReadBundleFile("splash.png", bytes) || bytes.empty()) return;
    DecodedImage image;
    if (!PNG_DecodeImage(bytes.data(), bytes.size(), &image) || image.width <= 0 || image.height <= 0) return;
    // A texture holds at most the device's largest side: a larger image is not shown rather than cut.
    if (image.width > GR_GetMaxTextureSize() || image.height > GR_GetMaxTextureSize()) return;
    g_splash.texture = GR_Texture_CreateFromPixels(image.pixels.data(), image.width, image.height, nullptr);
    g_splash.width = image.width;
    g_splash.height = image.height;
}

} // namespace

void Splash_Draw(int32_t frame)
{
    if (frame == -1) {
        if (g_splash.texture != nullptr) GR_Texture_Free(g_splash.texture);
        // Clearing the whole state also clears the read flag, so a later splash reads the file
        // afresh.
        g_splash = SplashState{};
        return;
    }
    if (!g_splash.read) ReadSplashImage();
    GRTexture* texture = g_splash.texture;
    // Returning here also skips the wait at the end, so an image that cannot be shown does not
    // hold up the start.
    if (texture == nullptr || texture->width <= 0 || texture->height <= 0) return;

    const GRDisplay& display = GR_Display();
    const float w = static_cast<float>(display.swapChainWidth), h = static_cast<float>(display.swapChainHeight);
    const SplashRect r =
        Splash_FitRect(static_cast<float>(g_splash.width), static_cast<float>(g_splash.height), w, h);
    Graphics_SetViewport(0, 0, display.swapChainWidth, display.swapChainHeight);
    GR_SetView2D(0.0f, 0.0f, w, h, 0.0f);
    // The image fills the top-left part of a texture rounded up to powers of two.
    const float u1 = static_cast<float>(g_splash.width) / static_cast<float>(texture->width);
    // A 300x200 image in a 512x256 texture gives u1 = 0.586 and v1 = 0.781, which keeps the unused
    // border out of the picture.
    const float v1 = static_cast<float>(g_splash.height) / static_cast<float>(texture->height);
    const uint32_t white = 0xFFFFFFFFu;
    // Six vertices make two triangles that share the diagonal from the top right to the bottom
    // left corner.
    auto* v = static_cast<TexturedVertex*>(VertexBuilder_Alloc(pr_trianglelist, texture, 24, 6));
    v[0] = TexturedVertex{0.0f, 0.0f, white, r.x0, r.y0, 0.0f};
    v[1] = TexturedVertex{u1, 0.0f, white, r.x1, r.y0, 0.0f};
    v[2] = TexturedVertex{0.0f, v1, white, r.x0, r.y1, 0.0f};
    v[3] = TexturedVertex{u1, 0.0f, white, r.x1, r.y0, 0.0f};
    v[4] = TexturedVertex{u1, v1, white, r.x1, r.y1, 0.0f};
    v[5] = TexturedVertex{0.0f, v1, white, r.x0, r.y1, 0.0f};
    // The old count is tested, so the first drawn frame returns at once and the other four wait.
    if (g_splash.framesDrawn++ > 0) platform::SleepMilliseconds(500);
}

void Splash_Show(bool headless)
{
    if (headless || !Splash_IsShown()) return;
    // Stage 0 stands for all stages: its two filters are written back to each of them after the
    // frames.
    const uint32_t magFilter = RenderStateManager::GetSamplerState(0, SS_MagFilter);
    const uint32_t minFilter = RenderStateManager::GetSamplerState(0, SS_MinFilter);
    RenderStateManager::SetAllTextureFilters(true);
    for (int32_t frame = 0; frame < 5; ++frame) {
        Start_Frame();
        Graphics_Clear(0xFF000000u);
        Splash_Draw(frame);
        End_Frame(true);
        // Keeps the window answering during the waits; a quit taken here does not cut the five
        // frames short.
        ProcessMessages();
        VertexBuilder_Flush();
    }
    for (uint32_t stage = 0; stage < SamplerStageCount; ++stage) {
        RenderStateManager::SetSamplerState(stage, SS_MagFilter, magFilter);
        RenderStateManager::SetSamplerState(stage, SS_MinFilter, minFilter);
    }
    Splash_Draw(-1);
}

bool Splash_IsShown()
{
    // Tests only that the file exists: one that cannot be decoded still gets its five frames,
    // black and without waits.
    return LoadSave_ExistsInBundle("splash.png");
}
