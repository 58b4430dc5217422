#include "render/VertexBuilder.h"

#include "core/MemoryManager.h"
#include "render/BuiltinShaders.h"
#include "render/GRDevice.h"
#include "render/GRStateManager.h"
#include "render/PlatformTextures.h"
#include "render/RenderLog.h"
#include "render/RenderStateManager.h"
#include "render/Shaders.h"
#include "render/VertexFormat.h"

#include <cstring>
#include <map>
#include <vector>

using namespace platform::gfx;

namespace {

struct VertexBatch
{
    int kind = -1;
    GRTexture* texture = nullptr;
    int format = 0;
    int32_t stride = 16;
    int32_t count = 0;
    bool notAppendable = true;
    // A fan written by the last request sits at the end of a triangle-list batch from this
    // vertex on, as the caller wrote it; it becomes triangles before the batch takes another
    // request or is submitted. -1 when there is none.
    int32_t fanStart = -1;
    uint8_t* memory = nullptr;
    uint32_t capacityBytes = 0;
    int32_t capacityVerts = 0;
    uint64_t frame = 1;
    VertexBuilderStats stats{};
};

VertexBatch g_batch;

// Each pair in its two forms, by fog off (0) or on (1).
VertexShader g_vs[BuiltinPair_Count][2];
PixelShader g_ps[BuiltinPair_Count][2];
InputLayout g_layout16, g_layout24, g_layout36;
// Input layouts of custom formats, one cache per built-in pair, by format id.
std::map<int32_t, InputLayout> g_customLayouts[BuiltinPair_Count];

DynamicVertexBuffer* g_ringHead = nullptr;
DynamicVertexBuffer* g_ringCurrent = nullptr;

const InputElementDesc kLayout16[] = {{"POSITION", 0, Format::R32G32B32_Float, 0, 0},
                                      {"COLOR", 0, Format::R8G8B8A8_Unorm, 0, 12}};
const InputElementDesc kLayout24[] = {{"TEXCOORD", 0, Format::R32G32_Float, 0, 0},
                                      {"COLOR", 0, Format::R8G8B8A8_Unorm, 0, 8},
                                      {"POSITION", 0, Format::R32G32B32_Float, 0, 12}};
const InputElementDesc kLayout36[] = {{"POSITION", 0, Format::R32G32B32_Float, 0, 0},
                                      {"NORMAL", 0, Format::R32G32B32_Float, 0, 12},
                                      {"COLOR", 0, Format::R8G8B8A8_Unorm, 0, 24},
                                      {"TEXCOORD", 0, Format::R32G32_Float, 0, 28}};

constexpr uint64_t VertexBatchInitialBytes = 0x10000;

uint32_t NextPowerOfTwo(uint32_t v)
{
    uint32_t p = 1;
    while (p < v && p < 0x80000000u)
        p <<= 1;
    return p;
}

DynamicVertexBuffer* LastNode()
{
    DynamicVertexBuffer* n = g_ringHead;
    while (n && n->next)
        n = n->next;
    return n;
}

// Room for bytes in the ring: the current node when it fits, else the first node after it
// (wrapping) that is large enough and was not used this frame, else a new node. Null when
// no node could be created (reported).
DynamicVertexBuffer* TakeRingSpace(int32_t bytes, int32_t stride, int format)
{
    if (g_ringCurrent) {
        DynamicVertexBuffer* c = g_ringCurrent;
        c->used = (c->used + stride - 1) / stride * stride;
        if (c->used + bytes <= c->size) return c;
        DynamicVertexBuffer* n = c->next ? c->next : g_ringHead;
        for (;;) {
            if (n->size >= bytes && n->lastUseFrame < g_batch.frame) {
                n->used = 0;
                g_ringCurrent = n;
                return n;
            }
            if (n == c) break;
            n = n->next ? n->next : g_ringHead;
        }
    }
    Device* dev = GR_D3D_Device();
    int32_t size =
        bytes > static_cast<int32_t>(VertexRingBufferSize) ? bytes : static_cast<int32_t>(VertexRingBufferSize);
    size -= size % stride;
    BufferDesc bd{static_cast<uint32_t>(size), Usage::Dynamic, Bind_VertexBuffer, CpuAccess_Write};
    BufferHandle buffer;
    GR_CHECK(dev->CreateBuffer(bd, nullptr, &buffer), "GR_D3D_Device->CreateBuffer");
    if (!buffer) return nullptr;
    auto* node = static_cast<DynamicVertexBuffer*>(MM_ALLOC(sizeof(DynamicVertexBuffer), true));
    node->flags = 2;
    node->buffer = buffer;
    node->format = format;
    node->stride = stride;
    node->size = size;
    if (DynamicVertexBuffer* last = LastNode())
        last->next = node;
    else
        g_ringHead = node;
    g_ringCurrent = node;
    return node;
}

// Vertices a fan of n becomes as a triangle list.
int32_t FanTriangleVerts(int32_t n)
{
    return n >= 3 ? 3 * (n - 2) : 0;
}

// Turns the fan at the end of the batch into a triangle list in place (triangle i is
// vertex 0, vertex i, vertex i + 1). Room for the triangles was reserved by the request.
// The fan is first moved to the end of that room, where fan vertex k sits at 2n - 6 + k;
// writing triangles forwards from the start is then safe once vertex 0 is saved, since
// triangle i ends at 3i - 1, before vertex i + 1 (the first one still to be read) for every
// triangle but the last, whose two vertices are already where it writes them.
void ConvertPendingFan()
{
    VertexBatch& b = g_batch;
    if (b.fanStart < 0) return;
    const int32_t n = b.count - b.fanStart;
    const int32_t tris = FanTriangleVerts(n);
    const size_t stride = static_cast<size_t>(b.stride);
    uint8_t* base = b.memory + static_cast<size_t>(b.fanStart) * stride;
    if (tris > 0) {
        uint8_t* fan = base + static_cast<size_t>(tris - n) * stride;
        std::memmove(fan, base, static_cast<size_t>(n) * stride);
        // Vertex 0 is overwritten by the first triangles when the fan is short; keep a copy.
        static std::vector<uint8_t> first;
        first.assign(fan, fan + stride);
        uint8_t* dst = base;
        for (int32_t i = 1; i + 1 < n; ++i) {
            std::memcpy(dst, first.data(), stride);
            std::memmove(dst + stride, fan + static_cast<size_t>(i) * stride, stride * 2);
            dst += stride * 3;
        }
    }
    b.count = b.fanStart + tris;
    b.fanStart = -1;
}

void EmptyBatch()
{
    g_batch.count = 0;
    g_batch.kind = -1;
    g_batch.notAppendable = true;
    g_batch.fanStart = -1;
}

void SubmitBatch()
{
    Device* dev = GR_D3D_Device();
    ConvertPendingFan();
    int kind = g_batch.kind;
    int32_t count = g_batch.count;
    int32_t stride = g_batch.stride;
    if (!dev || count <= 0) return;
    int32_t bytes = count * stride;
    DynamicVertexBuffer* node = TakeRingSpace(bytes, stride, g_batch.format);
    if (!node) return; // reported by the creation; the vertices are dropped
    void* p = nullptr;
    GR_CHECK(dev->Map(node->buffer, node->used == 0 ? MapKind::WriteDiscard : MapKind::WriteNoOverwrite, &p),
             "GR_D3D_Context->Map");
    if (!p) return;
    node->lastUseFrame = g_batch.frame;
    std::memcpy(static_cast<uint8_t*>(p) + node->used, g_batch.memory, static_cast<size_t>(bytes));
    dev->Unmap(node->buffer);
    GR_Texture_Set(Shader_BaseTextureStage(), g_batch.texture);
    VertexBuilder_Draw(kind, static_cast<uint32_t>(count), static_cast<uint32_t>(node->used), g_batch.format,
                       node->buffer);
    node->used += bytes;
    ++g_batch.stats.submits;
}

InputLayout CustomLayout(int pair, const VertexFormat* f)
{
    auto it = g_customLayouts[pair].find(f->id);
    if (it != g_customLayouts[pair].end()) return it->second;
    InputLayout layout;
    Device* dev = GR_D3D_Device();
    if (dev && !f->inputElements.empty())
        GR_CHECK(dev->CreateInputLayout(f->inputElements.data(), static_cast<uint32_t>(f->inputElements.size()),
                                        g_vs[pair][0], &layout),
                 "GR_D3D_Device->CreateInputLayout");
    g_customLayouts[pair][f->id] = layout;
    return layout;
}

} // namespace

int32_t VertexBuilder_ResolveStride(int format)
{
    if (format & VertexFormat_IdBit) {
        if (const VertexFormat* f = VertexFormat_Find(format)) return f->stride;
        Render_Log("Invalid vertex format: 0x%x\n", static_cast<unsigned>(format));
        return 1;
    }
    return format;
}

namespace {

// A request the open batch cannot take: a pending fan, another texture, kind or format, a state change, a strip,
// or no room. The batch is submitted and a new one begun (its memory grown when the request needs it).
[[gnu::noinline]] void* AllocInNewBatch(int kind, GRTexture* texture, int format, int n)
{
    VertexBatch& b = g_batch;
    // A fan is stored as the triangle list it becomes, so it joins triangle lists of the same
    // texture and format; its room is that of its triangles.
    const bool fan = kind == pr_trianglefan;
    const int listKind = fan ? pr_trianglelist : kind;
    const int32_t room = fan && FanTriangleVerts(n) > n ? FanTriangleVerts(n) : n;
    if (b.fanStart >= 0) ConvertPendingFan();
    if (texture == b.texture && listKind == b.kind && format == b.format && RenderStateManager::AnyDirty() == 0 &&
        !b.notAppendable && b.count + room <= b.capacityVerts) {
        void* p = b.memory + static_cast<size_t>(b.count) * b.stride;
        if (fan) b.fanStart = b.count;
        b.count += n;
        return p;
    }
    int32_t oldCount = b.count;
    int32_t oldCapacity = b.capacityVerts;
    VertexBuilder_Flush();
    b.kind = listKind;
    b.texture = texture;
    b.format = format;
    b.stride = VertexBuilder_ResolveStride(format);
    if (b.stride <= 0) b.stride = 1;
    // Strips never take further requests, since their vertices would connect; point, line and
    // triangle lists (fans included) do.
    b.notAppendable = (kind == pr_linestrip || kind == pr_trianglestrip);
    int32_t extra = (oldCount + room > oldCapacity && oldCount + room <= VertexBuilderMaxVerts) ? oldCount : 0;
    uint64_t need = static_cast<uint64_t>(extra + room) * static_cast<uint64_t>(b.stride);
    // The memory starts at a size that holds a frame's usual shapes without regrowing.
    if (need < VertexBatchInitialBytes) need = VertexBatchInitialBytes;
    if (need > b.capacityBytes) {
        uint32_t cap = NextPowerOfTwo(static_cast<uint32_t>(need));
        b.memory = static_cast<uint8_t*>(MM_REALLOC(b.memory, cap));
        b.capacityBytes = cap;
    }
    b.capacityVerts = static_cast<int32_t>(b.capacityBytes / static_cast<uint32_t>(b.stride));
    b.fanStart = fan ? 0 : -1;
    b.count = n;
    return b.memory;
}

} // namespace

void* VertexBuilder_Alloc(int kind, GRTexture* texture, int format, int n)
{
    VertexBatch& b = g_batch;
    ++b.stats.requests;
    // The usual request: anything but a fan, after no fan, joining the open batch of its texture, kind and format
    // with no state change pending and room left. Nothing here calls out but the state test.
    if (kind != pr_trianglefan && b.fanStart < 0 && texture == b.texture && kind == b.kind && format == b.format &&
        !b.notAppendable && b.count + n <= b.capacityVerts && RenderStateManager::AnyDirty() == 0) [[likely]] {
        void* p = b.memory + static_cast<size_t>(b.count) * static_cast<size_t>(b.stride);
        b.count += n;
        return p;
    }
    return AllocInNewBatch(kind, texture, format, n);
}

void VertexBuilder_ReturnVerts(int n)
{
    VertexBatch& b = g_batch;
    b.count -= n;
    const int32_t floor = b.fanStart > 0 ? b.fanStart : 0;
    if (b.count < floor) b.count = floor;
}

int32_t VertexBuilder_GetMaxVerts()
{
    return VertexBuilderMaxVerts;
}
uint32_t VertexBuilder_GetRingBufferSize()
{
    return VertexRingBufferSize;
}

void VertexBuilder_Flush()
{
    if (g_batch.kind >= 0) {
        SubmitBatch();
        EmptyBatch();
    }
    RenderStateManager::Flush();
}

void VertexBuilder_Submit(int kind, GRTexture* texture, int format, const void* vertices, uint32_t count)
{
    if (count == 0) return;
    void* p = VertexBuilder_Alloc(kind, texture, format, static_cast<int>(count));
    std::memcpy(p, vertices, static_cast<size_t>(count) * static_cast<size_t>(g_batch.stride));
}

void VertexBuilder_ForgetTexture(GRTexture* texture)
{
    if (!texture || g_batch.texture != texture) return;
    if (g_batch.kind >= 0) VertexBuilder_Flush();
    g_batch.texture = nullptr;
}

void VertexBuilder_Draw(int kind, uint32_t count, uint32_t offset, int format, BufferHandle buffer)
{
    Device* dev = GR_D3D_Device();
    if (!dev) return;
    int32_t stride = VertexBuilder_ResolveStride(format);
    InputLayout layout = g_layout36;
    int pair = BuiltinPair_PositionColour;
    int pair3D = GR_LightingEnabled() ? BuiltinPair_3DLit : BuiltinPair_3DUnlit;
    // A user shader draws with its own program (or, when it failed to build, the fallback pair).
    InputLayout userLayout;
    VertexShader userVs;
    PixelShader userPs;
    ShaderDrawChoice user = Shader_PrepareDraw(format, &userLayout, &userVs, &userPs);
    if (user == ShaderDrawChoice::Program) {
        layout = userLayout;
    } else if (user == ShaderDrawChoice::Fallback) {
        // the 36-byte layout with the position-colour pair
    } else if (format & VertexFormat_IdBit) {
        if (const VertexFormat* f = VertexFormat_Find(format)) {
            int chosen = -1;
            if (f->usageMask == VertexUsageMask_PositionColour)
                chosen = BuiltinPair_PositionColour;
            else if (f->usageMask == VertexUsageMask_Textured)
                chosen = BuiltinPair_Textured;
            else if (f->usageMask == VertexUsageMask_3D)
                chosen = pair3D;
            if (chosen >= 0) {
                pair = chosen;
                layout = CustomLayout(pair, f);
            }
        }
    } else if (stride == 16) {
        layout = g_layout16;
    } else if (stride == 24) {
        layout = g_layout24;
        pair = BuiltinPair_Textured;
    } else if (stride == 36) {
        pair = pair3D;
    }
    if (!layout) {
        Render_Log("Draw failed due to invalid input layout\n");
        return;
    }
    dev->IASetVertexBuffer(buffer, static_cast<uint32_t>(stride), offset);
    Topology topology = Topology::PointList;
    if (kind >= pr_linelist && kind <= pr_trianglestrip) topology = static_cast<Topology>(kind);
    dev->IASetPrimitiveTopology(topology);
    dev->IASetInputLayout(layout);
    const int fog = GR_GetStateMirror().fogEnable ? 1 : 0;
    dev->VSSetShader(user == ShaderDrawChoice::Program ? userVs : g_vs[pair][fog]);
    dev->PSSetShader(user == ShaderDrawChoice::Program ? userPs : g_ps[pair][fog]);
    GRStateManager::Apply(user == ShaderDrawChoice::None);
    dev->Draw(count, 0);
}

void VertexBuilder_DrawBuffer(int kind, uint32_t count, int format, GRTexture* texture, DynamicVertexBuffer* buffer)
{
    VertexBuilder_Flush();
    if (!buffer) return;
    GR_Texture_Set(Shader_BaseTextureStage(), texture);
    VertexBuilder_Draw(kind, count, 0, format, buffer->buffer);
    ++g_batch.stats.submits;
}

void VertexBuilder_Init()
{
    VertexBuilder_Free();
    Device* dev = GR_D3D_Device();
    if (!dev) return;
    for (int p = 0; p < BuiltinPair_Count; ++p) {
        for (int fog = 0; fog < 2; ++fog) {
            GR_CHECK(dev->CreateVertexShader(BuiltinShader_VertexSource(p, fog != 0), &g_vs[p][fog]), "");
            GR_CHECK(dev->CreatePixelShader(BuiltinShader_PixelSource(p, fog != 0), &g_ps[p][fog]), "");
        }
    }
    // The two forms of a pair take the same vertex inputs: a layout made for one serves both.
    GR_CHECK(dev->CreateInputLayout(kLayout36, 4, g_vs[BuiltinPair_3DUnlit][0], &g_layout36),
             "GR_D3D_Device->CreateInputLayout");
    GR_CHECK(dev->CreateInputLayout(kLayout16, 2, g_vs[BuiltinPair_PositionColour][0], &g_layout16),
             "GR_D3D_Device->CreateInputLayout");
    GR_CHECK(dev->CreateInputLayout(kLayout24, 3, g_vs[BuiltinPair_Textured][0], &g_layout24),
             "GR_D3D_Device->CreateInputLayout");
}

void VertexBuilder_Free()
{
    Device* dev = GR_D3D_Device();
    for (DynamicVertexBuffer* n = g_ringHead; n;) {
        DynamicVertexBuffer* next = n->next;
        if (dev) dev->Release(n->buffer);
        MM_FREE(n);
        n = next;
    }
    g_ringHead = g_ringCurrent = nullptr;
    for (int p = 0; p < BuiltinPair_Count; ++p) {
        if (dev) {
            for (int fog = 0; fog < 2; ++fog) {
                dev->Release(g_vs[p][fog]);
                dev->Release(g_ps[p][fog]);
            }
            for (auto& [id, layout] : g_customLayouts[p])
                dev->Release(layout);
        }
        g_customLayouts[p].clear();
        for (int fog = 0; fog < 2; ++fog) {
            g_vs[p][fog] = {};
            g_ps[p][fog] = {};
        }
    }
    if (dev) {
        dev->Release(g_layout16);
        dev->Release(g_layout24);
        dev->Release(g_layout36);
    }
    g_layout16 = g_layout24 = g_layout36 = {};
    // Pending vertices were meant for the device that goes away.
    EmptyBatch();
    g_batch.texture = nullptr;
}

void VertexBuilder_EndFrame()
{
    ++g_batch.frame;
    g_batch.count = 0;
    g_batch.kind = -1;
    g_batch.fanStart = -1;
}

uint64_t VertexBuilder_FrameCounter()
{
    return g_batch.frame;
}
VertexBuilderStats VertexBuilder_GetStats()
{
    return g_batch.stats;
}
void VertexBuilder_ResetStats()
{
    g_batch.stats = {};
}
int VertexBuilder_PendingKind()
{
    return g_batch.kind;
}
int32_t VertexBuilder_PendingCount()
{
    return g_batch.count;
}
GRTexture* VertexBuilder_PendingTexture()
{
    return g_batch.texture;
}
const DynamicVertexBuffer* VertexBuilder_RingHead()
{
    return g_ringHead;
}
