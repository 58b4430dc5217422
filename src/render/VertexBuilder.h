// The vertex batcher's device side as far as the device and frame need it: the built-in
// shaders and input layouts, the draw call, and a submit of ready vertices through a ring of
// dynamic vertex buffers. Flushing submits the pending batch, then sends the dirty render
// states.
#pragma once

#include "platform/gfx/GfxTypes.h"

#include <cstdint>

struct GRTexture;

// Primitive kinds.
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

void VertexBuilder_Init();
void VertexBuilder_Free();
void VertexBuilder_Flush();
void VertexBuilder_EndFrame();
// One draw call of count vertices of a built-in stride (16, 24 or 36) from a GPU buffer.
void VertexBuilder_Draw(int kind, uint32_t count, uint32_t offset, int stride, platform::gfx::BufferHandle buffer);
// Submits vertices written by the caller: copied into the ring, the texture bound to stage 0
// (the white texture when null), then drawn.
void VertexBuilder_Submit(int kind, GRTexture* texture, int stride, const void* vertices, uint32_t count);
uint64_t VertexBuilder_FrameCounter();
