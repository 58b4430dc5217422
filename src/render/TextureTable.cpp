/*
 * Keeps the table that turns small integer indices into platform textures, together with the sizes
 * that drawing needs. The creators make the platform texture first, then take a slot with
 * Texture_AllocSlot and complete it with Fill, which marks it loaded. Lookups go through
 * Texture_IsValid, so a freed slot reads as absent until it is reused. Freeing keeps the record
 * for reuse, while clearing the table destroys the records and makes pointers from Texture_Get
 * dangle.
 */
#include "render/TextureTable.h"

#include "render/PlatformTextures.h"

#include <memory>
#include <vector>

namespace {
// The table owns its records: those still in it when the program ends go with it.
std::vector<std::unique_ptr<CTexture>> g_table;
// Consulted when a target is created, so changing it leaves existing targets as they are.
bool g_surfaceDepthDisabled = false;

// Completes a slot and links both ways: the entry points to the texture and the texture remembers
// its slot. The logical size comes from the caller but the texel size from the texture itself, so
// an image 100 wide in a texture 128 wide gets texelWidth 1/128 and ends at U = 100/128 = 0.78125.
void Fill(int32_t slot, GRTexture* t, int32_t width, int32_t height)
{
    CTexture* e = g_table[slot].get();
    e->texture = t;
    e->width = static_cast<int16_t>(width);
    e->height = static_cast<int16_t>(height);
    e->texelWidth = t->width > 0 ? 1.0f / static_cast<float>(t->width) : 1.0f;
    e->texelHeight = t->height > 0 ? 1.0f / static_cast<float>(t->height) : 1.0f;
    e->loaded = 1;
    t->textureIndex = slot;
}
} // namespace

bool Texture_IsValid(int32_t index)
{
    return index >= 0 && index < static_cast<int32_t>(g_table.size()) && g_table[index]->loaded;
}

CTexture* Texture_Get(int32_t index)
{
    return Texture_IsValid(index) ? g_table[index].get() : nullptr;
}
GRTexture* Texture_GetGRTexture(int32_t index)
{
    return Texture_IsValid(index) ? g_table[index]->texture : nullptr;
}
int32_t Texture_Count()
{
    return static_cast<int32_t>(g_table.size());
}

// The slot stays unloaded until Fill runs, so two calls without a Fill between them return the
// same index.
int32_t Texture_AllocSlot()
{
    for (size_t i = 0; i < g_table.size(); ++i)
        if (!g_table[i]->loaded) return static_cast<int32_t>(i);
    g_table.push_back(std::make_unique<CTexture>());
    return static_cast<int32_t>(g_table.size()) - 1;
}

int32_t Texture_CreateFromData(int32_t width, int32_t height, const void* data, int32_t length)
{
    if (!data || width <= 0 || height <= 0) return -1;
    GRTexture* t = nullptr;
    // Multiplied in 64 bits so large sizes do not overflow. For 64 x 64, a length of 16384 means
    // raw pixels; another length is decoded as an image.
    if (static_cast<int64_t>(length) == static_cast<int64_t>(width) * height * 4) {
        t = GR_Texture_CreateFromPixels(static_cast<const uint32_t*>(data), width, height, nullptr);
    } else {
        t = GR_Texture_CreateFromImage(data, length, nullptr, true);
    }
    if (!t) return -1;
    // Taken after the texture exists, so a failed creation leaves the table unchanged.
    int32_t slot = Texture_AllocSlot();
    Fill(slot, t, width, height);
    return slot;
}

int32_t Texture_CreateFromImageBlock(const void* block, int32_t bound, bool scalable, int32_t mipCount)
{
    // Filled in by the decoder; its width and height become the logical size, while Fill still
    // takes the texel size from the texture.
    GRTextureDescription description{};
    GRTexture* t = GR_Texture_CreateFromImage(block, bound, &description, scalable);
    if (!t) return -1;
    if (mipCount > 0) {
        t->flags |= GRTex_MipMaps;
        t->mipCount = mipCount;
    }
    int32_t slot = Texture_AllocSlot();
    Fill(slot, t, description.width, description.height);
    return slot;
}

int32_t Texture_CreateFromFontImage(const void* block, int32_t bound)
{
    return Texture_CreateFromImageBlock(block, bound, false, 0);
}

int32_t Texture_CreateFromAlpha(int32_t width, int32_t height, const uint8_t* coverage)
{
    if (width <= 0 || height <= 0 || !coverage) return -1;
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    // Coverage goes into the top byte over white: 128 becomes 0x80FFFFFF.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = (static_cast<uint32_t>(coverage[i]) << 24) | 0xFFFFFFu;
    GRTexture* t = GR_Texture_CreateFromPixels(pixels.data(), width, height, nullptr);
    if (!t) return -1;
    int32_t slot = Texture_AllocSlot();
    Fill(slot, t, width, height);
    return slot;
}

void Texture_Preload(int32_t index)
{
    (void)Texture_IsValid(index);
}

void Texture_SetPriority(int32_t index, int32_t)
{
    (void)Texture_IsValid(index);
}

int32_t Texture_CreateBlank(int32_t width, int32_t height, bool target, uint8_t depthOption, int32_t formatSelector)
{
    uint32_t flags = 0;
    if (target) {
        // With depth option 1 this gives 2 + 8 = 10, and 14 once the depth flag is added.
        flags = GRCreate_RenderTarget + static_cast<uint32_t>(depthOption) * 8;
        if (!g_surfaceDepthDisabled) flags |= GRCreate_Depth;
    }
    int32_t format = formatSelector == 1 ? 12 : (formatSelector == 2 ? 13 : GRFormat_RGBA8);
    GRTexture* t = GR_Texture_Create(width, height, 0, flags, format);
    int32_t slot = Texture_AllocSlot();
    Fill(slot, t, width, height);
    return slot;
}

int32_t Texture_CreateFromGRTexture(GRTexture* texture, int32_t width, int32_t height)
{
    if (!texture) return -1;
    int32_t slot = Texture_AllocSlot();
    Fill(slot, texture, width, height);
    // Replaces the texel size set by Fill, so it must come after it. Here the given size spans the
    // whole texture: a width of 200 gives 1/200 per texel and a right edge of U = 1.
    g_table[slot]->texelWidth = width > 0 ? 1.0f / static_cast<float>(width) : 1.0f;
    g_table[slot]->texelHeight = height > 0 ? 1.0f / static_cast<float>(height) : 1.0f;
    return slot;
}

float Texture_GetWidthUV(int32_t index)
{
    // The right edge of the image in texture coordinates; an invalid index gives 1, as if the
    // image filled its texture.
    const CTexture* e = Texture_Get(index);
    return e ? static_cast<float>(e->width) * e->texelWidth : 1.0f;
}

float Texture_GetHeightUV(int32_t index)
{
    const CTexture* e = Texture_Get(index);
    return e ? static_cast<float>(e->height) * e->texelHeight : 1.0f;
}

void Texture_Free(int32_t index)
{
    CTexture* e = Texture_Get(index);
    if (!e) return;
    // A texture still bound as a render target keeps its entry loaded, so its index remains valid
    // and it can be freed later.
    if (GR_Texture_IsBoundAsTarget(e->texture)) {
        GR_Texture_Free(e->texture); // raises the error; the entry stays
        return;
    }
    GR_Texture_Free(e->texture);
    e->texture = nullptr;
    e->loaded = 0;
}

void Texture_ClearTable()
{
    g_table.clear();
}

void Texture_FreeAll()
{
    // The platform textures go first, because clearing the table drops the records holding the
    // pointers to them.
    for (const std::unique_ptr<CTexture>& e : g_table)
        if (e->loaded) {
            GR_Texture_Free(e->texture);
            e->texture = nullptr;
            e->loaded = 0;
        }
    Texture_ClearTable();
}

void Texture_FlushAll(bool all)
{
    // Walks the platform's own list rather than the table, so textures without a slot are reached
    // too. The next link is read after the flush, which therefore has to leave the texture in the
    // list.
    for (GRTexture* t = GR_Texture_ListHead(); t; t = t->next)
        if (all || !(t->flags & GRTex_KeepResident)) GR_Texture_Flush(t);
}

void Texture_SetSurfaceDepthDisabled(bool disabled)
{
    g_surfaceDepthDisabled = disabled;
}
bool Texture_GetSurfaceDepthDisabled()
{
    return g_surfaceDepthDisabled;
}
