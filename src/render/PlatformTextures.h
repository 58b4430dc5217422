// Platform textures: the texture object behind every texture-table entry, surface and
// built-in texture (size, pixel format, a CPU copy of its pixels or the image block it comes
// from, and the device objects created from them on first use); the 8 texture stages; the
// render-target stack (colour slots 0 to 3 and a depth target per level, 9 levels); and the
// two built-in textures (the 16x16 white texture bound to stages without a texture and the
// frame target every frame is drawn into).
#pragma once

#include "platform/gfx/GfxTypes.h"

#include <cstddef>
#include <cstdint>

// Creation flags of GR_Texture_Create.
enum GRTextureCreateFlag : uint32_t
{
    GRCreate_RenderTarget = 0x2,
    GRCreate_Depth = 0x4, // a render target with a depth buffer
    GRCreate_MipMaps = 0x20,
    GRCreate_KeepResident = 0x40,
};

// Texture flags.
enum GRTextureFlag : uint32_t
{
    GRTex_NoDownscale = 0x2,
    GRTex_MipMaps = 0x10,
    GRTex_Resident = 0x80,
    GRTex_KeepResident = 0x100,
    GRTex_Depth = 0x200,
};

// Flags of the device objects.
enum GRTextureGPUFlag : uint32_t
{
    GRGpu_NeedsResolve = 0x1,
    GRGpu_Multisampled = 0x2,
    GRGpu_MipCapable = 0x4,
    GRGpu_MipChain = 0x8,
};

// Pixel format codes.
constexpr int32_t GRFormat_RGBA8 = 6;
constexpr int32_t GRFormat_R16F = 9;
constexpr int32_t GRFormat_R32F = 10;
constexpr int32_t GRFormat_B5G6R5 = 11;

// Image blocks: "RAW " (tag, width, height, 16-bit flag, pixels) or a PNG file.
constexpr uint32_t GRImage_RawTag = 0x20574152; // "RAW " read little-endian
constexpr uint32_t GRImage_PngTag = 0x474E5089; // "\x89PNG"
constexpr size_t GRImage_RawHeaderSize = 16;

struct GRTextureGPU
{
    platform::gfx::TextureDesc desc;
    platform::gfx::TextureHandle texture;
    platform::gfx::ShaderResourceView srv;
    platform::gfx::TextureHandle msTexture;
    platform::gfx::RenderTargetView rtv;
    platform::gfx::TextureHandle depthTexture;
    platform::gfx::DepthStencilView dsv;
    uint32_t flags;
};

// What the creation from pixels or an image block reports.
struct GRTextureDescription
{
    int32_t width, height;
    int32_t bitsPerPixel;
    int32_t format;
};

struct GRTexture
{
    int32_t format;
    int32_t width, height;
    int32_t mipCount;
    int32_t textureIndex;
    uint32_t flags;
    GRTextureGPU* gpu;
    uint32_t* ownedPixels; // freed with the texture
    uint32_t* pixels;      // CPU copy (RGBA), null for render targets and image-backed textures
    const uint8_t* sourceImage;
    int32_t sourceSize;
    bool sourceOwned; // the image block was handed over and is freed with the texture
    bool renderTarget;
    GRTexture* next;

    // Copies w x h source pixels into the CPU copy, repeating the last column and row into
    // the extra area of a larger texture, and updates the device texture when it exists.
    void UploadPixels(const uint32_t* source, int32_t w, int32_t h);
};

GRTexture* GR_Texture_Create(int32_t width, int32_t height, int32_t mipCount, uint32_t flags, int32_t format);
GRTexture* GR_Texture_CreateFromPixels(const uint32_t* pixels, int32_t width, int32_t height,
                                       GRTextureDescription* description);
// Reads only the header of a "RAW " or PNG block; null for any other block (or a block too
// short for its header). The pixels are decoded when the texture is first used.
GRTexture* GR_Texture_CreateFromImage(const void* block, int32_t size, GRTextureDescription* description,
                                      bool allowDownscale);
// Creates the device objects when missing or when their mip chain does not fit the mode
// (0 off, 1 on, 2 flagged textures only, -1 accept any). True when the texture is resident.
bool GR_Texture_EnsureResident(GRTexture* texture, bool resolve, int mipMode);
bool GR_Texture_EnsureResident(GRTexture* texture);
void GR_Texture_Prefetch(GRTexture* texture);
void GR_Texture_Release(GRTexture* texture);
void GR_Texture_Flush(GRTexture* texture);
// The texture log of the texture debug messages (the graphics area's, which knows the groups): told when a
// texture becomes resident and when a resident texture is flushed. Null: nothing is told.
using GRTextureResidencyLog = void (*)(const GRTexture* texture, bool unpacked);
void GR_Texture_SetResidencyLog(GRTextureResidencyLog log);
// Refuses (script error) a texture that is a colour target at any level up to the current
// one; otherwise frees it and everything it owns.
void GR_Texture_Free(GRTexture* texture);
// Whether the texture is a colour target at any level up to the current one (the frame
// target aside): such a texture is refused by GR_Texture_Free.
bool GR_Texture_IsBoundAsTarget(const GRTexture* texture);
bool GR_Texture_UpdateRegion(GRTexture* texture, int32_t x, int32_t y, int32_t w, int32_t h);
void GR_Texture_UploadRegion(const uint32_t* pixels, GRTexture* texture, int32_t x, int32_t y, int32_t w, int32_t h);
// Drops the device objects of every platform texture (device loss).
void GR_Texture_ReleaseAll();
// The list of all platform textures, newest first.
GRTexture* GR_Texture_ListHead();

void GR_Texture_SetStage(int stage, GRTexture* texture, bool force);
void GR_Texture_Set(int stage, GRTexture* texture);
GRTexture* GR_Texture_GetStage(int stage);
bool GR_Texture_StageHasTexture(int stage);
void GR_UnbindAllTextures();

bool GR_SetRenderTarget(int slot, GRTexture* texture);
bool GR_PushRenderTargets();
bool GR_PopRenderTargets();
void GR_ApplyRenderTargets();
int GR_RenderTargetLevel();
GRTexture* GR_GetRenderTarget(int slot);
GRTexture* GR_GetDepthTarget();

// The largest texture side of the device's feature level (2048 without a device).
void GR_SetMaxTextureSize();
int32_t GR_GetMaxTextureSize();

void GR_CreateWhiteTexture();
void GR_CreateFrameTarget();
void GR_CreateBuiltinTextures();
void GR_FreeBuiltinTextures();
void GR_RecreateFrameTarget();
GRTexture* GR_GetFrameTarget();
// The white texture untextured drawing batches with (null before it is made); read on every such request.
extern GRTexture* g_GRWhiteTexture;
inline GRTexture* GR_GetWhiteTexture()
{
    return g_GRWhiteTexture;
}

// Builds the next mip level of a w x h RGBA image (each side halved, down to 1) by averaging
// 2 x 2 blocks per channel, truncating; a side already 1 averages pairs along the other.
void GR_BuildMipLevel(const uint32_t* source, int32_t w, int32_t h, uint32_t* out);
