// The engine's own copy of every fixed-function render and sampler state, with the values
// last sent to the platform, dirty masks and a stack of 32 saved states.
#pragma once

#include <cstdint>

constexpr int RenderStateCount = 36;
constexpr int SamplerStageCount = 8;
constexpr int SamplerStateCount = 10;
constexpr int GPUStateStackSize = 32;

// Render state indices.
enum RenderStateIndex
{
    RS_ZEnable = 1,
    RS_FillMode = 2,
    RS_ZWriteEnable = 4,
    RS_AlphaTestEnable = 5,
    RS_SrcBlend = 6,
    RS_DestBlend = 7,
    RS_CullMode = 8,
    RS_ZFunc = 9,
    RS_AlphaRef = 10,
    RS_AlphaFunc = 11,
    RS_AlphaBlendEnable = 12,
    RS_FogEnable = 13,
    RS_FogColor = 15,
    RS_FogStart = 17,
    RS_FogEnd = 18,
    RS_Lighting = 21,
    RS_ColorWriteEnable = 24,
    RS_StencilEnable = 25,
    RS_StencilFail = 26,
    RS_StencilZFail = 27,
    RS_StencilPass = 28,
    RS_StencilFunc = 29,
    RS_StencilRef = 30,
    RS_StencilMask = 31,
    RS_StencilWriteMask = 32,
    RS_SeparateAlphaBlendEnable = 33,
    RS_SrcBlendAlpha = 34,
    RS_DestBlendAlpha = 35,
};

// Sampler state indices (the same 10 for every stage).
enum SamplerStateIndex
{
    SS_MagFilter = 0,
    SS_MinFilter = 1,
    SS_AddressU = 2,
    SS_AddressV = 3,
    SS_MipFilter = 4,
    SS_MinMip = 5,
    SS_MaxMip = 6,
    SS_MipBias = 7,
    SS_MaxAniso = 8,
    SS_MipEnable = 9,
};

struct GPUStateStackEntry
{
    uint32_t render[RenderStateCount];
    uint32_t sampler[SamplerStageCount * SamplerStateCount];
};

// Non-zero while a render or sampler state change is pending; the manager keeps it, the batcher reads it on every
// request through AnyDirty.
extern uint64_t g_RenderStatesDirty;

class RenderStateManager
{
public:
    // Dirty masks all ones, applied and wanted values to the defaults.
    static void Init();
    // Back to the zero-filled state the program starts with (stack and depth included).
    static void Reset();

    static void SetRenderState(int index, uint32_t value);
    static void SetSamplerState(uint32_t stage, uint32_t state, uint32_t value);
    static uint32_t GetRenderState(uint32_t index);
    static uint32_t GetSamplerState(uint32_t stage, uint32_t state);
    static uint32_t GetAppliedSamplerState(uint32_t stage, uint32_t state);
    static uint32_t GetAppliedRenderState(uint32_t index);
    static void SetAllTextureFilters(bool linear);
    static void SetBlendMode(int mode);
    static void SetLighting(bool on);

    // Sends pending changes to the platform state (GR_SetRenderState, GR_SetSamplerState).
    static void Flush();
    // Sends every state.
    static void ForceApply();

    static void PushState();
    static void PopState();
    // Empties the state stack without changing any state (a new pass of the game starts from an empty stack).
    static void ClearStack();
    static int StackDepth();

    // Non-zero while a change is pending; the vertex batcher flushes when it is.
    static uint64_t AnyDirty() { return g_RenderStatesDirty; }
    static uint64_t RenderDirty();
    static uint64_t SamplerDirty(int word);

    // The wanted values of render states 1 to 35 as 35 little-endian uint32 (140 bytes).
    static void WriteRenderStates(uint8_t out[35 * 4]);
};
