// The one vertex batcher through which every primitive is drawn. Callers ask for room for n
// vertices of a primitive kind, texture and vertex format and write the vertices straight
// into the memory they get back; consecutive requests of the same kind, texture and format
// are appended while no render state is pending. Submitting copies the batch into a ring of
// dynamic vertex buffers and issues one draw call with a built-in shader pair.
#pragma once

#include "platform/gfx/GfxTypes.h"

#include <cstdint>

struct GRTexture;

// The 16-byte untextured vertex and the 24-byte textured vertex.
struct ColourVertex
{
    float x, y, z;
    uint32_t colour;
};
struct TexturedVertex
{
    float u, v;
    uint32_t colour;
    float x, y, z;
};
static_assert(sizeof(ColourVertex) == 16 && sizeof(TexturedVertex) == 24, "vertex layouts");

// Primitive kinds (the pr_* script constants).
enum PrimitiveKind
{
    pr_pointlist = 1,
    pr_linelist = 2,
    pr_linestrip = 3,
    pr_trianglelist = 4,
    pr_trianglestrip = 5,
    pr_trianglefan = 6,
};

constexpr uint32_t VertexRingBufferSize = 0x90000;
constexpr int32_t VertexBuilderMaxVerts = 0x4000;

// A GPU vertex buffer: a node of the ring (flags 2, dynamic) or the GPU side of a frozen
// vertex buffer (flags 0, default usage).
struct DynamicVertexBuffer
{
    DynamicVertexBuffer* next;
    int32_t flags;
    platform::gfx::BufferHandle buffer;
    int32_t format;
    int32_t stride;
    int32_t used;
    int32_t size;
    uint64_t lastUseFrame;
};

struct VertexBuilderStats
{
    uint32_t requests;
    uint32_t submits;
};

// Room for n vertices of the format's stride (16, 24, 36 or a custom format id). The caller
// writes exactly n vertices there before its next request.
void* VertexBuilder_Alloc(int kind, GRTexture* texture, int format, int n);
// Takes n vertices back from the end of the batch.
void VertexBuilder_ReturnVerts(int n);
int32_t VertexBuilder_GetMaxVerts();
uint32_t VertexBuilder_GetRingBufferSize();
// Submits the pending batch, then sends the dirty render states.
void VertexBuilder_Flush();
void VertexBuilder_Draw(int kind, uint32_t count, uint32_t offset, int format, platform::gfx::BufferHandle buffer);
// Flushes, binds the texture and draws a whole buffer from offset 0 (frozen vertex buffers).
void VertexBuilder_DrawBuffer(int kind, uint32_t count, int format, GRTexture* texture, DynamicVertexBuffer* buffer);
void VertexBuilder_Init();
void VertexBuilder_Free();
void VertexBuilder_EndFrame();
uint64_t VertexBuilder_FrameCounter();
// Resolved stride of a format: the built-in stride, a custom format's stride, or 1 (with
// "Invalid vertex format" on the log) for an id that names no format.
int32_t VertexBuilder_ResolveStride(int format);
// A texture that goes away: submits a pending batch drawn with it and forgets it.
void VertexBuilder_ForgetTexture(GRTexture* texture);

// Copies count ready vertices into the batch (a request of count vertices).
void VertexBuilder_Submit(int kind, GRTexture* texture, int format, const void* vertices, uint32_t count);

// Inspection for the debug overlay and tests.
VertexBuilderStats VertexBuilder_GetStats();
void VertexBuilder_ResetStats();
int VertexBuilder_PendingKind();
int32_t VertexBuilder_PendingCount();
GRTexture* VertexBuilder_PendingTexture();
const DynamicVertexBuffer* VertexBuilder_RingHead();
