// The texture table: each texture the runner draws from (texture pages, surfaces, font
// pages, textures made at run time) gets a small index, and its entry keeps beside the
// platform texture the logical size and the size of one texel in texture coordinates.
// Freed entries stay in the table, flagged as not loaded, and their slots are handed out
// again.
#pragma once

#include <cstdint>

struct GRTexture;

struct CTexture
{
    GRTexture* texture;
    int16_t width, height;
    float texelWidth, texelHeight;
    uint8_t loaded;
};

bool Texture_IsValid(int32_t index);
CTexture* Texture_Get(int32_t index);
GRTexture* Texture_GetGRTexture(int32_t index);
int32_t Texture_Count();
// The first slot not loaded, else a new one at the end.
int32_t Texture_AllocSlot();
// RGBA pixels when length is width x height x 4, else an image block of that length; -1
// when no texture could be made.
int32_t Texture_CreateFromData(int32_t width, int32_t height, const void* data, int32_t length);
// An empty texture; a target gets flags 2 plus the depth option byte times 8, and a depth
// buffer (platform flag 4) only while surface depth buffers are enabled.
// A texture from an image block ("RAW " or PNG) of at most `bound` bytes; a scalable page may be reduced by the
// global texture scale when decoded; a non-zero mip count asks for a mip chain. -1 for any other block.
int32_t Texture_CreateFromImageBlock(const void* block, int32_t bound, bool scalable, int32_t mipCount);
// A font's own image: as above, never reduced.
int32_t Texture_CreateFromFontImage(const void* block, int32_t bound);
// White pixels with the coverage bytes (width x height, rows top first) as alpha; -1 when the upload fails.
int32_t Texture_CreateFromAlpha(int32_t width, int32_t height, const uint8_t* coverage);
// Validate the index; nothing more is needed on this device.
void Texture_Preload(int32_t index);
void Texture_SetPriority(int32_t index, int32_t priority);
int32_t Texture_CreateBlank(int32_t width, int32_t height, bool target, uint8_t depthOption, int32_t formatSelector);
int32_t Texture_CreateFromGRTexture(GRTexture* texture, int32_t width, int32_t height);
float Texture_GetWidthUV(int32_t index);
float Texture_GetHeightUV(int32_t index);
void Texture_Free(int32_t index);
// Deletes the entries without touching the platform textures (graphics start-up).
void Texture_ClearTable();
// Frees every loaded entry's platform texture, then the table (shut-down).
void Texture_FreeAll();
// Drops the device copies of all platform textures (all, or those without the keep flag).
void Texture_FlushAll(bool all);

void Texture_SetSurfaceDepthDisabled(bool disabled);
bool Texture_GetSurfaceDepthDisabled();
