#include "render/VertexBuilder.h"

#include "render/BuiltinShaders.h"
#include "render/GRDevice.h"
#include "render/GRStateManager.h"
#include "render/PlatformTextures.h"
#include "render/RenderLog.h"
#include "render/RenderStateManager.h"

#include <cstring>
#include <vector>

using namespace platform::gfx;

namespace {

struct RingNode
{
    BufferHandle buffer;
    uint32_t used;
    uint32_t size;
    uint64_t lastUse;
};

VertexShader g_vs[BuiltinPair_Count];
PixelShader g_ps[BuiltinPair_Count];
InputLayout g_layout16, g_layout24, g_layout36;
std::vector<RingNode> g_ring;
int g_current = -1;
uint64_t g_frame = 1;

const InputElementDesc kLayout16[] = {{"POSITION", 0, Format::R32G32B32_Float, 0, 0},
                                      {"COLOR", 0, Format::R8G8B8A8_Unorm, 0, 12}};
const InputElementDesc kLayout24[] = {{"TEXCOORD", 0, Format::R32G32_Float, 0, 0},
                                      {"COLOR", 0, Format::R8G8B8A8_Unorm, 0, 8},
                                      {"POSITION", 0, Format::R32G32B32_Float, 0, 12}};
const InputElementDesc kLayout36[] = {{"POSITION", 0, Format::R32G32B32_Float, 0, 0},
                                      {"NORMAL", 0, Format::R32G32B32_Float, 0, 12},
                                      {"COLOR", 0, Format::R8G8B8A8_Unorm, 0, 24},
                                      {"TEXCOORD", 0, Format::R32G32_Float, 0, 28}};

// Takes room for bytes in the ring: the current node when it fits, else the first node of a
// size that was not used this frame, else a new node.
int TakeRingSpace(uint32_t bytes, uint32_t stride)
{
    Device* dev = GR_D3D_Device();
    if (g_current >= 0) {
        RingNode& n = g_ring[g_current];
        n.used = (n.used + stride - 1) / stride * stride;
        if (n.used + bytes <= n.size) return g_current;
    }
    for (size_t k = 0; k < g_ring.size(); ++k) {
        int i = static_cast<int>((g_current + 1 + k) % g_ring.size());
        if (g_ring[i].size >= bytes && g_ring[i].lastUse < g_frame) {
            g_ring[i].used = 0;
            g_current = i;
            return i;
        }
    }
    RingNode n{};
    n.size = bytes > VertexRingBufferSize ? bytes : VertexRingBufferSize;
    n.size -= n.size % stride;
    BufferDesc bd{n.size, Usage::Dynamic, Bind_VertexBuffer, CpuAccess_Write};
    GR_CHECK(dev->CreateBuffer(bd, nullptr, &n.buffer), "GR_D3D_Device->CreateBuffer");
    if (!n.buffer) return -1;
    g_ring.push_back(n);
    g_current = static_cast<int>(g_ring.size()) - 1;
    return g_current;
}

} // namespace

void VertexBuilder_Init()
{
    VertexBuilder_Free();
    Device* dev = GR_D3D_Device();
    if (!dev) return;
    for (int p = 0; p < BuiltinPair_Count; ++p) {
        GR_CHECK(dev->CreateVertexShader(BuiltinShader_VertexSource(p), &g_vs[p]), "");
        GR_CHECK(dev->CreatePixelShader(BuiltinShader_PixelSource(p), &g_ps[p]), "");
    }
    GR_CHECK(dev->CreateInputLayout(kLayout36, 4, g_vs[BuiltinPair_3DUnlit], &g_layout36),
             "GR_D3D_Device->CreateInputLayout");
    GR_CHECK(dev->CreateInputLayout(kLayout16, 2, g_vs[BuiltinPair_PositionColour], &g_layout16),
             "GR_D3D_Device->CreateInputLayout");
    GR_CHECK(dev->CreateInputLayout(kLayout24, 3, g_vs[BuiltinPair_Textured], &g_layout24),
             "GR_D3D_Device->CreateInputLayout");
}

void VertexBuilder_Free()
{
    Device* dev = GR_D3D_Device();
    if (dev) {
        for (RingNode& n : g_ring) dev->Release(n.buffer);
        for (int p = 0; p < BuiltinPair_Count; ++p) {
            dev->Release(g_vs[p]);
            dev->Release(g_ps[p]);
        }
        dev->Release(g_layout16);
        dev->Release(g_layout24);
        dev->Release(g_layout36);
    }
    g_ring.clear();
    g_current = -1;
    for (int p = 0; p < BuiltinPair_Count; ++p) {
        g_vs[p] = {};
        g_ps[p] = {};
    }
    g_layout16 = g_layout24 = g_layout36 = {};
}

// The batch itself joins with the batcher; until then nothing is pending in it, so a flush
// sends the render states.
void VertexBuilder_Flush() { RenderStateManager::Flush(); }

void VertexBuilder_EndFrame() { ++g_frame; }

uint64_t VertexBuilder_FrameCounter() { return g_frame; }

void VertexBuilder_Draw(int kind, uint32_t count, uint32_t offset, int stride, BufferHandle buffer)
{
    Device* dev = GR_D3D_Device();
    if (!dev) return;
    InputLayout layout = g_layout36;
    int pair = BuiltinPair_PositionColour;
    if (stride == 16) {
        layout = g_layout16;
    } else if (stride == 24) {
        layout = g_layout24;
        pair = BuiltinPair_Textured;
    } else if (stride == 36) {
        pair = GR_LightingEnabled() ? BuiltinPair_3DLit : BuiltinPair_3DUnlit;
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
    dev->VSSetShader(g_vs[pair]);
    dev->PSSetShader(g_ps[pair]);
    GRStateManager::Apply(true);
    dev->Draw(count, 0);
}

void VertexBuilder_Submit(int kind, GRTexture* texture, int stride, const void* vertices, uint32_t count)
{
    Device* dev = GR_D3D_Device();
    if (!dev || count == 0 || stride <= 0) return;
    RenderStateManager::Flush();
    uint32_t bytes = count * static_cast<uint32_t>(stride);
    int node = TakeRingSpace(bytes, static_cast<uint32_t>(stride));
    if (node < 0) return; // reported; the vertices are dropped
    RingNode& n = g_ring[node];
    void* p = nullptr;
    GR_CHECK(dev->Map(n.buffer, n.used == 0 ? MapKind::WriteDiscard : MapKind::WriteNoOverwrite, &p),
             "GR_D3D_Context->Map");
    if (!p) return;
    n.lastUse = g_frame;
    std::memcpy(static_cast<char*>(p) + n.used, vertices, bytes);
    dev->Unmap(n.buffer);
    GR_Texture_Set(0, texture);
    VertexBuilder_Draw(kind, count, n.used, stride, n.buffer);
    n.used += bytes;
}
