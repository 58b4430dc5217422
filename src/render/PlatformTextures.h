// Platform textures in the part the device and frame need: render targets and the two
// built-in textures (the 16x16 white texture bound to stages without a texture and the frame
// target every frame is drawn into), the 8 texture stages and the render-target stack
// (colour slots 0 to 3 and a depth target per level, 9 levels).
#pragma once

#include "platform/gfx/GfxTypes.h"

#include <cstdint>

// Creation flags of GR_Texture_Create.
enum GRTextureCreateFlag : uint32_t
{
    GRCreate_RenderTarget = 0x2,
    GRCreate_Depth = 0x4,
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

constexpr int32_t GRFormat_RGBA8 = 6;

struct GRTextureGPU
{
    platform::gfx::TextureHandle texture;
    platform::gfx::ShaderResourceView srv;
    platform::gfx::RenderTargetView rtv;
    platform::gfx::TextureHandle depthTexture;
    platform::gfx::DepthStencilView dsv;
};

struct GRTexture
{
    int32_t format;
    int32_t width, height;
    int32_t mipCount;
    int32_t textureIndex;
    uint32_t flags;
    GRTextureGPU* gpu;
    uint32_t* pixels; // CPU copy (RGBA), null for render targets
    bool renderTarget;
    GRTexture* next;
};

GRTexture* GR_Texture_Create(int32_t width, int32_t height, int32_t mipCount, uint32_t flags, int32_t format);
// Creates the GPU objects when missing; false when they could not be made.
bool GR_Texture_EnsureResident(GRTexture* texture);
void GR_Texture_Release(GRTexture* texture);
void GR_Texture_Free(GRTexture* texture);
// Drops the GPU objects of every platform texture (device loss).
void GR_Texture_ReleaseAll();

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

void GR_CreateWhiteTexture();
void GR_CreateFrameTarget();
void GR_CreateBuiltinTextures();
void GR_FreeBuiltinTextures();
void GR_RecreateFrameTarget();
GRTexture* GR_GetFrameTarget();
GRTexture* GR_GetWhiteTexture();
