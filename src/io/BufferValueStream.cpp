/*
 * Stores numbers in a buffer lowest byte first, whatever the machine's own order, and strings as
 * their bytes with a closing zero. Number writes share one helper; number reads share its
 * counterpart, which checks that enough used bytes are left before it takes any. A read that fails
 * therefore leaves the position where it was. The stream only borrows the buffer, which must
 * outlive it.
 */
#include "io/BufferValueStream.h"

#include <cstring>

#include "io/Buffer.h"

void CBufferValueStream::WriteLittle(uint64_t bits, int bytes)
{
    uint8_t out[8];
    // With four bytes, 0x12345678 is stored as 78 56 34 12.
    for (int i = 0; i < bytes; ++i)
        out[i] = static_cast<uint8_t>(bits >> (8 * i));
    m_buffer->WriteBytes(out, 1, bytes);
}

bool CBufferValueStream::ReadLittle(uint64_t* bits, int bytes)
{
    if (Remaining() < static_cast<size_t>(bytes)) return false;
    uint8_t in[8];
    m_buffer->ReadBytes(in, 1, bytes);
    *bits = 0;
    for (int i = 0; i < bytes; ++i)
        *bits |= static_cast<uint64_t>(in[i]) << (8 * i);
    return true;
}

void CBufferValueStream::WriteU32(uint32_t v)
{
    WriteLittle(v, 4);
}

void CBufferValueStream::WriteS32(int32_t v)
{
    WriteLittle(static_cast<uint32_t>(v), 4);
}

void CBufferValueStream::WriteF64(double v)
{
    uint64_t bits;
    // Copies the bit pattern, so the value is not converted to an integer.
    std::memcpy(&bits, &v, 8);
    WriteLittle(bits, 8);
}

void CBufferValueStream::WriteU64(uint64_t v)
{
    WriteLittle(v, 8);
}

void CBufferValueStream::WriteString(const char* text)
{
    if (text == nullptr) text = "";
    m_buffer->WriteBytes(text, 1, static_cast<int32_t>(std::strlen(text)) + 1);
}

bool CBufferValueStream::ReadS32(int32_t* v)
{
    uint64_t bits;
    if (!ReadLittle(&bits, 4)) return false;
    *v = static_cast<int32_t>(static_cast<uint32_t>(bits));
    return true;
}

bool CBufferValueStream::PeekS32(int32_t* v)
{
    int32_t at = m_buffer->Position();
    if (!ReadS32(v)) return false;
    // Goes back to the remembered position; a failed read has not moved it, so the early return
    // needs no seek.
    m_buffer->Seek(BUFFER_SEEK_START, at);
    return true;
}

bool CBufferValueStream::ReadF64(double* v)
{
    uint64_t bits;
    if (!ReadLittle(&bits, 8)) return false;
    std::memcpy(v, &bits, 8);
    return true;
}

bool CBufferValueStream::ReadU64(uint64_t* v)
{
    return ReadLittle(v, 8);
}

// The text is not copied: it points into the buffer's block and holds only until that block is
// changed or moved.
bool CBufferValueStream::ReadString(const char** text, int32_t* length)
{
    size_t left = Remaining();
    if (left == 0) return false;
    const char* start = reinterpret_cast<const char*>(m_buffer->Data() + m_buffer->Position());
    // The search stops at the used size, so a string without its closing zero fails instead of
    // running on.
    const void* nul = std::memchr(start, 0, left);
    if (nul == nullptr) return false;
    int32_t n = static_cast<int32_t>(static_cast<const char*>(nul) - start);
    *text = start;
    *length = n;
    // Steps over the closing zero too: "abc" has length 3 and moves the position by 4.
    m_buffer->Seek(BUFFER_SEEK_RELATIVE, n + 1);
    return true;
}

size_t CBufferValueStream::Remaining() const
{
    // Values are read up to the bytes written, never beyond the block.
    int32_t end = m_buffer->UsedSize();
    int32_t at = m_buffer->Position();
    return at >= 0 && at < end ? static_cast<size_t>(end - at) : 0;
}
