/*
 * Holds script-filled vertex data in slots of a shared pointer table and brings it to the screen.
 * VertexBuffer_Begin opens a buffer; VertexBuffer_CheckWrite followed by
 * VertexBuffer_WriteElement, or VertexBuffer_Append alone, fills it; VertexBuffer_End publishes
 * the format that submitting and freezing look up. Checked writes are tracked in writtenMask and
 * advance length a whole vertex at a time, while appends are tracked in elementIndex and advance
 * it at once. VertexBuffer_Submit copies the vertices into the shared batch or, after Freeze,
 * draws the buffer's own GPU copy. Buffers made from a data buffer skip the open state and arrive
 * finished.
 */
#include "render/VertexBuffers.h"

#include "platform/SeamRegistry.h"

#include "core/MemoryManager.h"
#include "render/GRDevice.h"
#include "render/RenderLog.h"
#include "render/Shaders.h"
#include "render/TextureTable.h"
#include "render/VertexBuilder.h"
#include "render/VertexFormat.h"

#include <algorithm>
#include <cstring>

using platform::gfx::Bind_VertexBuffer;
using platform::gfx::BufferDesc;
using platform::gfx::BufferHandle;
using platform::gfx::Device;
using platform::gfx::Usage;

namespace {

// Holds g_capacity entries; a null entry is a free slot.
VertexBuffer** g_table = nullptr;
int32_t g_capacity = 0;

VertexBufferSourceFinder g_sourceFinder = nullptr;
SEAM_REGISTER(g_sourceFinder);

// A user shader draws the buffer in place of the built-in pairs (the applied one, through
// which every draw goes).
bool UserShaderSelected()
{
    return Shader_Applied() != nullptr;
}

// Takes the lowest free slot, so the index of a deleted buffer can later name a different one.
// When the table is full it doubles: with 32 slots in use it grows to 64 and returns 32.
int32_t TakeSlot()
{
    for (int32_t i = 0; i < g_capacity; ++i)
        if (g_table[i] == nullptr) return i;
    int32_t old = g_capacity;
    int32_t grown = g_capacity == 0 ? static_cast<int32_t>(VertexBuffer_InitialSlots) : g_capacity * 2;
    // The pointer array may move here, but each VertexBuffer is its own allocation, so pointers
    // from VertexBuffer_Get survive the growth.
    g_table = static_cast<VertexBuffer**>(MM_REALLOC(g_table, sizeof(VertexBuffer*) * static_cast<size_t>(grown)));
    for (int32_t i = old; i < grown; ++i)
        g_table[i] = nullptr;
    g_capacity = grown;
    return old;
}

// The node made by Freeze is never linked into the ring of VertexBuilder, so freeing it is up to
// this function. The buffer stays marked frozen, and a null gpu then tells VertexBuffer_Submit
// that there is nothing to draw.
void ReleaseGPU(VertexBuffer* vb)
{
    if (vb->gpu == nullptr) return;
    if (Device* dev = GR_D3D_Device()) dev->Release(vb->gpu->buffer);
    MM_FREE(vb->gpu);
    vb->gpu = nullptr;
}

// Vertices of the finished contents that lie wholly inside the written bytes.
uint32_t ReadableVertices(const VertexBuffer* vb, uint32_t stride)
{
    if (stride == 0 || vb->data == nullptr) return 0;
    // The count alone is not enough, since appends count elements and not bytes. With a stride of
    // 16 and two elements per vertex, four appends of 4 bytes give a count of 2 but 16 bytes, so
    // one vertex is readable.
    return std::min(vb->vertexCount, vb->length / stride);
}

// A handle of another kind, or one whose texture is not valid, gives null, and the draw then goes
// ahead with a null texture.
GRTexture* TextureOf(TextureHandle handle)
{
    int32_t index = -1;
    switch (TextureHandle_Classify(handle, &index, nullptr)) {
    case TextureHandleKind::Index:
    case TextureHandleKind::Entry:
        return Texture_IsValid(index) ? Texture_GetGRTexture(index) : nullptr;
    default:
        return nullptr;
    }
}

// Vertices per primitive of the kinds that may be drawn in several pieces; 0 for the others.
uint32_t ChunkStep(int32_t kind)
{
    switch (kind) {
    case pr_pointlist:
        return 1;
    case pr_linelist:
        return 2;
    case pr_trianglelist:
        return 3;
    // Neighbouring primitives of strips and fans share vertices, so cutting the list would lose
    // the primitives that span the cut.
    default:
        return 0;
    }
}

// A new buffer holding `bytes` zero bytes of capacity (at least `reserve`), vertices of the format.
VertexBuffer* NewBufferFor(uint32_t capacity, const VertexFormat& format, int32_t* index)
{
    *index = VertexBuffer_Create(capacity);
    if (*index < 0) return nullptr;
    VertexBuffer* vb = VertexBuffer_Get(*index);
    vb->elementsPerVertex = static_cast<uint32_t>(format.elementCount);
    // Setting the finished format here lets the buffer be submitted or frozen without a begin and
    // end.
    vb->format = format.id;
    vb->writingFormat = -1;
    return vb;
}

} // namespace

// With capacity 100, length 96 and a stride of 16, asking for 16 bytes needs 112 and grows to 100
// + 50 + 16 = 166. Growing by half keeps reallocations rare during a long fill. On success data
// may have moved, so callers must read it again; on failure nothing has changed.
bool VertexBuffer::Reserve(uint32_t bytes, uint32_t stride)
{
    // Summed in 64 bits, as length plus bytes could wrap in 32 and pass the capacity test.
    uint64_t need = static_cast<uint64_t>(length) + bytes;
    if (need <= capacity) return true;
    if (need > VertexBuffer_MaxBytes) return false;
    uint64_t grown = static_cast<uint64_t>(capacity) + capacity / 2 + stride;
    if (grown < need) grown = need;
    if (grown > VertexBuffer_MaxBytes) grown = VertexBuffer_MaxBytes;
    auto* bigger = static_cast<uint8_t*>(MM_REALLOC(data, static_cast<size_t>(grown)));
    // Keeps the added bytes zero, so a gap left between written elements in new memory reads as
    // zero.
    std::memset(bigger + capacity, 0, static_cast<size_t>(grown - capacity));
    data = bigger;
    capacity = static_cast<uint32_t>(grown);
    return true;
}

bool VertexBuffer::Freeze()
{
    if (frozen || data == nullptr) return false;
    const VertexFormat* f = VertexFormat_Find(format);
    Device* dev = GR_D3D_Device();
    if (f == nullptr || f->stride <= 0 || dev == nullptr) return false;
    uint32_t stride = static_cast<uint32_t>(f->stride);
    // Sized for the vertex count; bytes never written stay zero.
    uint64_t size64 = static_cast<uint64_t>(std::max<uint32_t>(vertexCount, 1)) * stride;
    // Rounded down to whole vertices, so the GPU buffer never ends in part of one.
    if (size64 > VertexBuffer_MaxBytes) size64 = VertexBuffer_MaxBytes / stride * stride;
    uint32_t size = static_cast<uint32_t>(size64);
    auto* staging = static_cast<uint8_t*>(MM_ALLOC(size, true));
    // Either side can be the shorter: bytes after the last counted vertex are left out, and
    // vertices counted without enough bytes keep the zeros of the staging memory.
    std::memcpy(staging, data, std::min(length, size));
    BufferDesc bd{size, Usage::Default, Bind_VertexBuffer, 0};
    BufferHandle buffer;
    GR_CHECK(dev->CreateBuffer(bd, staging, &buffer), "GR_D3D_Device->CreateBuffer");
    MM_FREE(staging);
    // The CPU data is still in place here, so a failed creation leaves the buffer usable and
    // unfrozen. For the same reason data is freed further down, once the GPU copy exists.
    if (!buffer) return false;
    auto* node = static_cast<DynamicVertexBuffer*>(MM_ALLOC(sizeof(DynamicVertexBuffer), true));
    node->flags = 0;
    node->buffer = buffer;
    node->format = format;
    node->stride = static_cast<int32_t>(stride);
    node->used = static_cast<int32_t>(size);
    node->size = static_cast<int32_t>(size);
    gpu = node;
    MM_FREE(data);
    data = nullptr;
    frozen = 1;
    return true;
}

// At least one byte is allocated even for a size of 0, so null data marks a frozen buffer and not
// an empty one. capacity still records the requested size, and the first write then grows it.
int32_t VertexBuffer_Create(uint32_t bytes)
{
    if (bytes > VertexBuffer_MaxBytes) return -1;
    auto* vb = static_cast<VertexBuffer*>(MM_ALLOC(sizeof(VertexBuffer), true));
    vb->data = static_cast<uint8_t*>(MM_ALLOC(std::max<uint32_t>(bytes, 1), true));
    vb->capacity = bytes;
    vb->writingFormat = -1;
    vb->format = -1;
    int32_t slot = TakeSlot();
    g_table[slot] = vb;
    return slot;
}

VertexBuffer* VertexBuffer_Get(int32_t index)
{
    if (index < 0 || index >= g_capacity) return nullptr;
    return g_table[index];
}

bool VertexBuffer_Delete(int32_t index)
{
    VertexBuffer* vb = VertexBuffer_Get(index);
    if (vb == nullptr) return false;
    ReleaseGPU(vb);
    MM_FREE(vb->data);
    MM_FREE(vb);
    g_table[index] = nullptr;
    return true;
}

void VertexBuffer_FreeAll()
{
    for (int32_t i = 0; i < g_capacity; ++i)
        VertexBuffer_Delete(i);
    // Clearing both the pointer and the capacity lets TakeSlot start a new table at the initial
    // size after a game end.
    MM_FREE(g_table);
    g_table = nullptr;
    g_capacity = 0;
}

void VertexBuffer_ReleaseAllGPU()
{
    for (int32_t i = 0; i < g_capacity; ++i)
        if (g_table[i] != nullptr) ReleaseGPU(g_table[i]);
}

int32_t VertexBuffer_TableCapacity()
{
    return g_capacity;
}

// Discards the earlier contents but keeps the memory, so refilling a buffer to its former size
// needs no allocation. A frozen buffer cannot be opened again, and a failed call leaves the buffer
// as it was.
VertexBeginStatus VertexBuffer_Begin(int32_t index, int32_t format)
{
    VertexBuffer* vb = VertexBuffer_Get(index);
    if (vb == nullptr || vb->frozen) return VertexBeginStatus::BadBuffer;
    VertexFormat* f = VertexFormat_Find(format);
    if (f == nullptr) return VertexBeginStatus::BadFormat;
    vb->writtenMask = 0;
    vb->writingFormat = format;
    vb->length = 0;
    vb->vertexCount = 0;
    vb->elementIndex = 0;
    vb->elementsPerVertex = static_cast<uint32_t>(f->elementCount);
    vb->formatRecord = f;
    // The stride and element count are copied so that VertexBuffer_Append can work without looking
    // up the format.
    vb->writingStride = static_cast<uint32_t>(f->stride);
    return VertexBeginStatus::Ok;
}

VertexEndStatus VertexBuffer_End(int32_t index)
{
    VertexBuffer* vb = VertexBuffer_Get(index);
    if (vb == nullptr || vb->frozen) return VertexEndStatus::BadBuffer;
    // A vertex begun by checked writes but not completed keeps the buffer open, so its missing
    // elements can still be written before another try.
    if (vb->writtenMask != 0) return VertexEndStatus::VertexUnfinished;
    vb->format = vb->writingFormat;
    vb->writingFormat = -1;
    vb->formatRecord = nullptr;
    return VertexEndStatus::Ok;
}

VertexWriteStatus VertexBuffer_CheckWrite(int32_t index, VertexBuffer** out)
{
    *out = nullptr;
    VertexBuffer* vb = VertexBuffer_Get(index);
    if (vb == nullptr || vb->frozen) return VertexWriteStatus::BadBuffer;
    if (vb->writingFormat == -1) return VertexWriteStatus::NotOpen;
    // The format is looked up by id: it may have been deleted since vertex_begin.
    const VertexFormat* f = VertexFormat_Find(vb->writingFormat);
    if (f == nullptr) return VertexWriteStatus::FormatInvalid;
    // An empty mask means that the next element starts a vertex. Room for the whole stride is made
    // then, and later elements of that vertex skip the step.
    if (vb->writtenMask == 0) {
        uint32_t stride = static_cast<uint32_t>(f->stride);
        if (!vb->Reserve(stride, stride)) return VertexWriteStatus::TooLarge;
    }
    *out = vb;
    return VertexWriteStatus::Ok;
}

VertexWriteStatus VertexBuffer_WriteElement(VertexBuffer* vb, int32_t usage, int32_t type, const void* bytes,
                                            const char* orderWarningName)
{
    const VertexFormat* f = VertexFormat_Find(vb->writingFormat);
    if (f == nullptr) return VertexWriteStatus::FormatInvalid;
    const VertexElement* chosen = nullptr;
    bool matched = false;
    // Elements of the same usage and type are filled in declaration order: with two such elements
    // the first call takes the first and the second call the second. AlreadyWritten is the answer
    // when every match is taken while another element of the vertex is still missing.
    for (const VertexElement& e : f->elements) {
        if (e.type != type || (usage >= 0 && e.usage != usage)) continue;
        matched = true;
        if ((vb->writtenMask & static_cast<uint32_t>(e.bit)) == 0) {
            chosen = &e;
            break;
        }
    }
    if (chosen == nullptr) return matched ? VertexWriteStatus::AlreadyWritten : VertexWriteStatus::NoSuchElement;
    // A vertex never reaches past the capacity reserved when it was started.
    uint64_t end = static_cast<uint64_t>(vb->length) + static_cast<uint32_t>(chosen->offset) +
                   static_cast<uint32_t>(VertexElementType_Size(type));
    // Done before writtenMask changes, so a refusal leaves the vertex as it was, and before data
    // is read below, since growing may move it.
    if (end > vb->capacity && !vb->Reserve(static_cast<uint32_t>(end - vb->length), 0))
        return VertexWriteStatus::TooLarge;
    uint32_t bit = static_cast<uint32_t>(chosen->bit);
    vb->writtenMask |= bit;
    if (orderWarningName != nullptr) {
        for (const VertexElement& e : f->elements) {
            uint32_t b = static_cast<uint32_t>(e.bit);
            // Lower bits stand for earlier elements. With bits 1, 2 and 4, writing the element of
            // bit 4 first logs two warnings.
            if (b < bit && (vb->writtenMask & b) == 0)
                Render_Log("warning - %s - vertex buffer is being filled out of order, should be filled in same order "
                           "as format declaration\n",
                           orderWarningName);
        }
    }
    std::memcpy(vb->data + vb->length + chosen->offset, bytes, static_cast<size_t>(VertexElementType_Size(type)));
    // length moves on once every element is present. Until then it marks the start of the vertex,
    // which lets elements arrive in any order at their own offsets.
    if (vb->writtenMask == static_cast<uint32_t>(f->elementMask)) {
        vb->writtenMask = 0;
        ++vb->vertexCount;
        vb->length += static_cast<uint32_t>(f->stride);
    }
    return VertexWriteStatus::Ok;
}

// Puts the bytes directly after the last ones, so the caller must append elements in format order
// and at their exact sizes. A frozen buffer is refused through its null data.
VertexWriteStatus VertexBuffer_Append(int32_t index, const void* bytes, uint32_t size)
{
    VertexBuffer* vb = VertexBuffer_Get(index);
    if (vb == nullptr || vb->data == nullptr) return VertexWriteStatus::BadBuffer;
    // Asks for a whole stride even in the middle of a vertex: with a stride of 16 and 12 bytes
    // written, 28 bytes of capacity are wanted. A piece larger than the stride, or a stride of 0,
    // falls back to the size of the piece.
    if (vb->capacity < static_cast<uint64_t>(vb->length) + std::max(vb->writingStride, size) &&
        !vb->Reserve(std::max(vb->writingStride, size), vb->writingStride))
        return VertexWriteStatus::TooLarge;
    std::memcpy(vb->data + vb->length, bytes, size);
    vb->length += size;
    // With an element count of 0, as before any begin, bytes are stored but no vertex is ever
    // counted.
    if (++vb->elementIndex >= vb->elementsPerVertex && vb->elementsPerVertex != 0) {
        ++vb->vertexCount;
        vb->elementIndex = 0;
    }
    return VertexWriteStatus::Ok;
}

VertexSubmitStatus VertexBuffer_Submit(int32_t index, int32_t kind, TextureHandle texture)
{
    VertexBuffer* vb = VertexBuffer_Get(index);
    if (vb == nullptr) return VertexSubmitStatus::BadBuffer;
    if (kind < pr_pointlist || kind > pr_trianglefan) return VertexSubmitStatus::BadKind;
    GRTexture* tex = TextureOf(texture);
    if (vb->frozen) {
        // A frozen buffer has no CPU vertices left to copy, so a fan (drawn through the batch)
        // cannot be made of it.
        if (kind == pr_trianglefan) return VertexSubmitStatus::BadKind;
        if (vb->gpu == nullptr) return VertexSubmitStatus::Ok; // released at shut-down: nothing to draw
        uint32_t stride = static_cast<uint32_t>(std::max(vb->gpu->stride, 1));
        // Bounded by the size of the GPU copy, which can hold fewer vertices than were counted if
        // Freeze cut it at the byte limit. The stride is at least 1, so the division is defined.
        uint32_t count = std::min(vb->vertexCount, static_cast<uint32_t>(vb->gpu->size) / stride);
        VertexBuilder_DrawBuffer(kind, count, vb->format, tex, vb->gpu);
        return VertexSubmitStatus::Ok;
    }
    const VertexFormat* f = VertexFormat_Find(vb->format);
    if (f == nullptr || f->stride <= 0) return VertexSubmitStatus::FormatInvalid;
    // Both bits must be present, but further usages are allowed. A user shader brings its own
    // inputs, so the test is skipped for it.
    if (!UserShaderSelected() && (f->usageMask & VertexUsageMask_PositionColour) != VertexUsageMask_PositionColour)
        return VertexSubmitStatus::FormatUnsupported;
    uint32_t stride = static_cast<uint32_t>(f->stride);
    uint32_t count = ReadableVertices(vb, stride);
    if (count == 0) return VertexSubmitStatus::Ok;
    // Contents that fit the batch go in one request, which also keeps strips and fans in one
    // piece.
    if (static_cast<uint64_t>(count) * stride < VertexBuilder_GetRingBufferSize() &&
        count < static_cast<uint32_t>(VertexBuilder_GetMaxVerts())) {
        VertexBuilder_Submit(kind, tex, vb->format, vb->data, count);
        return VertexSubmitStatus::Ok;
    }
    uint32_t step = ChunkStep(kind);
    if (step == 0) return VertexSubmitStatus::Ok; // strips and fans this large are not drawn
    uint32_t chunk =
        std::min(VertexBuilder_GetRingBufferSize() / stride, static_cast<uint32_t>(VertexBuilder_GetMaxVerts()));
    // Cut to a multiple of the step, so no primitive is split between two chunks. If the limit
    // were 1000 vertices, a triangle list would use chunks of 999, and 2500 vertices would go out
    // as 999, 999 and 501, leaving one over.
    chunk -= chunk % step;
    if (chunk == 0) return VertexSubmitStatus::Ok;
    // Only whole primitives are sent, so that a later request appended to the same batch
    // starts on a primitive boundary.
    uint32_t whole = count - count % step;
    for (uint32_t first = 0; first < whole; first += chunk) {
        uint32_t n = std::min(chunk, whole - first);
        VertexBuilder_Submit(kind, tex, vb->format, vb->data + static_cast<size_t>(first) * stride, n);
    }
    return VertexSubmitStatus::Ok;
}

void VertexBuffer_SetSourceFinder(VertexBufferSourceFinder finder)
{
    g_sourceFinder = finder;
}

bool VertexBuffer_FindSource(int32_t bufferIndex, VertexBufferSource* out)
{
    // Null data is accepted for a source of size 0 alone, so the copying code can read data
    // whenever there are bytes to copy.
    return g_sourceFinder != nullptr && g_sourceFinder(bufferIndex, out) && (out->data != nullptr || out->size == 0);
}

int32_t VertexBuffer_CreateFromSource(const VertexBufferSource& source, const VertexFormat& format)
{
    uint32_t used = std::min(source.used, source.size);
    if (format.stride <= 0) return -1;
    int32_t index = -1;
    // The minimum leaves room to spare for small sources. With 100 used bytes and a stride of 16,
    // capacity is 256, length 100 and the count 6; the last 4 bytes belong to no vertex.
    VertexBuffer* vb = NewBufferFor(std::max(used, VertexBuffer_MinBytes), format, &index);
    if (vb == nullptr) return -1;
    if (used > 0) std::memcpy(vb->data, source.data, used);
    vb->length = used;
    vb->vertexCount = used / static_cast<uint32_t>(format.stride);
    return index;
}

int32_t VertexBuffer_CreateFromSourceRange(const VertexBufferSource& source, const VertexFormat& format, int64_t offset,
                                           int64_t count)
{
    if (format.stride <= 0 || count < 0) return -1;
    uint64_t bytes64 = static_cast<uint64_t>(count) * static_cast<uint64_t>(format.stride);
    if (bytes64 > VertexBuffer_MaxBytes) return -1;
    uint32_t bytes = static_cast<uint32_t>(bytes64);
    int32_t index = -1;
    VertexBuffer* vb = NewBufferFor(bytes, format, &index);
    if (vb == nullptr) return -1;
    // An empty source is skipped because the wrap would divide by zero and the clamp would have
    // its upper bound below the lower. The vertices then stay zero.
    if (source.size > 0 && bytes > 0) {
        uint8_t* dst = vb->data;
        if (source.wraps) {
            int64_t size = source.size;
            // The remainder of a negative offset is negative in C++, so size is added before the
            // second remainder: offset -4 in 16 bytes gives 12.
            uint32_t at = static_cast<uint32_t>(((offset % size) + size) % size);
            // The first piece runs to the end of the source and later ones start at 0. Copying 24
            // bytes from position 12 of a 16-byte source takes pieces of 4, 16 and 4.
            for (uint32_t done = 0; done < bytes;) {
                uint32_t n = std::min(bytes - done, source.size - at);
                std::memcpy(dst + done, source.data + at, n);
                done += n;
                at = 0;
            }
        } else {
            // An offset past the end lands on the last byte, so n is at least 1. From offset 90 of
            // 100 bytes, two vertices of 16 bytes receive 10 bytes and keep 22 zeros.
            int64_t at = std::clamp<int64_t>(offset, 0, static_cast<int64_t>(source.size) - 1);
            uint32_t n = std::min<uint32_t>(bytes, source.size - static_cast<uint32_t>(at));
            std::memcpy(dst, source.data + at, n);
        }
    }
    // Counts the zero tail as written, so all the requested vertices can be drawn even when the
    // source ran short.
    vb->length = bytes;
    vb->vertexCount = static_cast<uint32_t>(count);
    return index;
}
