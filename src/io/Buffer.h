// IBuffer: the runner's binary buffer. A block of bytes with a size, a position, a used size (the end of the
// highest range written), an alignment and a kind that decides what happens at the end of the block. Scripts
// read and write typed little-endian values in it; the rest of the runner uses it as its byte container (files
// held in memory, HTTP results, network packets, buffer sounds, saved games).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "core/RValue.h"

enum BufferKind : int32_t
{
    BUFFER_FIXED = 0,   // a write that does not fit fails
    BUFFER_GROW = 1,    // a write past the end grows the block
    BUFFER_WRAP = 2,    // positions and values wrap around to offset 0
    BUFFER_FAST = 3,    // fixed size, single bytes only, no alignment
    BUFFER_VBUFFER = 4, // behaves as BUFFER_FIXED
};

enum BufferDataType : int32_t
{
    BUFFER_U8 = 1,
    BUFFER_S8 = 2,
    BUFFER_U16 = 3,
    BUFFER_S16 = 4,
    BUFFER_U32 = 5,
    BUFFER_S32 = 6,
    BUFFER_F16 = 7,
    BUFFER_F32 = 8,
    BUFFER_F64 = 9,
    BUFFER_BOOL = 10,
    BUFFER_STRING = 11, // text and a NUL
    BUFFER_U64 = 12,
    BUFFER_TEXT = 13, // text without a NUL
};

enum BufferSeekBase : int32_t
{
    BUFFER_SEEK_START = 0,
    BUFFER_SEEK_RELATIVE = 1,
    BUFFER_SEEK_END = 2,
};

// The largest size a buffer may have: growth and resizes beyond it are refused instead of exhausting memory.
constexpr int32_t BUFFER_MAX_SIZE = 0x40000000;

// Fixed byte size of a data type: 0 for the texts and unknown types.
int32_t Buffer_SizeOfType(int32_t type);
uint16_t Buffer_FloatToHalf(double value);
float Buffer_HalfToFloat(uint16_t half);
// The effective alignment of a request: the smallest power of two not below it (1 for 0 and 1), at most 1024.
int32_t Buffer_EffectiveAlignment(int32_t requested);

class IBuffer
{
public:
    // Empty: no memory, size 0, alignment 1, buffer_grow.
    IBuffer();
    // An own zero-filled block of `size` bytes with its data start aligned.
    IBuffer(int32_t size, int32_t kind, int32_t alignment);
    // Over outside memory (not re-aligned); freed on destruction when `owns` (a memory-manager block).
    IBuffer(void* memory, int32_t size, int32_t kind, int32_t alignment, bool owns);
    // Over `size` bytes starting `offset` bytes into a memory-manager block it owns from then on (freed whole on
    // destruction or resize); alignment 1.
    IBuffer(void* block, int32_t offset, int32_t size, int32_t kind);
    virtual ~IBuffer();
    IBuffer(const IBuffer&) = delete;
    IBuffer& operator=(const IBuffer&) = delete;

    // Typed values at the aligned position: 0, -1 (unknown type, no text), -2 (no room).
    virtual int32_t Write(int32_t type, const RValue* value);
    // The common case of Write and Read done inline for the built-ins: a u8, s8, f32 or f64 value at the position
    // of a fixed or growing buffer (not wrapping, no alignment) where it fits. False, with nothing changed,
    // for every other case, which Write and Read then take.
    bool WriteRealInline(int32_t type, double value);
    bool ReadInline(int32_t type, RValue* out) { return ReadInlineAs<true>(type, out); }
    // ReadInline into a value that holds nothing to give back (no string, array or pointer): it is overwritten,
    // with no release, so the built-in's common path calls nothing.
    bool ReadInlineOverEmpty(int32_t type, RValue* out) { return ReadInlineAs<false>(type, out); }

    // Raw bytes at the position (buffer_u8 only): 0, -2 (no room), -4 (other type).
    virtual int32_t WriteArray(int32_t type, const void* bytes, int32_t count);
    // 0, or -1 with the value real -3 past the end (real 0 for an unknown type).
    virtual int32_t Read(int32_t type, RValue* out);
    virtual int32_t Seek(int32_t base, int32_t offset);
    // At an absolute offset; the position stays. A failed Peek leaves the value untouched.
    virtual void Peek(int32_t offset, int32_t type, RValue* out);
    virtual void Poke(int32_t offset, int32_t type, const RValue* value);

    // The used bytes of the range written as the whole file in the save area: 1, or 0 when it cannot be.
    virtual int32_t Save(const char* name, int32_t offset, int32_t count);
    // The file (save area first, then bundle) copied in at the destination offset: 1, or 0.
    virtual int32_t Load(const char* name, int32_t sourceOffset, int32_t count, int32_t destinationOffset);
    virtual void Base64Encode(RValue* out, int32_t offset, int32_t count);
    virtual int32_t Base64Decode(const char* text, int32_t destinationOffset, int32_t count);
    virtual void MD5(RValue* out, int32_t offset, int32_t count);
    virtual void SHA1(RValue* out, int32_t offset, int32_t count);
    virtual void CRC32(RValue* out, int32_t offset, int32_t count);
    // The new used size, or -1 (nothing changed) for a size below 0 or above BUFFER_MAX_SIZE.
    virtual int32_t Resize(int32_t newSize);
    virtual void Copy(int32_t sourceOffset, int32_t count, IBuffer* destination, int32_t destinationOffset);
    virtual void Fill(int32_t offset, int32_t count, int32_t type, const RValue* value, int32_t stride,
                      bool zeroGaps);
    virtual void GetSurface(int32_t surface);
    virtual void SetSurface(int32_t surface, int32_t offset);
    // New memory-manager blocks (the caller frees them) or null; the length through *outLength.
    virtual uint8_t* Compress(int32_t offset, int32_t count, int32_t* outLength);
    virtual uint8_t* Decompress(int32_t* outLength);

    // fread and fwrite of the in-memory files: the bytes moved.
    int32_t ReadBytes(void* destination, int32_t elementSize, int32_t count);
    int32_t WriteBytes(const void* source, int32_t elementSize, int32_t count);
    // A NUL-terminated text (null writes the text of the one character 4); the Write result.
    int32_t WriteString(const char* text);
    // A new memory-manager copy of a text read at the position, or null.
    char* ReadString();

    void AddRef() { ++m_refCount; }
    void Release();

    uint8_t* Data() const { return m_data; }
    int32_t Size() const { return m_size; }
    int32_t Kind() const { return m_kind; }
    int32_t Alignment() const { return m_alignment; }
    int32_t Position() const { return m_position; }
    int32_t UsedSize() const { return m_usedSize; }
    int32_t Phase() const { return m_phase; }
    int32_t RefCount() const { return m_refCount; }
    // Raises the used size to `end` (at most the size); never lowers it.
    void MarkUsed(int64_t end);

protected:
    void AlignPosition();
    void WrapStep();
    bool GrowToHold(int64_t end); // doubling from 4; false beyond BUFFER_MAX_SIZE
    void Allocate(int32_t size, int32_t alignment);
    // The range rule over a bound (clamped, or wrapped for digests of wrap buffers); calls `piece` per piece.
    template <typename F> void ForRange(int32_t offset, int32_t count, int32_t bound, bool wrap, F piece) const;

    uint8_t* m_block = nullptr;
    uint32_t m_allocatedSize = 0;
    uint8_t* m_data = nullptr;
    int32_t m_size = 0;
    int32_t m_alignment = 1;
    int32_t m_kind = BUFFER_GROW;
    int32_t m_position = 0;
    int32_t m_usedSize = 0;
    int32_t m_phase = 0;
    bool m_ownsMemory = true;
    // The end of the bytes the inline paths may touch: the size for the kinds they serve (fixed, grow or vbuffer
    // with no alignment), 0 for every other buffer, so that room is one compare (kept by NotePlain, which every
    // change of the size, kind or alignment calls).
    uint32_t m_inlineEnd = 0;
    int32_t m_refCount = 0;

    void NotePlain()
    {
        const bool plain =
            (m_kind == BUFFER_FIXED || m_kind == BUFFER_GROW || m_kind == BUFFER_VBUFFER) && m_alignment <= 1;
        m_inlineEnd = plain ? static_cast<uint32_t>(m_size) : 0;
    }
    // Whether `bytes` (at least 1) fit at the position of a plain buffer (the position may be below 0 after a wrap
    // seek, which reads as past any end here).
    bool InlineRoom(uint32_t bytes) const
    {
        return static_cast<uint64_t>(static_cast<uint32_t>(m_position)) + bytes <= m_inlineEnd;
    }
    template <bool Release> bool ReadInlineAs(int32_t type, RValue* out);
};

// Kinds 0, 1, 2 and 4.
class Buffer_Standard : public IBuffer
{
public:
    using IBuffer::IBuffer;
    ~Buffer_Standard() override = default;
};

// buffer_fast: single bytes only, no alignment, wrapping or growth; reads give reals.
class Buffer_Fast : public IBuffer
{
public:
    using IBuffer::IBuffer;
    ~Buffer_Fast() override = default;
    int32_t Write(int32_t type, const RValue* value) override;
    int32_t Read(int32_t type, RValue* out) override;
    void Peek(int32_t offset, int32_t type, RValue* out) override;
    void Poke(int32_t offset, int32_t type, const RValue* value) override;
};

// The inline paths copy values in host order, which is the buffers' little-endian order.
static_assert(std::endian::native == std::endian::little, "buffer values are stored little-endian");

inline bool IBuffer::WriteRealInline(int32_t type, double value)
{
    switch (type) {
    case BUFFER_U8:
    case BUFFER_S8:
        if (!InlineRoom(1)) return false;
        m_data[m_position] = static_cast<uint8_t>(static_cast<uint32_t>(Real_ToInt64(value)));
        m_position += 1;
        break;
    case BUFFER_F32: {
        if (!InlineRoom(4)) return false;
        const float f = static_cast<float>(value);
        std::memcpy(m_data + m_position, &f, 4);
        m_position += 4;
        break;
    }
    case BUFFER_F64:
        if (!InlineRoom(8)) return false;
        std::memcpy(m_data + m_position, &value, 8);
        m_position += 8;
        break;
    default:
        return false;
    }
    if (m_position > m_usedSize) m_usedSize = m_position;
    return true;
}

template <bool Release> inline bool IBuffer::ReadInlineAs(int32_t type, RValue* out)
{
    RValue value;
    switch (type) {
    case BUFFER_U8:
        if (!InlineRoom(1)) return false;
        value = RValue_MakeInt32(m_data[m_position]);
        m_position += 1;
        break;
    case BUFFER_S8:
        if (!InlineRoom(1)) return false;
        value = RValue_MakeInt32(static_cast<int8_t>(m_data[m_position]));
        m_position += 1;
        break;
    case BUFFER_F32: {
        if (!InlineRoom(4)) return false;
        float f;
        std::memcpy(&f, m_data + m_position, 4);
        value = RValue_MakeReal(f);
        m_position += 4;
        break;
    }
    case BUFFER_F64: {
        if (!InlineRoom(8)) return false;
        double d;
        std::memcpy(&d, m_data + m_position, 8);
        value = RValue_MakeReal(d);
        m_position += 8;
        break;
    }
    default:
        return false;
    }
    if constexpr (Release) RValue_Free(out);
    *out = value;
    return true;
}

// The one rule of bulk copies into a buffer: `count` bytes (all for a negative count) of `source` (length
// `sourceLength`) from `sourceOffset` to `destinationOffset` of the buffer. The final destination offset, or -1
// when nothing can be copied. The buffer's position stays.
int32_t IBuffer_CopyMemory(IBuffer* buffer, const void* source, int32_t sourceLength, int32_t sourceOffset,
                           int32_t count, int32_t destinationOffset, bool growAllowed, bool destinationWrap,
                           bool sourceWrap);
// The same rule between two plain blocks (no growth, no used size).
int32_t IBuffer_CopyBetweenMemory(void* destination, int32_t destinationLength, const void* source,
                                  int32_t sourceLength, int32_t sourceOffset, int32_t count,
                                  int32_t destinationOffset, bool destinationWrap, bool sourceWrap);
