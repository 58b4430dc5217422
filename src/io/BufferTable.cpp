/*
 * Hands out indices in two steps: allocation puts a placeholder in the lowest free entry, and the
 * creating function then stores the finished buffer over it. A bitmap mirrors which entries are
 * taken, so entry and bit must change together; allocation and clearing do both under the
 * allocation lock. The content functions take the separate buffer mutex instead, so that finding a
 * buffer and copying its bytes form one step. Freeing clears the entry before it destroys the
 * object, so the index no longer leads to a buffer that is being destroyed.
 */
#include "io/BufferTable.h"

#include <cstring>

#include "core/IndexBitmap.h"
#include "core/MemoryManager.h"
#include "core/Mutex.h"
#include "core/RunTimeError.h"

namespace {

// Built on first use, so it does not depend on the order in which global objects are constructed.
Mutex& AllocMutex()
{
    static Mutex mutex("Buffer_Alloc");
    return mutex;
}

// Which entries are taken (a buffer or the placeholder): the lowest free index is found without a walk over the
// entries.
IndexBitmap g_taken;

// Clears an entry and gives its index back (the caller owns what the entry held).
void ClearEntry(int32_t index)
{
    MutexLock lock(AllocMutex());
    g_BufferTable.entries[index] = nullptr;
    g_taken.Free(static_cast<size_t>(index));
}

// The fast kind has its own class, which handles single bytes only; the other kinds share the
// standard one and are told apart by `kind`.
IBuffer* Make(int32_t size, int32_t kind, int32_t alignment)
{
    if (kind == BUFFER_FAST) return new Buffer_Fast(size, kind, alignment);
    return new Buffer_Standard(size, kind, alignment);
}

} // namespace

BufferTableEntries g_BufferTable = {nullptr, 0};

Mutex& Buffer_Mutex()
{
    static Mutex mutex("g_pBufferMutex");
    return mutex;
}

int32_t Buffer_AllocIndex()
{
    MutexLock lock(AllocMutex());
    if (const int64_t free = g_taken.LowestFree(); free >= 0) {
        g_BufferTable.entries[free] = kBufferReserved;
        g_taken.Take(static_cast<size_t>(free));
        return static_cast<int32_t>(free);
    }
    // No entry is free, so the table doubles: 32 becomes 64, and index 32, the old capacity, is
    // the lowest new one.
    int32_t old = g_BufferTable.capacity;
    int32_t capacity = old == 0 ? 32 : old * 2;
    // The block must start out cleared, because a null entry is what marks an index as free.
    auto** table = static_cast<IBuffer**>(MM_ALLOC(sizeof(IBuffer*) * static_cast<size_t>(capacity), true));
    if (old > 0) std::memcpy(table, g_BufferTable.entries, sizeof(IBuffer*) * static_cast<size_t>(old));
    if (g_BufferTable.entries != nullptr) MM_FREE(g_BufferTable.entries);
    g_BufferTable.entries = table;
    g_BufferTable.capacity = capacity;
    g_taken.Grow(static_cast<size_t>(capacity));
    g_BufferTable.entries[old] = kBufferReserved;
    g_taken.Take(static_cast<size_t>(old));
    return old;
}

int32_t Buffer_Create(int32_t size, int32_t kind, int32_t alignment)
{
    int32_t index = Buffer_AllocIndex();
    // The kind is checked after an index has been reserved, so the index is given back before the
    // error is raised.
    if (kind < BUFFER_FIXED || kind > BUFFER_VBUFFER) {
        ClearEntry(index);
        VM_ThrowError("Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, "
                      "buffer_vbuffer");
        return -1;
    }
    g_BufferTable.entries[index] = Make(size, kind, alignment);
    return index;
}

// Unlike Buffer_Create, this does not check the kind: whatever is not fast becomes a standard
// buffer.
int32_t Buffer_CreateFromMemory(void* data, int32_t size, bool owns, int32_t kind, int32_t alignment)
{
    int32_t index = Buffer_AllocIndex();
    IBuffer* buffer;
    if (kind == BUFFER_FAST) {
        // A fast buffer gets the bytes copied into its own block. `owns` plays no part here, so
        // the block passed in stays with the caller.
        buffer = new Buffer_Fast(size, kind, alignment);
        buffer->WriteArray(BUFFER_U8, data, size);
    } else {
        buffer = new Buffer_Standard(data, size, kind, alignment, owns);
    }
    buffer->MarkUsed(size);
    g_BufferTable.entries[index] = buffer;
    return index;
}

int32_t Buffer_CreateOverBlock(void* block, int32_t offset, int32_t size)
{
    int32_t index = Buffer_AllocIndex();
    IBuffer* buffer = new Buffer_Standard(block, offset, size, BUFFER_FIXED);
    buffer->MarkUsed(size);
    g_BufferTable.entries[index] = buffer;
    return index;
}

int32_t Buffer_CreateCopy(const void* bytes, int32_t size)
{
    // An empty buffer keeps the one-byte block every made buffer has, so that its data is never null.
    if (size <= 0) return Buffer_Create(0, BUFFER_FIXED, 1);
    void* block = MM_ALLOC(static_cast<size_t>(size), false);
    std::memcpy(block, bytes, static_cast<size_t>(size));
    // The new block passes to the buffer, so it is not freed here.
    return Buffer_CreateOverBlock(block, 0, size);
}

int32_t Buffer_Adopt(IBuffer* buffer)
{
    int32_t index = Buffer_AllocIndex();
    g_BufferTable.entries[index] = buffer;
    return index;
}

void Buffer_Free(int32_t index)
{
    IBuffer* b = Buffer_Get(index);
    if (index < 0 || index >= g_BufferTable.capacity) return;
    // A reserved index gets past this test although `b` is null: its entry is cleared, and
    // deleting null does nothing.
    if (g_BufferTable.entries[index] == nullptr) return;
    ClearEntry(index);
    delete b;
}

void Buffer_FreeAll()
{
    for (int32_t i = 0; i < g_BufferTable.capacity; ++i)
        Buffer_Free(i);
}

int32_t Buffer_CountLive(int32_t* capacity)
{
    int32_t n = 0;
    // Reserved entries are not counted, because Buffer_Get returns null for them.
    for (int32_t i = 0; i < g_BufferTable.capacity; ++i)
        if (Buffer_Get(i) != nullptr) ++n;
    if (capacity != nullptr) *capacity = g_BufferTable.capacity;
    return n;
}

// The caller gets a memory-manager block of its own and must free it. An empty buffer still yields
// a one-byte block, with a size of 0.
bool Buffer_GetContent(int32_t index, uint8_t** data, int32_t* size)
{
    MutexLock lock(Buffer_Mutex());
    IBuffer* b = Buffer_Get(index);
    if (b == nullptr) return false;
    int32_t n = b->UsedSize();
    *data = static_cast<uint8_t*>(MM_ALLOC(static_cast<size_t>(n > 0 ? n : 1), false));
    if (n > 0) std::memcpy(*data, b->Data(), static_cast<size_t>(n));
    *size = n;
    return true;
}

bool Buffer_SetContent(int32_t index, const void* data, int32_t size)
{
    MutexLock lock(Buffer_Mutex());
    IBuffer* b = Buffer_Get(index);
    // Resizing comes before Data() is asked for, as the block may be a different one afterwards. A
    // negative result means failure, and the old content is then not overwritten.
    if (b == nullptr || size < 0 || b->Resize(size) < 0) return false;
    if (size > 0) std::memcpy(b->Data(), data, static_cast<size_t>(size));
    b->MarkUsed(size);
    b->Seek(BUFFER_SEEK_START, 0);
    return true;
}

int32_t Buffer_WriteBytes(int32_t index, const void* bytes, int32_t count)
{
    IBuffer* b = Buffer_Get(index);
    if (b == nullptr) {
        VM_ThrowError("Illegal Buffer Index %d", index);
        return -1;
    }
    return b->WriteArray(BUFFER_U8, bytes, count);
}

int32_t Buffer_WriteValue(int32_t index, int32_t type, const RValue* value)
{
    IBuffer* b = Buffer_Get(index);
    if (b == nullptr) {
        VM_ThrowError("Illegal Buffer Index %d", index);
        return -1;
    }
    return b->Write(type, value);
}
