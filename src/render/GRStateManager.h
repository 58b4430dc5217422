// The platform state: a mirror of the render and sampler states in the form the device
// needs, dirty group flags, the device state objects and the constant buffers of the
// built-in shaders. GR_SetRenderState and GR_SetSamplerState write the mirror; Apply runs
// right before every draw and turns every dirty group into a new device object or upload.
#pragma once

#include "platform/gfx/GfxTypes.h"

#include <cstdint>

// Dirty group bits.
enum GRDirtyFlag : uint32_t
{
    GRDirty_Matrices = 0x1,
    GRDirty_Blend = 0x2,
    GRDirty_DepthStencil = 0x4,
    GRDirty_Rasterizer = 0x8,
    GRDirty_Sampler0 = 0x10, // << stage
    GRDirty_Samplers = 0xFF0,
    GRDirty_PixelFog = 0x1000,
    GRDirty_VertexFog = 0x2000,
    GRDirty_Lights = 0x4000,
    GRDirty_All = 0x7FFF,
};

// The state mirror, in the order the device needs it.
struct GRStateMirror
{
    uint32_t srcBlend, destBlend;
    uint32_t srcBlendAlpha, destBlendAlpha;
    uint32_t colourWriteMask;
    bool blendEnable;
    bool depthEnable;
    uint32_t depthFunc;
    bool depthWrite;
    bool lighting;
    uint32_t cullMode;
    uint32_t fillMode;
    uint32_t magFilter[8], minFilter[8], mipFilter[8], addressU[8], addressV[8];
    float minMip[8], maxMip[8], mipBias[8];
    uint32_t maxAniso[8];
    bool alphaTestEnable;
    int32_t alphaRef;
    bool fogEnable;
    uint32_t fogColour;
    float fogStart, fogEnd;
    bool stencilEnable;
    uint32_t stencilRef;
    uint32_t stencilReadMask, stencilWriteMask;
    uint32_t stencilFunc;
    uint32_t stencilFail, stencilDepthFail, stencilPass;
};

void GR_SetRenderState(int index, uint32_t value);
void GR_SetSamplerState(int stage, int state, uint32_t value);
// Sets all groups but the matrices dirty and puts the mirror's blend, cull, lighting, depth
// and fill fields to their reset values.
void GR_ResetStateMirror();
void GR_SaveStateMirror();
void GR_RestoreStateMirror();
const GRStateMirror& GR_GetStateMirror();
// The copy of the lighting flag the draw call reads to choose the lit 3D shader.
bool GR_LightingEnabled();
// Data files of the older tool version: depth enable (render state 1) sets depth writing too.
void GR_SetDepthEnableWritesDepth(bool on);

// Marks groups dirty (the matrix and light setters, user shaders, device creation).
void GR_SetDirty(uint32_t flags);
uint32_t GR_GetDirty();
// Binding a texture to an empty stage makes its sampler dirty.
void GR_SetSamplerDirty(int stage);

// Mappings from engine values to device values.
platform::gfx::Blend GR_MapBlend(uint32_t v);
platform::gfx::Blend GR_MapBlendAlpha(uint32_t v);
platform::gfx::Comparison GR_MapComparison(uint32_t v);
platform::gfx::StencilOp GR_MapStencilOp(uint32_t v);

class GRStateManager
{
public:
    // Before every draw: builtIn is false while a user shader is active (the built-in
    // constant buffers then stay pending).
    static void Apply(bool builtIn);
    // Releases every state object and buffer.
    static void Release();
    static void CreateSamplers();

    // Current device objects (tests and diagnostics).
    static platform::gfx::BlendState BlendStateObject();
    static platform::gfx::DepthStencilState DepthStencilStateObject();
    static platform::gfx::RasterizerState RasterizerStateObject();
    static platform::gfx::SamplerState SamplerObject(int stage);
    static platform::gfx::BufferHandle MatricesBuffer();
    static platform::gfx::BufferHandle VertexFogBuffer();
    static platform::gfx::BufferHandle LightsBuffer();
    static platform::gfx::BufferHandle PixelFogBuffer();
};
