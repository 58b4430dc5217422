/*
 * Copies rectangles of GPU textures into CPU memory blocks. The screen grab and the single-pixel
 * read both go through GR_Texture_ReadPixels, which flushes queued drawing, clips the rectangle to
 * the texture, reads the visible part into a temporary buffer and places it in a block of the full
 * requested size.
 */
#include "render/PixelReadback.h"

#include "core/MemoryManager.h"
#include "platform/window/Window.h"
#include "render/GRDevice.h"
#include "render/PlatformTextures.h"
#include "render/RenderLog.h"
#include "render/VertexBuilder.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

uint32_t* GR_Texture_ReadPixels(GRTexture* texture, int32_t x, int32_t y, int32_t w, int32_t h)
{
    VertexBuilder_Flush();
    if (!texture || w <= 0 || h <= 0) return nullptr;
    // 64-bit sums: x + w must not wrap for rectangles near the int32 limits.
    const int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
    const int64_t right = static_cast<int64_t>(x) + w, bottom = static_cast<int64_t>(y) + h;
    // Clipped width. For a texture 100 wide, x = -10 with w = 50 gives 50 - 10 = 40 columns, and x
    // = 80 with w = 50 gives 100 - 80 = 20.
    const int64_t cw = right > texture->width ? texture->width - x0 : w + std::min<int64_t>(x, 0);
    const int64_t ch = bottom > texture->height ? texture->height - y0 : h + std::min<int64_t>(y, 0);
    if (cw <= 0 || ch <= 0) return nullptr;

    platform::gfx::Device* dev = GR_D3D_Device();
    if (!dev || !GR_Texture_EnsureResident(texture, true, -1) || !texture->gpu || !texture->gpu->texture) return nullptr;

    std::vector<uint8_t> copied(static_cast<size_t>(cw) * static_cast<size_t>(ch) * 4);
    platform::gfx::Result hr = dev->ReadPixels(texture->gpu->texture, static_cast<int32_t>(x0), static_cast<int32_t>(y0),
                                               static_cast<int32_t>(cw), static_cast<int32_t>(ch), copied.data());
    GR_CHECK(hr, "GR_D3D_Context->Map");
    if (hr != platform::gfx::result::Ok) return nullptr;

    // The result block is allocated after the read has succeeded, so a failed read has no block to
    // free.
    const size_t blockBytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
    auto* block = static_cast<uint32_t*>(MM_ALLOC(blockBytes, true));
    if (!block) return nullptr;
    // A negative origin shifts the destination: x = -10 puts the first copied pixel in column 10
    // and leaves columns 0 to 9 zero.
    const int64_t dx = -std::min<int64_t>(x, 0), dy = -std::min<int64_t>(y, 0);
    for (int64_t row = 0; row < ch; ++row)
        std::memcpy(block + (row + dy) * w + dx, copied.data() + static_cast<size_t>(row * cw) * 4,
                    static_cast<size_t>(cw) * 4);
    return block;
}

uint32_t* GR_GrabScreenPixels(int32_t, int32_t, int32_t x, int32_t y, int32_t w, int32_t h)
{
    return GR_Texture_ReadPixels(GR_GetFrameTarget(), x, y, w, h);
}

uint32_t Graphics_GetPixel(int32_t x, int32_t y)
{
    int32_t dw = 0, dh = 0;
    Graphics_GetScreenSize(&dw, &dh);
    uint32_t* block = GR_GrabScreenPixels(dw, dh, x, y, 1, 1);
    if (!block) return 0;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(block);
    // Built byte by byte, so red is in the low byte whatever the byte order of the machine.
    uint32_t word = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    MM_FREE(block);
    return word;
}

void GR_GetClientSize(int32_t* w, int32_t* h)
{
    const GRDisplay& d = GR_Display();
    if (d.window) {
        d.window->GetClientSize(w, h);
        return;
    }
    *w = GR_GetFrameTargetWidth();
    *h = GR_GetFrameTargetHeight();
}
