// The texture debug messages: at level 1 every texture of a texture group that is unpacked onto the device or
// flushed from it is logged with its group, at level 2 also those outside every group.
#pragma once

#include <cstdint>

struct GRTexture;

void Texture_SetDebugLevel(int32_t level);
int32_t Texture_GetDebugLevel();
void Texture_LogUnpacked(const GRTexture* texture);
void Texture_LogFlushed(const GRTexture* texture);
// Hands the render back end the log above.
void Texture_InstallDebugLog();
