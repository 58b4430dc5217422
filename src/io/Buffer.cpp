/*
 * Implements a byte block with a moving position, typed access through script values, raw byte
 * access, copying and filling. Typed writes and reads first align the position, then pass
 * fixed-size values through a little-endian staging array. At the end of the block a growing
 * buffer enlarges itself on writes, a wrapping one goes on from the start, and the other kinds
 * refuse or cut the request. m_phase keeps the bytes passed in earlier turns, modulo the
 * alignment, so typed alignment carries on across the wrap. m_usedSize is the high-water mark of
 * what was written, kept by MarkUsed.
 */
#include "io/Buffer.h"

#include <algorithm>
#include <cstring>

#include "core/ArgumentFetch.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/StringValues.h"

namespace {

// The two types without a fixed size: Encode and Buffer_SizeOfType give 0 for them, and callers
// measure the text themselves.
bool IsText(int32_t type)
{
    return type == BUFFER_STRING || type == BUFFER_TEXT;
}

// Encodes a script value as a data type into at most 8 bytes; 0 for the texts and unknown types.
int32_t Encode(int32_t type, const RValue* value, uint8_t out[8])
{
    // Stores the low n bytes, lowest first, whatever the host's byte order: 0x1234 with n = 2
    // becomes 34 12. Higher bits are dropped, so -1 as an 8-bit value is stored as FF.
    auto put = [out](uint64_t bits, int32_t n) {
        for (int32_t i = 0; i < n; ++i)
            out[i] = static_cast<uint8_t>(bits >> (8 * i));
        return n;
    };
    switch (type) {
    case BUFFER_U8:
    case BUFFER_S8:
        return put(static_cast<uint32_t>(Arg_GetInt32(value, 0)), 1);
    case BUFFER_U16:
        return put(Arg_GetUInt32(value, 0), 2);
    case BUFFER_S16:
        return put(static_cast<uint32_t>(Arg_GetInt32(value, 0)), 2);
    case BUFFER_U32:
        return put(Arg_GetUInt32(value, 0), 4);
    case BUFFER_S32:
        return put(static_cast<uint32_t>(Arg_GetInt32(value, 0)), 4);
    case BUFFER_F16:
        return put(Buffer_FloatToHalf(static_cast<float>(Arg_GetReal(value, 0))), 2);
    case BUFFER_F32: {
        float f = Arg_GetFloat(value, 0);
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        return put(bits, 4);
    }
    case BUFFER_F64: {
        double d = Arg_GetReal(value, 0);
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        return put(bits, 8);
    }
    case BUFFER_BOOL:
        return put(Arg_GetBool(value, 0) ? 1u : 0u, 1);
    case BUFFER_U64:
        return put(static_cast<uint64_t>(RValue_ToInt64(value)), 8);
    default:
        return 0;
    }
}

// Decodes the bytes of a fixed-size data type into a script value; false for an unknown type (real 0).
bool Decode(int32_t type, const uint8_t* in, RValue* out)
{
    // The input must hold as many bytes as the type's size. Texts and unknown types have size 0,
    // read nothing and end in the default case.
    uint64_t bits = 0;
    int32_t n = Buffer_SizeOfType(type);
    for (int32_t i = 0; i < n; ++i)
        bits |= static_cast<uint64_t>(in[i]) << (8 * i);
    switch (type) {
    case BUFFER_U8:
        *out = RValue_MakeInt32(static_cast<int32_t>(bits));
        return true;
    // The narrowing cast restores the sign: byte FF becomes -1, where the unsigned case gives 255.
    case BUFFER_S8:
        *out = RValue_MakeInt32(static_cast<int8_t>(bits));
        return true;
    case BUFFER_U16:
        *out = RValue_MakeInt32(static_cast<int32_t>(bits));
        return true;
    case BUFFER_S16:
        *out = RValue_MakeInt32(static_cast<int16_t>(bits));
        return true;
    // Values above 2147483647 do not fit a 32-bit integer, so the result is 64-bit: FFFFFFFF reads
    // as 4294967295.
    case BUFFER_U32:
        *out = RValue_MakeInt64(static_cast<int64_t>(bits));
        return true;
    case BUFFER_S32:
        *out = RValue_MakeInt32(static_cast<int32_t>(static_cast<uint32_t>(bits)));
        return true;
    case BUFFER_F16:
        *out = RValue_MakeReal(Buffer_HalfToFloat(static_cast<uint16_t>(bits)));
        return true;
    case BUFFER_F32: {
        uint32_t b = static_cast<uint32_t>(bits);
        float f;
        std::memcpy(&f, &b, 4);
        *out = RValue_MakeReal(f);
        return true;
    }
    case BUFFER_F64: {
        double d;
        std::memcpy(&d, &bits, 8);
        *out = RValue_MakeReal(d);
        return true;
    }
    case BUFFER_BOOL:
        *out = RValue_MakeInt32(bits != 0 ? 1 : 0);
        return true;
    // Script integers are signed, so a value with the top bit set reads as negative.
    case BUFFER_U64:
        *out = RValue_MakeInt64(static_cast<int64_t>(bits));
        return true;
    default:
        *out = RValue_MakeReal(0.0);
        return false;
    }
}

// Frees the value that out held, so out must be a valid value on entry.
void SetText(RValue* out, const uint8_t* bytes, int32_t length)
{
    RefString* s = RefString::Create(reinterpret_cast<const char*>(bytes), length);
    RValue_Free(out);
    RValue_InitString(out, nullptr);
    RValue_TakeString(out, s);
}

// Length of the text at `offset`: up to the first NUL or the end of the block.
int32_t TextLength(const uint8_t* data, int32_t offset, int32_t size)
{
    // The offset must not lie beyond the size: the difference would turn negative and become a
    // huge unsigned length.
    const void* nul = std::memchr(data + offset, 0, static_cast<size_t>(size - offset));
    return nul != nullptr ? static_cast<int32_t>(static_cast<const uint8_t*>(nul) - (data + offset)) : size - offset;
}

int32_t ClampToInt32(int64_t v)
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

} // namespace

// A result of 0 marks a text or an unknown type; callers use it as "no fixed size".
int32_t Buffer_SizeOfType(int32_t type)
{
    switch (type) {
    case BUFFER_U8:
    case BUFFER_S8:
    case BUFFER_BOOL:
        return 1;
    case BUFFER_U16:
    case BUFFER_S16:
    case BUFFER_F16:
        return 2;
    case BUFFER_U32:
    case BUFFER_S32:
    case BUFFER_F32:
        return 4;
    case BUFFER_F64:
    case BUFFER_U64:
        return 8;
    default:
        return 0;
    }
}

// Works on the bits of the 32-bit float: the exponent bias drops from 127 to 15, a difference of
// 112, and the mantissa from 23 bits to 10. For 1.0 the exponent 127 gives 15 << 10 = 0x3C00.
uint16_t Buffer_FloatToHalf(double value)
{
    float f = static_cast<float>(value);
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    uint32_t s = (bits >> 16) & 0x8000u;
    int32_t e = static_cast<int32_t>((bits >> 23) & 0xFFu);
    uint32_t m = bits & 0x7FFFFFu;
    // Bit 12 is the highest of the 13 dropped bits; when it is set, this adds one to the last kept
    // bit, so halves round away from zero.
    uint32_t r = m + 2 * (m & 0x1000u);
    if (e == 255 && m >= 0x400000u) return static_cast<uint16_t>(0x7E00u | s);
    // Exponent 143 stands for 65536, beyond the largest finite half, so the result is infinity
    // with the sign kept.
    if (e >= 143) return static_cast<uint16_t>(0x7C00u | s);
    if (e >= 113) {
        // Rounding carried out of the mantissa: the exponent goes up by one and the mantissa
        // becomes 0. For 65520 the exponent is 142, so this gives 31 << 10, which is infinity.
        if (r >= 0x800000u) return static_cast<uint16_t>((static_cast<uint32_t>(e - 111) << 10) | s);
        return static_cast<uint16_t>((static_cast<uint32_t>(e - 112) << 10) | (r >> 13) | s);
    }
    // Too small for a normal half: the implied leading one is made explicit and shifted into the
    // denormal range. 2^-24 has exponent 103 and gives 1; anything with a smaller exponent becomes
    // a signed zero.
    if (e >= 103) return static_cast<uint16_t>((((r | 0x800000u) >> (113 - e)) >> 13) | s);
    return static_cast<uint16_t>(s);
}

float Buffer_HalfToFloat(uint16_t half)
{
    uint32_t s = static_cast<uint32_t>(half & 0x8000u) << 16;
    uint32_t e = (half >> 10) & 0x1Fu;
    uint32_t m = half & 0x3FFu;
    uint32_t bits;
    if (e == 0) {
        if (m == 0) {
            bits = s;
        } else {
            // A denormal half is a normal float: shift the mantissa up until its leading one leaves.
            int32_t exp = 113;
            // Half 0x0001 shifts ten times, taking the exponent from 113 to 103, which is 2^-24.
            while ((m & 0x400u) == 0) {
                m <<= 1;
                --exp;
            }
            m &= 0x3FFu;
            bits = s | (static_cast<uint32_t>(exp) << 23) | (m << 13);
        }
    } else if (e == 31) {
        bits = s | 0x7F800000u | (m << 13);
    } else {
        // Adding 112 moves the exponent from bias 15 to bias 127: 0x3C00 has exponent 15, which
        // becomes 127, the float 1.0.
        bits = s | ((e + 112) << 23) | (m << 13);
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Rounds up to a power of two from 1 to 1024: 0 gives 1, 3 gives 4 and 5000 gives 1024. Allocate's
// address mask needs a power of two.
int32_t Buffer_EffectiveAlignment(int32_t requested)
{
    int32_t a = 1;
    while (a < requested && a < 1024)
        a <<= 1;
    return a;
}

// ---- construction ----

IBuffer::IBuffer() = default;

IBuffer::IBuffer(int32_t size, int32_t kind, int32_t alignment) : m_kind(kind)
{
    Allocate(std::max(size, 0), Buffer_EffectiveAlignment(alignment));
}

// Uses the caller's memory where it lies, without aligning its address; the alignment still
// governs positions. With owns set, the destructor releases it through MM_FREE, so it must come
// from that allocator.
IBuffer::IBuffer(void* memory, int32_t size, int32_t kind, int32_t alignment, bool owns)
    : m_data(static_cast<uint8_t*>(memory)), m_size(std::max(size, 0)), m_kind(kind), m_ownsMemory(owns)
{
    m_block = m_data;
    m_alignment = Buffer_EffectiveAlignment(alignment);
    m_allocatedSize = static_cast<uint32_t>(m_size) + static_cast<uint32_t>(m_alignment);
    NotePlain();
}

// The data begins offset bytes into the block, while m_block keeps the block's own start.
IBuffer::IBuffer(void* block, int32_t offset, int32_t size, int32_t kind)
    : m_block(static_cast<uint8_t*>(block)), m_size(std::max(size, 0)), m_kind(kind)
{
    m_data = m_block + offset;
    m_allocatedSize = static_cast<uint32_t>(offset) + static_cast<uint32_t>(m_size);
    NotePlain();
}

IBuffer::~IBuffer()
{
    // Frees the block and not m_data, which may lie further in because of alignment or an offset.
    if (m_ownsMemory && m_block != nullptr) MM_FREE(m_block);
    m_block = m_data = nullptr;
    m_size = m_usedSize = 0;
    m_allocatedSize = 0;
}

// Replaces the block pointers without freeing the old block; Resize keeps the old ones and does
// that itself.
void IBuffer::Allocate(int32_t size, int32_t alignment)
{
    m_alignment = alignment;
    m_allocatedSize = static_cast<uint32_t>(size) + static_cast<uint32_t>(alignment);
    m_block = static_cast<uint8_t*>(MM_ALLOC(m_allocatedSize, true));
    // The extra alignment bytes leave room to round the start up: with alignment 16, a block at
    // 0x1003 gets its data at 0x1010.
    uintptr_t start = (reinterpret_cast<uintptr_t>(m_block) + alignment - 1) & ~static_cast<uintptr_t>(alignment - 1);
    m_data = reinterpret_cast<uint8_t*>(start);
    m_size = size;
    m_ownsMemory = true;
    NotePlain();
}

// Just counts: reaching zero frees nothing here.
void IBuffer::Release()
{
    if (--m_refCount < 0) DiagnosticConsole.Output("Decrementing buffer ref count to less than zero\n");
}

// Raises the used size to end but not past the block, and does not lower it for a smaller end.
void IBuffer::MarkUsed(int64_t end)
{
    m_usedSize = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(m_usedSize, end), m_size));
}

// ---- positions ----

void IBuffer::AlignPosition()
{
    if (m_alignment <= 1) return;
    int64_t p = m_position;
    // The phase stands for bytes passed in earlier turns. With alignment 4, position 5 and phase 0
    // move to 8, while position 0 and phase 2 move to 2. The result can lie past the end, so
    // callers check the position afterwards.
    int64_t misalign = (p + m_phase) % m_alignment;
    if (misalign != 0) p += m_alignment - misalign;
    m_position = ClampToInt32(p);
}

// Brings a position at or past the end back into the block and adds the skipped turns to the
// phase. With size 10 and alignment 4, position 13 becomes 3 with phase 2; 3 + 2 and 13 leave the
// same remainder.
void IBuffer::WrapStep()
{
    if (m_size <= 0 || m_position < m_size) return;
    int64_t turns = m_position / m_size;
    m_phase = static_cast<int32_t>((m_phase + (turns % m_alignment) * (m_size % m_alignment)) % m_alignment);
    m_position = static_cast<int32_t>(m_position - turns * m_size);
}

// Doubles the size until end fits, starting from 4 for an empty block: size 10 and end 25 give 40.
// An end above the maximum fails with the buffer unchanged; a doubling past the maximum is cut to
// it.
bool IBuffer::GrowToHold(int64_t end)
{
    if (end <= m_size) return true;
    if (end > BUFFER_MAX_SIZE) return false;
    int64_t size = m_size > 0 ? m_size : 4;
    while (size < end)
        size *= 2;
    Resize(static_cast<int32_t>(std::min<int64_t>(size, BUFFER_MAX_SIZE)));
    return true;
}

int32_t IBuffer::Seek(int32_t base, int32_t offset)
{
    switch (base) {
    case BUFFER_SEEK_START:
        // An absolute seek starts the alignment count afresh. The position is not limited to the
        // size, so later accesses must check it.
        m_phase = 0;
        m_position = std::max(0, offset);
        break;
    case BUFFER_SEEK_RELATIVE: {
        int64_t p = static_cast<int64_t>(m_position) + offset;
        if (m_kind == BUFFER_WRAP) {
            if (m_size <= 0) {
                p = 0;
            } else {
                // Each turn backwards takes the size's share of the alignment off the phase, forwards adds it.
                int64_t sizeShare = m_size % m_alignment;
                if (p < 0) {
                    // Rounds the turns up so that the position ends inside the block: with size
                    // 10, -3 needs one turn and becomes 7.
                    int64_t turns = (-p + m_size - 1) / m_size;
                    p += turns * m_size;
                    // The remainder of a negative number is negative in C++, so the alignment is
                    // added before the last modulo to keep the phase from 0 to alignment - 1.
                    m_phase = static_cast<int32_t>(((m_phase - (turns % m_alignment) * sizeShare) % m_alignment +
                                                    m_alignment) %
                                                   m_alignment);
                }
                if (p >= m_size) {
                    int64_t turns = p / m_size;
                    p -= turns * m_size;
                    m_phase = static_cast<int32_t>((m_phase + (turns % m_alignment) * sizeShare) % m_alignment);
                }
            }
        } else {
            p = std::max<int64_t>(0, p);
        }
        m_position = ClampToInt32(p);
        break;
    }
    case BUFFER_SEEK_END:
        m_phase = 0;
        // The offset counts backwards from the end and is held within the block: with size 10,
        // offset 3 gives 7 and offset 0 gives 10.
        m_position = m_size - std::min(std::max(0, offset), m_size);
        break;
    default:
        break;
    }
    return m_position;
}

// ---- typed writes and reads ----

int32_t IBuffer::Write(int32_t type, const RValue* value)
{
    // Results are 0 for success, -1 for a type or text that cannot be written and -2 for no room.
    // An empty wrapping buffer has no byte to write to and is refused first.
    if (m_kind == BUFFER_WRAP && m_size <= 0) return -2;
    // Alignment comes before the type check, so a refused write can still have moved the position.
    AlignPosition();
    if (m_position >= m_size) {
        if (m_kind == BUFFER_WRAP)
            WrapStep();
        else if (m_kind != BUFFER_GROW)
            return -2;
    }
    if (type < BUFFER_U8 || type > BUFFER_TEXT) return -1;
    if (type == BUFFER_U8 || type == BUFFER_S8) {
        uint8_t byte = static_cast<uint8_t>(Arg_GetInt32(value, 0));
        if (m_position >= m_size) {
            if (m_kind == BUFFER_WRAP)
                WrapStep();
            else if (!GrowToHold(static_cast<int64_t>(m_position) + 1))
                return -2;
        }
        m_data[m_position++] = byte;
        MarkUsed(m_position);
        return 0;
    }
    uint8_t staging[8];
    const uint8_t* bytes = staging;
    int64_t length;
    if (IsText(type)) {
        // Texts are written straight from the string, as they can be longer than the staging
        // array. BUFFER_STRING includes the closing NUL and BUFFER_TEXT does not: "ab" takes 3
        // bytes or 2.
        const char* text = Arg_GetString(value, 0);
        if (text == nullptr) return -1;
        bytes = reinterpret_cast<const uint8_t*>(text);
        length = static_cast<int64_t>(std::strlen(text)) + (type == BUFFER_STRING ? 1 : 0);
    } else {
        length = Encode(type, value, staging);
    }
    int64_t end = static_cast<int64_t>(m_position) + length;
    if (end > m_size) {
        if (m_kind == BUFFER_GROW) {
            // Growth must come before the copy below, since it replaces m_data.
            if (!GrowToHold(end)) return -2;
        } else if (m_kind != BUFFER_WRAP) {
            return -2;
        }
    }
    if (m_kind == BUFFER_WRAP) {
        // Goes byte by byte so that a value can straddle the end: four bytes from position 8 of 10
        // land at 8, 9, 0 and 1.
        for (int64_t i = 0; i < length; ++i) {
            m_data[m_position++] = bytes[i];
            MarkUsed(m_position);
            if (m_position >= m_size) {
                m_position = 0;
                // Passing the end counts as one full turn, the same sum as WrapStep makes.
                m_phase = (m_phase + m_size) % m_alignment;
            }
        }
    } else {
        std::memcpy(m_data + m_position, bytes, static_cast<size_t>(length));
        m_position = static_cast<int32_t>(end);
    }
    MarkUsed(m_position);
    return 0;
}

int32_t IBuffer::WriteArray(int32_t type, const void* bytes, int32_t count)
{
    // Takes raw bytes at the unaligned position. It does not wrap: a count that passes the end of
    // a buffer that cannot grow gives -2 and writes nothing.
    if (type != BUFFER_U8) return -4;
    if (count <= 0 || bytes == nullptr) return 0;
    int64_t end = static_cast<int64_t>(m_position) + count;
    if (end > m_size) {
        if (m_kind != BUFFER_GROW || end > BUFFER_MAX_SIZE) return -2;
        // At least doubles the size, so that many small appends do not each copy the whole block.
        Resize(static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(2 * static_cast<int64_t>(m_size), end),
                                                      BUFFER_MAX_SIZE)));
    }
    std::memcpy(m_data + m_position, bytes, static_cast<size_t>(count));
    m_position = static_cast<int32_t>(end);
    MarkUsed(end);
    return 0;
}

int32_t IBuffer::Read(int32_t type, RValue* out)
{
    // The old value is released first, so out must hold a valid value. Failures for lack of data
    // return -1 and leave the real -3 in out.
    RValue_Free(out);
    *out = RValue_MakeReal(0.0);
    if (m_kind == BUFFER_WRAP && m_size <= 0) {
        *out = RValue_MakeReal(-3.0);
        return -1;
    }
    AlignPosition();
    if (m_position >= m_size) {
        if (m_kind != BUFFER_WRAP) {
            *out = RValue_MakeReal(-3.0);
            return -1;
        }
        WrapStep();
    }
    if (IsText(type)) {
        // A text stops at the end of the block even in a wrapping buffer.
        int32_t n = TextLength(m_data, m_position, m_size);
        SetText(out, m_data + m_position, n);
        // Steps over the NUL too. Without one the position ends at size + 1, which the next read
        // treats as past the end.
        m_position = static_cast<int32_t>(static_cast<int64_t>(m_position) + n + 1);
        return 0;
    }
    int32_t n = Buffer_SizeOfType(type);
    // A value that would be cut short is refused, and the position stays where alignment put it.
    if (m_kind != BUFFER_WRAP && static_cast<int64_t>(m_position) + n > m_size) {
        *out = RValue_MakeReal(-3.0);
        return -1;
    }
    uint8_t staging[8] = {};
    if (m_kind == BUFFER_WRAP) {
        for (int32_t i = 0; i < n; ++i) {
            staging[i] = m_data[m_position++];
            if (m_position >= m_size) {
                m_position = 0;
                m_phase = (m_phase + m_size) % m_alignment;
            }
        }
    } else {
        std::memcpy(staging, m_data + m_position, static_cast<size_t>(n));
        m_position += n;
    }
    return Decode(type, staging, out) ? 0 : -1;
}

void IBuffer::Peek(int32_t offset, int32_t type, RValue* out)
{
    // Failed peeks return with out untouched, unlike Read. The position is neither used nor moved,
    // and the offset is not aligned.
    if (offset < 0 || m_size <= 0) return;
    int32_t n = Buffer_SizeOfType(type);
    if (m_kind == BUFFER_WRAP)
        offset %= m_size;
    else if (static_cast<int64_t>(offset) + n > m_size)
        return;
    if (IsText(type)) {
        // An offset equal to the size gets here for texts because their fixed size counts as 0;
        // the result is an empty text.
        if (offset >= m_size) {
            SetText(out, m_data, 0);
            return;
        }
        SetText(out, m_data + offset, TextLength(m_data, offset, m_size));
        return;
    }
    uint8_t staging[8] = {};
    // The modulo matters for wrapping buffers; for other kinds the range check has already kept
    // the whole value inside.
    for (int32_t i = 0; i < n; ++i)
        staging[i] = m_data[(static_cast<int64_t>(offset) + i) % m_size];
    RValue_Free(out);
    Decode(type, staging, out);
}

void IBuffer::Poke(int32_t offset, int32_t type, const RValue* value)
{
    // Poke leaves the position alone and does not enlarge the block: a growing buffer refuses a
    // value past its end just as a fixed one does.
    if (offset < 0 || type < BUFFER_U8 || type > BUFFER_TEXT || m_size <= 0) return;
    if (type == BUFFER_U8 || type == BUFFER_S8) {
        if (m_kind == BUFFER_WRAP)
            offset %= m_size;
        else if (offset >= m_size)
            return;
        m_data[offset] = static_cast<uint8_t>(Arg_GetInt32(value, 0));
        MarkUsed(static_cast<int64_t>(offset) + 1);
        return;
    }
    uint8_t staging[8];
    const uint8_t* bytes = staging;
    int64_t length;
    if (IsText(type)) {
        const char* text = Arg_GetString(value, 0);
        if (text == nullptr) return;
        bytes = reinterpret_cast<const uint8_t*>(text);
        length = static_cast<int64_t>(std::strlen(text)) + (type == BUFFER_STRING ? 1 : 0);
    } else {
        length = Encode(type, value, staging);
    }
    if (m_kind == BUFFER_WRAP)
        offset %= m_size;
    else if (static_cast<int64_t>(offset) + length > m_size)
        return;
    // For a value that wraps, the end is cut to the size, which marks the whole block used.
    MarkUsed(std::min<int64_t>(static_cast<int64_t>(offset) + length, m_size));
    for (int64_t i = 0; i < length; ++i)
        m_data[(offset + i) % m_size] = bytes[i];
}

// ---- bytes ----

int32_t IBuffer::ReadBytes(void* destination, int32_t elementSize, int32_t count)
{
    // Multiplied in 64 bits, since element size times count can exceed 32 bits.
    int64_t n = static_cast<int64_t>(elementSize) * count;
    if (destination == nullptr || n <= 0) return 0;
    auto* out = static_cast<uint8_t*>(destination);
    if (m_kind == BUFFER_WRAP) {
        if (m_size <= 0 || n > INT32_MAX) return 0;
        if (m_position >= m_size) WrapStep();
        int64_t done = 0;
        // Each chunk stops at the end of the block. A wrapping buffer delivers all n bytes,
        // repeating its contents when n exceeds its size, where other kinds return a shorter
        // count.
        while (done < n) {
            int64_t chunk = std::min<int64_t>(n - done, m_size - m_position);
            std::memcpy(out + done, m_data + m_position, static_cast<size_t>(chunk));
            done += chunk;
            m_position += static_cast<int32_t>(chunk);
            if (m_position >= m_size) m_position = 0;
        }
        return static_cast<int32_t>(n);
    }
    if (m_position < 0) m_position = 0;
    if (m_position >= m_size) return 0;
    n = std::min<int64_t>(n, m_size - m_position);
    std::memcpy(out, m_data + m_position, static_cast<size_t>(n));
    m_position += static_cast<int32_t>(n);
    return static_cast<int32_t>(n);
}

int32_t IBuffer::WriteBytes(const void* source, int32_t elementSize, int32_t count)
{
    if (source == nullptr) return 0;
    int64_t n = static_cast<int64_t>(elementSize) * count;
    if (n <= 0) {
        // Even with nothing to write, the bytes up to the position count as used.
        MarkUsed(m_position);
        return 0;
    }
    const auto* in = static_cast<const uint8_t*>(source);
    if (m_kind == BUFFER_GROW) {
        if (m_position < 0) m_position = 0;
        int64_t end = static_cast<int64_t>(m_position) + n;
        if (end > BUFFER_MAX_SIZE) return 0;
        // Grows to exactly the end needed, without the doubling of GrowToHold.
        if (end > m_size) Resize(static_cast<int32_t>(end));
    } else if (m_kind == BUFFER_WRAP) {
        if (m_size <= 0 || n > INT32_MAX) return 0;
        if (m_position >= m_size) WrapStep();
        int64_t done = 0;
        // When n exceeds the size, later bytes overwrite earlier ones, and the full n is still
        // reported.
        while (done < n) {
            int64_t chunk = std::min<int64_t>(n - done, m_size - m_position);
            std::memcpy(m_data + m_position, in + done, static_cast<size_t>(chunk));
            done += chunk;
            m_position += static_cast<int32_t>(chunk);
            MarkUsed(m_position);
            if (m_position >= m_size) m_position = 0;
        }
        return static_cast<int32_t>(n);
    } else {
        if (m_size <= 0 || m_position >= m_size) return 0;
        // Writes as much as fits; the returned count tells the caller how much that was.
        n = std::min<int64_t>(n, m_size - m_position);
    }
    std::memcpy(m_data + m_position, in, static_cast<size_t>(n));
    m_position += static_cast<int32_t>(n);
    MarkUsed(m_position);
    return static_cast<int32_t>(n);
}

int32_t IBuffer::WriteString(const char* text)
{
    static const char kNoText[] = "\x04";
    RValue scratch;
    // A null text is written as kNoText instead of being refused.
    RValue_InitString(&scratch, text != nullptr ? text : kNoText);
    int32_t result = Write(BUFFER_STRING, &scratch);
    RValue_Free(&scratch);
    return result;
}

// The caller owns the returned copy, which comes from MM_ALLOC. The result is null when the read
// failed, because the scratch value is then a number; an empty text gives an allocated empty
// string.
char* IBuffer::ReadString()
{
    RValue scratch = RValue_MakeUndefined();
    Read(BUFFER_STRING, &scratch);
    char* copy = nullptr;
    if (RValue_Kind(&scratch) == KIND_STRING) {
        int32_t n = scratch.str != nullptr ? scratch.str->Length() : 0;
        copy = static_cast<char*>(MM_ALLOC(static_cast<size_t>(n) + 1, false));
        if (n > 0) std::memcpy(copy, scratch.str->Text(), static_cast<size_t>(n));
        copy[n] = 0;
    }
    RValue_Free(&scratch);
    return copy;
}

// ---- resizing, copying, filling ----

int32_t IBuffer::Resize(int32_t newSize)
{
    if (newSize < 0 || newSize > BUFFER_MAX_SIZE) return -1;
    // Allocate overwrites these members, so they are saved for the copy and for freeing.
    uint8_t* oldBlock = m_block;
    uint8_t* oldData = m_data;
    int32_t oldSize = m_size;
    bool owned = m_ownsMemory;
    Allocate(newSize, m_alignment);
    if (oldData != nullptr && std::min(oldSize, newSize) > 0)
        std::memcpy(m_data, oldData, static_cast<size_t>(std::min(oldSize, newSize)));
    // Memory the buffer did not own is left to its owner; from here on the buffer owns its new
    // block. Pointers taken from the old data no longer refer to the buffer.
    if (owned && oldBlock != nullptr) MM_FREE(oldBlock);
    // A position outside the new block goes back to the start, together with its phase.
    if (m_position >= newSize) {
        m_position = 0;
        m_phase = 0;
    }
    m_usedSize = std::min(std::max(m_usedSize, m_position), newSize);
    return m_usedSize;
}

namespace {

// The source side of the copy rule: the offset brought into the source (wrapped, or clamped with the count cut).
void SourceRange(int32_t sourceLength, int32_t sourceOffset, int32_t count, bool sourceWrap, int64_t& so, int64_t& n)
{
    // A negative count means the whole source length.
    n = count < 0 ? sourceLength : count;
    so = sourceOffset;
    if (sourceWrap) {
        // The second modulo makes negative offsets wrap: with length 10, -3 becomes 7. The length
        // must be at least 1, which both callers check. The count is not cut here, so a wrapping
        // source can repeat.
        so = ((so % sourceLength) + sourceLength) % sourceLength;
    } else {
        so = std::clamp<int64_t>(so, 0, sourceLength - 1);
        n = std::min<int64_t>(n, sourceLength - so);
    }
}

// The destination side without growth: false when nothing fits.
bool PlaceDestination(int64_t size, int32_t destinationOffset, bool destinationWrap, int64_t& d, int64_t& n)
{
    if (size <= 0) return false;
    d = destinationOffset;
    if (destinationWrap) {
        d = ((d % size) + size) % size;
        // Returns before the count is cut, so a copy may run round the destination more than once.
        return true;
    }
    d = std::max<int64_t>(d, 0);
    if (d >= size) return false;
    n = std::min<int64_t>(n, size - d);
    return true;
}

// Copies in chunks that stop at either end, wrapping the sides that wrap; used(end) runs after each chunk. The
// final destination offset.
template <typename F>
int64_t CopyChunks(uint8_t* out, int64_t size, const uint8_t* in, int64_t sourceLength, int64_t so, int64_t d,
                   int64_t n, bool destinationWrap, F used)
{
    while (n > 0) {
        // With n 6, a destination of 10 at offset 8 and a source of 4, both wrapping, this copies
        // 2 bytes to 8, 2 to 0 and 2 to 2, and returns 4.
        int64_t chunk = std::min({n, size - d, sourceLength - so});
        std::memcpy(out + d, in + so, static_cast<size_t>(chunk));
        n -= chunk;
        d += chunk;
        so += chunk;
        used(d);
        // A wrapping destination that ends exactly at the end returns 0; a non-wrapping one
        // returns its size.
        if (d >= size) {
            if (!destinationWrap) break;
            d = 0;
        }
        if (so >= sourceLength) so = 0;
    }
    return d;
}

} // namespace

int32_t IBuffer_CopyMemory(IBuffer* buffer, const void* source, int32_t sourceLength, int32_t sourceOffset,
                           int32_t count, int32_t destinationOffset, bool growAllowed, bool destinationWrap,
                           bool sourceWrap)
{
    if (buffer == nullptr || source == nullptr || sourceLength < 1) return -1;
    int64_t so = 0, n = 0, d = 0;
    SourceRange(sourceLength, sourceOffset, count, sourceWrap, so, n);
    if (growAllowed && buffer->Kind() == BUFFER_GROW) {
        // The growing path limits the offset at 0 alone: an offset past the end enlarges the
        // buffer up to it.
        d = std::max<int64_t>(destinationOffset, 0);
        if (d + n > BUFFER_MAX_SIZE) return -1;
        if (d + n > buffer->Size()) buffer->Resize(static_cast<int32_t>(d + n));
    } else if (!PlaceDestination(buffer->Size(), destinationOffset, destinationWrap, d, n)) {
        return -1;
    }
    // A zero count copies nothing but still marks the bytes before the destination offset as used.
    if (n <= 0) {
        buffer->MarkUsed(d);
        return static_cast<int32_t>(d);
    }
    // Data and size are fetched here, after any Resize, which would have replaced them.
    return static_cast<int32_t>(CopyChunks(buffer->Data(), buffer->Size(), static_cast<const uint8_t*>(source),
                                           sourceLength, so, d, n, destinationWrap,
                                           [buffer](int64_t end) { buffer->MarkUsed(end); }));
}

int32_t IBuffer_CopyBetweenMemory(void* destination, int32_t destinationLength, const void* source,
                                  int32_t sourceLength, int32_t sourceOffset, int32_t count,
                                  int32_t destinationOffset, bool destinationWrap, bool sourceWrap)
{
    if (destination == nullptr || source == nullptr || sourceLength < 1) return -1;
    int64_t so = 0, n = 0, d = 0;
    SourceRange(sourceLength, sourceOffset, count, sourceWrap, so, n);
    // Raw memory cannot grow, so the count is cut to the room left, or the call fails when the
    // offset lies past the end.
    if (!PlaceDestination(destinationLength, destinationOffset, destinationWrap, d, n)) return -1;
    return static_cast<int32_t>(CopyChunks(static_cast<uint8_t*>(destination), destinationLength,
                                           static_cast<const uint8_t*>(source), sourceLength, so, d, n,
                                           destinationWrap, [](int64_t) {}));
}

void IBuffer::Copy(int32_t sourceOffset, int32_t count, IBuffer* destination, int32_t destinationOffset)
{
    if (destination == nullptr) return;
    // The result is dropped, so a copy that cannot be placed leaves the destination unchanged
    // without notice.
    IBuffer_CopyMemory(destination, m_data, m_size, sourceOffset, count, destinationOffset,
                       destination->Kind() == BUFFER_GROW || destination->Size() == 0,
                       destination->Kind() == BUFFER_WRAP, m_kind == BUFFER_WRAP);
}

void IBuffer::Fill(int32_t offset, int32_t count, int32_t type, const RValue* value, int32_t stride, bool zeroGaps)
{
    if (m_size <= 0 || type < BUFFER_U8 || type > BUFFER_TEXT) return;
    uint8_t staging[8];
    const uint8_t* element = staging;
    int64_t length;
    // Integer types up to 32 bits all go through the signed conversion here, unlike Encode, which
    // reads the unsigned 16-bit and 32-bit types as unsigned.
    if (type <= BUFFER_S32) {
        uint32_t v = static_cast<uint32_t>(Arg_GetInt32(value, 0));
        length = Buffer_SizeOfType(type);
        for (int64_t i = 0; i < length; ++i)
            staging[i] = static_cast<uint8_t>(v >> (8 * i));
    } else if (IsText(type)) {
        const char* text = Arg_GetString(value, 0);
        if (text == nullptr) return;
        element = reinterpret_cast<const uint8_t*>(text);
        length = static_cast<int64_t>(std::strlen(text)) + (type == BUFFER_STRING ? 1 : 0);
    } else {
        length = Encode(type, value, staging);
    }
    // The count is in bytes, gaps included, not in elements; a negative one covers the buffer's
    // size.
    int64_t total = count < 0 ? m_size : count;
    int64_t start = offset;
    if (m_kind == BUFFER_WRAP) {
        start = ((start % m_size) + m_size) % m_size;
    } else {
        if (start < 0 || start >= m_size) return;
        total = std::min<int64_t>(total, m_size - start);
    }
    // An empty text would never advance the loop below.
    if (length <= 0) return;
    // Element starts: every stride bytes from the offset, or the absolute multiples of the alignment.
    if (stride > 0) length = std::min<int64_t>(length, stride);
    // Gives the gap after an element: stride 4 with 2-byte elements leaves 2, and without a stride
    // an end at 6 with alignment 4 also leaves 2. Elements longer than the stride were cut to it,
    // so the gap is not negative.
    auto padAfter = [&](int64_t end) -> int64_t {
        if (stride > 0) return stride - length;
        return (m_alignment - end % m_alignment) % m_alignment;
    };
    // Without a stride the first element moves up to an aligned offset: start 5 with alignment 4
    // skips 3 bytes. With a stride it begins at the start itself.
    int64_t firstGap = stride > 0 ? 0 : padAfter(start);
    int64_t processed = 0;
    auto at = [this](int64_t pos) -> uint8_t& { return m_data[pos % m_size]; };
    auto gap = [&](int64_t bytes) {
        // The gap must not run past the requested range. Its bytes count as processed and used
        // even when zeroGaps is off and they keep their old contents.
        bytes = std::min(bytes, total - processed);
        for (int64_t i = 0; i < bytes; ++i) {
            if (zeroGaps) at(start + processed + i) = 0;
        }
        processed += bytes;
        MarkUsed(std::min<int64_t>(start + processed, m_size));
    };
    gap(firstGap);
    while (processed < total) {
        // A last element that does not fit whole is left out: 10 bytes with 4-byte elements and
        // stride 4 fill 0 to 7 and leave 8 and 9 alone.
        if (processed + length > total) break;
        for (int64_t i = 0; i < length; ++i)
            at(start + processed + i) = element[i];
        processed += length;
        MarkUsed(std::min<int64_t>(start + processed, m_size));
        int64_t pad = padAfter(start + processed);
        if (pad > 0) gap(pad);
    }
}
