// TBitmap: an image held as a block laid out like a BMP file without its two signature bytes (a 52-byte header
// with the pixel-data offset, the size and the bits per pixel, then the rows, top row first, unpadded), behind the
// interface IBitmap. Surface grabs and sprite frames are handed out in it, and it reads BMP files from a stream.
// IBitmapLoader hands out such bitmaps; BitmapLoader holds one 32-bit image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CStream;
struct CBitmap32;

// Pixel formats: 1, 4, 8, 15, 16, 24 and 32 bits per pixel.
enum BitmapFormat : uint32_t
{
    BITMAP_1BIT = 1,
    BITMAP_4BIT = 2,
    BITMAP_8BIT = 3,
    BITMAP_15BIT = 4,
    BITMAP_16BIT = 5,
    BITMAP_24BIT = 6,
    BITMAP_32BIT = 7,
};

constexpr uint32_t BITMAP_HEADER_SIZE = 52;

class IBitmap
{
public:
    virtual ~IBitmap() = default;
    // Reads a BMP file from the stream's position (two ignored words); false, with the reason as ReadError(), and
    // an empty bitmap when the bytes are no BMP this reads.
    virtual bool ReadStream(CStream* stream, int32_t unused1, int32_t unused2) = 0;
    virtual int32_t SetWidth(int32_t width) = 0;
    virtual int32_t GetWidth() const = 0;
    virtual int32_t SetHeight(int32_t height) = 0;
    virtual int32_t GetHeight() const = 0;
    virtual int32_t SetFormat(uint32_t format) = 0;
    virtual uint32_t GetFormat() const = 0;
    // The pixel rows (a zeroed block of stride x height made first when there is none); *rowPointer = row `row`.
    virtual uint8_t* Lock(int32_t row, uint8_t** rowPointer, int32_t* stride) = 0;
    virtual void Unlock() = 0;
    virtual void Assign(const IBitmap& other) = 0;
    virtual void FreePixels() = 0;
    virtual const void* GetPalette() const = 0;
    // Adopts a block (allocated with new[]) of `size` bytes whose header names a 32-bit image.
    virtual bool AttachBlock(uint8_t* block, uint32_t size) = 0;
};

class TBitmap : public IBitmap
{
public:
    TBitmap() = default;
    ~TBitmap() override;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    bool ReadStream(CStream* stream, int32_t unused1, int32_t unused2) override;
    int32_t SetWidth(int32_t width) override;
    int32_t GetWidth() const override { return m_width; }
    int32_t SetHeight(int32_t height) override;
    int32_t GetHeight() const override { return m_height; }
    int32_t SetFormat(uint32_t format) override;
    uint32_t GetFormat() const override { return m_format; }
    uint8_t* Lock(int32_t row, uint8_t** rowPointer, int32_t* stride) override;
    void Unlock() override {}
    void Assign(const IBitmap& other) override;
    void FreePixels() override;
    const void* GetPalette() const override { return nullptr; }
    bool AttachBlock(uint8_t* block, uint32_t size) override;

    // Reads a BMP file held in memory (as ReadStream from its first byte).
    bool ReadBMP(const uint8_t* file, size_t size);
    const uint8_t* Block() const { return m_block; }
    uint32_t BlockSize() const { return m_blockSize; }
    const uint8_t* Data() const { return m_data; }
    int32_t Stride() const { return m_stride; }
    int32_t ChangeCounter() const { return m_changes; }
    const std::string& ReadError() const { return m_error; }

    static int32_t StrideOf(uint32_t format, int32_t width);

private:
    void Release();
    bool Refuse(const char* why);

    uint8_t* m_block = nullptr;
    uint8_t* m_data = nullptr;
    uint32_t m_blockSize = 0;
    uint32_t m_format = BITMAP_32BIT;
    int32_t m_width = 0, m_height = 0;
    int32_t m_stride = 0;
    int32_t m_changes = -1;
    std::string m_error;
};

TBitmap* TBitmap_Create();

class IBitmapLoader
{
public:
    virtual ~IBitmapLoader() = default;
    // True when every image is a frame of its own; false when the one image is a strip to be cut into frames.
    virtual bool HasFrames() const = 0;
    virtual int32_t GetCount() const = 0;
    // A new bitmap the caller owns; null for an index past the images.
    virtual TBitmap* CreateBitmap(int32_t index) const = 0;
};

class BitmapLoader : public IBitmapLoader
{
public:
    ~BitmapLoader() override;
    bool HasFrames() const override { return false; }
    int32_t GetCount() const override { return m_count; }
    TBitmap* CreateBitmap(int32_t index) const override;

    uint8_t* m_block = nullptr;
    uint32_t m_blockSize = 0;
    int32_t m_count = 0;
    int32_t m_second = 1;
};

// One 32-bit image (red in the low byte) copied into a 52-byte-header block.
BitmapLoader* BitmapLoader_CreateFromPixels(const uint32_t* pixels, int32_t width, int32_t height);

// The pixels of a 24- or 32-bit bitmap: the colour bytes with alpha 255 (or, with keepAlpha, a 32-bit bitmap's
// words as they are), then the background removal with removeBackground. False (bitmap untouched) for other
// formats or an empty bitmap.
bool Bitmap32_FromTBitmap(const TBitmap& source, bool removeBackground, bool smooth, bool keepAlpha, CBitmap32* out);
