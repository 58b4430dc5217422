// Image files made in the test with the same libraries (PNG in every colour type and depth, JPEG, GIF) decode to
// width x height RGBA words; damaged files fail without reading past their bytes.
#include "render/ImageDecoding.h"
#include "core/MemoryManager.h"
#include "render/PngImage.h"
#include "support/MediaFiles.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One row of the table test below. The cases fill it by position, so a field added or moved in the
// middle shifts each value after it.
struct PngSpec
{
    const char* what;
    int colourType;
    int bitDepth;
    // Raw rows as libpng takes them for that type and depth.
    std::vector<std::vector<uint8_t>> rows;
    // Written as PLTE only when it has entries, so the non-palette cases leave it empty.
    std::vector<png_color> palette;
    std::vector<uint8_t> paletteAlpha; // tRNS of a palette image
    bool greyOrRgbKey = false;         // tRNS naming one colour of a grey or RGB image
    // Read only when greyOrRgbKey is set; its samples are on the scale of bitDepth.
    png_color_16 key{};
    // One word per pixel, row after row. Red 1, green 2, blue 3 and alpha 4 make 0x04030201.
    std::vector<uint32_t> expected; // RGBA words, red low
};

// libpng hands over its output in pieces, so each call appends to the vector that was registered
// as the io pointer.
void WriteToVector(png_structp png, png_bytep data, png_size_t n)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}
// Does nothing because a vector has nothing to flush. With a null here libpng would fall back on
// its own flush, which takes the io pointer for a FILE.
void NoFlush(png_structp) {}

// Encodes the rows with libpng and gives an empty vector on a libpng error. The height is the
// number of rows, and each row must hold all the bytes that width pixels need at the given type
// and depth, since libpng reads that many without knowing the vector's size.
std::vector<uint8_t> MakePng(const PngSpec& s, int width)
{
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back to this point, so the structs are freed here and a new
    // empty vector is returned instead of the half-written one.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, WriteToVector, NoFlush);
    // The header fields go in first because libpng checks the palette and transparency against the
    // colour type and depth.
    png_set_IHDR(png, info, width, static_cast<png_uint_32>(s.rows.size()), s.bitDepth, s.colourType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), static_cast<int>(s.palette.size()));
    if (!s.paletteAlpha.empty())
        png_set_tRNS(png, info, s.paletteAlpha.data(), static_cast<int>(s.paletteAlpha.size()), nullptr);
    // A grey or RGB image has no list of alphas: the array is null with count 0, and a single
    // colour is named as transparent. The palette case above does the reverse.
    if (s.greyOrRgbKey) {
        png_color_16 key = s.key;
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    // Writes the signature and the chunks that precede the pixels, so the palette and tRNS have to
    // be set before this call.
    png_write_info(png, info);
    for (const auto& row : s.rows)
        png_write_row(png, row.data());
    // Flushes the last compressed data and adds the end chunk; the vector holds a complete file
    // only after this.
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Each case is a 2 x 1 image, encoded by MakePng and decoded again, so each expected list has
// exactly two words.
TEST(ImageDecodingTest, PngsOfEveryColourTypeDecodeToRgbaWords)
{
    // Both keys equal the first pixel of their case, so that pixel must come out with alpha 0 and
    // its colour kept, while the second stays opaque.
    png_color_16 greyKey{};
    greyKey.gray = 0x40;
    png_color_16 rgbKey{};
    rgbKey.red = 1;
    rgbKey.green = 2;
    rgbKey.blue = 3;
    // In the palette cases the row {1, 0} picks entry 1 first: 40, 50, 60 is 0x28, 0x32, 0x3C,
    // giving 0xFF3C3228. The 2-bit row 0x30 is 00 11 00 00 in binary: level 0, then level 3, which
    // widens to 255, and the last four bits are padding. 16-bit samples are stored high byte
    // first, so 0x80, 0x00 becomes 0x80.
    const std::vector<PngSpec> cases = {
        {"grey", PNG_COLOR_TYPE_GRAY, 8, {{0x00, 0x80}}, {}, {}, false, {}, {0xFF000000u, 0xFF808080u}},
        {"grey with a transparent level", PNG_COLOR_TYPE_GRAY, 8, {{0x40, 0x80}}, {}, {}, true, greyKey,
         {0x00404040u, 0xFF808080u}},
        {"grey and alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, {{0x10, 0x20, 0x30, 0xFF}}, {}, {}, false, {},
         {0x20101010u, 0xFF303030u}},
        {"rgb", PNG_COLOR_TYPE_RGB, 8, {{1, 2, 3, 4, 5, 6}}, {}, {}, false, {}, {0xFF030201u, 0xFF060504u}},
        {"rgb with a transparent colour", PNG_COLOR_TYPE_RGB, 8, {{1, 2, 3, 4, 5, 6}}, {}, {}, true, rgbKey,
         {0x00030201u, 0xFF060504u}},
        {"rgba", PNG_COLOR_TYPE_RGBA, 8, {{1, 2, 3, 4, 5, 6, 7, 8}}, {}, {}, false, {}, {0x04030201u, 0x08070605u}},
        {"palette", PNG_COLOR_TYPE_PALETTE, 8, {{1, 0}}, {{10, 20, 30}, {40, 50, 60}}, {}, false, {},
         {0xFF3C3228u, 0xFF1E140Au}},
        {"palette with transparency", PNG_COLOR_TYPE_PALETTE, 8, {{1, 0}}, {{10, 20, 30}, {40, 50, 60}}, {0, 128},
         false, {}, {0x803C3228u, 0x001E140Au}},
        {"16-bit rgba", PNG_COLOR_TYPE_RGBA, 16, {{0xFF, 0xFF, 0, 0, 0x80, 0x00, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}},
         {}, {}, false, {}, {0xFF8000FFu, 0xFF000000u}},
        {"16-bit grey", PNG_COLOR_TYPE_GRAY, 16, {{0xFF, 0xFF, 0x00, 0x00}}, {}, {}, false, {},
         {0xFFFFFFFFu, 0xFF000000u}},
        {"2-bit grey", PNG_COLOR_TYPE_GRAY, 2, {{0x30}}, {}, {}, false, {}, {0xFF000000u, 0xFFFFFFFFu}},
    };
    for (const PngSpec& s : cases) {
        std::vector<uint8_t> file = MakePng(s, 2);
        ASSERT_FALSE(file.empty()) << s.what;
        DecodedImage image;
        ASSERT_TRUE(PNG_DecodeImage(file.data(), file.size(), &image)) << s.what;
        EXPECT_EQ(image.width, 2) << s.what;
        EXPECT_EQ(image.height, 1) << s.what;
        // Fatal on purpose, because the loop below indexes both pixels.
        ASSERT_EQ(image.pixels.size(), 2u) << s.what;
        for (size_t i = 0; i < 2; ++i) {
            // 16-bit channels are reduced to 8 bits; allow the rounding of that step.
            for (int shift = 0; shift < 32; shift += 8) {
                // Channels are compared one at a time, so the tolerance of 1 applies to each byte
                // and a difference cannot carry into the next channel.
                int got = (image.pixels[i] >> shift) & 0xFF, want = (s.expected[i] >> shift) & 0xFF;
                EXPECT_LE(std::abs(got - want), 1) << s.what << " pixel " << i << " byte " << shift / 8;
            }
        }
    }
}

// A scale of 4 means two halvings: 256 x 128 goes to 128 x 64 and then to 64 x 32.
TEST(ImageDecodingTest, ScalablePngPagesAreHalvedWhileTheGlobalScaleAllows)
{
    PngSpec s{"rgba", PNG_COLOR_TYPE_RGBA, 8, {}, {}, {}, false, {}, {}};
    // The rows are filled in after the spec is made; each has 256 pixels of four bytes, all opaque
    // white.
    s.rows.assign(128, std::vector<uint8_t>(256 * 4, 0xFF));
    std::vector<uint8_t> file = MakePng(s, 256);
    int32_t w = 0, h = 0;
    PNG_SetGlobalTextureScale(4);
    ASSERT_NE(PNG_Decode(file.data(), file.size(), &w, &h, true), nullptr);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 32);
    // The same file at the same global scale, with only the last argument changed, so the flag
    // alone must account for the full width.
    ASSERT_NE(PNG_Decode(file.data(), file.size(), &w, &h, false), nullptr);
    EXPECT_EQ(w, 256) << "pages that are not scalable keep their size";
    // The scale is global state and would shrink scalable pages in later tests if it stayed at 4.
    PNG_SetGlobalTextureScale(1);
    PNG_FreeDecoded();
}

TEST(ImageDecodingTest, EncodedPngsReadBackAsTheirPixelsAndAreTheBytesLibpngWritesForThem)
{
    // Noise does not compress (its file is larger than its pixels), a flat field compresses to almost nothing.
    struct Case
    {
        const char* what;
        int32_t width, height;
        bool noise;
    };
    const Case cases[] = {{"noise", 97, 61, true}, {"one pixel", 1, 1, true}, {"flat field", 640, 360, false}};
    // A fixed seed makes the noise the same in each run. The generator relies on unsigned
    // arithmetic wrapping at 32 bits.
    uint32_t seed = 12345;
    for (const Case& c : cases) {
        std::vector<uint32_t> pixels(size_t(c.width) * c.height);
        for (uint32_t& p : pixels) {
            seed = seed * 1664525u + 1013904223u;
            // Noise covers the alpha byte too, so colours under a low alpha must also survive the
            // round trip unchanged.
            p = c.noise ? seed : 0xFF203040u;
        }
        const std::vector<uint8_t> png = PNG_Encode(pixels.data(), c.width, c.height);
        ASSERT_FALSE(png.empty()) << c.what;
        // 97 x 61 pixels take 23668 bytes, and the file must be larger than that, which exercises
        // output that outgrows its input. The one-pixel case is left out of this check.
        if (c.noise && c.width > 1) EXPECT_GT(png.size(), pixels.size() * 4) << c.what;
        // The bytes libpng's simplified writer gives when asked for the size first and then to write.
        png_image image;
        // libpng requires the struct to be zeroed, with only the version and the image's
        // description set, before its first use.
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        image.width = png_uint_32(c.width);
        image.height = png_uint_32(c.height);
        image.format = PNG_FORMAT_RGBA;
        png_alloc_size_t bytes = 0;
        // This is a macro that takes the addresses itself, so image and bytes are passed by name.
        // A row stride of 0 means rows packed without gaps.
        ASSERT_TRUE(png_image_write_get_memory_size(image, bytes, 0, pixels.data(), 0, nullptr)) << c.what;
        std::vector<uint8_t> expected(bytes);
        // On the way in, bytes is the capacity of the buffer; on the way out it is the length
        // written, which the resize below cuts the vector to.
        ASSERT_TRUE(png_image_write_to_memory(&image, expected.data(), &bytes, 0, pixels.data(), 0, nullptr));
        expected.resize(bytes);
        EXPECT_EQ(png, expected) << c.what;
        int32_t w = 0, h = 0;
        uint32_t* decoded = PNG_Decode(png.data(), png.size(), &w, &h, false);
        ASSERT_NE(decoded, nullptr) << c.what;
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        // The pixels are compared before PNG_FreeDecoded, which releases the decoder's result.
        EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), decoded)) << c.what;
        PNG_FreeDecoded();
    }
    EXPECT_TRUE(PNG_Encode(nullptr, 4, 4).empty());
    // A valid pointer, so that only the width of 0 can be the reason for the empty result.
    const uint32_t one = 0;
    EXPECT_TRUE(PNG_Encode(&one, 0, 1).empty());
}

TEST(ImageDecodingTest, GreyAndColourJpegsBecomeOpaqueWords)
{
    std::vector<uint8_t> grey = MakeJpeg(8, 8, 1, 128);
    DecodedImage image;
    // Only the bytes and their length are passed, so the format has to be recognised from the
    // content.
    ASSERT_TRUE(Image_Decode(grey.data(), grey.size(), &image));
    ASSERT_EQ(image.pixels.size(), 64u);
    // Grey 128 is 0x80, repeated in red, green and blue under an alpha of 0xFF.
    EXPECT_EQ(image.pixels[0], 0xFF808080u);
    EXPECT_EQ(image.pixels[63], 0xFF808080u);

    std::vector<uint8_t> colour = MakeJpeg(4, 2, 3, 200);
    // Decodes into the image that still holds the 8 x 8 picture, so the size checks also show that
    // the old result is replaced.
    ASSERT_TRUE(JPEG_Decode(colour.data(), colour.size(), &image));
    EXPECT_EQ(image.width, 4);
    EXPECT_EQ(image.height, 2);
    // Pixel 5 of a picture four wide is the second pixel of the second row.
    EXPECT_EQ(image.pixels[5] >> 24, 0xFFu);
    // JPEG is lossy and converts between colour spaces, hence the tolerance of 1.
    EXPECT_NEAR(static_cast<int>(image.pixels[5] & 0xFF), 200, 1);
}

TEST(ImageDecodingTest, DamagedJpegsFailWithTheLibrarysMessage)
{
    std::vector<uint8_t> file = MakeJpeg(16, 16, 3, 90);
    std::vector<uint8_t> header(file.begin(), file.begin() + 3); // the signature alone
    header.insert(header.end(), 40, 0x00);
    DecodedImage image;
    std::string error;
    EXPECT_FALSE(JPEG_Decode(header.data(), header.size(), &image, &error));
    EXPECT_FALSE(error.empty());
    // Cut in the middle of the scan: the source ends the data, the rows that are missing stay as decoded.
    std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<long>(file.size() / 2));
    image = DecodedImage{};
    // Either outcome is accepted for a cut scan; a success must still give all 16 x 16 = 256
    // pixels.
    if (JPEG_Decode(cut.data(), cut.size(), &image)) {
        EXPECT_EQ(image.pixels.size(), 256u);
    }
}

TEST(ImageDecodingTest, AJpegFailingAfterItsRowsKeepsNoMemory)
{
    // A second frame header after the scan: the decoder fails only when it finishes, after every row is read.
    std::vector<uint8_t> file = MakeJpeg(1024, 1024, 1, 77);
    // Looks for FF C0, the marker of a baseline frame header.
    size_t sof = 0;
    while (sof + 1 < file.size() && !(file[sof] == 0xFF && file[sof + 1] == 0xC0))
        ++sof;
    // Fails if the marker was not found, and makes sure that the two length bytes read next exist.
    ASSERT_LT(sof + 4, file.size());
    // The stored length counts its own two bytes but not the marker's, so 2 is added. With one
    // component it is 11, and 13 bytes are copied.
    const size_t sofLength = 2 + (size_t(file[sof + 2]) << 8 | file[sof + 3]);
    std::vector<uint8_t> frame(file.begin() + static_cast<long>(sof), file.begin() + static_cast<long>(sof + sofLength));
    // The last two bytes are the end-of-image marker, so the copy lands after the scan and before
    // the end.
    file.insert(file.end() - 2, frame.begin(), frame.end());

    long long before = 0, after = 0;
    MemoryManager_MeasureHeap(&before, nullptr);
    for (int i = 0; i < 8; ++i) {
        // Declared inside the loop, so image and message are destroyed before the heap is measured
        // again and only memory kept by the decoder can count.
        DecodedImage image;
        std::string error;
        EXPECT_FALSE(JPEG_Decode(file.data(), file.size(), &image, &error));
        EXPECT_NE(error.find("SOF"), std::string::npos) << error;
        EXPECT_TRUE(image.pixels.empty());
    }
    MemoryManager_MeasureHeap(&after, nullptr);
    // Each failed decode had made 4 MB of pixels.
    EXPECT_LT(after - before, 4LL << 20);
}

TEST(ImageDecodingTest, GifTransparentIndexGivesAlphaZeroExactlyWhereItIsUsed)
{
    std::vector<uint8_t> file = MakeGif(true);
    DecodedImage image;
    ASSERT_TRUE(Image_Decode(file.data(), file.size(), &image));
    ASSERT_EQ(image.width, 4);
    ASSERT_EQ(image.height, 2);
    // The palette indices of the 4 x 2 picture, row by row; entry i has the colour 10i, 20i, 30i.
    // Index 5 is the transparent one and must give 0x00966432, its colour with alpha 0.
    const int raster[8] = {1, 5, 2, 5, 5, 7, 0, 3};
    for (int i = 0; i < 8; ++i) {
        const uint32_t rgb = uint32_t(raster[i] * 10) | (uint32_t(raster[i] * 20) << 8) | (uint32_t(raster[i] * 30) << 16);
        EXPECT_EQ(image.pixels[size_t(i)], rgb | (raster[i] == 5 ? 0u : 0xFF000000u)) << i;
    }
    file = MakeGif(false);
    ASSERT_TRUE(GIF_Decode(file.data(), file.size(), &image));
    // Pixel 1 has index 5, the one that was transparent in the first file.
    EXPECT_EQ(image.pixels[1] >> 24, 0xFFu) << "without a control block no index is transparent";
}

// Interlaced GIFs store rows 0, 8, 16 first, then 4, 12, then 2, 6, 10 and so on, then the odd
// rows. A height of 19 is no multiple of 8, so the passes end unevenly.
TEST(ImageDecodingTest, InterlacedGifRowsLandInTheirPlaces)
{
    for (bool interlaced : {false, true}) {
        std::vector<uint8_t> file = MakeStripedGif(3, 19, 3, 19, interlaced);
        DecodedImage image;
        ASSERT_TRUE(Image_Decode(file.data(), file.size(), &image)) << interlaced;
        ASSERT_EQ(image.pixels.size(), size_t(3 * 19));
        for (int y = 0; y < 19; ++y) {
            // The colour follows from the row number: row 3 has red 90, green 165 and blue 7.
            const uint32_t index = uint32_t(y % 8);
            const uint32_t expected = (index * 30) | ((255 - index * 30) << 8) | (7u << 16) | 0xFF000000u;
            // Checks the last column, so a row shifted sideways or cut short shows as well.
            EXPECT_EQ(image.pixels[size_t(y) * 3 + 2], expected) << "row " << y << (interlaced ? " interlaced" : "");
        }
    }
}

TEST(ImageDecodingTest, GifImagesLargerThanATextureOrCutShortAreRefused)
{
    // An image descriptor of 24063 x 64511 on a 4 x 2 screen, with no rows behind it: refused from its size.
    std::vector<uint8_t> huge = MakeStripedGif(4, 2, 0x5DFF, 0xFBFF, false, 0);
    // A first image whose rows stop after three, interlaced or not.
    std::vector<uint8_t> cut = MakeStripedGif(8, 16, 8, 16, false, 3);
    std::vector<uint8_t> cutInterlaced = MakeStripedGif(8, 16, 8, 16, true, 3);
    for (const auto* file : {&huge, &cut, &cutInterlaced}) {
        DecodedImage image;
        EXPECT_FALSE(GIF_Decode(file->data(), file->size(), &image));
        EXPECT_TRUE(image.pixels.empty());
    }
}

// A few bytes may not ask for a hundred million pixels: a GIF's logical screen far larger than the frame it holds,
// and a JPEG announcing more pixels than its bytes can code, are refused at once; files whose sizes their bytes
// can hold still decode.
TEST(ImageDecodingTest, SizesTheBytesCannotDescribeAreRefused)
{
    // 12548 x 9986 is over 125 million pixels, described by fewer than 100 bytes with a frame of
    // one pixel.
    std::vector<uint8_t> screen = MakeStripedGif(12548, 9986, 1, 1, false);
    ASSERT_LT(screen.size(), 100u);
    DecodedImage image;
    EXPECT_FALSE(GIF_Decode(screen.data(), screen.size(), &image));
    EXPECT_TRUE(image.pixels.empty());
    std::vector<uint8_t> framed = MakeStripedGif(2048, 1024, 1024, 512, false);
    EXPECT_TRUE(GIF_Decode(framed.data(), framed.size(), &image)) << "a screen four times its frame";
    // The result has the size of the logical screen, not that of the 1024 x 512 frame.
    EXPECT_EQ(image.width, 2048);

    // A 16 x 16 JPEG whose frame header is made to say 4000 x 4000.
    std::vector<uint8_t> jpeg = MakeJpeg(16, 16, 1, 90);
    size_t sof = 0;
    while (sof + 1 < jpeg.size() && !(jpeg[sof] == 0xFF && jpeg[sof + 1] == 0xC0))
        ++sof;
    ASSERT_LT(sof + 9, jpeg.size());
    // After the marker, the length and one precision byte come the height and then the width, two
    // bytes each with the high byte first. 4000 is 0x0FA0, so each pair becomes 0x0F, 0xA0.
    jpeg[sof + 5] = 4000 >> 8;
    jpeg[sof + 6] = 4000 & 0xFF;
    jpeg[sof + 7] = 4000 >> 8;
    jpeg[sof + 8] = 4000 & 0xFF;
    DecodedImage big;
    std::string error;
    EXPECT_FALSE(JPEG_Decode(jpeg.data(), jpeg.size(), &big, &error));
    EXPECT_NE(error.find("4000 x 4000"), std::string::npos) << error;
    EXPECT_TRUE(big.pixels.empty());
    // 16384 is the largest side accepted, and this square asks for 256 pixels per byte. One more
    // on a side is refused however many bytes there are, and 144 million pixels from 57 bytes are
    // refused for their ratio.
    EXPECT_TRUE(Image_SizePlausible(16384, 16384, 1 << 20, IMAGE_PNG_PIXELS_PER_BYTE));
    EXPECT_FALSE(Image_SizePlausible(16385, 1, 1 << 30, IMAGE_PNG_PIXELS_PER_BYTE));
    EXPECT_FALSE(Image_SizePlausible(12000, 12000, 57, IMAGE_PNG_PIXELS_PER_BYTE));
}

TEST(ImageDecodingTest, TruncatedFilesOfEachKindFailCleanly)
{
    PngSpec s{"rgb", PNG_COLOR_TYPE_RGB, 8, {}, {}, {}, false, {}, {}};
    s.rows.assign(16, std::vector<uint8_t>(16 * 3, 0x55));
    std::vector<uint8_t> png = MakePng(s, 16);
    std::vector<uint8_t> gif = MakeGif(true);
    for (const auto& file : {png, gif}) {
        // The fixed lengths must not exceed the file, since they are used as iterator offsets. 0
        // gives an empty buffer, 5 is less than either signature, and 12 and 30 both end before
        // the PNG's first chunk is complete.
        for (size_t keep : {size_t(0), size_t(5), size_t(12), size_t(30), file.size() / 2}) {
            std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<long>(keep));
            DecodedImage image;
            EXPECT_FALSE(Image_Decode(cut.data(), cut.size(), &image)) << "kept " << keep << " bytes";
        }
    }
}

} // namespace

TEST(ImageDecodingTest, ADamagedJpegStreamWarnsOncePerDecode)
{
    // Garbage markers sprinkled through the scan: every damaged segment makes the library warn again.
    std::vector<uint8_t> file = MakeJpeg(256, 256, 3, 60);
    // Looks for FF DA, the marker that starts the scan.
    size_t sos = 0;
    while (sos + 1 < file.size() && !(file[sos] == 0xFF && file[sos + 1] == 0xDA))
        ++sos;
    ASSERT_LT(sos + 400, file.size());
    // Starts 40 bytes on, past the scan's own header, and steps by an eighth of the rest. The
    // bound keeps the end-of-image marker intact.
    for (size_t at = sos + 40; at + 4 < file.size(); at += (file.size() - sos) / 8) {
        file[at] = 0xFF;
        // FF D3 is a restart marker, which has no place at these points of the scan.
        file[at + 1] = 0xD3;
    }
    // The second round shows that the warning is limited per decode and not once for the whole
    // process.
    for (int round = 0; round < 2; ++round) {
        testing::internal::CaptureStderr();
        DecodedImage image;
        // The result is ignored because only the number of printed lines matters here.
        JPEG_Decode(file.data(), file.size(), &image);
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    }
}
