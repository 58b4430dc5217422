/*
 * Creates textures, builds their device objects on demand, and tracks which ones are bound to the
 * eight shader stages and to a stack of render targets. A texture starts as a CPU-side record in a
 * linked list, with pixels, a pointer to an image block, or neither for a render target.
 * GR_Texture_EnsureResident makes the device objects when a bind or read needs them, and
 * GR_Texture_Release drops them but keeps the record. Target changes flush the vertex batch first,
 * so queued drawing lands in the old target.
 */
#include "render/PlatformTextures.h"

#include "platform/SeamRegistry.h"

#include "core/MemoryManager.h"
#include "core/RunTimeError.h"
#include "render/GRDevice.h"
#include "render/GRStateManager.h"
#include "render/PngImage.h"
#include "render/RenderLog.h"
#include "render/RenderStateManager.h"
#include "render/TextureBlocks.h"
#include "render/VertexBuilder.h"

#include <cstring>
#include <vector>

using namespace platform::gfx;

GRTexture* g_GRWhiteTexture = nullptr;

namespace {

// Head of the list of textures, newest first, chained through GRTexture::next.
GRTexture* g_list = nullptr;
GRTextureResidencyLog g_residencyLog = nullptr;
SEAM_REGISTER(g_residencyLog);
// Null means the stage has no texture of its own and BindWhite has put the white one there, if it
// could.
GRTexture* g_stages[8] = {};
GRTexture* g_frameTarget = nullptr;
int32_t g_maxTextureSize = 2048;

// One level of the render target stack. The depth entry is the texture whose depth view is used,
// normally the same texture as colour slot 0.
struct TargetLevel
{
    GRTexture* colour[4];
    GRTexture* depth;
};
// Level 0 is the base, so nine entries allow eight pushes.
TargetLevel g_targets[9] = {};
int g_level = 0;

uint32_t ReadLE32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Rounds up to a power of two, but not above cap: 100 gives 128, and 3000 with a cap of 2048 gives
// 2048.
int32_t PowerOfTwo(int32_t v, int32_t cap)
{
    int32_t p = 1;
    while (p < v && p < cap)
        p <<= 1;
    return p > cap ? cap : p;
}

Format DeviceFormat(int32_t code)
{
    switch (code) {
    case GRFormat_RGBA8:
        return Format::R8G8B8A8_Unorm;
    case GRFormat_R32F:
        return Format::R32_Float;
    case GRFormat_B5G6R5:
        return Format::B5G6R5_Unorm;
    default:
        return Format::Unknown; // compressed and half-float formats have no device format here
    }
}

uint32_t BytesPerPixel(int32_t code)
{
    if (code == GRFormat_RGBA8 || code == GRFormat_R32F) return 4;
    if (code == GRFormat_R16F || code == GRFormat_B5G6R5) return 2;
    return 1;
}

// Records the stage as empty and binds the white texture, or an empty view if that cannot be made
// resident. The device must exist. Passing -1 accepts the white texture with whatever mip levels
// it already has.
void BindWhite(int stage)
{
    Device* dev = GR_D3D_Device();
    g_stages[stage] = nullptr;
    if (g_GRWhiteTexture && GR_Texture_EnsureResident(g_GRWhiteTexture, false, -1))
        dev->PSSetShaderResources(stage, 1, &g_GRWhiteTexture->gpu->srv);
    else {
        ShaderResourceView none;
        dev->PSSetShaderResources(stage, 1, &none);
    }
}

// Saved levels count as well as the current one, because a pop makes them current again.
bool IsColourTargetUpToCurrent(const GRTexture* t)
{
    for (int l = 0; l <= g_level; ++l)
        for (const GRTexture* c : g_targets[l].colour)
            if (c == t) return true;
    return false;
}

// Clears the texture from the current and the saved levels, so that a later pop cannot bring back
// a pointer to a freed texture. Levels above the current one need no cleaning, since a push
// overwrites them before use.
void RemoveFromTargets(const GRTexture* t)
{
    for (int l = 0; l <= g_level; ++l) {
        for (GRTexture*& c : g_targets[l].colour)
            if (c == t) c = nullptr;
        if (g_targets[l].depth == t) g_targets[l].depth = nullptr;
    }
}

// Where the pixels of a texture come from when its device objects are made.
struct PixelSource
{
    const void* pixels = nullptr;
    int32_t width = 0, height = 0;
    bool decodedPng = false;
    bool refused = false;
};

// Chooses the pixels for the device texture. An image block takes priority over the pixels member.
// The result may have a size but null pixels, as for a render target, and the texture is then
// created without initial contents; refused means that no texture may be made at all.
PixelSource FindPixels(const GRTexture* t)
{
    PixelSource s;
    if (t->sourceImage) {
        const uint8_t* b = t->sourceImage;
        uint32_t tag = t->sourceSize >= 4 ? ReadLE32(b) : 0;
        if (tag == GRImage_RawTag && t->sourceSize >= static_cast<int32_t>(GRImage_RawHeaderSize)) {
            uint32_t w = ReadLE32(b + 4), h = ReadLE32(b + 8);
            // For example, a 64 x 64 RGBA8 image needs the header plus 64 x 64 x 4 = 16384 bytes.
            uint64_t need = GRImage_RawHeaderSize + uint64_t(w) * h * BytesPerPixel(t->format);
            // The pixels must lie inside the block: a short block gives no texture.
            if (w == 0 || h == 0 || need > static_cast<uint64_t>(t->sourceSize)) {
                Render_Log("RAW image block of %u x %u pixels is longer than its %d bytes\n", w, h, t->sourceSize);
                s.refused = true;
                return s;
            }
            s.pixels = b + GRImage_RawHeaderSize;
            s.width = static_cast<int32_t>(w);
            s.height = static_cast<int32_t>(h);
        } else if (tag == GRImage_PngTag) {
            s.pixels = PNG_Decode(b, static_cast<size_t>(t->sourceSize), &s.width, &s.height,
                                  (t->flags & GRTex_NoDownscale) == 0);
            // Tells SetupD3DTexture that the pixels belong to the PNG decoder and are handed back
            // with PNG_FreeDecoded once uploaded.
            s.decodedPng = true;
            if (!s.pixels) {
                Render_Log("PNG image block could not be decoded\n");
                s.refused = true;
            }
        } else {
            s.width = t->width;
            s.height = t->height;
        }
        return s;
    }
    s.pixels = t->pixels;
    s.width = t->width;
    s.height = t->height;
    return s;
}

// Tells whether the existing device objects suit a mip mode. Mode 0 wants no chain, mode 1 wants
// one, mode 2 follows the texture's own GRTex_MipMaps flag, and other values such as -1 accept
// what is there. In modes 1 and 2 a texture that is not mip capable fits as it is, so it is not
// rebuilt for nothing.
bool ChainFits(const GRTexture* t, int mipMode)
{
    const GRTextureGPU* g = t->gpu;
    bool chain = (g->flags & GRGpu_MipChain) != 0;
    bool capable = (g->flags & GRGpu_MipCapable) != 0;
    switch (mipMode) {
    case 0:
        return !chain;
    case 1:
        return !capable || chain;
    case 2:
        return !capable || chain == ((t->flags & GRTex_MipMaps) != 0);
    default:
        return true;
    }
}

// Creates the device objects of a texture; false (and no objects) on failure.
bool SetupD3DTexture(GRTexture* t, int mipMode)
{
    Device* dev = GR_D3D_Device();
    if (!dev) return false;
    PixelSource src = FindPixels(t);
    if (src.refused) return false;
    int32_t maxSize = g_maxTextureSize;
    if (src.width > maxSize || src.height > maxSize) {
        GR_D3D_ShowMessage("Attempting to create a texture of size %d x %d in SetupD3DTexture, this is bigger than "
                           "the maximum allowable dimension (%d)\n",
                           t->width, t->height, maxSize);
        if (src.decodedPng) PNG_FreeDecoded();
        return false;
    }
    if (src.width <= 0 || src.height <= 0) return false;
    Format format = DeviceFormat(t->format);
    if (format == Format::Unknown) {
        Render_Log("Texture format %d has no device format\n", t->format);
        if (src.decodedPng) PNG_FreeDecoded();
        return false;
    }
    auto* gpu = static_cast<GRTextureGPU*>(MM_ALLOC(sizeof(GRTextureGPU), true));
    // The memory comes raw from the allocator, so placement new is needed to run the member
    // initialisers.
    new (gpu) GRTextureGPU{};
    TextureDesc& td = gpu->desc;
    td.width = static_cast<uint32_t>(src.width);
    td.height = static_cast<uint32_t>(src.height);
    td.format = format;
    td.sampleCount = 1;
    td.usage = Usage::Default;
    td.bindFlags = Bind_ShaderResource;
    // Render targets and the other formats keep a single level whatever the mip mode asks for.
    bool capable = !t->renderTarget && (t->format == GRFormat_RGBA8 || t->format == GRFormat_R32F);
    if (capable) gpu->flags |= GRGpu_MipCapable;
    uint32_t levels = 1;
    if (capable && (mipMode == 1 || (mipMode == 2 && (t->flags & GRTex_MipMaps)))) {
        // Counts the halvings of the longer side down to 1: 256 x 64 gives 9 levels. A positive
        // mipCount limits the levels below the top one, so mipCount 3 cuts that to 4.
        int32_t side = src.width > src.height ? src.width : src.height;
        levels = 1;
        while (side > 1) {
            side >>= 1;
            ++levels;
        }
        if (t->mipCount > 0 && levels > static_cast<uint32_t>(t->mipCount) + 1)
            levels = static_cast<uint32_t>(t->mipCount) + 1;
    }
    td.mipLevels = levels;
    // The GPU stand-in reports no multisampling, so render targets are plain textures that
    // are also bound as targets.
    if (t->renderTarget) td.bindFlags |= Bind_RenderTarget;
    uint32_t pitch = BytesPerPixel(t->format) * td.width;
    SubresourceData init{src.pixels, pitch};
    GR_CHECK(dev->CreateTexture2D(td, src.pixels ? &init : nullptr, &gpu->texture), "GR_D3D_Device->CreateTexture2D");
    if (gpu->texture && src.pixels && levels > 1 && t->format == GRFormat_RGBA8) {
        int32_t w = src.width, h = src.height;
        // A working copy, so the source pixels stay untouched while each level is computed from
        // the one before it.
        std::vector<uint32_t> prev(static_cast<const uint32_t*>(src.pixels),
                                   static_cast<const uint32_t*>(src.pixels) + static_cast<size_t>(w) * h);
        for (uint32_t level = 1; level < levels; ++level) {
            // A side that has reached 1 stays 1 while the other keeps halving: 4 x 1 is followed
            // by 2 x 1 and 1 x 1.
            int32_t nw = w > 1 ? w / 2 : 1, nh = h > 1 ? h / 2 : 1;
            std::vector<uint32_t> next(static_cast<size_t>(nw) * nh);
            GR_BuildMipLevel(prev.data(), w, h, next.data());
            dev->UpdateSubresource(gpu->texture.id, level, nullptr, next.data(), static_cast<uint32_t>(nw) * 4);
            prev.swap(next);
            w = nw;
            h = nh;
        }
        // ChainFits reads this flag to decide on a rebuild, and UploadPixels reads it to find a
        // stale chain.
        gpu->flags |= GRGpu_MipChain;
    }
    if (gpu->texture) {
        GR_CHECK(dev->CreateShaderResourceView(gpu->texture, &gpu->srv), "GR_D3D_Device->CreateShaderResourceView");
        if (t->renderTarget) {
            GR_CHECK(dev->CreateRenderTargetView(gpu->texture, &gpu->rtv), "GR_D3D_Device->CreateRenderTargetView");
            if (t->flags & GRTex_Depth) {
                // Starting from the colour description keeps the depth texture the same size and
                // sample count as the colour texture it is bound with.
                TextureDesc dd = td;
                dd.mipLevels = 1;
                dd.format = Format::D24_Unorm_S8_Uint;
                dd.bindFlags = Bind_DepthStencil;
                GR_CHECK(dev->CreateTexture2D(dd, nullptr, &gpu->depthTexture), "GR_D3D_Device->CreateTexture2D");
                if (gpu->depthTexture)
                    GR_CHECK(dev->CreateDepthStencilView(gpu->depthTexture, &gpu->dsv),
                             "GR_D3D_Device->CreateDepthStencilView");
            }
        }
    }
    // The decoded pixels must last until here, because both the texture creation and the mip loop
    // read them.
    if (src.decodedPng) PNG_FreeDecoded();
    // Attached before the check, so that GR_Texture_Release can clear up a partly built set of
    // objects.
    t->gpu = gpu;
    if (!gpu->texture || !gpu->srv) {
        GR_Texture_Release(t);
        return false;
    }
    t->flags |= GRTex_Resident;
    if (g_residencyLog != nullptr) g_residencyLog(t, true);
    return true;
}

void Link(GRTexture* t)
{
    t->next = g_list;
    g_list = t;
}

// Returns a record that is not yet in the list; the caller must pass it to Link, or
// GR_Texture_ReleaseAll will not reach it.
GRTexture* NewTexture()
{
    auto* t = static_cast<GRTexture*>(MM_ALLOC(sizeof(GRTexture), true));
    new (t) GRTexture{};
    t->textureIndex = -1;
    return t;
}

} // namespace

// Fills the CPU pixels from a source of another size. A larger source is cropped and a smaller one
// has its last column and row repeated: a 3 x 3 image in a 4 x 4 texture gets column 3 from column
// 2 and row 3 from row 2. This keeps undefined pixels from bleeding in at the edge when the
// texture is filtered.
void GRTexture::UploadPixels(const uint32_t* source, int32_t w, int32_t h)
{
    if (!pixels || !source || w <= 0 || h <= 0) return;
    int32_t cw = w < width ? w : width, ch = h < height ? h : height;
    for (int32_t y = 0; y < height; ++y) {
        const uint32_t* row = source + static_cast<size_t>(y < ch ? y : ch - 1) * w;
        uint32_t* dst = pixels + static_cast<size_t>(y) * width;
        std::memcpy(dst, row, static_cast<size_t>(cw) * 4);
        for (int32_t x = cw; x < width; ++x)
            dst[x] = row[cw - 1];
    }
    if (gpu && gpu->texture) {
        if (Device* dev = GR_D3D_Device()) {
            // Queued vertices may still use the old pixels, so they are drawn before the device
            // copy changes.
            VertexBuilder_Flush();
            dev->UpdateSubresource(gpu->texture.id, 0, nullptr, pixels, static_cast<uint32_t>(width) * 4);
            // A chain built from the old pixels is stale: the next bind builds it again.
            if (gpu->flags & GRGpu_MipChain) GR_Texture_Release(this);
        }
    }
}

// Averages each 2 x 2 block per channel, rounding down: 10, 20, 30 and 41 give 101 / 4 = 25. When
// one side is 1, pairs along the other side are averaged. With an odd side the last column or row
// is left out, so width 5 gives 2 columns made from columns 0 to 3. The output must hold the
// halved size, at least 1 x 1.
void GR_BuildMipLevel(const uint32_t* src, int32_t w, int32_t h, uint32_t* out)
{
    int32_t nw = w > 1 ? w / 2 : 1, nh = h > 1 ? h / 2 : 1;
    for (int32_t y = 0; y < nh; ++y)
        for (int32_t x = 0; x < nw; ++x) {
            uint32_t sum[4] = {0, 0, 0, 0};
            int n = 0;
            for (int dy = 0; dy < (h > 1 ? 2 : 1); ++dy)
                for (int dx = 0; dx < (w > 1 ? 2 : 1); ++dx) {
                    int32_t sx = w > 1 ? 2 * x + dx : 0, sy = h > 1 ? 2 * y + dy : 0;
                    uint32_t p = src[static_cast<size_t>(sy) * w + sx];
                    for (int c = 0; c < 4; ++c)
                        sum[c] += (p >> (8 * c)) & 0xFF;
                    ++n;
                }
            uint32_t r = 0;
            for (int c = 0; c < 4; ++c)
                r |= (sum[c] / n) << (8 * c);
            out[static_cast<size_t>(y) * nw + x] = r;
        }
}

// Makes the record only; device objects follow at first use. Render targets keep their exact size
// and get no CPU pixels. Other textures are rounded up to powers of two within the device limit,
// so 100 x 60 becomes 128 x 64, and own a CPU copy from which device objects can be rebuilt. A
// width or height of zero or less gives a texture without size or pixels.
GRTexture* GR_Texture_Create(int32_t width, int32_t height, int32_t mipCount, uint32_t flags, int32_t format)
{
    GRTexture* t = NewTexture();
    t->format = format;
    if (width > 0 && height > 0) {
        if (flags & GRCreate_RenderTarget) {
            t->renderTarget = true;
            t->width = width;
            t->height = height;
            t->mipCount = 0;
            if (flags & GRCreate_Depth) t->flags |= GRTex_Depth;
        } else {
            int32_t cap = GR_GetMaxTextureSize();
            t->width = PowerOfTwo(width, cap);
            t->height = PowerOfTwo(height, cap);
            t->mipCount = mipCount;
            t->ownedPixels =
                static_cast<uint32_t*>(MM_ALLOC(static_cast<size_t>(t->width) * t->height * 4 + 16, false));
            t->pixels = t->ownedPixels;
        }
    }
    if (flags & GRCreate_MipMaps) t->flags |= GRTex_MipMaps;
    if (flags & GRCreate_KeepResident) t->flags |= GRTex_KeepResident;
    Link(t);
    return t;
}

GRTexture* GR_Texture_CreateFromPixels(const uint32_t* pixels, int32_t width, int32_t height,
                                       GRTextureDescription* description)
{
    GRTexture* t = GR_Texture_Create(width, height, 0, 0, GRFormat_RGBA8);
    // The texture has no device objects yet, so this fills the CPU copy and nothing else.
    t->UploadPixels(pixels, width, height);
    // Reports the rounded size, not the image size, so that the caller can work out which part of
    // the texture the image covers.
    if (description) *description = {t->width, t->height, 32, GRFormat_RGBA8};
    return t;
}

// Reads just the header to learn size and format; the pixels are decoded in FindPixels when device
// objects are made. Null is returned for a block that is missing, too short or of an unknown kind,
// while a PNG whose size cannot be read still gives a 1 x 1 texture.
GRTexture* GR_Texture_CreateFromImage(const void* block, int32_t size, GRTextureDescription* description,
                                      bool allowDownscale)
{
    const auto* b = static_cast<const uint8_t*>(block);
    if (!b || size < 4) return nullptr;
    uint32_t tag = ReadLE32(b);
    int32_t w = 1, h = 1, bits = 32, format = GRFormat_RGBA8;
    uint32_t flags = 0;
    if (tag == GRImage_RawTag) {
        if (size < static_cast<int32_t>(GRImage_RawHeaderSize)) return nullptr;
        w = static_cast<int32_t>(ReadLE32(b + 4));
        h = static_cast<int32_t>(ReadLE32(b + 8));
        if (ReadLE32(b + 12) == 1) {
            format = GRFormat_B5G6R5;
            bits = 16;
        }
    } else if (tag == GRImage_PngTag) {
        if (!PNG_GetSize(b, static_cast<size_t>(size), &w, &h)) {
            Render_Log("an error occured\n");
            w = h = 1;
        }
        if (!allowDownscale) flags |= GRTex_NoDownscale;
    } else {
        return nullptr;
    }
    GRTexture* t = NewTexture();
    t->format = format;
    t->width = w;
    t->height = h;
    t->flags = flags;
    // The block is referenced, not copied, so it must stay valid for as long as the texture may
    // need to be rebuilt.
    t->sourceImage = b;
    t->sourceSize = size;
    Link(t);
    if (description) *description = {w, h, bits, format};
    return t;
}

// Makes sure that device objects exist and suit the mip mode. Objects with the wrong chain are
// released and built again from the CPU source. The result is false when they could not be made,
// and t->gpu must not be used then.
bool GR_Texture_EnsureResident(GRTexture* t, bool /*resolve*/, int mipMode)
{
    if (!t) return false;
    if (t->gpu && !ChainFits(t, mipMode)) {
        GR_Texture_Release(t);
    }
    if (!t->gpu) SetupD3DTexture(t, mipMode);
    // Multisampled textures would be resolved here; the GPU stand-in has none.
    return t->gpu != nullptr;
}

bool GR_Texture_EnsureResident(GRTexture* t)
{
    return GR_Texture_EnsureResident(t, true, -1);
}

void GR_Texture_Prefetch(GRTexture* t)
{
    // Builds with the mip setting of stage 0, so that a later bind there under the same setting
    // finds fitting objects.
    GR_Texture_EnsureResident(t, true, static_cast<int>(RenderStateManager::GetSamplerState(0, SS_MipEnable)));
}

// Drops the device objects and keeps the record, its CPU pixels and its image block, so the
// texture can be rebuilt. A render target has no such source, so its contents are lost.
void GR_Texture_Release(GRTexture* t)
{
    if (!t || !t->gpu) return;
    if (Device* dev = GR_D3D_Device()) {
        dev->Release(t->gpu->rtv);
        dev->Release(t->gpu->srv);
        dev->Release(t->gpu->texture);
        dev->Release(t->gpu->dsv);
        dev->Release(t->gpu->depthTexture);
        dev->Release(t->gpu->msTexture);
    }
    MM_FREE(t->gpu);
    t->gpu = nullptr;
    t->flags &= ~static_cast<uint32_t>(GRTex_Resident);
}

void GR_Texture_SetResidencyLog(GRTextureResidencyLog log)
{
    g_residencyLog = log;
}

void GR_Texture_Flush(GRTexture* t)
{
    if (!t) return;
    // Must come before the release, which clears the flag tested here.
    if ((t->flags & GRTex_Resident) != 0 && g_residencyLog != nullptr) g_residencyLog(t, false);
    VertexBuilder_ForgetTexture(t);
    RemoveFromTargets(t);
    GR_Texture_Release(t);
}

// Destroys a texture for good. It is refused with a script error while the texture is a colour
// target on the current or a saved level. Otherwise every place that may still point to it, namely
// the batch, targets, stages and list, is cleared before the memory goes.
void GR_Texture_Free(GRTexture* t)
{
    if (!t) return;
    if (GR_Texture_IsBoundAsTarget(t)) {
        VM_ThrowErrorText("Cannot free this surface - call surface_reset_target before calling surface_free\n");
        return;
    }
    VertexBuilder_ForgetTexture(t);
    RemoveFromTargets(t);
    for (int s = 0; s < 8; ++s)
        if (g_stages[s] == t) {
            // With a device the stage is rebound to white, so the device lets go of the view;
            // without one, clearing the record is enough.
            if (GR_D3D_Device())
                GR_Texture_SetStage(s, nullptr, true);
            else
                g_stages[s] = nullptr;
        }
    GR_Texture_Release(t);
    // Image memory is freed only when the texture owns it and it does not lie inside a loaded
    // texture block, which is not a separate allocation of this texture.
    if (t->sourceImage && t->sourceOwned && !TextureBlock_Contains(t->sourceImage))
        MM_FREE(const_cast<uint8_t*>(t->sourceImage));
    if (t->ownedPixels) MM_FREE(t->ownedPixels);
    // Walks the links themselves rather than the nodes, so removing the head needs no special
    // case.
    for (GRTexture** p = &g_list; *p; p = &(*p)->next)
        if (*p == t) {
            *p = t->next;
            break;
        }
    if (g_GRWhiteTexture == t) g_GRWhiteTexture = nullptr;
    if (g_frameTarget == t) g_frameTarget = nullptr;
    t->~GRTexture();
    MM_FREE(t);
}

bool GR_Texture_IsBoundAsTarget(const GRTexture* t)
{
    // The frame target is exempt, which lets GR_RecreateFrameTarget and GR_FreeBuiltinTextures
    // free it while it is bound.
    return t && t != g_frameTarget && IsColourTargetUpToCurrent(t);
}

// Sends a changed part of the CPU pixels to the device. False means that there are no CPU pixels.
// Without device objects there is nothing to send and the result is true, because creating them
// later uploads the current pixels.
bool GR_Texture_UpdateRegion(GRTexture* t, int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (!t || !t->pixels) return false;
    if (!t->gpu || !t->gpu->texture) return true;
    int32_t x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    int32_t x1 = x + w > t->width ? t->width : x + w, y1 = y + h > t->height ? t->height : y + h;
    if (x1 <= x0 || y1 <= y0) return true;
    int32_t cw = x1 - x0, ch = y1 - y0;
    // The rows are packed together first, so the upload pitch is the width of the region and not
    // that of the texture.
    std::vector<uint32_t> rows(static_cast<size_t>(cw) * ch);
    for (int32_t r = 0; r < ch; ++r)
        std::memcpy(&rows[static_cast<size_t>(r) * cw], t->pixels + static_cast<size_t>(y0 + r) * t->width + x0,
                    static_cast<size_t>(cw) * 4);
    Box box{static_cast<uint32_t>(x0), static_cast<uint32_t>(y0), 0,
            static_cast<uint32_t>(x1), static_cast<uint32_t>(y1), 1};
    GR_D3D_Device()->UpdateSubresource(t->gpu->texture.id, 0, &box, rows.data(), static_cast<uint32_t>(cw) * 4);
    return true;
}

// Writes caller pixels, w per row, into the device texture, clipped to its bounds. The CPU copy in
// t->pixels is not changed.
void GR_Texture_UploadRegion(const uint32_t* pixels, GRTexture* t, int32_t x, int32_t y, int32_t w, int32_t h)
{
    VertexBuilder_Flush();
    if (!t || !pixels || w <= 0 || h <= 0) return;
    int32_t x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    int32_t x1 = x + w > t->width ? t->width : x + w, y1 = y + h > t->height ? t->height : y + h;
    if (x1 <= x0 || y1 <= y0) return;
    if (!GR_Texture_EnsureResident(t, false, -1)) return;
    Device* dev = GR_D3D_Device();
    // Nothing was clipped, so the source rows are used as they are in a single upload.
    if (x0 == x && y0 == y && x1 == x + w && y1 == y + h) {
        Box box{static_cast<uint32_t>(x0), static_cast<uint32_t>(y0), 0,
                static_cast<uint32_t>(x1), static_cast<uint32_t>(y1), 1};
        dev->UpdateSubresource(t->gpu->texture.id, 0, &box, pixels, static_cast<uint32_t>(w) * 4);
        return;
    }
    for (int32_t row = y0; row < y1; ++row) {
        Box box{static_cast<uint32_t>(x0), static_cast<uint32_t>(row),     0,
                static_cast<uint32_t>(x1), static_cast<uint32_t>(row + 1), 1};
        // Skips the clipped part of the source: with x = -2 and y = -1, texture row 0 starts at
        // source row 1, column 2.
        const uint32_t* src = pixels + static_cast<size_t>(row - y) * w + (x0 - x);
        dev->UpdateSubresource(t->gpu->texture.id, 0, &box, src, static_cast<uint32_t>(x1 - x0) * 4);
    }
}

// The records stay in the list, so each texture can be built again when it is next needed.
void GR_Texture_ReleaseAll()
{
    for (GRTexture* t = g_list; t; t = t->next)
        GR_Texture_Release(t);
}

GRTexture* GR_Texture_ListHead()
{
    return g_list;
}

// Binds a texture to a stage, or white for null. Unless forced, it skips a texture that is already
// there and, above level 0, refuses one that the current level draws into, since Direct3D cannot
// read and write the same resource at once. A texture that cannot be made resident is also
// replaced by white.
void GR_Texture_SetStage(int stage, GRTexture* texture, bool force)
{
    if (stage < 0 || stage > 7) return;
    if (!force) {
        if (g_stages[stage] == texture && texture) return;
        if (texture && g_level > 0) {
            if (g_targets[g_level].depth == texture) {
                Render_Log("Trying to set texture that is also bound as depth buffer - bailing...\n");
                return;
            }
            for (GRTexture* c : g_targets[g_level].colour)
                if (c == texture) {
                    Render_Log("Trying to set texture that is also bound as surface - bailing...\n");
                    return;
                }
        }
    }
    Device* dev = GR_D3D_Device();
    if (!dev) return;
    if (!texture) {
        BindWhite(stage);
        return;
    }
    // The stage goes from white to a real texture, so its sampler state has to be applied again.
    if (!g_stages[stage]) GR_SetSamplerDirty(stage);
    g_stages[stage] = texture;
    // The mip mode applied to this stage decides whether the texture needs a chain, so binding may
    // rebuild its device objects.
    int mipMode =
        static_cast<int>(RenderStateManager::GetAppliedSamplerState(static_cast<uint32_t>(stage), SS_MipEnable));
    if (GR_Texture_EnsureResident(texture, true, mipMode))
        dev->PSSetShaderResources(stage, 1, &texture->gpu->srv);
    else
        BindWhite(stage);
}

void GR_Texture_Set(int stage, GRTexture* texture)
{
    GR_Texture_SetStage(stage, texture, false);
}
GRTexture* GR_Texture_GetStage(int stage)
{
    return (stage >= 0 && stage < 8) ? g_stages[stage] : nullptr;
}
bool GR_Texture_StageHasTexture(int stage)
{
    return stage >= 0 && stage < 8 && g_stages[stage] != nullptr;
}

void GR_UnbindAllTextures()
{
    if (!GR_D3D_Device()) {
        for (GRTexture*& s : g_stages)
            s = nullptr;
        return;
    }
    for (int s = 0; s < 8; ++s)
        BindWhite(s);
}

// Sets a colour slot of the current level. Slot 0 also chooses the depth texture, so changing
// slots 1 to 3 leaves depth alone. Null empties the slot.
bool GR_SetRenderTarget(int slot, GRTexture* texture)
{
    VertexBuilder_Flush();
    if (slot < 0 || slot > 3) return false;
    g_targets[g_level].colour[slot] = texture;
    if (slot == 0) g_targets[g_level].depth = texture;
    GR_ApplyRenderTargets();
    return true;
}

// Copies the current level upwards, so the same targets stay in force until one is changed and
// nothing has to be sent to the device. False means that all eight pushes are in use.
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
    // At level 0 there is nothing to pop; the base targets are simply applied again.
    if (g_level > 0) --g_level;
    GR_ApplyRenderTargets();
    return true;
}

// Sends the current level to the device. Slots without a usable view stay empty, and when neither
// a colour nor a depth view is left, drawing goes to the back buffer.
void GR_ApplyRenderTargets()
{
    Device* dev = GR_D3D_Device();
    if (!dev || g_level < 0) return;
    RenderTargetView views[4];
    bool any = false;
    for (int i = 0; i < 4; ++i) {
        GRTexture* t = g_targets[g_level].colour[i];
        if (!t || !GR_Texture_EnsureResident(t, false, -1) || !t->gpu->rtv) continue;
        views[i] = t->gpu->rtv;
        any = true;
        // A texture about to be drawn into must not stay bound for reading, so its stages go back
        // to white.
        for (int s = 0; s < 8; ++s)
            if (g_stages[s] == t) GR_Texture_SetStage(s, nullptr, true);
    }
    DepthStencilView depth;
    GRTexture* d = g_targets[g_level].depth;
    if (d && GR_Texture_EnsureResident(d, false, -1)) depth = d->gpu->dsv;
    if (!any && !depth) {
        RenderTargetView back = GR_Display().backBufferView;
        dev->OMSetRenderTargets(1, &back, DepthStencilView{});
    } else {
        dev->OMSetRenderTargets(4, views, depth);
    }
}

int GR_RenderTargetLevel()
{
    return g_level;
}
GRTexture* GR_GetRenderTarget(int slot)
{
    return (slot >= 0 && slot < 4) ? g_targets[g_level].colour[slot] : nullptr;
}
GRTexture* GR_GetDepthTarget()
{
    return g_targets[g_level].depth;
}

// Picks the size limit from the device feature level. Without a device the level counts as 0,
// which gives the smallest limit, 2048.
void GR_SetMaxTextureSize()
{
    uint32_t level = GR_D3D_Device() ? GR_Display().featureLevel : 0;
    if (level >= feature::Level_11_0)
        g_maxTextureSize = 16384;
    else if (level >= feature::Level_10_0)
        g_maxTextureSize = 8192;
    else if (level >= feature::Level_9_3)
        g_maxTextureSize = 4096;
    else
        g_maxTextureSize = 2048;
}

int32_t GR_GetMaxTextureSize()
{
    return g_maxTextureSize;
}

void GR_CreateWhiteTexture()
{
    g_GRWhiteTexture = GR_Texture_Create(16, 16, 0, 0, GRFormat_RGBA8);
    // Written straight to the CPU copy; the device texture is made from it at the first bind.
    for (int i = 0; i < 16 * 16; ++i)
        g_GRWhiteTexture->pixels[i] = 0xFFFFFFFFu;
}

void GR_CreateFrameTarget()
{
    const GRDisplay& d = GR_Display();
    // A display size of 0 is raised to 1, because GR_Texture_Create makes no render target for an
    // empty size.
    g_frameTarget = GR_Texture_Create(d.frameTargetWidth > 1 ? d.frameTargetWidth : 1,
                                      d.frameTargetHeight > 1 ? d.frameTargetHeight : 1, 0,
                                      GRCreate_RenderTarget | GRCreate_KeepResident, GRFormat_RGBA8);
    GR_Texture_EnsureResident(g_frameTarget, false, -1);
}

void GR_CreateBuiltinTextures()
{
    GR_FreeBuiltinTextures();
    // The limit must be set before the textures are made, since creation checks sizes against it.
    GR_SetMaxTextureSize();
    GR_CreateWhiteTexture();
    GR_CreateFrameTarget();
}

void GR_FreeBuiltinTextures()
{
    // Freeing null does nothing, so this also works before the first creation.
    GR_Texture_Free(g_GRWhiteTexture);
    GR_Texture_Free(g_frameTarget);
    g_GRWhiteTexture = g_frameTarget = nullptr;
}

void GR_RecreateFrameTarget()
{
    // Freeing also clears the old frame target from the target levels, and the new one is not put
    // in its place here.
    GR_Texture_Free(g_frameTarget);
    g_frameTarget = nullptr;
    GR_CreateFrameTarget();
}

GRTexture* GR_GetFrameTarget()
{
    return g_frameTarget;
}
