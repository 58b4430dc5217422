/*
 * Keeps a block of bytes with a read and write position, stores numbers in little-endian order,
 * converts to and from hex text and inflates zlib data. The block is either owned or borrowed from
 * the caller, and m_external decides whether it may be freed or grown. Writers call Reserve before
 * touching memory, which can make m_size larger than the data written; after sequential writes
 * m_position marks the end of the data. ZDecompressStream sets up an input stream, lets
 * CStream_InflateFrom fill a new one and rewinds that for reading.
 */
#include "library/Stream.h"

#include <zlib.h>

#include <cstring>

#include "core/Console.h"
#include "core/MemoryManager.h"

void CStream::Init(int64_t capacity)
{
    // Must run before m_external is cleared, because Free uses the old flag to decide whether the
    // block is the stream's own.
    Free();
    m_external = false;
    m_position = 0;
    m_size = capacity > 0 ? capacity : 0;
    m_data = m_size > 0 ? static_cast<uint8_t*>(MM_ALLOC(static_cast<size_t>(m_size), true)) : nullptr;
}

void CStream::Free()
{
    // A borrowed block is only forgotten, never freed.
    if (!m_external && m_data != nullptr) MM_FREE(m_data);
    m_data = nullptr;
    m_size = 0;
    m_position = 0;
    m_external = false;
}

void CStream::InitExternal(const void* data, int64_t size)
{
    Free();
    m_external = true;
    // The caller keeps ownership and must keep the block alive while the stream uses it. Writes
    // that fit still land in that block, since Reserve refuses only to grow it.
    m_data = static_cast<uint8_t*>(const_cast<void*>(data));
    m_size = (data != nullptr && size > 0) ? size : 0;
    m_position = 0;
}

int32_t CStream::Seek(int64_t offset, int base)
{
    // Bases 0, 1 and 2 count from the start, the current position and the end; any other leaves
    // the position alone. The result is not clamped, so it can be negative or past the end, and
    // the methods that use it must check.
    switch (base) {
    case 0:
        m_position = offset;
        break;
    case 1:
        m_position += offset;
        break;
    case 2:
        m_position = m_size + offset;
        break;
    default:
        break;
    }
    return static_cast<int32_t>(m_position);
}

int32_t CStream::ReadBytes(void* destination, int64_t count)
{
    if (destination == nullptr) return 0;
    // A request past the end is shortened, so callers must look at the returned count.
    if (count > Remaining()) count = Remaining();
    if (count <= 0 || m_position < 0) return 0;
    std::memcpy(destination, m_data + m_position, static_cast<size_t>(count));
    m_position += count;
    return static_cast<int32_t>(count);
}

int32_t CStream::ReadInt32()
{
    // A partial value is not read: the result is 0 and the position stays, so the result alone
    // cannot tell a short stream from a stored 0.
    if (m_position < 0 || Remaining() < 4) return 0;
    const uint8_t* p = m_data + m_position;
    // Built byte by byte, so the host's byte order does not matter: 01 02 00 00 gives 1 + 2 * 256
    // = 513.
    uint32_t v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                 (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    m_position += 4;
    return static_cast<int32_t>(v);
}

int64_t CStream::ReadInt64()
{
    if (m_position < 0 || Remaining() < 8) return 0;
    const uint8_t* p = m_data + m_position;
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    m_position += 8;
    return static_cast<int64_t>(v);
}

double CStream::ReadDouble()
{
    int64_t bits = ReadInt64();
    double d;
    // Copies the bit pattern instead of converting the integer; a short stream gives 0.0.
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

char* CStream::ReadString(int32_t* length)
{
    if (length != nullptr) *length = 0;
    // The length prefix: whatever bytes are present, the missing high bytes counting as 0.
    uint32_t raw = 0;
    int64_t take = m_position >= 0 ? (Remaining() < 4 ? Remaining() : 4) : 0;
    for (int64_t i = 0; i < take; ++i)
        raw |= static_cast<uint32_t>(m_data[m_position + i]) << (8 * i);
    m_position += take;
    int32_t announced = static_cast<int32_t>(raw);
    // A negative length (damaged or hostile text) reads as no text and consumes nothing more.
    if (announced <= 0) return nullptr;
    // A cut-off text comes back shorter: 10 announced with 4 bytes left gives 4 bytes and length
    // 4. With nothing left the text is empty but not null. The stream keeps no reference to the
    // block, so releasing it is up to the caller.
    int64_t count = announced < Remaining() ? announced : Remaining();
    // Only what is really there is allocated: a huge announced length cannot ask for more than the stream holds.
    char* text = static_cast<char*>(MM_ALLOC(static_cast<size_t>(count) + 1, true));
    if (count > 0) {
        std::memcpy(text, m_data + m_position, static_cast<size_t>(count));
        m_position += count;
    }
    if (length != nullptr) *length = static_cast<int32_t>(count);
    return text;
}

bool CStream::Reserve(int64_t count)
{
    if (m_position < 0) return false;
    if (m_size - m_position >= count) return true;
    if (m_external) return false;
    // Doubling keeps repeated small writes from reallocating each time: a full block of 100 bytes
    // that needs 4 more grows to 200. An empty stream, or a write larger than the doubling, gets
    // exactly what it needs.
    int64_t wanted = m_size * 2;
    if (wanted < m_position + count) wanted = m_position + count;
    uint8_t* grown = static_cast<uint8_t*>(MM_REALLOC(m_data, static_cast<size_t>(wanted)));
    if (grown == nullptr) return false;
    // Clears the new part so that gaps left by seeking past the old end read as zeros. The members
    // change only after the allocation succeeded.
    std::memset(grown + m_size, 0, static_cast<size_t>(wanted - m_size));
    m_data = grown;
    m_size = wanted;
    return true;
}

int32_t CStream::WriteBytes(const void* bytes, int64_t count)
{
    if (bytes == nullptr || count <= 0) return 0;
    // All or nothing: without room no byte is written and the position stays.
    if (!Reserve(count)) return 0;
    std::memcpy(m_data + m_position, bytes, static_cast<size_t>(count));
    m_position += count;
    return static_cast<int32_t>(count);
}

void CStream::WriteInt32(int32_t value)
{
    if (!Reserve(4)) return;
    uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        m_data[m_position + i] = static_cast<uint8_t>(v >> (8 * i));
    m_position += 4;
}

void CStream::WriteInt64(int64_t value)
{
    if (!Reserve(8)) return;
    uint64_t v = static_cast<uint64_t>(value);
    for (int i = 0; i < 8; ++i)
        m_data[m_position + i] = static_cast<uint8_t>(v >> (8 * i));
    m_position += 8;
}

void CStream::WriteDouble(double value)
{
    int64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    WriteInt64(bits);
}

void CStream::WriteString(const char* text)
{
    // This form stops at the first zero byte; the form with a length keeps zeros inside the text.
    WriteString(text, text != nullptr ? static_cast<int32_t>(std::strlen(text)) : 0);
}

void CStream::WriteString(const char* text, int32_t length)
{
    // Null text is stored as length 0. No terminator is written: the text ab becomes 02 00 00 00
    // 61 62, the layout ReadString expects.
    if (text == nullptr || length < 0) length = 0;
    if (!Reserve(4)) return;
    WriteInt32(length);
    if (length > 0) WriteBytes(text, length);
}

char* CStream::ToHex() const
{
    // Converts the bytes before the position, not the whole block, because the block may have been
    // grown beyond the data.
    if (m_position <= 0) return nullptr;
    static const char digits[] = "0123456789ABCDEF";
    int64_t count = m_position < m_size ? m_position : m_size;
    char* text = static_cast<char*>(MM_ALLOC(static_cast<size_t>(2 * m_position + 1), true));
    for (int64_t i = 0; i < count; ++i) {
        text[2 * i] = digits[m_data[i] >> 4];
        text[2 * i + 1] = digits[m_data[i] & 15];
    }
    // Bytes the position claims beyond the block read as zeros.
    for (int64_t i = count; i < m_position; ++i)
        text[2 * i] = text[2 * i + 1] = '0';
    return text;
}

namespace {
int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}
} // namespace

void CStream::FromHex(const char* text)
{
    if (text == nullptr || text[0] == '\0') return;
    int64_t pairs = 0;
    // Stops at the first character that is not a hex digit and drops a lone last digit: 0AFFz1
    // gives two bytes, ABC one. The second character of a pair is looked at only when the first is
    // not the terminator, so the scan stays inside the text.
    while (text[2 * pairs] != '\0' && text[2 * pairs + 1] != '\0' && HexDigitValue(text[2 * pairs]) >= 0 &&
           HexDigitValue(text[2 * pairs + 1]) >= 0)
        ++pairs;
    // A borrowed block must be let go before the reallocation below, which would otherwise resize
    // memory the stream does not own.
    if (m_external) {
        m_data = nullptr;
        m_external = false;
    }
    if (pairs == 0) {
        if (m_data != nullptr) MM_FREE(m_data);
        m_data = nullptr;
    } else {
        m_data = static_cast<uint8_t*>(MM_REALLOC(m_data, static_cast<size_t>(pairs)));
        for (int64_t i = 0; i < pairs; ++i)
            m_data[i] = static_cast<uint8_t>((HexDigitValue(text[2 * i]) << 4) | HexDigitValue(text[2 * i + 1]));
    }
    m_size = pairs;
    m_position = 0;
}

namespace {
voidpf InflateAlloc(voidpf, uInt items, uInt size)
{
    // Widened before multiplying so that the product is formed in size_t, not in zlib's narrower
    // uInt.
    return MM_ALLOC(static_cast<size_t>(items) * size, true);
}
void InflateFree(voidpf, voidpf block)
{
    MM_FREE(block);
}
} // namespace

int CStream_InflateFrom(CStream* input, CStream* output)
{
    constexpr int kChunk = 16384;
    z_stream zs;
    // inflateInit reads next_in, avail_in and opaque, so they must be set beforehand; zero is
    // valid for each.
    std::memset(&zs, 0, sizeof zs);
    zs.zalloc = InflateAlloc;
    zs.zfree = InflateFree;
    int status = inflateInit(&zs);
    if (status != Z_OK) return status;
    uint8_t in[kChunk];
    uint8_t out[kChunk];
    status = Z_OK;
    while (status != Z_STREAM_END) {
        int32_t got = input->ReadBytes(in, kChunk);
        // Input that ends before the zlib end marker leaves the loop here and is reported as
        // Z_DATA_ERROR below.
        if (got <= 0) break;
        zs.next_in = in;
        zs.avail_in = static_cast<uInt>(got);
        // A full output buffer may mean that more is waiting, so inflate runs again before new
        // input is read: 40000 bytes from one chunk come out as 16384, 16384 and 7232. If nothing
        // was waiting, inflate answers Z_BUF_ERROR, which is not treated as a failure.
        do {
            zs.next_out = out;
            zs.avail_out = kChunk;
            status = inflate(&zs, Z_NO_FLUSH);
            // No preset dictionary is supplied, so data that asks for one cannot be inflated.
            if (status == Z_NEED_DICT) status = Z_DATA_ERROR;
            if (status == Z_DATA_ERROR || status == Z_MEM_ERROR || status == Z_STREAM_ERROR) {
                inflateEnd(&zs);
                return status == Z_STREAM_ERROR ? Z_DATA_ERROR : status;
            }
            int32_t produced = kChunk - static_cast<int32_t>(zs.avail_out);
            // A short write means the output could not grow; zlib's state is released before
            // leaving, as on the other exits.
            if (produced > 0 && output->WriteBytes(out, produced) != produced) {
                inflateEnd(&zs);
                return -1;
            }
        } while (zs.avail_out == 0 && status != Z_STREAM_END);
    }
    inflateEnd(&zs);
    return status == Z_STREAM_END ? 0 : Z_DATA_ERROR;
}

CStream* ZDecompressStream(CStream* source)
{
    CStream* output = new CStream();
    // With fewer than 4 bytes left nothing is consumed and the length counts as 0, which selects
    // the whole-source branch below.
    int32_t announced = source->Remaining() >= 4 ? source->ReadInt32() : 0;
    CStream input;
    if (announced < 0) {
        // A negative length is damaged data, not a length: nothing to inflate.
        DiagnosticConsole.Output("ZDecompressStream %d\n", announced);
        delete output;
        return nullptr;
    }
    if (announced != 0) {
        int64_t available = source->Remaining();
        int64_t take = announced < available ? announced : available;
        // Borrows the bytes from source without copying, so source's block must stay in place
        // until the inflation is done.
        input.InitExternal(source->Data() + source->GetPosition(), take);
        // Moves by the announced length, not by what was present: with 100 announced and 60 left
        // the position ends 40 past the end, and later reads find nothing.
        source->Seek(announced, 1);
    } else {
        // Copies the source from its first byte, whatever its position was, and leaves it at its
        // end.
        input.Init(source->GetSize());
        if (source->GetSize() > 0) std::memcpy(const_cast<uint8_t*>(input.Data()), source->Data(), source->GetSize());
        source->Seek(0, 2);
    }
    DiagnosticConsole.Output("ZDecompressStream %d\n", announced);
    if (CStream_InflateFrom(&input, output) != 0) {
        // On failure the partial output is dropped, but source has already moved on.
        delete output;
        return nullptr;
    }
    DiagnosticConsole.Output("Done ZDecompressStream\n");
    // Rewound for the caller, who now owns the stream. Its m_size may exceed the inflated length
    // because of the doubling in Reserve.
    output->Seek(0, 0);
    return output;
}
