// The buffer table: integer indices for IBuffer objects, as scripts and most of the runner address buffers.
// Freed indices are reused, lowest first. The frame loop holds Buffer_Mutex for the whole frame; code on other
// threads that reads or writes a buffer by index takes it first.
#pragma once

#include <cstdint>

#include "io/Buffer.h"

class Mutex;

// "g_pBufferMutex": the frame's buffer lock.
Mutex& Buffer_Mutex();

// Reserves a free index (the entry holds a placeholder until a buffer is stored).
int32_t Buffer_AllocIndex();
// A new buffer of a kind (0 to 4) and its index; -1 for another kind (nothing stays reserved).
int32_t Buffer_Create(int32_t size, int32_t kind, int32_t alignment);
// A buffer over an existing memory-manager block (buffer_fast: a copy of it), used size = size.
int32_t Buffer_CreateFromMemory(void* data, int32_t size, bool owns, int32_t kind, int32_t alignment);
// A new buffer_fixed buffer (alignment 1, used size = size) over `size` bytes starting `offset` bytes into a
// memory-manager block, which the buffer owns from then on: bytes already in memory become a buffer without a
// copy.
int32_t Buffer_CreateOverBlock(void* block, int32_t offset, int32_t size);
// A new buffer_fixed buffer (alignment 1, used size = size) holding a copy of the bytes; its block is not
// cleared before the copy fills it.
int32_t Buffer_CreateCopy(const void* bytes, int32_t size);
// Gives an existing buffer an index (the table owns it from then on).
int32_t Buffer_Adopt(IBuffer* buffer);
// The entries Buffer_Get reads, owned by the table's own code: a free entry is null, an index reserved for a
// buffer being made holds kBufferReserved. The entries are stored before the capacity grows.
struct BufferTableEntries
{
    IBuffer** entries;
    int32_t capacity;
};
extern BufferTableEntries g_BufferTable;
inline IBuffer* const kBufferReserved = reinterpret_cast<IBuffer*>(uintptr_t{1});

// The buffer of an index, or null; reports nothing. Inline: every buffer built-in starts with it.
inline IBuffer* Buffer_Get(int32_t index)
{
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(g_BufferTable.capacity)) return nullptr;
    IBuffer* b = g_BufferTable.entries[index];
    return b == kBufferReserved ? nullptr : b;
}
// Destroys the buffer of an index (nothing for a free or out-of-range index).
void Buffer_Free(int32_t index);
// Destroys every buffer, whatever its reference count (runner shut-down).
void Buffer_FreeAll();
// Entries that hold a buffer; the capacity through *capacity when given.
int32_t Buffer_CountLive(int32_t* capacity);

// Whole-content access for other areas: a copy of the used bytes, or replacing the content (the buffer then
// holds exactly those bytes, used size = size, position 0). False for a bad index. Both take Buffer_Mutex.
bool Buffer_GetContent(int32_t index, uint8_t** data, int32_t* size);
bool Buffer_SetContent(int32_t index, const void* data, int32_t size);

// For the built-ins of other areas: the IBuffer::WriteArray / Write result, or -1 after
// "Illegal Buffer Index %d" for a bad index.
int32_t Buffer_WriteBytes(int32_t index, const void* bytes, int32_t count);
int32_t Buffer_WriteValue(int32_t index, int32_t type, const RValue* value);
