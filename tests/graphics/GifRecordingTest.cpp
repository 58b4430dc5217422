// Recording animated GIFs from surfaces: files and buffers that giflib's own reader decodes (the loop and
// delay blocks, the 3-3-2 palette, learned palettes), and the colour learner on its own.
#include "support/GraphicsFixtures.h"
#include "support/SaveAreaScope.h"

#include "core/ValueTestUtil.h"
#include "graphics/GifBuiltins.h"
#include "graphics/GifQuantiser.h"
#include "graphics/GifRecording.h"
#include "io/BufferTable.h"
#include "io/LoadSave.h"
#include "render/Surfaces.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace graphicstest;

namespace {

// A GIF as giflib's reader sees it.
struct ReadGif
{
    // Stays false when giflib cannot open or read the bytes; the other members then keep their
    // defaults.
    bool ok = false;
    int width = 0, height = 0, background = -1;
    std::vector<GifColorType> globalMap;
    struct Frame
    {
        std::vector<GifColorType> map;
        std::vector<uint8_t> raster;
        // Defaults that a real control block with the expected values cannot produce. In giflib no
        // transparent colour is -1, so transparent starts at 0; otherwise a frame without a
        // control block would pass that check.
        int delay = -1, disposal = -1, transparent = 0;
        bool loopsForever = false;
    };
    std::vector<Frame> frames;
};

struct GifMemory
{
    // Borrowed, not owned: the vector must live until giflib has closed the file. The position at
    // stays within its size.
    const std::vector<uint8_t>* bytes;
    size_t at;
};

// The read callback for giflib. Near the end it copies what is left and returns that shorter
// count, which giflib takes as a failed read, so a truncated GIF ends as ok == false. Since at
// grows by no more than the remainder, the subtraction cannot wrap.
int ReadGifBytes(GifFileType* gif, GifByteType* out, int length)
{
    auto* m = static_cast<GifMemory*>(gif->UserData);
    size_t n = std::min(static_cast<size_t>(length), m->bytes->size() - m->at);
    std::memcpy(out, m->bytes->data() + m->at, n);
    m->at += n;
    return static_cast<int>(n);
}

ReadGif DecodeGif(const std::vector<uint8_t>& bytes)
{
    ReadGif out;
    GifMemory memory{&bytes, 0};
    int error = 0;
    // The address of memory becomes UserData, which the callback above casts back.
    GifFileType* gif = DGifOpen(&memory, ReadGifBytes, &error);
    if (gif == nullptr) return out;
    if (DGifSlurp(gif) != GIF_OK) {
        // A handle that opened must be closed even when reading failed, or giflib's memory would
        // leak.
        DGifCloseFile(gif, &error);
        return out;
    }
    out.ok = true;
    out.width = gif->SWidth;
    out.height = gif->SHeight;
    out.background = gif->SBackGroundColor;
    // The global map is optional in a GIF and the pointer is null without one; globalMap then
    // stays empty.
    if (gif->SColorMap) out.globalMap.assign(gif->SColorMap->Colors, gif->SColorMap->Colors + gif->SColorMap->ColorCount);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& s = gif->SavedImages[i];
        ReadGif::Frame f;
        if (s.ImageDesc.ColorMap)
            f.map.assign(s.ImageDesc.ColorMap->Colors, s.ImageDesc.ColorMap->Colors + s.ImageDesc.ColorMap->ColorCount);
        // One byte per pixel, row by row. The copy is needed because closing the file frees
        // giflib's own raster and maps.
        f.raster.assign(s.RasterBits, s.RasterBits + static_cast<size_t>(s.ImageDesc.Width) * s.ImageDesc.Height);
        GraphicsControlBlock gcb;
        // Fails when the frame has no graphics control block, which leaves the defaults in place
        // for the tests to notice.
        if (DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_OK) {
            f.delay = gcb.DelayTime;
            f.disposal = gcb.DisposalMode;
            f.transparent = gcb.TransparentColor;
        }
        // The loop instruction takes two neighbouring blocks: the application block with its
        // 11-byte name, then a 3-byte sub-block of 1 and a 16-bit repeat count, where 0 means
        // forever. Stopping one short of the end keeps e + 1 valid.
        for (int e = 0; e + 1 < s.ExtensionBlockCount; ++e) {
            const ExtensionBlock& app = s.ExtensionBlocks[e];
            const ExtensionBlock& sub = s.ExtensionBlocks[e + 1];
            if (app.Function == APPLICATION_EXT_FUNC_CODE && app.ByteCount == 11 &&
                std::memcmp(app.Bytes, "NETSCAPE2.0", 11) == 0 && sub.Function == CONTINUE_EXT_FUNC_CODE &&
                sub.ByteCount == 3 && sub.Bytes[0] == 1 && sub.Bytes[1] == 0 && sub.Bytes[2] == 0)
                f.loopsForever = true;
        }
        // Extensions belong to the image that follows them, so loopsForever is found frame by
        // frame and not once for the file.
        out.frames.push_back(std::move(f));
    }
    DGifCloseFile(gif, &error);
    return out;
}

// Looks a built-in up by name in the table the runner registers, so the tests go through the same
// entry points as a game. An unknown name gives null.
BuiltinRoutine GifRoutine(const char* name)
{
    size_t n = 0;
    const BuiltinTableEntry* t = Graphics_GifBuiltinTable(&n);
    for (size_t i = 0; i < n; ++i)
        if (std::string(t[i].name) == name) return t[i].routine;
    return nullptr;
}

// Calls a GIF built-in; the result as a number (NaN when not a number) and any error text.
double CallGif(const char* name, std::vector<RValue> args, std::string* error = nullptr)
{
    BuiltinRoutine f = GifRoutine(name);
    EXPECT_NE(f, nullptr) << name;
    // EXPECT_NE lets the function go on, so the null routine has to be stopped here before the
    // call.
    if (f == nullptr) return 0;
    RValue result = RValue_MakeUndefined();
    std::string e = valuetest::ErrorOf([&] { f(result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data()); });
    // A caller that passes error wants to check the text itself. Without it, any error raised by
    // the built-in fails the test.
    if (error)
        *error = e;
    else
        EXPECT_EQ(e, "") << name;
    double value = (result.kind & RVALUE_KIND_MASK) == KIND_REAL ? result.real : std::nan("");
    RValue_Free(&result);
    // The arguments are owned by this call and released here, strings included. Callers that built
    // the vector themselves hand it over with std::move.
    for (RValue& a : args)
        RValue_Free(&a);
    return value;
}

std::vector<RValue> Args(std::initializer_list<double> list)
{
    std::vector<RValue> out;
    for (double d : list)
        out.push_back(RValue_MakeReal(d));
    return out;
}

// The bytes of a buffer, or an empty vector when the index is unknown. Buffer_GetContent hands out
// a block that this function must free, so the data is copied first.
std::vector<uint8_t> BufferBytes(int32_t index)
{
    uint8_t* data = nullptr;
    int32_t size = 0;
    std::vector<uint8_t> out;
    if (!Buffer_GetContent(index, &data, &size)) return out;
    out.assign(data, data + size);
    MM_FREE(data);
    return out;
}

class GifRecordingTest : public HeadlessGraphicsTest
{
protected:
    void SetUp() override
    {
        HeadlessGraphicsTest::SetUp();
        Surface_ResetPass();
    }
    void TearDown() override
    {
        // GIFs go before the buffers, because an open GIF holds a buffer of its own.
        Gif_FreeAll();
        Buffer_FreeAll();
        Surface_ResetPass();
        HeadlessGraphicsTest::TearDown();
    }
    // A w x h surface whose pixel (x, y) is colour(x, y) (red in the low byte, alpha forced opaque).
    template <typename F> static int32_t SurfaceOf(int32_t w, int32_t h, F colour)
    {
        int32_t s = Surface_Create(w, h, -1);
        std::vector<uint32_t> px(static_cast<size_t>(w) * h);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                px[static_cast<size_t>(y) * w + x] = colour(x, y) | 0xFF000000u;
        // The size is given in bytes, four to a pixel. The surface belongs to the caller.
        EXPECT_TRUE(Surface_SetPixels(s, px.data(), px.size() * 4));
        return s;
    }
    // Saves the GIF into a new buffer, decodes it and frees the buffer. Saving also closes the
    // GIF, so its index cannot be used again afterwards.
    static ReadGif SaveToBuffer(double gif)
    {
        double buffer = CallGif("gif_save_buffer", Args({gif}));
        EXPECT_GE(buffer, 0);
        ReadGif read = DecodeGif(BufferBytes(static_cast<int32_t>(buffer)));
        EXPECT_TRUE(read.ok) << "giflib reads what was written";
        Buffer_Free(static_cast<int32_t>(buffer));
        return read;
    }
};

TEST_F(GifRecordingTest, FixedPaletteFramesDecodeWithTheirPaletteLoopAndDelay)
{
    // 24 x 24 frame, surface only 20 wide: white on the left half, black on the right, red at (0, 0).
    int32_t s = SurfaceOf(20, 24, [](int32_t x, int32_t y) -> uint32_t {
        if (x == 0 && y == 0) return 0x0000FF;
        return x < 10 ? 0xFFFFFF : 0x000000;
    });
    // The third argument is the background colour with red in the low byte. It fills the part of a
    // frame that the surface does not cover.
    double gif = CallGif("gif_open", Args({24, 24, 0x0000FF}));
    ASSERT_EQ(gif, 0);
    // After the GIF and the surface come the delay, the x and y offset into the surface, and the
    // palette mode, where 0 asks for the fixed palette.
    EXPECT_EQ(CallGif("gif_add_surface", Args({gif, double(s), 7, 0, 0, 0})), 0);
    EXPECT_EQ(CallGif("gif_add_surface", Args({gif, double(s), 12, 10, 0, 0})), 0) << "x = 10";
    ReadGif read = SaveToBuffer(gif);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.width, 24);
    EXPECT_EQ(read.height, 24);
    EXPECT_EQ(read.background, 224) << "pure red is entry 224";
    ASSERT_EQ(read.globalMap.size(), 256u);
    struct Entry
    {
        // An index has three bits of red, three of green and two of blue, and an entry is the
        // middle of its range. For 4 * 3 + 1 = 13, red is 0 and gives 15, green is 3 and gives 3 *
        // 32 + 15 = 111, and blue is 1 and gives 64 + 31 = 95.
        int index, r, g, b;
    } entries[] = {{0, 15, 15, 31}, {224, 239, 15, 31}, {255, 239, 239, 223}, {4 * 3 + 1, 15, 111, 95}};
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.index);
        EXPECT_EQ(read.globalMap[e.index].Red, e.r);
        EXPECT_EQ(read.globalMap[e.index].Green, e.g);
        EXPECT_EQ(read.globalMap[e.index].Blue, e.b);
    }
    ASSERT_EQ(read.frames.size(), 2u);
    // The loop block is expected ahead of both frames, not just the first.
    for (const ReadGif::Frame& f : read.frames) {
        EXPECT_TRUE(f.loopsForever);
        EXPECT_EQ(f.disposal, DISPOSAL_UNSPECIFIED);
        EXPECT_EQ(f.transparent, NO_TRANSPARENT_COLOR);
        ASSERT_EQ(f.map.size(), 256u);
        EXPECT_EQ(f.map[224].Red, 239) << "the fixed palette is the frame's own map too";
        ASSERT_EQ(f.raster.size(), 24u * 24u);
    }
    EXPECT_EQ(read.frames[0].delay, 7);
    EXPECT_EQ(read.frames[1].delay, 12);
    const std::vector<uint8_t>& a = read.frames[0].raster;
    EXPECT_EQ(a[0], 224);
    EXPECT_EQ(a[1], 255) << "white";
    EXPECT_EQ(a[5 * 24 + 15], 0) << "black";
    // Frame column 22 lies past the surface's 20 columns, so it shows red, entry 224, and not the
    // black beside it.
    EXPECT_EQ(a[5 * 24 + 22], 224) << "beyond the surface: the background colour";
    const std::vector<uint8_t>& b = read.frames[1].raster;
    // The offset of 10 moves the window right: columns 0 to 9 show the black half, and from column
    // 10 on nothing is left of the surface.
    EXPECT_EQ(b[3 * 24 + 0], 0) << "frame column 0 is surface column 10";
    EXPECT_EQ(b[3 * 24 + 9], 0);
    EXPECT_EQ(b[3 * 24 + 10], 224) << "surface column 20 is outside";
}

TEST_F(GifRecordingTest, SavedFilesAreGifsAndTheirSlotsAreFreeAgain)
{
    SaveAreaScope area;
    ASSERT_TRUE(area.Enter("GifGame"));
    int32_t s = SurfaceOf(30, 30, [](int32_t x, int32_t) -> uint32_t { return x < 15 ? 0x00FF00 : 0xFF0000; });
    // Two GIFs are opened so that saving the first can be seen to release its own slot and buffer
    // and leave the second alone.
    double first = CallGif("gif_open", Args({30, 30}));
    double second = CallGif("gif_open", Args({30, 30}));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(CallGif("gif_add_surface", Args({first, double(s), 5})), 0) << "learned palette by default";
    // The save arguments mix a number and a string, which Args cannot build, so the name is
    // appended.
    std::vector<RValue> save = Args({first});
    save.push_back(valuetest::Str("clips/one.gif"));
    EXPECT_EQ(CallGif("gif_save", std::move(save)), 0);
    std::vector<uint8_t> file;
    ASSERT_TRUE(LoadSave_ReadSaveFile("clips/one.gif", file));
    ASSERT_GE(file.size(), 6u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 3), "GIF");
    ReadGif read = DecodeGif(file);
    ASSERT_TRUE(read.ok);
    ASSERT_EQ(read.frames.size(), 1u);
    const ReadGif::Frame& f = read.frames[0];
    // With a learned palette the index of a colour is not known beforehand, so the colour is
    // looked up through the frame's own map. Both probes are in row 10, one in each half.
    const GifColorType& left = f.map[f.raster[10 * 30 + 3]];
    const GifColorType& right = f.map[f.raster[10 * 30 + 25]];
    // The learner may miss a pure colour slightly: the distances of the three channels may add up
    // to 24.
    EXPECT_LE(std::abs(left.Green - 255) + left.Red + left.Blue, 24) << "green learned";
    EXPECT_LE(std::abs(right.Blue - 255) + right.Red + right.Green, 24) << "blue learned";
    EXPECT_EQ(Buffer_CountLive(nullptr), 1) << "the saved GIF's buffer is gone; the open one's stays";

    std::vector<RValue> again = Args({first});
    again.push_back(valuetest::Str("clips/two.gif"));
    EXPECT_EQ(CallGif("gif_save", std::move(again)), -1) << "saved once";
    EXPECT_EQ(CallGif("gif_save_buffer", Args({first})), -1);
    // The lowest free slot, 0, is used before the table grows. Slots 0 and 1 are then both taken,
    // so the next open grows the table from 2 to 4 and returns 2, and the one after it fits
    // without growth.
    EXPECT_EQ(CallGif("gif_open", Args({8, 8})), first) << "the freed slot is taken again";
    EXPECT_EQ(CallGif("gif_open", Args({8, 8})), 2) << "the table doubled";
    EXPECT_EQ(CallGif("gif_open", Args({8, 8})), 3);
    ASSERT_TRUE(area.Leave());
}

TEST_F(GifRecordingTest, BadArgumentsAndTooSmallLearnedFrames)
{
    int32_t s = SurfaceOf(20, 20, [](int32_t, int32_t) -> uint32_t { return 0x123456; });
    std::string error;
    // Too few arguments raise an error, unlike a bad size, which quietly returns -1.
    CallGif("gif_open", Args({20}), &error);
    EXPECT_EQ(error, "gif_open: must specify dimensions for gif");
    EXPECT_EQ(CallGif("gif_open", Args({0, 10})), -1) << "no size the format cannot hold";
    // A GIF stores its sides in 16 bits, so 70000 could not be written.
    EXPECT_EQ(CallGif("gif_open", Args({70000, 10})), -1);
    double gif = CallGif("gif_open", Args({20, 20}));
    // Index 0 also shows that the refused opens above took no slot.
    ASSERT_EQ(gif, 0);
    EXPECT_EQ(CallGif("gif_add_surface", Args({gif, 99, 5})), -1) << "no such surface";
    EXPECT_EQ(CallGif("gif_add_surface", Args({5, double(s), 5})), -1) << "no such GIF";
    EXPECT_EQ(CallGif("gif_add_surface", Args({-1, double(s), 5})), -1);
    CallGif("gif_add_surface", Args({gif, double(s), 5}), &error);
    EXPECT_EQ(error, "Gif too small") << "400 pixels with a learned palette";
    // Any of these non-zero modes, the unlisted 7 included, learns a palette and so meets the same
    // size check. Mode 0 alone passes below.
    for (double mode : {1.0, 2.0, 3.0, 7.0}) {
        CallGif("gif_add_surface", Args({gif, double(s), 5, 0, 0, mode}), &error);
        EXPECT_EQ(error, "Gif too small") << mode;
    }
    EXPECT_EQ(CallGif("gif_add_surface", Args({gif, double(s), 5, 0, 0, 0})), 0) << "the fixed palette takes any size";
    ReadGif read = SaveToBuffer(gif);
    ASSERT_EQ(read.frames.size(), 1u) << "the refused frames were not appended";
    // Red 0x56, green 0x34 and blue 0x12 reduce to 2, 1 and 0, which makes entry 2 * 32 + 1 * 4 =
    // 68.
    EXPECT_EQ(read.frames[0].raster[0], Gif_PaletteEntry(0x123456));
}

// No side may pass the largest surface the device makes; such a GIF is refused at once, before any frame.
TEST_F(GifRecordingTest, AGifIsNoLargerThanTheLargestSurface)
{
    // 65535 still fits the format's 16 bits, so it is the surface limit that refuses it. The lines
    // below try one past the limit on either side, then the limit itself.
    EXPECT_EQ(CallGif("gif_open", Args({65535, 65535})), -1);
    EXPECT_EQ(CallGif("gif_open", Args({double(Gif_MaxSide) + 1, 10})), -1);
    EXPECT_EQ(CallGif("gif_open", Args({10, double(Gif_MaxSide) + 1})), -1);
    // A height of 2 keeps the frame small at the greatest width and still gives a second row,
    // where an error in the row stride would show.
    const double gif = CallGif("gif_open", Args({double(Gif_MaxSide), 2}));
    EXPECT_GE(gif, 0);
    int32_t s = SurfaceOf(4, 2, [](int32_t x, int32_t) -> uint32_t { return x < 2 ? 0xFFFFFFu : 0x0000FFu; });
    EXPECT_EQ(CallGif("gif_add_surface", Args({gif, double(s), 1, 0, 0, 0})), 0);
    ReadGif read = SaveToBuffer(gif);
    ASSERT_EQ(read.frames.size(), 1u);
    ASSERT_EQ(read.frames[0].raster.size(), size_t{2} * Gif_MaxSide);
    EXPECT_EQ(read.frames[0].raster[1], 255);
    EXPECT_EQ(read.frames[0].raster[3], Gif_PaletteEntry(0x0000FF));
    // Row 1, column 4, the first column past the surface. No background was given to gif_open, so
    // it is entry 0, black.
    EXPECT_EQ(read.frames[0].raster[Gif_MaxSide + 4], 0) << "beyond the surface: the background";
    Surface_Free(s, true);
}

// A learned frame larger than its surface, placed at an offset, is what the learner makes of the whole frame
// with every pixel outside the surface black, though the frame is never copied out of the surface.
TEST_F(GifRecordingTest, ALearnedFrameBeyondItsSurfaceIsTheFrameWithBlackOutside)
{
    // With x = -5, frame columns 0 to 4 lie left of the surface and 5 to 34 show it. With y = 7,
    // frame rows 0 to 12 show surface rows 7 to 19 and the rest lie below it.
    const int32_t sw = 30, sh = 20, w = 64, h = 48, x = -5, y = 7;
    auto colour = [](int32_t px, int32_t py) -> uint32_t {
        return uint32_t(px * 9 & 0xFF) | (uint32_t(py * 13 & 0xFF) << 8) | (uint32_t((px ^ py) * 5 & 0xFF) << 16);
    };
    int32_t s = SurfaceOf(sw, sh, colour);
    std::vector<uint32_t> whole(size_t(w) * h, 0u);
    for (int32_t i = 0; i < h; ++i)
        for (int32_t j = 0; j < w; ++j)
            if (x + j >= 0 && x + j < sw && y + i >= 0 && y + i < sh)
                whole[size_t(i) * w + j] = colour(x + j, y + i) | 0xFF000000u;
    // The reference result comes from the learner itself, run over the assembled frame. The GIF
    // must match it byte for byte, which needs the same pixels to be sampled in the same order.
    GifQuantiser expected(whole.data(), w * h);
    uint8_t palette[3 * GifQuantiser::NetSize];
    std::vector<uint8_t> indices(whole.size());
    expected.Quantise(palette, indices.data());

    const double gif = CallGif("gif_open", Args({double(w), double(h)}));
    EXPECT_EQ(CallGif("gif_add_surface", Args({gif, double(s), 3, double(x), double(y), 1})), 0);
    ReadGif read = SaveToBuffer(gif);
    ASSERT_EQ(read.frames.size(), 1u);
    EXPECT_EQ(read.frames[0].raster, indices);
    ASSERT_EQ(read.frames[0].map.size(), 256u);
    // The palette array holds red, green, blue for each entry, in the order of the map in the
    // file.
    for (int k = 0; k < 256; ++k)
        EXPECT_TRUE(read.frames[0].map[k].Red == palette[3 * k] && read.frames[0].map[k].Green == palette[3 * k + 1] &&
                    read.frames[0].map[k].Blue == palette[3 * k + 2])
            << "entry " << k;
    Surface_Free(s, true);
}

TEST_F(GifRecordingTest, LearnedFramesOfEverySizeEncodeAndRepeat)
{
    // 50 x 50 (2,500 pixels: fewer than 100 samples), 3,000 and 30,000 pixels.
    struct Case
    {
        // The last case, 23 x 22, has 506 pixels, not far above the 400 that the test of bad
        // arguments sees refused.
        int32_t w, h;
    } cases[] = {{50, 50}, {60, 50}, {200, 150}, {23, 22}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w * c.h);
        int32_t s = SurfaceOf(c.w, c.h, [](int32_t x, int32_t y) -> uint32_t {
            // The channels wrap at 256 at different rates, so the frame holds many colours for the
            // learner to spread its entries over.
            return uint32_t(x * 5 & 0xFF) | (uint32_t(y * 7 & 0xFF) << 8) | (uint32_t((x + y) * 3 & 0xFF) << 16);
        });
        std::vector<ReadGif::Frame> runs;
        // Encodes the same surface twice, as two separate GIFs. A learner that kept state between
        // frames or used random numbers would give different maps or rasters.
        for (int run = 0; run < 2; ++run) {
            double gif = CallGif("gif_open", Args({double(c.w), double(c.h)}));
            EXPECT_EQ(CallGif("gif_add_surface", Args({gif, double(s), 4, 0, 0, 2})), 0);
            ReadGif read = SaveToBuffer(gif);
            ASSERT_EQ(read.frames.size(), 1u);
            runs.push_back(read.frames[0]);
        }
        ASSERT_EQ(runs[0].map.size(), 256u);
        for (int k = 0; k < 256; ++k)
            ASSERT_TRUE(runs[0].map[k].Red == runs[1].map[k].Red && runs[0].map[k].Green == runs[1].map[k].Green &&
                        runs[0].map[k].Blue == runs[1].map[k].Blue)
                << "entry " << k;
        EXPECT_EQ(runs[0].raster, runs[1].raster);
        // Guards against a palette that collapsed into a few entries, which would still repeat
        // perfectly.
        std::set<uint8_t> used(runs[0].raster.begin(), runs[0].raster.end());
        EXPECT_GT(used.size(), 16u) << "a gradient uses many entries";
        Surface_Free(s, true);
    }
}

// The learner on its own.

std::vector<uint32_t> Gradient(int32_t count)
{
    // Synthetic pixels whose red, green and blue step by 37, 11 and 3 and wrap at 256, so
    // neighbouring samples differ and every run gets the same input.
    std::vector<uint32_t> px(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        px[static_cast<size_t>(i)] = uint32_t((i * 37) & 0xFF) | (uint32_t((i * 11) & 0xFF) << 8) |
                                     (uint32_t((i * 3) & 0xFF) << 16);
    return px;
}

// The alpha and radius after n decreases.
void Decreased(int32_t n, int32_t* alpha, int32_t* radius)
{
    *alpha = 1024;
    *radius = 2048;
    // Integer division truncates, so the steps must be done one by one and not with a power. The
    // first takes alpha from 1024 to 1024 - 26 = 998 and the radius from 2048 to 2048 - 68 = 1980.
    for (int32_t i = 0; i < n; ++i) {
        *alpha -= *alpha / 39;
        *radius -= *radius / 30;
    }
}

TEST(GifQuantiser, AlphaAndRadiusShrinkOnceEveryHundredthOfTheSamples)
{
    struct Case
    {
        // One sample stands for 30 pixels, rounded down, so 503 pixels give 16 samples. With fewer
        // than 100 samples the decreases equal the samples; from there on they stop at 100.
        int32_t pixels, decreases;
    } cases[] = {
        {3000, 100},  // 100 samples, every sample
        {30000, 100}, // 1,000 samples, every tenth
        {2999, 99},   // 99 samples: fewer than 100, so every sample rather than a division by zero
        {503, 16},
        {30299, 100}, // 1,009 samples: the last nine are past the hundredth decrease
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixels);
        std::vector<uint32_t> px = Gradient(c.pixels);
        GifQuantiser q(px.data(), c.pixels);
        // Only the learning step runs here, so alpha and radius can be read as it left them.
        q.Learn();
        EXPECT_EQ(q.Decreases(), c.decreases);
        int32_t alpha = 0, radius = 0;
        Decreased(c.decreases, &alpha, &radius);
        EXPECT_EQ(q.Alpha(), alpha);
        EXPECT_EQ(q.Radius(), radius);
    }
}

TEST(GifQuantiser, TheSampleStepIsAPrimeThatDoesNotDivideThePixelCount)
{
    struct Case
    {
        // The candidates are tried from 499 downwards. 3000 is not a multiple of 499 and takes it;
        // 998 is 2 * 499 and falls to 491; 499 * 491 rules out both and falls to 487. A step that
        // divides the count would come back to the same few pixels: 499 in 998 reaches just two.
        int32_t pixels, step;
    } cases[] = {{3000, 499}, {998, 491}, {499 * 491, 487}, {491 * 3, 499}, {499 * 7, 491}};
    for (const Case& c : cases) {
        std::vector<uint32_t> px(static_cast<size_t>(c.pixels));
        // The step is settled in the constructor from the count alone, so the zeroed pixels do not
        // matter.
        EXPECT_EQ(GifQuantiser(px.data(), c.pixels).Step(), c.step) << c.pixels;
    }
}

TEST(GifQuantiser, ReservedColoursNeverMoveTheNetwork)
{
    // Black first, then white: every sample equals a reserved entry.
    std::vector<uint32_t> px(3000);
    // For 3000 pixels the step is 499, and 499 % 3 is 1, so the sample after the black one at
    // index 0 is white.
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = (i % 3 == 1) ? 0xFFFFFFu : 0u;
    // Built from the same pixels but not trained, it keeps the starting network to compare with.
    GifQuantiser untouched(px.data(), 3000);
    GifQuantiser q(px.data(), 3000);
    q.Learn();
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(q.Entry(2)[k], 0.0) << "entry 2 took the first sample, black";
        EXPECT_EQ(q.Entry(0)[k], 0.0);
        EXPECT_EQ(q.Entry(1)[k], 255.0);
    }
    // Entries 0 to 2 are the reserved ones, so the rest start at 3. The doubles are compared
    // exactly, since a sample that matches a reserved entry must not touch these values at all.
    for (int i = 3; i < 256; ++i)
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(q.Entry(i)[k], untouched.Entry(i)[k]) << i;
}

TEST(GifQuantiser, AUniformFrameMapsToOneEntryOfItsColour)
{
    for (uint32_t colour : {0x3080C0u, 0x000000u, 0xFFFFFFu, 0x0000FFu}) {
        SCOPED_TRACE(colour);
        std::vector<uint32_t> px(2500, colour);
        GifQuantiser q(px.data(), 2500);
        uint8_t palette[768];
        // The filler 0xAA shows up pixels that were not written: they would add a second index to
        // the set below, unless the right index happened to be 0xAA itself.
        std::vector<uint8_t> indices(2500, 0xAA);
        q.Quantise(palette, indices.data());
        std::set<uint8_t> used(indices.begin(), indices.end());
        ASSERT_EQ(used.size(), 1u);
        int k = *used.begin();
        // No tolerance here: a single colour must come back exactly, with red in the low byte of
        // the pixel and first in the palette.
        EXPECT_EQ(palette[3 * k], colour & 0xFF);
        EXPECT_EQ(palette[3 * k + 1], (colour >> 8) & 0xFF);
        EXPECT_EQ(palette[3 * k + 2], (colour >> 16) & 0xFF);
    }
}

TEST(GifQuantiser, TheColourMapIsSortedByGreenAndSearchFindsTheNearestEntry)
{
    std::vector<uint32_t> px = Gradient(9000);
    GifQuantiser q(px.data(), 9000);
    // Search depends on this order: the network is learned, turned into the integer map, and then
    // sorted and indexed by green.
    q.Learn();
    q.Finish();
    q.BuildIndex();
    for (int i = 1; i < 256; ++i)
        ASSERT_LE(q.MapEntry(i - 1)[1], q.MapEntry(i)[1]) << i;
    // Against a full scan: the green index may only skip entries that cannot be nearer.
    for (uint32_t p : {0x000000u, 0x102030u, 0x7F7F7Fu, 0xFF00FFu, 0x00FF00u, 0xC0A080u}) {
        // Map entries are held as blue, green, red, and Search takes its arguments in that order,
        // while the pixel has red in its low byte.
        int32_t b = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, r = p & 0xFF;
        int32_t found = q.Search(b, g, r);
        ASSERT_GE(found, 0);
        // The distance is the sum of the three channel differences. Green alone is a lower bound
        // for it, which is why a search ordered by green can stop early.
        auto Dist = [&](int32_t i) {
            const int32_t* e = q.MapEntry(i);
            return std::abs(e[0] - b) + std::abs(e[1] - g) + std::abs(e[2] - r);
        };
        // Larger than the greatest possible distance, 3 * 255 = 765, so the first entry replaces
        // it.
        int32_t best = 1000;
        for (int i = 0; i < 256; ++i)
            best = std::min(best, Dist(i));
        // Compares distances and not indices, because two entries can be equally near and either
        // is a right answer.
        EXPECT_EQ(Dist(found), best) << std::hex << p;
    }
}

} // namespace
