// The pixel-read and screenshot built-ins on the headless OpenGL device: colours under a room
// position, and PNG files in the save area that decode to the pixels drawn.
#include "support/GraphicsFixtures.h"
#include "support/SaveAreaScope.h"

#include "core/ValueTestUtil.h"
#include "datafile/GeneralInfo.h"
#include "graphics/GraphicsBuiltins.h"
#include "graphics/PrimitiveDrawing.h"
#include "graphics/SurfaceBuiltins.h"
#include "io/Folders.h"
#include "io/LoadSave.h"
#include "render/RenderClear.h"
#include "render/Surfaces.h"
#include "script/BuiltinFunctions.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace graphicstest;

namespace {

// Draws on the headless device, calls a read or save built-in by its table name and compares exact
// pixels. Saved files are read back from the save area and decoded into this struct as 8-bit RGBA,
// top row first and without row padding, which is the layout At indexes. A missing file leaves
// both sizes at 0, so tests assert the size before they look at a pixel. The save area is entered
// before graphics start and left after they end.
struct Decoded
{
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

// Decodes PNG bytes to 8-bit RGBA with libpng; false when they are no PNG.
bool DecodePng(const std::vector<uint8_t>& bytes, Decoded* out)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    // The libpng read call needs a zeroed struct with its version set, or it refuses to start.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
    // The format is chosen between the begin and finish calls. It makes libpng convert whatever
    // the file holds to four bytes per pixel, and the buffer size below is computed from it.
    image.format = PNG_FORMAT_RGBA;
    out->width = static_cast<int>(image.width);
    out->height = static_cast<int>(image.height);
    out->rgba.assign(PNG_IMAGE_SIZE(image), 0);
    // A row stride of 0 asks for tightly packed rows. The sizes are already stored by now, so they
    // may be set even when this returns false.
    return png_image_finish_read(&image, nullptr, out->rgba.data(), 0, nullptr) != 0;
}

class ScreenPixelBuiltinsTest : public HeadlessGraphicsTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(area.Enter("PixelGame"));
        dir = area.dir;
        work = area.work;

        HeadlessGraphicsTest::SetUp();
        Graphics_ResetDrawState();
        ASSERT_TRUE(Start_Frame());
        // With blending off a drawn shape replaces the cleared pixels, alpha included, so the
        // checks can compare whole values.
        RenderStateManager::SetRenderState(RS_AlphaBlendEnable, 0);
    }
    void TearDown() override
    {
        HeadlessGraphicsTest::TearDown();
        ASSERT_TRUE(area.Leave());
    }
    static BuiltinRoutine Builtin(const char* name)
    {
        size_t n = 0;
        const BuiltinTableEntry* t = Graphics_ShapeBuiltinTable(&n);
        for (size_t i = 0; i < n; ++i)
            if (std::string(t[i].name) == name) return t[i].routine;
        ADD_FAILURE() << "no built-in " << name;
        return nullptr;
    }
    // Calls a built-in with a leading text argument (when given) and numbers; a real result or NaN.
    static double Call(const char* name, const char* text, std::vector<double> numbers)
    {
        std::vector<RValue> values;
        if (text) {
            RValue s = RValue_MakeUndefined();
            RValue_SetString(&s, text);
            values.push_back(s);
        }
        for (double a : numbers)
            values.push_back(RValue_MakeReal(a));
        RValue result = RValue_MakeUndefined();
        BuiltinRoutine f = Builtin(name);
        std::string error = valuetest::ErrorOf(
            [&] { f(result, nullptr, nullptr, static_cast<int32_t>(values.size()), values.data()); });
        // Any script error fails the test here, so a save that is refused must be refused
        // silently.
        EXPECT_EQ(error, "") << name;
        double r = RValue_Kind(&result) == KIND_REAL ? result.real : std::nan("");
        RValue_Free(&result);
        // A text argument can own its string, so the arguments are released, and not before the
        // call has run.
        for (RValue& v : values)
            RValue_Free(&v);
        return r;
    }
    // The saved file decoded, or an empty image when it is missing or no PNG.
    static Decoded Saved(const char* name)
    {
        Decoded d;
        std::vector<uint8_t> bytes;
        if (!LoadSave_ReadSaveFile(name, bytes)) return d;
        EXPECT_TRUE(DecodePng(bytes, &d)) << name;
        return d;
    }
    static uint32_t At(const Decoded& d, int x, int y)
    {
        // The position must lie inside the image. The cast comes first so that the product is
        // formed as size_t.
        const uint8_t* p = &d.rgba[(static_cast<size_t>(y) * d.width + x) * 4];
        // Red goes into the low byte, as in the draw colours, so opaque red is 0xFF0000FF.
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    }

    SaveAreaScope area;
    std::string dir, work;
};

TEST_F(ScreenPixelBuiltinsTest, GetpixelGivesTheColourOfADrawnRectangle)
{
    // Cleared to transparent black, so an undrawn pixel reads as 0 and differs from the opaque
    // rectangle.
    Graphics_ClearAlpha(0x000000, 0.0f);
    Graphics_SetColour(0x123456);
    Graphics_DrawRectangle(4, 6, 13, 15, false);
    // Batched drawing is flushed by the read.
    EXPECT_EQ(Call("draw_getpixel", nullptr, {8, 10}), double(0x123456));
    // The ext form keeps alpha in the top byte. The expected value is unsigned before it becomes a
    // double, so it stays positive.
    EXPECT_EQ(Call("draw_getpixel_ext", nullptr, {8, 10}), double(0xFF123456u));
    EXPECT_EQ(Call("draw_getpixel_ext", nullptr, {4, 6}), double(0xFF123456u));
    EXPECT_EQ(Call("draw_getpixel_ext", nullptr, {13, 15}), double(0xFF123456u));
    // These three points lie one pixel outside the left, right and bottom edges, while the corners
    // (4, 6) and (13, 15) are still inside.
    EXPECT_EQ(Call("draw_getpixel_ext", nullptr, {3, 6}), 0.0);
    EXPECT_EQ(Call("draw_getpixel_ext", nullptr, {14, 15}), 0.0);
    EXPECT_EQ(Call("draw_getpixel_ext", nullptr, {8, 16}), 0.0);
    // Outside the frame nothing can be read.
    EXPECT_EQ(Call("draw_getpixel_ext", nullptr, {-1, 10}), 0.0);
    EXPECT_EQ(Call("draw_getpixel_ext", nullptr, {64, 10}), 0.0);
}

TEST_F(ScreenPixelBuiltinsTest, ScreenSaveWritesTheFrameAsAnOpaquePng)
{
    Graphics_ClearAlpha(0x00FF00, 0.0f); // green, transparent: the file is opaque all the same
    Graphics_SetColour(0x0000FF);        // red
    Graphics_DrawRectangle(0, 0, 9, 4, false);
    Call("screen_save", "shots/frame.png", {});
    Decoded d = Saved("shots/frame.png");
    ASSERT_EQ(d.width, 64);
    ASSERT_EQ(d.height, 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            // Both corners are included, so a rectangle to (9, 4) covers 10 columns and 5 rows.
            uint32_t want = (x < 10 && y < 5) ? 0xFF0000FFu : 0xFF00FF00u;
            // A fatal check stops at the first wrong pixel instead of reporting up to 3072 of
            // them.
            ASSERT_EQ(At(d, x, y), want) << x << "," << y;
        }
    // The file is in the save area, not beside the current folder.
    struct stat st;
    EXPECT_NE(stat((work + "/shots/frame.png").c_str(), &st), 0);
}

TEST_F(ScreenPixelBuiltinsTest, ScreenSavePartClipsToTheClientArea)
{
    Graphics_Clear(0xFF000000u);
    Graphics_SetColour(0xFFFFFF);
    Graphics_DrawRectangle(0, 0, 0, 47, false); // column 0 white
    // The request covers columns -10 to 19, of which 0 to 19 exist. The white column must come
    // first in the file, which shows that the left part was cut off and the picture was not
    // shifted.
    Call("screen_save_part", "part.png", {-10, 2, 30, 5});
    Decoded d = Saved("part.png");
    ASSERT_EQ(d.width, 20); // 10 columns fell off the left edge
    ASSERT_EQ(d.height, 5);
    for (int y = 0; y < 5; ++y) {
        EXPECT_EQ(At(d, 0, y), 0xFFFFFFFFu) << y;
        EXPECT_EQ(At(d, 1, y), 0xFF000000u) << y;
    }

    // Clipped at the far corner: 64 - 60 = 4 columns and 48 - 40 = 8 rows.
    Call("screen_save_part", "edge.png", {60, 40, 100, 100});
    Decoded e = Saved("edge.png");
    EXPECT_EQ(e.width, 4);
    EXPECT_EQ(e.height, 8);

    // Each request keeps no pixel: it ends just left of the frame, starts just past its right or
    // bottom edge, or has zero width. No file may appear, not even an empty one.
    const struct
    {
        const char* name;
        double x, y, w, h;
    } nothing[] = {{"n1.png", -10, 0, 10, 5}, {"n2.png", 64, 0, 5, 5}, {"n3.png", 0, 0, 0, 5}, {"n4.png", 0, 48, 5, 5}};
    for (const auto& c : nothing) {
        Call("screen_save_part", c.name, {c.x, c.y, c.w, c.h});
        EXPECT_FALSE(LoadSave_ExistsInSaveArea(c.name)) << c.name;
    }
}

TEST_F(ScreenPixelBuiltinsTest, ScreenSaveCannotWriteOutsideTheSaveArea)
{
    Graphics_Clear(0xFF000000u);
    const std::string outside = dir + "/escaped.png";
    // Three spellings are tried: a relative step upwards, an absolute path, and an absolute path
    // that steps out of the work folder. The disk is then checked directly at the places those
    // names point to.
    Call("screen_save", "../escaped.png", {});
    Call("screen_save", outside.c_str(), {});
    Call("screen_save_part", (work + "/../escaped-part.png").c_str(), {0, 0, 4, 4});
    struct stat st;
    EXPECT_NE(stat(outside.c_str(), &st), 0);
    EXPECT_NE(stat((dir + "/escaped-part.png").c_str(), &st), 0);
}

TEST_F(ScreenPixelBuiltinsTest, SurfaceSaveWritesTheSurfaceWithItsAlpha)
{
    // surface_save(surface, name) and surface_save_part(surface, name, x, y, w, h).
    auto save = [](std::vector<RValue> args) {
        size_t n = 0;
        const BuiltinTableEntry* t = Graphics_SurfaceBuiltinTable(&n);
        // The argument count picks the built-in: two for the whole surface, otherwise the part.
        const char* name = args.size() == 2 ? "surface_save" : "surface_save_part";
        BuiltinRoutine f = nullptr;
        for (size_t i = 0; i < n; ++i)
            if (std::string(t[i].name) == name) f = t[i].routine;
        ASSERT_NE(f, nullptr);
        RValue result = RValue_MakeUndefined();
        EXPECT_EQ(
            valuetest::ErrorOf([&] { f(result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data()); }),
            "");
        for (RValue& a : args)
            RValue_Free(&a);
        RValue_Free(&result);
    };
    auto text = [](const char* s) {
        RValue v = RValue_MakeUndefined();
        RValue_SetString(&v, s);
        return v;
    };
    int32_t s = Surface_Create(6, 4, -1);
    ASSERT_TRUE(Surface_SetTarget(0, s));
    Graphics_ClearAlpha(0x0000FF, 0.5f);
    // The target is reset before saving, so the surface is named by its number alone and is no
    // longer being drawn to.
    ASSERT_TRUE(Surface_ResetTarget());

    save({RValue_MakeReal(s), text("surf.png")});
    Decoded d = Saved("surf.png");
    ASSERT_EQ(d.width, 6);
    ASSERT_EQ(d.height, 4);
    EXPECT_EQ(At(d, 5, 3) & 0xFFFFFFu, 0x0000FFu);
    // Half alpha may be stored as 127 or 128, so both are accepted.
    EXPECT_NEAR(double(At(d, 5, 3) >> 24), 127.5, 1.0) << "the surface keeps its alpha";

    // Just 2 columns and 2 rows of the surface remain from (4, 2). Unlike the screen version, the
    // picture keeps the requested 5 x 5 size. Pixel (1, 1) is the surface's last one, (5, 3), and
    // the rest is transparent black.
    save({RValue_MakeReal(s), text("part.png"), RValue_MakeReal(4), RValue_MakeReal(2), RValue_MakeReal(5),
          RValue_MakeReal(5)});
    Decoded p = Saved("part.png");
    ASSERT_EQ(p.width, 5);
    ASSERT_EQ(p.height, 5);
    EXPECT_EQ(At(p, 1, 1) & 0xFFFFFFu, 0x0000FFu);
    EXPECT_EQ(At(p, 2, 2), 0u) << "outside the surface";
    Surface_ResetPass();
}

} // namespace
