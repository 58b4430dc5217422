/*
 * Keeps a mirror of the render and sampler states in memory and turns it into device objects only
 * when they are applied. The setters write the mirror and raise the dirty bit of the group
 * concerned; GRStateManager::Apply then builds and binds each group whose bit is set, so many
 * changes between two draws cost one new object. Fog, alpha test, lights and matrices have no
 * device object: they travel in constant buffers, filled for the built-in shaders alone. The
 * mirror outlives the device, so after a loss the same states can be built again.
 */
#include "render/GRStateManager.h"

#include "render/GRDevice.h"
#include "render/MatrixStore.h"
#include "render/PlatformLights.h"
#include "render/PlatformTextures.h"

#include <cfloat>
#include <cstring>

using namespace platform::gfx;

namespace {

// The device objects built from the mirror, with the bits of the groups that no longer match it.
// The handles are owned here and given back in GRStateManager::Release.
struct Objects
{
    uint32_t dirty;
    BlendState blend;
    RasterizerState rasterizer;
    DepthStencilState depthStencil;
    SamplerState samplers[8];
    BufferHandle matrices; // 192 bytes, vertex slot 0
    BufferHandle lights;   // 528 bytes, vertex slot 2
    BufferHandle pixelFog; // 32 bytes, pixel slot 0
    BufferHandle vertexFog; // 16 bytes, vertex slot 1
};

Objects g_state;
GRStateMirror g_mirror;
// Room for one saved mirror: a second save before the restore overwrites the first.
GRStateMirror g_saved;
// Follows the mirror's lighting field wherever that is written, and is what GR_LightingEnabled
// answers.
bool g_lightingCopy = false;
// While set, switching the depth test also switches depth writing to the same value.
bool g_depthEnableWrites = false;

// Float states arrive as the bits of a 32-bit integer: 0x3F800000 is 1.0. Copying the bytes avoids
// the undefined behaviour of reading the integer through a float pointer.
float FloatBits(uint32_t v)
{
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// Creates the constant buffer on first use and refills it whole.
void Upload(BufferHandle& buffer, const void* data, uint32_t size)
{
    // The device is not tested here; Apply has done so before any upload. If creation fails the
    // handle stays empty, so the next upload to this buffer tries again.
    Device* dev = GR_D3D_Device();
    if (!buffer) {
        BufferDesc bd{size, Usage::Default, Bind_ConstantBuffer, 0};
        GR_CHECK(dev->CreateBuffer(bd, nullptr, &buffer), "GR_D3D_Device->CreateBuffer");
        if (!buffer) return;
    }
    dev->UpdateSubresource(buffer.id, 0, nullptr, data, 0);
}

} // namespace

void GR_SetDepthEnableWritesDepth(bool on) { g_depthEnableWrites = on; }

// Stores one state in the mirror and marks the group that depends on it; the device is not called.
// The values aren't compared, so setting a state to what it already is also causes its group to be
// rebuilt.
void GR_SetRenderState(int index, uint32_t value)
{
    GRStateMirror& m = g_mirror;
    switch (index) {
    case 1:
        m.depthEnable = value != 0;
        if (g_depthEnableWrites) m.depthWrite = value != 0;
        g_state.dirty |= GRDirty_DepthStencil;
        break;
    case 2: m.fillMode = value, g_state.dirty |= GRDirty_Rasterizer; break;
    case 4: m.depthWrite = value != 0, g_state.dirty |= GRDirty_DepthStencil; break;
    // The alpha test has no device state of its own. It shares the pixel constant buffer with the
    // fog colour, hence the fog bit, and so reaches only the built-in shaders.
    case 5: m.alphaTestEnable = value != 0, g_state.dirty |= GRDirty_PixelFog; break;
    case 6: m.srcBlend = value, g_state.dirty |= GRDirty_Blend; break;
    case 7: m.destBlend = value, g_state.dirty |= GRDirty_Blend; break;
    case 8: m.cullMode = value, g_state.dirty |= GRDirty_Rasterizer; break;
    case 9: m.depthFunc = value, g_state.dirty |= GRDirty_DepthStencil; break;
    case 10: m.alphaRef = static_cast<int32_t>(value), g_state.dirty |= GRDirty_PixelFog; break;
    case 12: m.blendEnable = value != 0, g_state.dirty |= GRDirty_Blend; break;
    // Both buffers carry the fog switch, so both must be refilled or the two shader stages would
    // disagree.
    case 13: m.fogEnable = value != 0, g_state.dirty |= GRDirty_PixelFog | GRDirty_VertexFog; break;
    case 15: m.fogColour = value, g_state.dirty |= GRDirty_PixelFog; break;
    case 17: m.fogStart = FloatBits(value), g_state.dirty |= GRDirty_VertexFog; break;
    case 18: m.fogEnd = FloatBits(value), g_state.dirty |= GRDirty_VertexFog; break;
    case 21:
        m.lighting = value != 0;
        g_lightingCopy = m.lighting;
        g_state.dirty |= GRDirty_VertexFog;
        break;
    case 24: m.colourWriteMask = value, g_state.dirty |= GRDirty_Blend; break;
    case 25: m.stencilEnable = value != 0, g_state.dirty |= GRDirty_DepthStencil; break;
    case 26: m.stencilFail = value, g_state.dirty |= GRDirty_DepthStencil; break;
    case 27: m.stencilDepthFail = value, g_state.dirty |= GRDirty_DepthStencil; break;
    case 28: m.stencilPass = value, g_state.dirty |= GRDirty_DepthStencil; break;
    case 29: m.stencilFunc = value, g_state.dirty |= GRDirty_DepthStencil; break;
    case 30: m.stencilRef = value, g_state.dirty |= GRDirty_DepthStencil; break;
    case 31: m.stencilReadMask = value, g_state.dirty |= GRDirty_DepthStencil; break;
    case 32: m.stencilWriteMask = value, g_state.dirty |= GRDirty_DepthStencil; break;
    case 34: m.srcBlendAlpha = value, g_state.dirty |= GRDirty_Blend; break;
    case 35: m.destBlendAlpha = value, g_state.dirty |= GRDirty_Blend; break;
    default: break; // 0, 3, 11, 14, 16, 19, 20, 22, 23, 33: not used by the device
    }
}

// A stage outside 0 to 7 or an unknown state changes nothing, not even a dirty bit.
void GR_SetSamplerState(int stage, int state, uint32_t value)
{
    if (stage < 0 || stage > 7) return;
    GRStateMirror& m = g_mirror;
    switch (state) {
    case 0: m.magFilter[stage] = value; break;
    case 1: m.minFilter[stage] = value; break;
    case 2: m.addressU[stage] = value; break;
    case 3: m.addressV[stage] = value; break;
    case 4: m.mipFilter[stage] = value; break;
    case 5: m.minMip[stage] = FloatBits(value); break;
    case 6: m.maxMip[stage] = FloatBits(value); break;
    case 7: m.mipBias[stage] = FloatBits(value); break;
    case 8: m.maxAniso[stage] = value; break;
    default: return;
    }
    // Without a texture the new value just waits in the mirror. The stage's bit has to be raised
    // in some other way, such as GR_SetSamplerDirty, before the sampler is rebuilt.
    if (GR_Texture_StageHasTexture(stage)) g_state.dirty |= GRDirty_Sampler0 << stage;
}

void GR_ResetStateMirror()
{
    // Sets bits 1 to 13 and leaves bit 0 as it was.
    g_state.dirty |= 0x3FFE;
    // Source factor 2 maps to one and destination factor 1 to zero, so even with blending switched
    // on the source simply replaces the target until other factors are set. Fields not named in
    // this function keep their values.
    g_mirror.srcBlend = g_mirror.srcBlendAlpha = 2;
    g_mirror.destBlend = g_mirror.destBlendAlpha = 1;
    g_mirror.cullMode = 0;
    g_mirror.lighting = true;
    g_lightingCopy = true;
    g_mirror.blendEnable = false;
    g_mirror.depthEnable = true;
    g_mirror.fillMode = 3;
}

void GR_SaveStateMirror() { g_saved = g_mirror; }

void GR_RestoreStateMirror()
{
    g_mirror = g_saved;
    // The device still holds objects built from the values used in between, so the groups must be
    // marked or those would stay in force. The dirty bits themselves are not part of the saved
    // mirror.
    g_state.dirty |= 0x3FFE;
    g_lightingCopy = g_mirror.lighting;
}

const GRStateMirror& GR_GetStateMirror() { return g_mirror; }
bool GR_LightingEnabled() { return g_lightingCopy; }
void GR_SetDirty(uint32_t flags) { g_state.dirty |= flags; }
uint32_t GR_GetDirty() { return g_state.dirty; }
void GR_SetSamplerDirty(int stage)
{
    if (stage >= 0 && stage < 8) g_state.dirty |= GRDirty_Sampler0 << stage;
}

Blend GR_MapBlend(uint32_t v)
{
    // These numbers agree with Direct3D 11's own blend factors, so they are cast directly. That
    // numbering has a gap at 12 and 13, and casting those would give an invalid factor; they
    // become zero like 0, 1 and anything above 15.
    if ((v >= 2 && v <= 11) || v == 14 || v == 15) return static_cast<Blend>(v);
    return Blend::Zero;
}

// Direct3D 11 refuses colour factors in the alpha slots, so each is replaced by its alpha
// counterpart: source colour (3) becomes source alpha, just as 5 does. The saturating factor and
// the two constant factors pass unchanged.
Blend GR_MapBlendAlpha(uint32_t v)
{
    switch (v) {
    case 2: return Blend::One;
    case 3:
    case 5: return Blend::SrcAlpha;
    case 4:
    case 6: return Blend::InvSrcAlpha;
    case 7:
    case 9: return Blend::DestAlpha;
    case 8:
    case 10: return Blend::InvDestAlpha;
    case 11:
    case 14:
    case 15: return static_cast<Blend>(v);
    default: return Blend::Zero;
    }
}

Comparison GR_MapComparison(uint32_t v)
{
    // 8 is Always in Direct3D's numbering, so it and every invalid value end up the same.
    return (v >= 1 && v <= 7) ? static_cast<Comparison>(v) : Comparison::Always;
}

StencilOp GR_MapStencilOp(uint32_t v) { return (v >= 2 && v <= 8) ? static_cast<StencilOp>(v) : StencilOp::Keep; }

// Brings the device up to date with the mirror. The caller says whether the built-in shaders will
// draw: if not, the constant buffers are left alone and their groups stay marked. With nothing
// dirty or no device it returns at once.
void GRStateManager::Apply(bool builtIn)
{
    Device* dev = GR_D3D_Device();
    if (!dev || g_state.dirty == 0) return;
    // A copy for the tests below, as CreateSamplers clears bits in the live value while this runs.
    uint32_t dirty = g_state.dirty;
    const GRStateMirror& m = g_mirror;

    if (builtIn) {
        if (dirty & GRDirty_Matrices) {
            // World, world-view and world-view-projection, in this order; three matrices of 64
            // bytes fill the 192-byte buffer.
            Matrix44 data[3];
            data[0] = GR_GetStoredMatrix(MATRIX_WORLD);
            data[1] = GR_GetStoredMatrix(MATRIX_WORLD_VIEW);
            Matrix44_Multiply(&data[2], data[1], GR_GetStoredMatrix(MATRIX_PROJECTION));
            Upload(g_state.matrices, data, sizeof data);
            dev->VSSetConstantBuffers(0, 1, &g_state.matrices);
        }
        if (dirty & GRDirty_VertexFog) {
            struct
            {
                uint32_t lighting, fogEnable;
                float fogStart, fogScale;
            } fog{m.lighting ? 1u : 0u, m.fogEnable ? 1u : 0u, m.fogStart, 1.0f};
            // The shader can multiply instead of divide: fog from 100 to 300 gives 0.005. When the
            // end isn't beyond the start the scale stays 1, which avoids a division by zero.
            if (m.fogEnd - m.fogStart > 0.0f) fog.fogScale = 1.0f / (m.fogEnd - m.fogStart);
            Upload(g_state.vertexFog, &fog, sizeof fog);
            dev->VSSetConstantBuffers(1, 1, &g_state.vertexFog);
        }
        if (dirty & GRDirty_Lights) {
            // Four floats of ambient light and sixteen slots of eight floats: 132 floats, 528
            // bytes.
            float data[4 + 16 * 8];
            std::memcpy(data, GR_GetAmbientLight(), 16);
            for (int slot = 0; slot < 16; ++slot) {
                float* s = &data[4 + slot * 8];
                // An unused slot has a black colour and so adds no light, while its first three
                // floats still form a vector of length one and its fourth is not zero.
                const float unused[8] = {0, 1, 0, 1, 0, 0, 0, 0};
                std::memcpy(s, unused, sizeof unused);
            }
            for (int i = 0; i < 8; ++i) {
                const GRLight& l = GR_GetLight(i);
                if (!l.enabled) continue;
                // Lights of kind 1 use slots 8 to 15, all others 0 to 7, and each keeps its own
                // index within its half. Light 2 of kind 1 goes to slot 10, which starts at float
                // 84.
                float* s = &data[4 + ((l.kind == 1 ? 8 : 0) + i) * 8];
                s[0] = l.position[0];
                s[1] = l.position[1];
                s[2] = l.position[2];
                s[3] = l.range;
                std::memcpy(&s[4], l.colour, 16);
            }
            Upload(g_state.lights, data, sizeof data);
            dev->VSSetConstantBuffers(2, 1, &g_state.lights);
        }
        if (dirty & GRDirty_PixelFog) {
            // Two rows of 16 bytes, because a constant buffer's size must be a multiple of 16; the
            // padding completes the second. Red is the lowest byte of the fog colour, and an alpha
            // reference of 128 becomes about 0.502.
            struct
            {
                uint32_t fogEnable;
                float r, g, b;
                uint32_t alphaTest;
                float alphaRef, pad0, pad1;
            } fog{m.fogEnable ? 1u : 0u,
                  static_cast<float>(m.fogColour & 0xFF) / 255.0f,
                  static_cast<float>((m.fogColour >> 8) & 0xFF) / 255.0f,
                  static_cast<float>((m.fogColour >> 16) & 0xFF) / 255.0f,
                  m.alphaTestEnable ? 1u : 0u,
                  static_cast<float>(m.alphaRef) / 255.0f,
                  0.0f,
                  0.0f};
            Upload(g_state.pixelFog, &fog, sizeof fog);
            dev->PSSetConstantBuffers(0, 1, &g_state.pixelFog);
        }
    }

    if (dirty & GRDirty_Blend) {
        // State objects can't be altered once made, so the old one is given back and a new one
        // built. Releasing first matters: the creation overwrites the handle, and the old object
        // would be lost.
        dev->Release(g_state.blend);
        BlendDesc bd;
        bd.alphaToCoverage = false;
        bd.independentBlend = false;
        RenderTargetBlendDesc& t = bd.target[0];
        t.blendEnable = m.blendEnable;
        t.srcBlend = GR_MapBlend(m.srcBlend);
        t.destBlend = GR_MapBlend(m.destBlend);
        t.blendOp = BlendOp::Add;
        t.srcBlendAlpha = GR_MapBlendAlpha(m.srcBlendAlpha);
        t.destBlendAlpha = GR_MapBlendAlpha(m.destBlendAlpha);
        t.blendOpAlpha = BlendOp::Add;
        // One bit for each colour channel; 15 writes all four.
        t.writeMask = static_cast<uint8_t>(m.colourWriteMask & 15);
        GR_CHECK(dev->CreateBlendState(bd, &g_state.blend), "GR_D3D_Device->CreateBlendState");
        // With a factor of zero the constant blend factors act as 0 (for 14) and 1 (for 15).
        const float factor[4] = {0, 0, 0, 0};
        dev->OMSetBlendState(g_state.blend, factor, 0xFFFFFFFF);
    }

    if (dirty & GRDirty_DepthStencil) {
        dev->Release(g_state.depthStencil);
        DepthStencilDesc dd;
        dd.depthEnable = m.depthEnable;
        dd.depthWriteAll = m.depthWrite;
        dd.depthFunc = GR_MapComparison(m.depthFunc);
        dd.stencilEnable = m.stencilEnable;
        dd.stencilReadMask = static_cast<uint8_t>(m.stencilReadMask);
        dd.stencilWriteMask = static_cast<uint8_t>(m.stencilWriteMask);
        dd.frontFace.failOp = GR_MapStencilOp(m.stencilFail);
        dd.frontFace.depthFailOp = GR_MapStencilOp(m.stencilDepthFail);
        dd.frontFace.passOp = GR_MapStencilOp(m.stencilPass);
        dd.frontFace.func = GR_MapComparison(m.stencilFunc);
        dd.backFace = dd.frontFace;
        GR_CHECK(dev->CreateDepthStencilState(dd, &g_state.depthStencil), "GR_D3D_Device->CreateDepthStencilState");
        // The stencil reference is given when the state is bound and isn't part of the object, yet
        // it shares the group's bit, so changing it rebuilds the object as well.
        dev->OMSetDepthStencilState(g_state.depthStencil, m.stencilRef);
    }

    if (dirty & GRDirty_Rasterizer) {
        dev->Release(g_state.rasterizer);
        RasterizerDesc rd;
        // Modes 1 and 2 are both drawn as wireframe, since there is no fill mode for points;
        // everything else, such as the reset value 3, is solid.
        rd.fillMode = (m.fillMode == 1 || m.fillMode == 2) ? FillMode::Wireframe : FillMode::Solid;
        rd.cullMode = m.cullMode == 1 ? CullMode::Front : (m.cullMode == 2 ? CullMode::Back : CullMode::None);
        rd.frontCounterClockwise = false;
        rd.depthBias = 0;
        rd.depthBiasClamp = 0.0f;
        rd.slopeScaledDepthBias = 0.0f;
        rd.depthClipEnable = true;
        // Always on, so nothing appears outside the rectangle set by GR_D3D_SetViewport.
        rd.scissorEnable = true;
        rd.multisampleEnable = false;
        rd.antialiasedLineEnable = false;
        GR_CHECK(dev->CreateRasterizerState(rd, &g_state.rasterizer), "GR_D3D_Device->CreateRasterizerState");
        dev->RSSetState(g_state.rasterizer);
    }

    if (dirty & GRDirty_Samplers) CreateSamplers();

    // Every handled group is done; samplers cleared their own bits. Without the built-in
    // shaders the constant-buffer groups stay pending for the next built-in draw.
    g_state.dirty &= builtIn ? 0xFF0u : 0x7001u;
    if (!builtIn) g_state.dirty &= ~static_cast<uint32_t>(GRDirty_Samplers);
}

// Rebuilds the samplers of the marked stages and clears their bits one by one. Binding always
// starts at slot 0 and runs to the last rebuilt stage: with stages 1 and 4 marked, count is 5 and
// the unchanged samplers between are bound again.
void GRStateManager::CreateSamplers()
{
    Device* dev = GR_D3D_Device();
    if (!dev) return;
    const GRStateMirror& m = g_mirror;
    int count = 0;
    for (int stage = 0; stage < 8; ++stage) {
        uint32_t bit = GRDirty_Sampler0 << stage;
        if (!(g_state.dirty & bit)) continue;
        dev->Release(g_state.samplers[stage]);
        SamplerDesc sd;
        // Mip filter 2 selects anisotropic filtering and overrides the other two filters.
        // Otherwise each filter adds its own bit when it is 1: min 1, mag 0 and mip 1 gives linear
        // minification and mips with point magnification.
        if (m.mipFilter[stage] == 2) {
            sd.filter = filter::Anisotropic;
        } else {
            sd.filter = (m.minFilter[stage] == 1 ? filter::MinLinear : 0) |
                        (m.magFilter[stage] == 1 ? filter::MagLinear : 0) |
                        (m.mipFilter[stage] == 1 ? filter::MipLinear : 0);
        }
        // Zero repeats the texture, any other value clamps it.
        sd.addressU = m.addressU[stage] ? AddressMode::Clamp : AddressMode::Wrap;
        sd.addressV = m.addressV[stage] ? AddressMode::Clamp : AddressMode::Wrap;
        sd.addressW = AddressMode::Clamp;
        sd.mipLodBias = m.mipBias[stage];
        sd.maxAnisotropy = m.maxAniso[stage];
        sd.comparison = Comparison::Never;
        sd.minLod = m.minMip[stage];
        // The 9.x feature levels accept no other upper limit than FLT_MAX, so the mirror's limit
        // can apply only above them.
        sd.maxLod = GR_Display().featureLevel <= feature::Level_9_3 ? FLT_MAX : m.maxMip[stage];
        GR_D3D_CheckResult(dev->CreateSamplerState(sd, &g_state.samplers[stage]), "", "", 0);
        // The stage is done whether or not creation worked: a failure is not retried on
        // every draw.
        g_state.dirty &= ~bit;
        count = stage + 1;
    }
    if (count > 0) dev->PSSetSamplers(0, count, g_state.samplers);
}

void GRStateManager::Release()
{
    Device* dev = GR_D3D_Device();
    if (dev) {
        dev->Release(g_state.blend);
        dev->Release(g_state.rasterizer);
        dev->Release(g_state.depthStencil);
        for (SamplerState& s : g_state.samplers) dev->Release(s);
        dev->Release(g_state.matrices);
        dev->Release(g_state.lights);
        dev->Release(g_state.pixelFog);
        dev->Release(g_state.vertexFog);
    }
    // The reset drops all handles, so that the next Apply makes new objects and doesn't use ones
    // of a dead device. The dirty bits are carried over, or changes not yet applied would be
    // forgotten. The mirror isn't touched.
    uint32_t dirty = g_state.dirty;
    g_state = Objects{};
    g_state.dirty = dirty;
}

// These getters lend the handles without giving up ownership. A state object's handle holds until
// its group is next rebuilt or everything is released, so it shouldn't be kept across draws.
BlendState GRStateManager::BlendStateObject() { return g_state.blend; }
DepthStencilState GRStateManager::DepthStencilStateObject() { return g_state.depthStencil; }
RasterizerState GRStateManager::RasterizerStateObject() { return g_state.rasterizer; }
// The mask keeps the index inside the array: stage 9 answers for stage 1.
SamplerState GRStateManager::SamplerObject(int stage) { return g_state.samplers[stage & 7]; }
// The buffers are created by their first upload, so these handles are empty until Apply has run
// for a built-in shader.
BufferHandle GRStateManager::MatricesBuffer() { return g_state.matrices; }
BufferHandle GRStateManager::VertexFogBuffer() { return g_state.vertexFog; }
BufferHandle GRStateManager::LightsBuffer() { return g_state.lights; }
BufferHandle GRStateManager::PixelFogBuffer() { return g_state.pixelFog; }
