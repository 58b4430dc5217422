// The operations of IBuffer that turn a range into something else or fill the buffer from something else:
// Base64, digests, zlib, files and surface pixels; and the single-byte overrides of Buffer_Fast.
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/ArgumentFetch.h"
#include "core/Base64.h"
#include "core/Console.h"
#include "core/Crc32.h"
#include "core/MD5.h"
#include "core/MemoryManager.h"
#include "core/Sha1.h"
#include "core/StringValues.h"
#include "io/Buffer.h"
#include "io/LoadSave.h"
#include "render/Surfaces.h"

// Hands the bytes of a range to `piece`: a single stretch when `wrap` is false, possibly several
// when it is true. A negative count stands for `bound` bytes. `piece` is not called at all when
// the bound or the count is zero, so callers must set up the result for "no bytes" beforehand.
template <typename F> void IBuffer::ForRange(int32_t offset, int32_t count, int32_t bound, bool wrap, F piece) const
{
    if (bound <= 0) return;
    int64_t n = count < 0 ? bound : count;
    // The double modulo also brings negative offsets into 0..bound-1: with a bound of 10, offset
    // -3 becomes 7.
    if (wrap) {
        // Digests of a wrap buffer run on past the end at offset 0 (a count above the bound repeats bytes).
        int64_t o = ((static_cast<int64_t>(offset) % bound) + bound) % bound;
        // With a bound of 10, offset 7 and count 15, the pieces are 3 bytes from 7, 10 bytes from
        // 0 and 2 bytes from 0.
        while (n > 0) {
            int64_t chunk = std::min<int64_t>(n, bound - o);
            piece(m_data + o, static_cast<size_t>(chunk));
            n -= chunk;
            o = 0;
        }
        return;
    }
    // An offset past the end is pulled back to the last byte instead of giving an empty range:
    // with a bound of 10, offset 12 becomes 9 and at most one byte is passed on.
    int64_t o = std::clamp<int64_t>(offset, 0, bound - 1);
    n = std::min<int64_t>(n, bound - o);
    if (n > 0) piece(m_data + o, static_cast<size_t>(n));
}

namespace {

void SetString(RValue* out, const char* text)
{
    // The old value is released first, because the initialisation that follows overwrites it.
    RValue_Free(out);
    RValue_InitString(out, text);
}

} // namespace

// The range ends at the used size and does not wrap, even for a wrap buffer; the digests below
// instead run over the full size and do wrap.
void IBuffer::Base64Encode(RValue* out, int32_t offset, int32_t count)
{
    if (out == nullptr) return;
    std::vector<uint8_t> bytes;
    ForRange(offset, count, m_usedSize, false,
             [&bytes](const uint8_t* p, size_t n) { bytes.insert(bytes.end(), p, p + n); });
    std::string text = Base64_EncodeString(bytes.data(), bytes.size());
    SetString(out, text.c_str());
}

// Decodes into a temporary vector first, so the buffer stays untouched when the text is null, too
// long or yields no bytes; those cases return 0.
int32_t IBuffer::Base64Decode(const char* text, int32_t destinationOffset, int32_t count)
{
    if (text == nullptr) return 0;
    size_t length = Base64_DecodedLength(text);
    if (length == 0 || length > static_cast<size_t>(BUFFER_MAX_SIZE)) return 0;
    std::vector<uint8_t> bytes(length);
    size_t written = Base64_Decode(text, bytes.data());
    if (written == 0) return 0;
    // Only the bytes really decoded are offered to the copy, not the length worked out beforehand.
    // The flags are derived from the buffer: a grow buffer, or one of size zero, sets the first,
    // and a wrap buffer the second.
    IBuffer_CopyMemory(this, bytes.data(), static_cast<int32_t>(written), 0, count, destinationOffset,
                       m_kind == BUFFER_GROW || m_size == 0, m_kind == BUFFER_WRAP, false);
    return 1;
}

void IBuffer::MD5(RValue* out, int32_t offset, int32_t count)
{
    // With a size of zero `out` keeps its old value, whereas SHA1 and CRC32 still store the result
    // for no bytes.
    if (out == nullptr || m_size <= 0) return;
    MD5Context context;
    MD5_Init(&context);
    ForRange(offset, count, m_size, m_kind == BUFFER_WRAP,
             [&context](const uint8_t* p, size_t n) { MD5_Update(&context, p, n); });
    MD5_Final(&context);
    // 32 hex digits and the terminator.
    char hex[33];
    MD5_ToHex(context.digest, hex);
    SetString(out, hex);
}

void IBuffer::SHA1(RValue* out, int32_t offset, int32_t count)
{
    if (out == nullptr) return;
    SHA1Context context;
    SHA1_Reset(&context);
    ForRange(offset, count, m_size, m_kind == BUFFER_WRAP,
             [&context](const uint8_t* p, size_t n) { SHA1_Input(&context, p, n); });
    SHA1_Result(&context);
    char hex[41];
    // Each word prints eight digits and a terminator, which the next word overwrites. The last one
    // starts at 32 and puts its terminator at index 40, the end of the array.
    for (int i = 0; i < 5; ++i)
        std::snprintf(hex + 8 * i, 9, "%08x", context.digest[i]);
    SetString(out, hex);
}

void IBuffer::CRC32(RValue* out, int32_t offset, int32_t count)
{
    if (out == nullptr) return;
    // The running value is carried across the pieces: a wrap buffer's range may cover its bytes many times over,
    // and is never copied out whole.
    uint32_t crc = CRC32_Buffer(nullptr, 0);
    ForRange(offset, count, m_size, m_kind == BUFFER_WRAP,
             [&crc](const uint8_t* p, size_t n) { crc = CRC32_Continue(crc, p, n); });
    // A double holds every 32-bit unsigned value exactly, so the checksum reaches the script
    // unchanged and never negative.
    RValue_Free(out);
    *out = RValue_MakeReal(static_cast<double>(crc));
}

// Returns a new memory-manager block that the caller must free, or null with a length of 0 when
// the range is empty or zlib fails.
uint8_t* IBuffer::Compress(int32_t offset, int32_t count, int32_t* outLength)
{
    *outLength = 0;
    const uint8_t* start = nullptr;
    size_t n = 0;
    // Without wrapping there is at most one piece, so keeping its pointer and length is enough and
    // the bytes need no copy.
    ForRange(offset, count, m_usedSize, false, [&](const uint8_t* p, size_t k) {
        start = p;
        n = k;
    });
    if (n == 0) return nullptr;
    // Room for data that does not shrink: 1000 bytes get 10 + 1000 + 12 = 1022. compress2 takes
    // this as the limit and replaces it with the length it really wrote.
    uLongf capacity = static_cast<uLongf>(n / 100 + n + 12);
    auto* block = static_cast<uint8_t*>(MM_ALLOC(capacity, false));
    if (compress2(block, &capacity, start, static_cast<uLong>(n), Z_DEFAULT_COMPRESSION) != Z_OK) {
        MM_FREE(block);
        return nullptr;
    }
    *outLength = static_cast<int32_t>(capacity);
    // Cuts the block down to the compressed length.
    return static_cast<uint8_t*>(MM_REALLOC(block, capacity));
}

// Inflates the used bytes from the start of the block, whatever the buffer's position. The caller
// owns the returned block, whose allocation may be larger than the length reported.
uint8_t* IBuffer::Decompress(int32_t* outLength)
{
    *outLength = 0;
    if (m_data == nullptr || m_usedSize <= 0) return nullptr;
    z_stream z{};
    int status = inflateInit(&z);
    if (status != Z_OK) {
        DiagnosticConsole.Output("inflateInit failed with error:%d\n", status);
        return nullptr;
    }
    // With 10000 used bytes the step is 20000, so the capacity goes 20000, 40000, 60000; inputs up
    // to 4096 bytes start at 8192.
    const size_t step = std::max<size_t>(8192, 2 * static_cast<size_t>(m_usedSize));
    size_t capacity = step;
    auto* block = static_cast<uint8_t*>(MM_ALLOC(capacity, false));
    z.next_in = m_data;
    z.avail_in = static_cast<uInt>(m_usedSize);
    for (;;) {
        // Worked out anew on each pass, because growing the block may move it; total_out says how
        // much is already filled.
        z.next_out = block + z.total_out;
        z.avail_out = static_cast<uInt>(capacity - z.total_out);
        status = inflate(&z, Z_NO_FLUSH);
        // The only way out with a result. Bytes that follow the end of the stream are ignored.
        if (status == Z_STREAM_END) break;
        // A full output area means that there may be more to come, so this is not yet an error.
        if (status == Z_OK && z.avail_out == 0) {
            // The output grows by one step at a time, up to the largest buffer there may be.
            if (capacity + step > static_cast<size_t>(BUFFER_MAX_SIZE)) {
                status = Z_MEM_ERROR;
            } else {
                capacity += step;
                block = static_cast<uint8_t*>(MM_REALLOC(block, capacity));
                continue;
            }
        } else if (status == Z_OK) {
            status = Z_DATA_ERROR; // the input ended before the stream did
        }
        // The message belongs to the stream, so it is printed before inflateEnd.
        DiagnosticConsole.Output("inflate failed with error:%d %s\n", status, z.msg != nullptr ? z.msg : "");
        inflateEnd(&z);
        MM_FREE(block);
        return nullptr;
    }
    *outLength = static_cast<int32_t>(z.total_out);
    inflateEnd(&z);
    return block;
}

// An empty range still writes a file, of zero length. The static byte gives the writer a non-null
// pointer when the buffer has no block.
int32_t IBuffer::Save(const char* name, int32_t offset, int32_t count)
{
    const uint8_t* start = m_data;
    size_t n = 0;
    ForRange(offset, count, m_usedSize, false, [&](const uint8_t* p, size_t k) {
        start = p;
        n = k;
    });
    static const uint8_t kNothing = 0;
    return LoadSave_WriteSaveFile(name, start != nullptr ? start : &kNothing, n) ? 1 : 0;
}

int32_t IBuffer::Load(const char* name, int32_t sourceOffset, int32_t count, int32_t destinationOffset)
{
    // Web addresses are refused here; only local files are read.
    if (name == nullptr || std::strncmp(name, "http://", 7) == 0 || std::strncmp(name, "https://", 8) == 0) return 0;
    std::vector<uint8_t> bytes;
    // The save area wins over the bundle. If the file exists there but cannot be read, the load
    // fails without trying the bundle.
    if (LoadSave_ExistsInSaveArea(name)) {
        if (!LoadSave_ReadSaveFile(name, bytes)) return 0;
    } else if (LoadSave_ExistsInBundle(name)) {
        if (!LoadSave_ReadBundleFile(name, bytes)) return 0;
    } else {
        return 0;
    }
    if (bytes.size() > static_cast<size_t>(BUFFER_MAX_SIZE)) return 0;
    // An empty file counts as loaded and leaves the buffer as it was.
    if (!bytes.empty())
        IBuffer_CopyMemory(this, bytes.data(), static_cast<int32_t>(bytes.size()), sourceOffset, count,
                           destinationOffset, m_kind == BUFFER_GROW || m_size == 0, m_kind == BUFFER_WRAP, false);
    return 1;
}

void IBuffer::GetSurface(int32_t surface)
{
    if (!Surface_Exists(surface)) return;
    int32_t w = Surface_GetWidth(surface);
    int32_t h = Surface_GetHeight(surface);
    if (w <= 0 || h <= 0) return;
    uint32_t* pixels = Surface_GetPixels(surface, 0, 0, w, h);
    if (pixels == nullptr) return;
    // The source step counts 32-bit pixels and the length counts bytes: for a width of 100, row 2
    // starts 200 pixels in and 400 bytes are written.
    for (int32_t row = 0; row < h; ++row)
        WriteArray(BUFFER_U8, pixels + static_cast<size_t>(row) * w, w * 4);
    // The pixel block was handed over to this method, so it is freed here.
    MM_FREE(pixels);
}

void IBuffer::SetSurface(int32_t surface, int32_t offset)
{
    // A negative offset would read before the block.
    if (offset < 0 || !Surface_Exists(surface)) return;
    // The first factor is widened so that the whole product is 64-bit: 32768 x 32768 x 4 is 2^32,
    // too large for 32 bits.
    int64_t bytes = static_cast<int64_t>(Surface_GetWidth(surface)) * Surface_GetHeight(surface) * 4;
    // All or nothing: a surface that needs more bytes than lie between the offset and the buffer's
    // size is left alone.
    if (bytes <= 0 || offset + bytes > m_size) return;
    Surface_SetPixels(surface, m_data + offset, static_cast<size_t>(bytes));
}

// ---- Buffer_Fast ----

int32_t Buffer_Fast::Write(int32_t type, const RValue* value)
{
    // Only single unsigned bytes are handled: another type gives -4, and a position at the end
    // gives -2. Neither moves the position.
    if (type != BUFFER_U8) return -4;
    if (m_position >= m_size) return -2;
    // Only the low eight bits are kept: 300 is stored as 44 and -1 as 255.
    m_data[m_position] = static_cast<uint8_t>(Arg_GetInt32(value, 0));
    if (m_position >= m_usedSize) m_usedSize = m_position + 1;
    ++m_position;
    return 0;
}

int32_t Buffer_Fast::Read(int32_t type, RValue* out)
{
    // The result becomes 0 before the checks, so a failed read still leaves a valid number in it.
    RValue_Free(out);
    *out = RValue_MakeReal(0.0);
    if (type != BUFFER_U8) return -4;
    // The limit is the size, not the used size, so bytes not yet written can be read.
    if (m_position >= m_size) return -2;
    *out = RValue_MakeReal(m_data[m_position++]);
    return 0;
}

// Leaves the position alone; a wrong type or an offset outside the buffer gives 0.
void Buffer_Fast::Peek(int32_t offset, int32_t type, RValue* out)
{
    RValue_Free(out);
    *out = RValue_MakeReal(0.0);
    if (type == BUFFER_U8 && offset >= 0 && offset < m_size) *out = RValue_MakeReal(m_data[offset]);
}

// Ignores a wrong type or offset without an error code, and does not move the position.
void Buffer_Fast::Poke(int32_t offset, int32_t type, const RValue* value)
{
    if (type != BUFFER_U8 || offset < 0 || offset >= m_size) return;
    m_data[offset] = static_cast<uint8_t>(Arg_GetInt32(value, 0));
    // The used size reaches just past the highest byte written: with 4 used, a poke at 9 makes it
    // 10.
    if (offset >= m_usedSize) m_usedSize = offset + 1;
}
