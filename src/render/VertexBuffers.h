// Script vertex buffers: CPU memory that scripts fill vertex by vertex for a vertex format,
// then submit into the vertex batch or freeze into a GPU buffer of their own. Buffers live in
// a table of slots addressed by index; deleted slots are reused.
//
// Every read of vertex data is bounded by the bytes actually written, so a buffer filled with
// elements that do not match its format, a frozen buffer (whose CPU data is gone) or an
// index that names no buffer never makes the runner read freed or missing memory.
#pragma once

#include "render/TexturePageEntry.h"

#include <cstdint>

struct DynamicVertexBuffer;
struct VertexFormat;

constexpr uint32_t VertexBuffer_DefaultBytes = 0x8000;
constexpr uint32_t VertexBuffer_MinBytes = 256;
// The most bytes one vertex buffer may hold; larger sizes and counts are refused instead of
// being allocated.
constexpr uint32_t VertexBuffer_MaxBytes = 0x10000000;
constexpr uint32_t VertexBuffer_InitialSlots = 32;

struct VertexBuffer
{
    uint8_t* data;              // CPU vertex bytes (owned); null once frozen
    uint32_t capacity;          // bytes reserved
    uint32_t length;            // bytes written; for checked writes the start of the open vertex
    uint32_t elementIndex;      // elements appended of the current vertex (appending writers)
    uint32_t elementsPerVertex; // element count of the format being written
    uint32_t writtenMask;       // element bits written of the current vertex (checked writers)
    uint32_t vertexCount;       // complete vertices
    uint8_t frozen;
    int32_t writingFormat;      // the format between vertex_begin and vertex_end, else -1
    int32_t format;             // the format of the finished contents, -1 until the first end
    VertexFormat* formatRecord; // the format being written; looked up again by id before use
    DynamicVertexBuffer* gpu;   // the GPU copy once frozen
    uint32_t writingStride;     // stride of the format being written (appends never consult the format)

    // Makes room for `bytes` more bytes at length: capacity grows to capacity + capacity / 2 +
    // stride (at least enough, at most the limit). False when the limit would be passed.
    bool Reserve(uint32_t bytes, uint32_t stride);
    // Copies the vertices into a GPU buffer of default usage, frees the CPU data and marks the
    // buffer frozen. False (nothing changed) without a device, without a known format or when
    // the buffer is already frozen.
    bool Freeze();
};

// A new buffer of `bytes` zero-filled bytes; -1 when bytes exceeds the limit.
int32_t VertexBuffer_Create(uint32_t bytes);
// The buffer of an index, or null outside the table or for an empty slot.
VertexBuffer* VertexBuffer_Get(int32_t index);
// Frees the buffer's data and GPU copy and empties its slot; false when it names no buffer.
bool VertexBuffer_Delete(int32_t index);
// Deletes every buffer and empties the table (game end).
void VertexBuffer_FreeAll();
// Releases every frozen buffer's GPU copy (graphics shut-down); such buffers then draw nothing.
void VertexBuffer_ReleaseAllGPU();
int32_t VertexBuffer_TableCapacity();

enum class VertexBeginStatus
{
    Ok,
    BadBuffer,
    BadFormat,
};
VertexBeginStatus VertexBuffer_Begin(int32_t index, int32_t format);

enum class VertexEndStatus
{
    Ok,
    BadBuffer,
    VertexUnfinished,
};
VertexEndStatus VertexBuffer_End(int32_t index);

enum class VertexWriteStatus
{
    Ok,
    BadBuffer,
    NotOpen,
    FormatInvalid,
    NoSuchElement,
    AlreadyWritten,
    TooLarge,
};

// The checks that start every checked write: the buffer exists, is not frozen and is open;
// at the start of a vertex room for one more vertex is made.
VertexWriteStatus VertexBuffer_CheckWrite(int32_t index, VertexBuffer** out);
// Writes one element of the open vertex: the first element of the format that matches (usage
// and type; type only when usage is negative) and is not written yet. With a writer name,
// each earlier element still missing prints the out-of-order warning once.
VertexWriteStatus VertexBuffer_WriteElement(VertexBuffer* vb, int32_t usage, int32_t type, const void* bytes,
                                            const char* orderWarningName);
// Appends size bytes as the next element without consulting the format (the fast writers).
VertexWriteStatus VertexBuffer_Append(int32_t index, const void* bytes, uint32_t size);

enum class VertexSubmitStatus
{
    Ok,
    BadBuffer,
    BadKind,
    FormatInvalid,
    FormatUnsupported,
};
// Draws the buffer: a frozen buffer with its own draw call, else its vertices copied into the
// vertex batch, in chunks of whole primitives when large (strips and fans that large are not
// drawn). Without an applied user shader the format needs position and colour. Vertex count
// and bytes read are bounded by what was written.
VertexSubmitStatus VertexBuffer_Submit(int32_t index, int32_t kind, TextureHandle texture);

// A data buffer of the buffer table as vertex buffers read it: its bytes, size, used size
// (highest byte written) and whether it wraps.
struct VertexBufferSource
{
    const uint8_t* data;
    uint32_t size;
    uint32_t used;
    bool wraps;
};
// The buffers area answers buffer lookups through this; without it no buffer exists.
using VertexBufferSourceFinder = bool (*)(int32_t bufferIndex, VertexBufferSource* out);
void VertexBuffer_SetSourceFinder(VertexBufferSourceFinder finder);
bool VertexBuffer_FindSource(int32_t bufferIndex, VertexBufferSource* out);
// A vertex buffer holding the source's used bytes as vertices of the format; -1 when it
// cannot be made (size over the limit).
int32_t VertexBuffer_CreateFromSource(const VertexBufferSource& source, const VertexFormat& format);
// A vertex buffer of count vertices copied from offset (wrapping for a wrap buffer, else
// clamped and cut at the end); -1 for a negative count or a size over the limit.
int32_t VertexBuffer_CreateFromSourceRange(const VertexBufferSource& source, const VertexFormat& format, int64_t offset,
                                           int64_t count);
