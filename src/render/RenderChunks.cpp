/*
 * Passes shader and filter effect chunks to their parsers and returns the parser's result; the
 * image pointer is unused.
 */
#include "render/RenderChunks.h"

#include "datafile/ChunkReading.h"
#include "render/EffectRegistry.h"
#include "render/Shaders.h"

bool Shader_Load(const uint8_t* payload, uint32_t length, const uint8_t*)
{
    return Shader_LoadSHDR(payload, length);
}

bool FilterEffect_Load(const uint8_t* payload, uint32_t length, const uint8_t*)
{
    return Effect_LoadFEDS(payload, length);
}
