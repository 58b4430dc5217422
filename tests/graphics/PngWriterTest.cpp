// The PNG file writer behind the save-as-PNG built-ins: files in the save area that libpng reads back, header
// and bytes, exactly as written.
#include "support/GraphicsFixtures.h"
#include "support/SaveAreaScope.h"

#include "datafile/GeneralInfo.h"
#include "graphics/PngFile.h"
#include "io/Folders.h"
#include "io/LoadSave.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace graphicstest;

namespace {

// A PNG file as libpng's own reader sees it, without any transformation asked for.
struct ReadPng
{
    // Becomes true only after the whole file has been read to its end, so a bad signature or an
    // error raised by libpng leaves it false.
    bool ok = false;
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = -1, interlace = -1;
    std::vector<uint8_t> bytes; // the rows, top first, as stored
};

// Borrows the file's bytes, which must outlive the decoding, and remembers how far libpng has
// read.
struct MemoryReader
{
    const std::vector<uint8_t>* data;
    size_t at;
};

// libpng's read callback. On a short file png_error does not return but jumps back to the setjmp
// in Decode, so the copy below never runs past the end.
void ReadFromMemory(png_structp png, png_bytep out, png_size_t length)
{
    auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (r->at + length > r->data->size()) png_error(png, "read past the end");
    std::memcpy(out, r->data->data() + r->at, length);
    r->at += length;
}

ReadPng Decode(const std::vector<uint8_t>& file)
{
    ReadPng out;
    // Checking the signature consumes nothing: the reader starts at 0 and libpng reads the same
    // eight bytes again.
    if (file.size() < 8 || png_sig_cmp(file.data(), 0, 8) != 0) return out;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    MemoryReader reader{&file, 0};
    std::vector<png_bytep> rows;
    // Any error inside libpng lands here a second time with a non-zero value. The reader and the
    // row list are declared above it, so the jump does not leave their scope.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        out.ok = false;
        return out;
    }
    png_set_read_fn(png, &reader, ReadFromMemory);
    png_read_info(png, info);
    png_get_IHDR(png, info, &out.width, &out.height, &out.bitDepth, &out.colourType, &out.interlace, nullptr, nullptr);
    const size_t rowBytes = png_get_rowbytes(png, info);
    out.bytes.assign(rowBytes * out.height, 0);
    // The row pointers point into `bytes`, which has its final size by now; resizing it later
    // would leave them dangling.
    for (png_uint_32 y = 0; y < out.height; ++y)
        rows.push_back(out.bytes.data() + y * rowBytes);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    out.ok = true;
    return out;
}

// Gives each test a save area of its own and captures the log, so a test can check both the files
// written and that nothing was reported.
class PngWriterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(area.Enter("PngGame"));
        dir = area.dir;
        LogLines().clear();
        Render_SetLogSink(CaptureLog);
    }
    void TearDown() override
    {
        // The log sink is removed before the save area is left, so messages from leaving it are
        // not captured.
        Render_SetLogSink(nullptr);
        ASSERT_TRUE(area.Leave());
    }

    SaveAreaScope area;
    std::string dir;
};

TEST_F(PngWriterTest, EveryByteOfPartlyTransparentPixelsComesBackFromTheFile)
{
    // The sizes cover a single pixel, odd dimensions, a row of 257 x 4 = 1028 bytes and a tall
    // narrow image; one name also needs folders that have to be created.
    struct Case
    {
        const char* name;
        int32_t width, height;
    } cases[] = {
        {"one.png", 1, 1},
        {"odd.png", 7, 5},
        {"shots/deep/wide.png", 257, 3},
        {"tall.png", 2, 130},
    };
    // The fixed seed makes the pixels the same in every run, so a failure can be repeated.
    std::mt19937 rng(20240611u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> pixels(static_cast<size_t>(c.width) * c.height);
        for (uint32_t& p : pixels)
            p = static_cast<uint32_t>(rng());
        // Colour under no or almost no coverage is where a writer that premultiplies or drops alpha goes wrong.
        const uint32_t edges[] = {0x00FFFFFFu, 0x01800000u, 0xFE0000FFu, 0x7F123456u, 0x00000001u, 0xFFFFFFFFu};
        // The chosen colours fill the image from its last pixel backwards. The 1 x 1 image has
        // room for just the first, white with zero alpha.
        for (size_t i = 0; i < pixels.size() && i < std::size(edges); ++i)
            pixels[pixels.size() - 1 - i] = edges[i];

        ASSERT_TRUE(write_png_file(c.name, pixels.data(), c.width, c.height));
        std::vector<uint8_t> file;
        ASSERT_TRUE(LoadSave_ReadSaveFile(c.name, file)) << "the file is in the save area";
        ReadPng png = Decode(file);
        ASSERT_TRUE(png.ok);
        EXPECT_EQ(png.width, static_cast<png_uint_32>(c.width));
        EXPECT_EQ(png.height, static_cast<png_uint_32>(c.height));
        EXPECT_EQ(png.bitDepth, 8);
        EXPECT_EQ(png.colourType, PNG_COLOR_TYPE_RGBA);
        EXPECT_EQ(png.interlace, PNG_INTERLACE_NONE);
        ASSERT_EQ(png.bytes.size(), pixels.size() * 4);
        // Pixel words hold red in the low byte: in memory, red, green, blue, alpha, as the file stores them.
        const auto* written = reinterpret_cast<const uint8_t*>(pixels.data());
        // Differences are counted instead of checked one by one, since the 257 x 3 image alone
        // could otherwise report 3084 failures. The loop below then names the first eight bytes,
        // two pixels, for a readable message.
        size_t differing = 0;
        for (size_t i = 0; i < png.bytes.size(); ++i)
            if (png.bytes[i] != written[i]) ++differing;
        EXPECT_EQ(differing, 0u);
        for (size_t i = 0; i < 8 && i < png.bytes.size(); ++i)
            EXPECT_EQ(png.bytes[i], written[i]) << "byte " << i;
    }
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(PngWriterTest, ANameOutsideTheSaveAreaIsNotWrittenAndNotReported)
{
    const uint32_t pixel = 0x80FF8040u;
    EXPECT_FALSE(write_png_file("../escaped.png", &pixel, 1, 1));
    struct stat st;
    // A non-zero result from stat means that no file exists at that path.
    EXPECT_NE(stat((dir + "/escaped.png").c_str(), &st), 0);
    EXPECT_TRUE(LogLines().empty());
}

} // namespace
