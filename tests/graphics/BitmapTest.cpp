// TBitmap and its BMP reader (hostile files refused with a message), the bitmap loader, the conversions between
// TBitmap and CBitmap32, and backgrounds held as bitmaps getting their texture and own page entry.
#include "GraphicsDataFixture.h"

#include "core/Console.h"
#include "datapack/BmpFiles.h"
#include "graphics/Background.h"
#include "graphics/Bitmap32.h"
#include "graphics/TBitmap.h"
#include "library/Stream.h"
#include "render/TextureTable.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace graphicstest;

namespace {

// A 3 x 2 image (rows padded in the file): red, green, blue over white, black, grey.
datapack::Image SmallImage()
{
    // Red sits in the low byte and alpha in the top one, so 0xFF0000FF is opaque red. Three pixels
    // of 3 bytes make 9, which the file pads to 12, so a reader that ignores padding goes wrong on
    // the second row.
    datapack::Image im(3, 2, 0);
    const uint32_t px[6] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF, 0xFF000000, 0x80808080};
    for (int i = 0; i < 6; ++i)
        im.pixels[size_t(i)] = px[i];
    return im;
}

// The bytes of a pixel of a read bitmap, as stored: blue, green, red (and alpha for 32 bits).
std::vector<uint8_t> PixelBytes(const TBitmap& b, int32_t x, int32_t y, int32_t n)
{
    // The row offset is widened to 64 bits before multiplying. The caller passes the byte count
    // that matches the bitmap's format, since n also serves as the step from pixel to pixel.
    const uint8_t* p = b.Data() + int64_t(y) * b.Stride() + x * n;
    return std::vector<uint8_t>(p, p + n);
}

// Captures console output around each test, so that the messages of refused files can be checked
// as well as the return values.
class BitmapTest : public GraphicsDataTest
{
protected:
    void SetUp() override
    {
        GraphicsDataTest::SetUp();
        // The captured text is shared between tests, so it is emptied before the hook starts
        // adding to it.
        ConsoleText().clear();
        Console_SetDebuggerHook(CaptureConsole);
    }
    void TearDown() override
    {
        // Unhooked before the base class cleans up, so output from that cleanup is not captured.
        Console_SetDebuggerHook(nullptr);
        GraphicsDataTest::TearDown();
    }
};

TEST_F(BitmapTest, BmpFilesOfEachDepthReadTopRowFirstWithoutRowPadding)
{
    // The same picture is written with its rows in either order; the checks are identical because
    // the reader has to hide the difference.
    for (bool topDown : {false, true}) {
        const std::vector<uint8_t> file = datapack::EncodeBMP(SmallImage(), 24, topDown);
        TBitmap b;
        ASSERT_TRUE(b.ReadBMP(file.data(), file.size())) << b.ReadError();
        EXPECT_EQ(b.GetWidth(), 3);
        EXPECT_EQ(b.GetHeight(), 2);
        EXPECT_EQ(b.GetFormat(), BITMAP_24BIT);
        EXPECT_EQ(b.Stride(), 9) << "rows kept unpadded";
        EXPECT_EQ(PixelBytes(b, 0, 0, 3), (std::vector<uint8_t>{0, 0, 0xFF})) << "red first: top row first";
        EXPECT_EQ(PixelBytes(b, 2, 1, 3), (std::vector<uint8_t>{0x80, 0x80, 0x80}));
    }
    const std::vector<uint8_t> eight = datapack::EncodeBMP(SmallImage(), 8);
    TBitmap p;
    ASSERT_TRUE(p.ReadBMP(eight.data(), eight.size())) << p.ReadError();
    EXPECT_EQ(p.GetFormat(), BITMAP_32BIT) << "8 bits become 32 through the palette";
    // Green, with an alpha of 0xFF filled in although the file stores only a palette index per
    // pixel.
    EXPECT_EQ(PixelBytes(p, 1, 0, 4), (std::vector<uint8_t>{0, 0xFF, 0, 0xFF}));
    // 24 bytes of pixels plus a fixed 52, so 76 in total.
    EXPECT_EQ(p.BlockSize(), 3u * 2u * 4u + 52u);

    // Through a stream: "BM" is required, the stream's bytes bound the read.
    CStream s;
    s.InitExternal(eight.data(), static_cast<int64_t>(eight.size()));
    TBitmap viaStream;
    EXPECT_TRUE(viaStream.ReadStream(&s, 0, 0));
    const uint8_t png[] = {0x89, 'P', 'N', 'G'};
    CStream other;
    other.InitExternal(png, 4);
    // The bitmap still holds the picture from the previous read, so this also shows that a failed
    // read empties it rather than keeping old pixels.
    EXPECT_FALSE(viaStream.ReadStream(&other, 0, 0));
    EXPECT_EQ(viaStream.Data(), nullptr) << "left empty";
}

TEST_F(BitmapTest, DamagedBmpFilesAreRefusedWithAMessageAndReadNothingPastTheirBytes)
{
    const std::vector<uint8_t> good = datapack::EncodeBMP(SmallImage(), 24);
    // Returns a damaged copy and leaves the good file untouched. The value is written low byte
    // first: 0x4D41 at offset 0 stores 0x41, 0x4D, which reads "AM" instead of "BM".
    auto patched = [&](size_t at, uint32_t value, size_t bytes) {
        std::vector<uint8_t> f = good;
        for (size_t i = 0; i < bytes; ++i)
            f[at + i] = static_cast<uint8_t>(value >> (8 * i));
        return f;
    };
    struct Case
    {
        std::vector<uint8_t> file;
        const char* message;
    };
    // Three bytes less than the 24 that two padded rows need, so the header is intact and only the
    // pixel data falls short.
    std::vector<uint8_t> cut = good;
    cut.resize(good.size() - 3);
    // Each entry breaks one thing, so the expected message names the check that caught it. A width
    // of 100000 is refused outright, while a height of 4000 is an acceptable size that needs 4000
    // * 12 = 48000 bytes the file does not have.
    const Case cases[] = {
        {std::vector<uint8_t>(good.begin(), good.begin() + 20), "the BMP header is cut short"},
        {cut, "the BMP pixels run past the end of the file"},
        {patched(10, 0x7FFFFFF0, 4), "the BMP pixel offset lies outside the file"},
        {patched(18, 100000, 4), "the BMP size is invalid"},
        {patched(22, 0, 4), "the BMP size is invalid"},
        {patched(22, 4000, 4), "the BMP pixels run past the end of the file"},
        {patched(28, 7, 2), "the BMP bits per pixel are not one of"},
        {patched(30, 1, 4), "compressed BMP files are not read"},
        {patched(14, 12, 4), "the BMP information header is not one this reads"},
        {patched(0, 0x4D41, 2), "not a BMP file"},
    };
    for (const Case& c : cases) {
        // Cleared for every case, because some cases share a message and an earlier one would
        // otherwise satisfy the search.
        ConsoleText().clear();
        // Each file in a buffer of its own size, so that AddressSanitizer sees any read past it.
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[c.file.size()]);
        std::copy(c.file.begin(), c.file.end(), bytes.get());
        TBitmap b;
        EXPECT_FALSE(b.ReadBMP(bytes.get(), c.file.size())) << c.message;
        EXPECT_NE(b.ReadError().find(c.message), std::string::npos) << b.ReadError();
        EXPECT_NE(ConsoleText().find(std::string("BMP: ") + c.message), std::string::npos) << c.message;
        // A refused file leaves no pixels and no size behind, so callers cannot pick up a
        // half-read image.
        EXPECT_EQ(b.Data(), nullptr);
        EXPECT_EQ(b.GetWidth(), 0);
    }
}

// A 15-bit file stores two bytes a pixel: a row of 33 pixels takes 68 bytes in the file, not the 64 that 15 bits
// a pixel would give, and a file holding only 64 is refused instead of being read past its end.
TEST_F(BitmapTest, FifteenBitRowsTakeTwoBytesAPixelInTheFile)
{
    // Builds the file from a valid 24-bit one: the 54 header bytes are kept, the pixels are
    // replaced by rowBytes counting bytes, and the depth is patched.
    auto fifteenBit = [](uint32_t rowBytes) {
        std::vector<uint8_t> f = datapack::EncodeBMP(datapack::Image(33, 1, 0xFF0000FF), 24);
        f.resize(54);
        // Only the low byte of the two-byte depth field needs changing, as the high byte is
        // already zero for 24.
        f[28] = 15;
        for (uint32_t i = 0; i < rowBytes; ++i)
            f.push_back(static_cast<uint8_t>(i));
        return f;
    };
    // 33 pixels of 2 bytes are 66, padded to 68. Counting 15 bits a pixel gives 495 bits, or 62
    // bytes, padded to 64, so the second size is the one a wrong formula would accept.
    for (uint32_t rowBytes : {68u, 64u}) {
        const std::vector<uint8_t> file = fifteenBit(rowBytes);
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[file.size()]);
        std::copy(file.begin(), file.end(), bytes.get());
        TBitmap b;
        const bool read = b.ReadBMP(bytes.get(), file.size());
        if (rowBytes == 68) {
            ASSERT_TRUE(read) << b.ReadError();
            EXPECT_EQ(b.GetFormat(), BITMAP_15BIT);
            // The row is kept without its two bytes of padding, 66 instead of 68.
            EXPECT_EQ(b.Stride(), 66);
            // Pixel 32 starts at byte 64, and each byte holds its own position, so the values read
            // are the offsets themselves.
            EXPECT_EQ(PixelBytes(b, 32, 0, 2), (std::vector<uint8_t>{64, 65})) << "the last pixel's two bytes";
        } else {
            EXPECT_FALSE(read);
            EXPECT_NE(b.ReadError().find("the BMP pixels run past the end of the file"), std::string::npos)
                << b.ReadError();
        }
    }
}

TEST_F(BitmapTest, LoadersLockingAndConversionsKeepThePixels)
{
    // The alphas are 0xFF, 0x80, 0 and 0xFF, so losing or forcing alpha changes at least one
    // pixel.
    const uint32_t px[4] = {0xFF0000FF, 0x8000FF00, 0x00FF0000, 0xFFFFFFFF};
    std::unique_ptr<BitmapLoader> loader(BitmapLoader_CreateFromPixels(px, 2, 2));
    EXPECT_FALSE(loader->HasFrames());
    ASSERT_EQ(loader->GetCount(), 1);
    // One past the last index gives null rather than a bitmap.
    EXPECT_EQ(loader->CreateBitmap(1), nullptr);
    std::unique_ptr<TBitmap> b(loader->CreateBitmap(0));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetWidth(), 2);
    EXPECT_EQ(b->GetFormat(), BITMAP_32BIT);
    CBitmap32 kept;
    ASSERT_TRUE(Bitmap32_FromTBitmap(*b, false, false, true, &kept));
    EXPECT_EQ(kept.pixels, std::vector<uint32_t>(px, px + 4)) << "alpha kept";
    CBitmap32 opaque;
    ASSERT_TRUE(Bitmap32_FromTBitmap(*b, false, false, false, &opaque));
    // Dropping alpha means setting it to 0xFF: 0x8000FF00 becomes 0xFF00FF00 and the colour stays
    // as it was.
    EXPECT_EQ(opaque.At(1, 0), 0xFF00FF00u) << "alpha dropped";

    std::unique_ptr<TBitmap> back(kept.ToTBitmap());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Stride(), 8);
    EXPECT_EQ(std::memcmp(back->Data(), px, sizeof px), 0);
    // An empty bitmap has nothing to convert and gives null, not a bitmap of size zero.
    EXPECT_EQ(CBitmap32().ToTBitmap(), nullptr);

    TBitmap copy;
    copy.Assign(*back);
    EXPECT_EQ(copy.GetHeight(), 2);
    EXPECT_EQ(std::memcmp(copy.Data(), px, sizeof px), 0);
    EXPECT_NE(copy.Data(), back->Data()) << "a copy of its own";

    TBitmap drawn;
    drawn.SetFormat(BITMAP_24BIT);
    drawn.SetWidth(5);
    // Read after the format and the width are set, so the difference below is the effect of
    // SetHeight alone.
    const int32_t counter = drawn.ChangeCounter();
    EXPECT_EQ(drawn.SetHeight(3), 15);
    EXPECT_EQ(drawn.ChangeCounter(), counter + 1);
    uint8_t* row = nullptr;
    int32_t stride = 0;
    ASSERT_NE(drawn.Lock(2, &row, &stride), nullptr);
    // Five pixels of 3 bytes, not rounded up to 16. Row 2 therefore starts at byte 30, and three
    // rows take the 45 bytes counted in the block size.
    EXPECT_EQ(stride, 15);
    EXPECT_EQ(row, drawn.Data() + 30);
    EXPECT_EQ(drawn.BlockSize(), 45u + 52u);
    CBitmap32 never;
    TBitmap eight;
    eight.SetFormat(BITMAP_8BIT);
    eight.SetWidth(2);
    eight.SetHeight(2);
    eight.Lock(0, &row, &stride);
    EXPECT_FALSE(Bitmap32_FromTBitmap(eight, false, false, false, &never)) << "8-bit bitmaps are not taken";
}

TEST_F(BitmapTest, BackgroundsHeldAsBitmapsGetATextureAndAnEntryOfTheirOwn)
{
    auto* b = new CBackground();
    b->bitmap = std::make_unique<CBitmap32>(6, 4);
    std::fill(b->bitmap->pixels.begin(), b->bitmap->pixels.end(), 0xFF0000FFu);
    b->preload = true;
    b->CreateTextureFromBitmap();
    // Index 0 is a valid texture; -1 stands for none, as the check after FreeTexture shows.
    ASSERT_GE(b->texture, 0);
    EXPECT_EQ(Texture_Get(b->texture)->width, 6);
    b->BuildOwnTexturePageEntry();
    ASSERT_NE(b->entry, nullptr);
    // The entry in use is only a pointer to the one the background owns, so it must not be freed
    // separately.
    EXPECT_EQ(b->entry, b->ownEntry.get());
    EXPECT_EQ(b->entry->sourceWidth, 6);
    EXPECT_EQ(b->entry->fullHeight, 4);
    EXPECT_EQ(b->entry->texture, b->texture);
    // Remembered because the next call may change the index, and the old slot is checked
    // afterwards.
    const int32_t texture = b->texture;
    b->CreateTextureFromBitmap(); // a second texture replaces the first
    EXPECT_GE(b->texture, 0);
    // The previous texture is freed first: its slot is handed out again or stays unloaded.
    if (texture != b->texture) {
        EXPECT_EQ(Texture_Get(texture)->loaded, 0);
    }
    b->FreeTexture();
    EXPECT_EQ(b->texture, -1);
    CBackground_Delete(b);

    // A background of the game data keeps its entry.
    TexturePageEntry data{};
    CBackground fromData;
    fromData.entry = &data;
    // An entry is already set, so nothing is built and the pointer stays the same.
    fromData.BuildOwnTexturePageEntry();
    EXPECT_EQ(fromData.entry, &data);
    fromData.CreateTextureFromBitmap();
    EXPECT_EQ(fromData.texture, -1) << "no bitmap, no texture";
}

} // namespace
