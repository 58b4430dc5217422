#include "render/PlatformTextures.h"

#include "core/MemoryManager.h"
#include "render/GRDevice.h"
#include "render/GRStateManager.h"
#include "render/RenderLog.h"
#include "render/VertexBuilder.h"

#include <cstring>

using namespace platform::gfx;

namespace {

GRTexture* g_list = nullptr;
GRTexture* g_stages[8] = {};
GRTexture* g_white = nullptr;
GRTexture* g_frameTarget = nullptr;

struct TargetLevel
{
    GRTexture* colour[4];
    GRTexture* depth;
};
TargetLevel g_targets[9] = {};
int g_level = 0;

int32_t MaxTextureSize()
{
    uint32_t level = GR_D3D_Device() ? GR_Display().featureLevel : 0;
    if (level >= feature::Level_11_0) return 16384;
    if (level >= feature::Level_10_0) return 8192;
    if (level >= feature::Level_9_3) return 4096;
    return 2048;
}

int32_t PowerOfTwo(int32_t v, int32_t cap)
{
    int32_t p = 1;
    while (p < v && p < cap) p <<= 1;
    return p > cap ? cap : p;
}

void BindWhite(int stage)
{
    Device* dev = GR_D3D_Device();
    g_stages[stage] = nullptr;
    if (g_white && GR_Texture_EnsureResident(g_white))
        dev->PSSetShaderResources(stage, 1, &g_white->gpu->srv);
    else {
        ShaderResourceView none;
        dev->PSSetShaderResources(stage, 1, &none);
    }
}

} // namespace

GRTexture* GR_Texture_Create(int32_t width, int32_t height, int32_t mipCount, uint32_t flags, int32_t format)
{
    GRTexture* t = new GRTexture{};
    t->format = format;
    t->textureIndex = -1;
    if (width > 0 && height > 0) {
        if (flags & GRCreate_RenderTarget) {
            t->renderTarget = true;
            t->width = width;
            t->height = height;
            t->mipCount = 0;
            if (flags & GRCreate_Depth) t->flags |= GRTex_Depth;
        } else {
            int32_t cap = MaxTextureSize();
            t->width = PowerOfTwo(width, cap);
            t->height = PowerOfTwo(height, cap);
            t->mipCount = mipCount;
            t->pixels = static_cast<uint32_t*>(MM_ALLOC(static_cast<size_t>(t->width) * t->height * 4 + 16, false));
        }
    }
    if (flags & GRCreate_MipMaps) t->flags |= GRTex_MipMaps;
    if (flags & GRCreate_KeepResident) t->flags |= GRTex_KeepResident;
    t->next = g_list;
    g_list = t;
    return t;
}

bool GR_Texture_EnsureResident(GRTexture* t)
{
    if (!t) return false;
    if (t->gpu) return true;
    Device* dev = GR_D3D_Device();
    if (!dev || t->width <= 0 || t->height <= 0) return false;
    if (t->width > 16384 || t->height > 16384) {
        Render_Log("Attempting to create a texture of size %d x %d in SetupD3DTexture, this is bigger than the maximum "
                   "allowable dimension (%d)\n",
                   t->width, t->height, 16384);
        return false;
    }
    GRTextureGPU* gpu = new GRTextureGPU{};
    TextureDesc td;
    td.width = static_cast<uint32_t>(t->width);
    td.height = static_cast<uint32_t>(t->height);
    td.mipLevels = 1;
    td.format = Format::R8G8B8A8_Unorm;
    td.bindFlags = Bind_ShaderResource | (t->renderTarget ? Bind_RenderTarget : 0u);
    SubresourceData init{t->pixels, static_cast<uint32_t>(t->width) * 4};
    GR_CHECK(dev->CreateTexture2D(td, t->pixels ? &init : nullptr, &gpu->texture), "GR_D3D_Device->CreateTexture2D");
    if (gpu->texture) {
        GR_CHECK(dev->CreateShaderResourceView(gpu->texture, &gpu->srv), "GR_D3D_Device->CreateShaderResourceView");
        if (t->renderTarget) {
            GR_CHECK(dev->CreateRenderTargetView(gpu->texture, &gpu->rtv), "GR_D3D_Device->CreateRenderTargetView");
            if (t->flags & GRTex_Depth) {
                TextureDesc dd = td;
                dd.format = Format::D24_Unorm_S8_Uint;
                dd.bindFlags = Bind_DepthStencil;
                GR_CHECK(dev->CreateTexture2D(dd, nullptr, &gpu->depthTexture), "GR_D3D_Device->CreateTexture2D");
                if (gpu->depthTexture)
                    GR_CHECK(dev->CreateDepthStencilView(gpu->depthTexture, &gpu->dsv),
                             "GR_D3D_Device->CreateDepthStencilView");
            }
        }
    }
    if (!gpu->texture || !gpu->srv) {
        t->gpu = gpu;
        GR_Texture_Release(t);
        return false;
    }
    t->gpu = gpu;
    t->flags |= GRTex_Resident;
    return true;
}

void GR_Texture_Release(GRTexture* t)
{
    if (!t || !t->gpu) return;
    if (Device* dev = GR_D3D_Device()) {
        dev->Release(t->gpu->rtv);
        dev->Release(t->gpu->srv);
        dev->Release(t->gpu->texture);
        dev->Release(t->gpu->dsv);
        dev->Release(t->gpu->depthTexture);
    }
    delete t->gpu;
    t->gpu = nullptr;
    t->flags &= ~static_cast<uint32_t>(GRTex_Resident);
}

void GR_Texture_Free(GRTexture* t)
{
    if (!t) return;
    for (int l = 0; l <= g_level; ++l) {
        for (GRTexture*& c : g_targets[l].colour)
            if (c == t) c = nullptr;
        if (g_targets[l].depth == t) g_targets[l].depth = nullptr;
    }
    for (int s = 0; s < 8; ++s)
        if (g_stages[s] == t) g_stages[s] = nullptr;
    GR_Texture_Release(t);
    if (t->pixels) MM_FREE(t->pixels);
    for (GRTexture** p = &g_list; *p; p = &(*p)->next)
        if (*p == t) {
            *p = t->next;
            break;
        }
    if (g_white == t) g_white = nullptr;
    if (g_frameTarget == t) g_frameTarget = nullptr;
    delete t;
}

void GR_Texture_ReleaseAll()
{
    for (GRTexture* t = g_list; t; t = t->next) GR_Texture_Release(t);
}

void GR_Texture_SetStage(int stage, GRTexture* texture, bool force)
{
    if (stage < 0 || stage > 7) return;
    if (!force) {
        if (g_stages[stage] == texture && texture) return;
        if (texture && g_level > 0 && g_targets[g_level].depth == texture) {
            Render_Log("Trying to set texture that is also bound as depth buffer - bailing...\n");
            return;
        }
        if (texture)
            for (GRTexture* c : g_targets[g_level].colour)
                if (c == texture && g_level > 0) {
                    Render_Log("Trying to set texture that is also bound as surface - bailing...\n");
                    return;
                }
    }
    Device* dev = GR_D3D_Device();
    if (!dev) return;
    if (!texture) {
        BindWhite(stage);
        return;
    }
    if (!g_stages[stage]) GR_SetSamplerDirty(stage);
    g_stages[stage] = texture;
    if (GR_Texture_EnsureResident(texture))
        dev->PSSetShaderResources(stage, 1, &texture->gpu->srv);
    else
        BindWhite(stage);
}

void GR_Texture_Set(int stage, GRTexture* texture) { GR_Texture_SetStage(stage, texture, false); }
GRTexture* GR_Texture_GetStage(int stage) { return (stage >= 0 && stage < 8) ? g_stages[stage] : nullptr; }
bool GR_Texture_StageHasTexture(int stage) { return stage >= 0 && stage < 8 && g_stages[stage] != nullptr; }

void GR_UnbindAllTextures()
{
    if (!GR_D3D_Device()) {
        for (GRTexture*& s : g_stages) s = nullptr;
        return;
    }
    for (int s = 0; s < 8; ++s) BindWhite(s);
}

bool GR_SetRenderTarget(int slot, GRTexture* texture)
{
    VertexBuilder_Flush();
    if (slot < 0 || slot > 3) return false;
    g_targets[g_level].colour[slot] = texture;
    if (slot == 0) g_targets[g_level].depth = texture;
    GR_ApplyRenderTargets();
    return true;
}

bool GR_PushRenderTargets()
{
    if (g_level >= 8) return false;
    g_targets[g_level + 1] = g_targets[g_level];
    ++g_level;
    return true;
}

bool GR_PopRenderTargets()
{
    VertexBuilder_Flush();
    if (g_level > 0) --g_level;
    GR_ApplyRenderTargets();
    return true;
}

void GR_ApplyRenderTargets()
{
    Device* dev = GR_D3D_Device();
    if (!dev || g_level < 0) return;
    RenderTargetView views[4];
    bool any = false;
    for (int i = 0; i < 4; ++i) {
        GRTexture* t = g_targets[g_level].colour[i];
        if (!t || !GR_Texture_EnsureResident(t) || !t->gpu->rtv) continue;
        views[i] = t->gpu->rtv;
        any = true;
        for (int s = 0; s < 8; ++s)
            if (g_stages[s] == t) GR_Texture_SetStage(s, nullptr, true);
    }
    DepthStencilView depth;
    GRTexture* d = g_targets[g_level].depth;
    if (d && GR_Texture_EnsureResident(d)) depth = d->gpu->dsv;
    if (!any && !depth) {
        RenderTargetView back = GR_Display().backBufferView;
        dev->OMSetRenderTargets(1, &back, DepthStencilView{});
    } else {
        dev->OMSetRenderTargets(4, views, depth);
    }
}

int GR_RenderTargetLevel() { return g_level; }
GRTexture* GR_GetRenderTarget(int slot) { return (slot >= 0 && slot < 4) ? g_targets[g_level].colour[slot] : nullptr; }
GRTexture* GR_GetDepthTarget() { return g_targets[g_level].depth; }

void GR_CreateWhiteTexture()
{
    g_white = GR_Texture_Create(16, 16, 0, 0, GRFormat_RGBA8);
    for (int i = 0; i < 16 * 16; ++i) g_white->pixels[i] = 0xFFFFFFFFu;
}

void GR_CreateFrameTarget()
{
    const GRDisplay& d = GR_Display();
    g_frameTarget = GR_Texture_Create(d.frameTargetWidth > 1 ? d.frameTargetWidth : 1,
                                      d.frameTargetHeight > 1 ? d.frameTargetHeight : 1, 0,
                                      GRCreate_RenderTarget | GRCreate_KeepResident, GRFormat_RGBA8);
    GR_Texture_EnsureResident(g_frameTarget);
}

void GR_CreateBuiltinTextures()
{
    GR_FreeBuiltinTextures();
    GR_CreateWhiteTexture();
    GR_CreateFrameTarget();
}

void GR_FreeBuiltinTextures()
{
    GR_Texture_Free(g_white);
    GR_Texture_Free(g_frameTarget);
    g_white = g_frameTarget = nullptr;
}

void GR_RecreateFrameTarget()
{
    GR_Texture_Free(g_frameTarget);
    g_frameTarget = nullptr;
    GR_CreateFrameTarget();
}

GRTexture* GR_GetFrameTarget() { return g_frameTarget; }
GRTexture* GR_GetWhiteTexture() { return g_white; }
