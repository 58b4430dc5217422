// The GPU state as scripts see it: the named render and sampler states that gpu_get_state
// exports to a ds_map and gpu_set_state reads back, the blend-mode shorthand, fog and the
// colour write mask, all over the wanted values of RenderStateManager.
#pragma once

#include <cstdint>

// One row of a key table: the key text, the state index and whether the state holds the
// bits of a 32-bit float.
struct GpuStateKey
{
    const char* key;
    int32_t state;
    bool isFloat;
};

constexpr int GpuState_RenderKeyCount = 18;
constexpr int GpuState_SamplerKeyCount = 10;

// The 18 render-state keys and the 10 sampler-state key prefixes, in table order.
const GpuStateKey* GpuState_RenderKeys();
const GpuStateKey* GpuState_SamplerKeys();

// The blend-mode constants (bm_normal ... bm_subtract): 0 normal, 1 add, 2 max, 3 subtract.
// -1 when the four blend factors match none of them.
int32_t GpuState_GetBlendMode();
// Colour and alpha factors of the mode (any unknown mode is normal), separate alpha off.
void GpuState_SetBlendMode(int32_t mode);
// Colour factors for colour and alpha alike, separate alpha off.
void GpuState_SetBlendModeExt(uint32_t src, uint32_t dest);
// Separate colour and alpha factors, separate alpha on.
void GpuState_SetBlendModeExtSepAlpha(uint32_t src, uint32_t dest, uint32_t srcAlpha, uint32_t destAlpha);
// Fog on or off; colour, start and end change only when fog is turned on (the colour gets
// alpha 255).
void GpuState_SetFog(bool enable, uint32_t colour, float start, float end);
void GpuState_SetColourWriteEnable(bool red, bool green, bool blue, bool alpha);

// A new ds_map holding every key with its wanted value; the map index.
int32_t GpuState_ExportToMap();
// Sets the states named by the map's string keys with numeric values; other entries are
// skipped. False (nothing changed) when the index names no map.
bool GpuState_ImportFromMap(int32_t mapIndex);

// Reads a float state as its float value / stores a float as its bits.
float GpuState_AsFloat(uint32_t bits);
uint32_t GpuState_FloatBits(float value);

// Flushes the batch and drops the device copies of the textures that are not kept resident;
// tells the debugger for data files of the newer tool version unless the runner is quiet.
void GpuState_FlushTextures();
