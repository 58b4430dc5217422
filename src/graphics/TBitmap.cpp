/*
 * Keeps a bitmap as one heap block, a BMP file without its two leading letters, and converts
 * between that form, BMP files and 32-bit pixel arrays. The header therefore takes 52 bytes
 * instead of 54, and rows lie top first without padding. A bitmap gets its block by locking it
 * after size and format are set, by copying another bitmap, by taking over a finished block or by
 * reading a BMP. Size, format and stride are held beside the block and have to agree with it. The
 * loader keeps one such block and hands out bitmaps made from copies of it.
 */
#include "graphics/TBitmap.h"

#include "core/Console.h"
#include "graphics/Bitmap32.h"
#include "library/Stream.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The largest side a bitmap may have (what a texture holds).
constexpr int32_t kBitmapMaxSide = 16384;

// Put together byte by byte, low byte first, so the address needs no alignment and the machine's
// byte order does not matter.
uint32_t BlockU32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint16_t BlockU16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
void PutBlockU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutBlockU16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Any depth not listed counts as 32 bits. ReadBMP refuses such depths before it asks.
uint32_t FormatOfBits(uint32_t bits)
{
    switch (bits) {
    case 1: return BITMAP_1BIT;
    case 4: return BITMAP_4BIT;
    case 8: return BITMAP_8BIT;
    case 15: return BITMAP_15BIT;
    case 16: return BITMAP_16BIT;
    case 24: return BITMAP_24BIT;
    default: return BITMAP_32BIT;
    }
}

// The inverse of FormatOfBits, indexed by the format's number; 0 and anything above 7 give 32.
uint16_t BitsOfFormat(uint32_t format)
{
    static const uint16_t bits[] = {32, 1, 4, 8, 15, 16, 24, 32};
    return format <= 7 ? bits[format] : 32;
}

// The 52-byte header of the blocks this system makes: file size, pixel offset 52, a 40-byte information header.
void WriteBlockHeader(uint8_t* block, uint32_t blockSize, int32_t width, int32_t height, uint16_t bits)
{
    // Fields not written below, such as the compression, stay 0, which means uncompressed.
    std::memset(block, 0, BITMAP_HEADER_SIZE);
    // The size of the file this block would make, with the two missing letters counted: a 2 x 2
    // image of 32 bits has 16 pixel bytes, a block of 68 and a file size of 70.
    PutBlockU32(block + 0, blockSize + 2);
    PutBlockU32(block + 8, BITMAP_HEADER_SIZE);
    PutBlockU32(block + 12, 40);
    PutBlockU32(block + 16, static_cast<uint32_t>(width));
    PutBlockU32(block + 20, static_cast<uint32_t>(height));
    PutBlockU16(block + 24, 1);
    PutBlockU16(block + 26, bits);
}

} // namespace

TBitmap* TBitmap_Create()
{
    return new TBitmap();
}

TBitmap::~TBitmap()
{
    Release();
}

// Drops only the pixels. Width, height, format and stride stay, and the change counter is left to
// the callers.
void TBitmap::Release()
{
    delete[] m_block;
    m_block = nullptr;
    m_data = nullptr;
    m_blockSize = 0;
}

// Bytes per row without padding: 10 pixels of 1 bit take 2 bytes, 5 pixels of 4 bits take 3. A
// negative width counts as 0. The sum is done in 64 bits and capped, so a huge width cannot wrap
// to a small stride.
int32_t TBitmap::StrideOf(uint32_t format, int32_t width)
{
    const int64_t w = std::max(0, width);
    int64_t stride;
    switch (format) {
    case BITMAP_1BIT: stride = (w + 7) / 8; break; // whole bytes: the last pixels of a row are kept
    case BITMAP_4BIT: stride = (w + 1) / 2; break;
    case BITMAP_8BIT: stride = w; break;
    case BITMAP_15BIT:
    case BITMAP_16BIT: stride = 2 * w; break;
    case BITMAP_24BIT: stride = 3 * w; break;
    default: stride = 4 * w; break;
    }
    return static_cast<int32_t>(std::min<int64_t>(stride, INT32_MAX));
}

// Like the two setters below, this records the value and recomputes the stride but does not touch
// an existing block. Set size and format before the first Lock, which allocates from them.
int32_t TBitmap::SetWidth(int32_t width)
{
    m_width = width;
    m_stride = StrideOf(m_format, m_width);
    ++m_changes;
    return m_stride;
}

int32_t TBitmap::SetHeight(int32_t height)
{
    m_height = height;
    m_stride = StrideOf(m_format, m_width);
    ++m_changes;
    return m_stride;
}

int32_t TBitmap::SetFormat(uint32_t format)
{
    m_format = format;
    m_stride = StrideOf(m_format, m_width);
    ++m_changes;
    return m_stride;
}

// The first call allocates a zeroed block for the current size and format; later calls return the
// same pixels. Null means the image would be too large. The row is not range-checked, so it has to
// lie within the height.
uint8_t* TBitmap::Lock(int32_t row, uint8_t** rowPointer, int32_t* stride)
{
    if (m_block == nullptr) {
        // Multiplied in 64 bits so the limit test sees the true size; header and pixels together
        // have to fit a signed 32-bit number.
        const int64_t pixels = int64_t(m_stride) * std::max(0, m_height);
        if (pixels > INT32_MAX - int64_t(BITMAP_HEADER_SIZE)) {
            if (rowPointer != nullptr) *rowPointer = nullptr;
            return nullptr;
        }
        m_blockSize = static_cast<uint32_t>(pixels) + BITMAP_HEADER_SIZE;
        m_block = new uint8_t[m_blockSize]();
        WriteBlockHeader(m_block, m_blockSize, m_width, m_height, BitsOfFormat(m_format));
        m_data = m_block + BITMAP_HEADER_SIZE;
    }
    if (rowPointer != nullptr) *rowPointer = m_data + int64_t(row) * m_stride;
    if (stride != nullptr) *stride = m_stride;
    return m_data;
}

// Size and format survive, so the next Lock makes a fresh zeroed block of the same shape.
void TBitmap::FreePixels()
{
    Release();
    ++m_changes;
}

void TBitmap::Assign(const IBitmap& other)
{
    Release();
    m_width = other.GetWidth();
    m_height = other.GetHeight();
    m_format = other.GetFormat();
    m_stride = StrideOf(m_format, m_width);
    // Pixels are copied only from another TBitmap that has a block; from any other source just the
    // size and format are taken over, and the pixels appear at the first Lock.
    const auto* t = dynamic_cast<const TBitmap*>(&other);
    if (t != nullptr && t->m_block != nullptr) {
        m_blockSize = t->m_blockSize;
        m_block = new uint8_t[m_blockSize];
        std::memcpy(m_block, t->m_block, m_blockSize);
        // The pixels may start beyond the 52-byte header, for instance after a palette, so their
        // distance from the block's start is carried over.
        m_data = m_block + (t->m_data - t->m_block);
        m_format = FormatOfBits(BlockU16(m_block + 26));
        m_stride = StrideOf(m_format, m_width);
    }
    ++m_changes;
}

// Takes ownership of the block whatever the outcome: a refused one is deleted here, so the caller
// must not touch it again. It has to come from new[].
bool TBitmap::AttachBlock(uint8_t* block, uint32_t size)
{
    Release();
    m_error.clear();
    if (block == nullptr || size < BITMAP_HEADER_SIZE) {
        delete[] block;
        return Refuse("the bitmap block is shorter than its header");
    }
    const uint32_t offset = BlockU32(block + 8);
    const int32_t w = static_cast<int32_t>(BlockU32(block + 16)), h = static_cast<int32_t>(BlockU32(block + 20));
    // The offset is compared with the size first, because the subtraction that follows is unsigned
    // and would wrap.
    if (offset < BITMAP_HEADER_SIZE || offset > size || w < 0 || h < 0 ||
        int64_t(w) * h * 4 > int64_t(size - offset)) {
        delete[] block;
        return Refuse("the bitmap block's pixels do not fit in it");
    }
    m_block = block;
    m_blockSize = size;
    m_data = block + offset;
    m_width = w;
    m_height = h;
    // The block is taken as 32 bits per pixel without asking its header, which is why the size
    // test counts four bytes per pixel.
    m_format = BITMAP_32BIT;
    m_stride = 4 * w;
    ++m_changes;
    return true;
}

// Leaves an empty 0 x 0 bitmap with the reason stored and printed. It returns false so that a
// failing check can return its result directly.
bool TBitmap::Refuse(const char* why)
{
    Release();
    m_width = m_height = 0;
    m_format = BITMAP_32BIT;
    m_stride = 0;
    m_error = why;
    DiagnosticConsole.Output("BMP: %s\n", why);
    return false;
}

// Looks at the stream's bytes from its current position without moving that position. The old
// pixels are gone even when the data is not a BMP, and that case returns false with no message.
// The two numbers are unused.
bool TBitmap::ReadStream(CStream* stream, int32_t, int32_t)
{
    FreePixels();
    if (stream == nullptr || stream->Remaining() < 2) return false;
    const uint8_t* at = stream->Data() + stream->GetPosition();
    if (at[0] != 'B' || at[1] != 'M') return false;
    return ReadBMP(at, static_cast<size_t>(stream->Remaining()));
}

// BMP files from outside are checked against their own size before anything is read: the header, the pixel
// offset, the size (at most 16384 a side), the bits per pixel and the rows (padded to four bytes in the file) all
// have to fit. Rows are kept top first and unpadded; 8-bit images become 32-bit through their palette.
bool TBitmap::ReadBMP(const uint8_t* file, size_t size)
{
    Release();
    m_error.clear();
    if (size < 2 || file[0] != 'B' || file[1] != 'M') return Refuse("not a BMP file");
    // 14 bytes of file header and 40 of information header: with these present, every fixed field
    // read below lies inside the file.
    if (size < 54) return Refuse("the BMP header is cut short");
    if (size - 2 > 0x7FFFFFFF) return Refuse("the BMP file is too large");
    const uint8_t* h = file + 2; // the block's layout: the file from its third byte
    const uint32_t pixelOffset = BlockU32(h + 8);
    const uint32_t infoSize = BlockU32(h + 12);
    const int32_t width = static_cast<int32_t>(BlockU32(h + 16));
    const int32_t rawHeight = static_cast<int32_t>(BlockU32(h + 20));
    const uint16_t bits = BlockU16(h + 26);
    const uint32_t compression = BlockU32(h + 28);
    // Added in 64 bits, since a huge header size would wrap in 32 and pass.
    if (infoSize < 40 || uint64_t(14) + infoSize > size) return Refuse("the BMP information header is not one this reads");
    if (compression != 0) return Refuse("compressed BMP files are not read");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 15 && bits != 16 && bits != 24 && bits != 32)
        return Refuse("the BMP bits per pixel are not one of 1, 4, 8, 15, 16, 24 or 32");
    const bool topDown = rawHeight < 0;
    // Widened before the sign is turned, because the lowest 32-bit value has no positive
    // counterpart.
    const int64_t height = topDown ? -int64_t(rawHeight) : rawHeight;
    if (width <= 0 || height <= 0 || width > kBitmapMaxSide || height > kBitmapMaxSide)
        return Refuse("the BMP size is invalid");
    if (pixelOffset < 14 + infoSize || pixelOffset > size) return Refuse("the BMP pixel offset lies outside the file");
    // A 15-bit file keeps each pixel in two bytes (the top bit unused), as a 16-bit one does.
    const int64_t storedBits = bits == 15 ? 16 : bits;
    // Rounded up to whole groups of 32 bits: 10 pixels of 24 bits are 240 bits, so 32 bytes in the
    // file against a stride of 30 in memory.
    const int64_t fileRow = ((int64_t(width) * storedBits + 31) / 32) * 4;
    if (fileRow * height > int64_t(size - pixelOffset)) return Refuse("the BMP pixels run past the end of the file");

    const uint32_t format = FormatOfBits(bits);
    const int32_t stride = StrideOf(format, width);
    const int32_t rows = static_cast<int32_t>(height);
    const uint8_t* pixels = file + pixelOffset;
    // Turns a row counted from the top into its place in the file. With 4 rows stored bottom
    // first, row 0 is the file's row 3.
    auto fileRowAt = [&](int32_t y) { return pixels + fileRow * (topDown ? y : rows - 1 - y); };

    if (format == BITMAP_8BIT) {
        // The palette follows the information header: four bytes (blue, green, red, unused) per colour.
        const uint32_t used = BlockU32(h + 44);
        const uint64_t paletteAt = 14 + uint64_t(infoSize);
        // Palette entries that fit between the header and the pixels: with a 40-byte header and
        // pixels at 118, (118 - 54) / 4 = 16. The earlier offset check keeps this subtraction from
        // going below zero.
        const uint64_t fits = (pixelOffset - paletteAt) / 4;
        // A count of 0 stands for the full 256, but never more entries are used than fit.
        const uint64_t colours = std::min<uint64_t>(used == 0 ? 256 : used, std::min<uint64_t>(fits, 256));
        const uint8_t* palette = file + paletteAt;
        m_blockSize = static_cast<uint32_t>(int64_t(width) * rows * 4) + BITMAP_HEADER_SIZE;
        m_block = new uint8_t[m_blockSize];
        // The file's header is copied and then corrected where the new block differs: file size,
        // pixel offset, a positive height for rows stored top first, and 32 bits.
        std::memcpy(m_block, h, BITMAP_HEADER_SIZE);
        PutBlockU32(m_block + 0, m_blockSize + 2);
        PutBlockU32(m_block + 8, BITMAP_HEADER_SIZE);
        PutBlockU32(m_block + 20, static_cast<uint32_t>(rows));
        PutBlockU16(m_block + 26, 32);
        m_data = m_block + BITMAP_HEADER_SIZE;
        for (int32_t y = 0; y < rows; ++y) {
            const uint8_t* src = fileRowAt(y);
            uint8_t* dst = m_data + int64_t(y) * width * 4;
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t i = src[x];
                // An index beyond the palette gives opaque black instead of reading into the
                // pixels.
                const uint8_t* c = i < colours ? palette + size_t(i) * 4 : nullptr;
                dst[x * 4 + 0] = c != nullptr ? c[0] : 0;
                dst[x * 4 + 1] = c != nullptr ? c[1] : 0;
                dst[x * 4 + 2] = c != nullptr ? c[2] : 0;
                dst[x * 4 + 3] = 0xFF;
            }
        }
        m_format = BITMAP_32BIT;
    } else {
        // The header and whatever lies between it and the pixels (a palette) stay; the rows follow unpadded.
        const uint32_t dataAt = pixelOffset - 2;
        m_blockSize = dataAt + static_cast<uint32_t>(int64_t(stride) * rows);
        m_block = new uint8_t[m_blockSize];
        std::memcpy(m_block, h, dataAt);
        PutBlockU32(m_block + 20, static_cast<uint32_t>(rows));
        m_data = m_block + dataAt;
        for (int32_t y = 0; y < rows; ++y)
            std::memcpy(m_data + int64_t(y) * stride, fileRowAt(y), size_t(stride));
        m_format = format;
    }
    // Reached only after every check has passed, so a refused file never leaves its size behind.
    m_width = width;
    m_height = rows;
    m_stride = StrideOf(m_format, width);
    ++m_changes;
    return true;
}

// ---------------------------------------------------------------- loader

BitmapLoader::~BitmapLoader()
{
    delete[] m_block;
}

// Each call returns a bitmap with its own copy of the block, since AttachBlock takes ownership;
// the caller deletes the bitmap. The index is only range-checked and does not select different
// pixels.
TBitmap* BitmapLoader::CreateBitmap(int32_t index) const
{
    if (index < 0 || index >= m_count || m_block == nullptr) return nullptr;
    auto* copy = new uint8_t[m_blockSize];
    std::memcpy(copy, m_block, m_blockSize);
    TBitmap* b = TBitmap_Create();
    b->AttachBlock(copy, m_blockSize);
    return b;
}

// Returns a loader even for unusable input, but then without a block, so CreateBitmap gives null.
// The pixel limit leaves room for the header within a signed 32-bit size. The pixels are copied,
// and the caller owns the loader.
BitmapLoader* BitmapLoader_CreateFromPixels(const uint32_t* pixels, int32_t width, int32_t height)
{
    auto* loader = new BitmapLoader();
    if (pixels == nullptr || width <= 0 || height <= 0 || int64_t(width) * height > (INT32_MAX - 64) / 4)
        return loader;
    const uint32_t bytes = static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * 4;
    loader->m_blockSize = bytes + BITMAP_HEADER_SIZE;
    loader->m_block = new uint8_t[loader->m_blockSize];
    WriteBlockHeader(loader->m_block, loader->m_blockSize, width, height, 32);
    std::memcpy(loader->m_block + BITMAP_HEADER_SIZE, pixels, bytes);
    loader->m_count = 1;
    return loader;
}

// ---------------------------------------------------------------- conversions

TBitmap* CBitmap32::ToTBitmap() const
{
    // The pixel array has to match the size exactly, as the row copies below read width times
    // height entries.
    if (width <= 0 || height <= 0 || pixels.size() != size_t(width) * size_t(height)) return nullptr;
    TBitmap* b = TBitmap_Create();
    // Format and size come before Lock, which allocates from them.
    b->SetFormat(BITMAP_32BIT);
    b->SetWidth(width);
    b->SetHeight(height);
    uint8_t* row = nullptr;
    int32_t stride = 0;
    if (b->Lock(0, &row, &stride) == nullptr) {
        delete b;
        return nullptr;
    }
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(row + int64_t(y) * stride, pixels.data() + size_t(y) * size_t(width), size_t(width) * 4);
    b->Unlock();
    return b;
}

bool Bitmap32_FromTBitmap(const TBitmap& source, bool removeBackground, bool smooth, bool keepAlpha, CBitmap32* out)
{
    const uint32_t format = source.GetFormat();
    const int32_t w = source.GetWidth(), h = source.GetHeight();
    if (source.Data() == nullptr || w <= 0 || h <= 0) return false;
    // Keeping alpha needs a source that has it, so only 32 bits will do; otherwise 24 bits are
    // accepted too. Lower depths are refused and leave the output untouched.
    if (keepAlpha ? format != BITMAP_32BIT : (format != BITMAP_24BIT && format != BITMAP_32BIT)) return false;
    CBitmap32 b(w, h);
    const int32_t bytes = format == BITMAP_24BIT ? 3 : 4;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = source.Data() + int64_t(y) * source.Stride();
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t* p = row + x * bytes;
            const uint32_t colour = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
            // Without keepAlpha the pixel becomes opaque whatever the fourth byte holds: the bytes
            // 10, 20, 30 in hex give 0xFF302010.
            b.At(x, y) = keepAlpha ? colour | (uint32_t(p[3]) << 24) : colour | 0xFF000000u;
        }
    }
    if (removeBackground) b.RemoveBackground(smooth);
    *out = std::move(b);
    return true;
}
