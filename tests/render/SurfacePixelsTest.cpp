// Surface pixels on the headless OpenGL device: grabs that reach outside a surface, drawing into
// surfaces, the surface copy built-ins and drawing a surface onto the frame.
#include "support/GraphicsFixtures.h"

#include "core/MemoryManager.h"
#include "core/ValueTestUtil.h"
#include "graphics/PrimitiveDrawing.h"
#include "graphics/SurfaceBuiltins.h"
#include "render/RenderClear.h"
#include "render/Surfaces.h"
#include "render/TextureTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace graphicstest;

namespace {

// Runs the surface pixel functions and the two copy built-ins against a device that really draws,
// then compares exact 32-bit pixels read back. A test fills a surface, through Texel values or by
// drawing with the surface as target, acts on it, and reads it through Grab or, for the frame,
// PresentAndRead. The fixture starts a frame with blending off, so drawn colours land unmixed.
// Colours here keep alpha in the top byte and red in the lowest, so 0xFF0000FF is opaque red.
constexpr uint32_t Red = 0xFF0000FFu, Green = 0xFF00FF00u, Blue = 0xFFFF0000u;

// Encodes the coordinates in the colour: Texel(3, 4) is 0xFF400403. The result is never 0, so a
// surface pixel can't be mistaken for a zeroed one, and it is unique while x and y stay below 256.
uint32_t Texel(int x, int y)
{
    return uint32_t(x) | (uint32_t(y) << 8) | 0x400000u | 0xFF000000u;
}

class SurfacePixelsTest : public HeadlessGraphicsTest
{
protected:
    void SetUp() override
    {
        // The base fixture comes first because the calls after it work on the device it sets up.
        // The log is emptied so that a test sees only its own warnings.
        HeadlessGraphicsTest::SetUp();
        LogLines().clear();
        Surface_ResetPass();
        Graphics_ResetDrawState();
        ASSERT_TRUE(Start_Frame());
        RenderStateManager::SetRenderState(RS_AlphaBlendEnable, 0);
    }
    void TearDown() override
    {
        Surface_ResetPass();
        HeadlessGraphicsTest::TearDown();
    }
    // Copies the grabbed block into a vector and frees it with MM_FREE, since the caller of
    // Surface_GetPixels owns the block. A null block becomes an empty vector, so tests check the
    // size before they index.
    static std::vector<uint32_t> Grab(int32_t id, int32_t x, int32_t y, int32_t w, int32_t h)
    {
        std::vector<uint32_t> out;
        uint32_t* p = Surface_GetPixels(id, x, y, w, h);
        if (!p) return out;
        // The cast comes before the multiplication, so the product is formed in size_t rather than
        // in 32 bits.
        out.assign(p, p + static_cast<size_t>(w) * h);
        MM_FREE(p);
        return out;
    }
    // Compares whole lines, the trailing newline included; a part of a line does not match.
    static bool Logged(const std::string& text)
    {
        for (const std::string& l : LogLines())
            if (l == text) return true;
        return false;
    }
    // Finds the routine by its name in the table and calls it as a script would, with every
    // argument a real and no self or other instance. An unknown name or a raised error fails the
    // test. The assertion leaves only this function, so the calling test runs on.
    static void CallBuiltin(const char* name, std::vector<double> numbers)
    {
        size_t n = 0;
        const BuiltinTableEntry* t = Graphics_SurfaceBuiltinTable(&n);
        BuiltinRoutine f = nullptr;
        for (size_t i = 0; i < n; ++i)
            if (std::string(t[i].name) == name) f = t[i].routine;
        ASSERT_NE(f, nullptr) << name;
        std::vector<RValue> args;
        for (double d : numbers)
            args.push_back(RValue_MakeReal(d));
        RValue result = RValue_MakeUndefined();
        EXPECT_EQ(
            valuetest::ErrorOf([&] { f(result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data()); }),
            "")
            << name;
        RValue_Free(&result);
    }
    // A w x h surface filled with Texel(x, y).
    static int32_t PatternSurface(int32_t w, int32_t h)
    {
        // The id -1 asks for a new surface; an existing id would re-create that one.
        int32_t s = Surface_Create(w, h, -1);
        std::vector<uint32_t> px(static_cast<size_t>(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                px[static_cast<size_t>(y) * w + x] = Texel(x, y);
        EXPECT_TRUE(Surface_SetPixels(s, px.data(), px.size() * 4));
        return s;
    }
};

// Block pixel (x, y) stands for surface pixel (x - 5, y - 5), so the first five rows and columns
// have no source and block pixel (5, 5) holds Texel(0, 0).
TEST_F(SurfacePixelsTest, AGrabOverTheTopLeftCornerIsZeroWhereItLeavesTheSurface)
{
    int32_t s = PatternSurface(20, 20);
    std::vector<uint32_t> px = Grab(s, -5, -5, 10, 10);
    ASSERT_EQ(px.size(), 100u);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(px[y * 10 + x], (x < 5 || y < 5) ? 0u : Texel(x - 5, y - 5)) << x << "," << y;
    EXPECT_TRUE(Logged("Trying to grab data from outside surface bounds: x = -5, y = -5, w = 10, h = 10\n"));
}

TEST_F(SurfacePixelsTest, GrabsAreClippedAtEveryEdge)
{
    int32_t s = PatternSurface(20, 20);
    // Columns 16 to 19 and rows 17 to 19 exist, so 4 x 3 of the 6 x 4 block carry texels and the
    // rest must be zero. The block keeps the requested row length of 6, even where it is clipped.
    std::vector<uint32_t> px = Grab(s, 16, 17, 6, 4);
    ASSERT_EQ(px.size(), 24u);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            ASSERT_EQ(px[y * 6 + x], (x < 4 && y < 3) ? Texel(16 + x, 17 + y) : 0u) << x << "," << y;

    std::vector<uint32_t> outside = Grab(s, 40, 0, 3, 2);
    ASSERT_EQ(outside.size(), 6u) << "a grab wholly outside still gives a zeroed block";
    for (uint32_t p : outside)
        EXPECT_EQ(p, 0u);

    // The grabs above reached outside the surface, so their warnings must go before the log can
    // prove that an inside grab is silent.
    LogLines().clear();
    std::vector<uint32_t> inside = Grab(s, 2, 3, 2, 2);
    ASSERT_EQ(inside.size(), 4u);
    // Index 3 of a 2 x 2 block is its pixel (1, 1), which is surface pixel (2 + 1, 3 + 1).
    EXPECT_EQ(inside[3], Texel(3, 4));
    EXPECT_TRUE(LogLines().empty()) << "an inside grab warns of nothing";
    EXPECT_TRUE(Grab(s, 0, 0, 0, 5).empty());
    // 0x40000 squared is 2 to the 36th, which wraps to 0 in 32 bits; the size check must not be
    // fooled by that.
    EXPECT_TRUE(Grab(s, 0, 0, 0x40000, 0x40000).empty()) << "no block of any size a script names";
}

// Follows one red and green pattern through three steps: drawn into surface a, copied into b, and
// b drawn on the frame. Each step is checked before the next one relies on it.
TEST_F(SurfacePixelsTest, CopiedSurfacePixelsReachTheFrame)
{
    int32_t a = Surface_Create(8, 8, -1);
    ASSERT_TRUE(Surface_SetTarget(0, a));
    Graphics_ClearAlpha(0x0000FF, 1.0f);
    Graphics_SetColour(0x00FF00);
    // Covers the right half, columns 4 to 7, so column 1 stays red and column 6 turns green.
    Graphics_DrawRectangle(4, 0, 8, 8, false);
    ASSERT_TRUE(Surface_ResetTarget());
    std::vector<uint32_t> pa = Grab(a, 0, 0, 8, 8);
    ASSERT_EQ(pa.size(), 64u);
    ASSERT_EQ(pa[3 * 8 + 1], Red) << "drawn into the surface";
    ASSERT_EQ(pa[3 * 8 + 6], Green);

    int32_t b = Surface_Create(16, 16, -1);
    ASSERT_TRUE(Surface_SetTarget(0, b));
    Graphics_ClearAlpha(0xFF0000, 1.0f);
    ASSERT_TRUE(Surface_ResetTarget());
    // The arguments are destination, x, y and source. The 8 x 8 source lands on columns 2 to 9 and
    // rows 3 to 10 of b; source pixel (1, 3) becomes (3, 6).
    CallBuiltin("surface_copy", {double(b), 2, 3, double(a)});
    // The copy must leave no surface set, or the later drawing would not reach the frame.
    EXPECT_EQ(Surface_StackDepth(), 0);
    std::vector<uint32_t> pb = Grab(b, 0, 0, 16, 16);
    ASSERT_EQ(pb.size(), 256u);
    EXPECT_EQ(pb[0], Blue);
    EXPECT_EQ(pb[(3 + 3) * 16 + 2 + 1], Red);
    EXPECT_EQ(pb[(3 + 3) * 16 + 2 + 6], Green);
    EXPECT_EQ(pb[(3 + 3) * 16 + 2 + 9], Blue) << "right of the copy";
    EXPECT_EQ(pb[(3 + 8) * 16 + 2 + 1], Blue) << "below the copy";

    // Takes the 2 x 2 block at (4, 0) of a, which is all green, to (12, 0) of b. Row 2 just below
    // it must stay blue.
    CallBuiltin("surface_copy_part", {double(b), 12, 0, double(a), 4, 0, 2, 2});
    pb = Grab(b, 0, 0, 16, 16);
    EXPECT_EQ(pb[0 * 16 + 12], Green);
    EXPECT_EQ(pb[1 * 16 + 13], Green);
    EXPECT_EQ(pb[2 * 16 + 12], Blue);

    // No surface is set here, so this clears the frame itself; its black is what the pixels beside
    // the drawn surface are compared with.
    Graphics_ClearAlpha(0x000000, 1.0f);
    Surface_Draw(b, 20, 10, Graphics_GetQuadColours(0xFFFFFF, Graphics_GetAlpha()));
    std::vector<uint8_t> frame = PresentAndRead();
    EXPECT_EQ(Pixel(frame, 20, 10), Blue);
    // Surface pixel (3, 6), red after the first copy, appears at (23, 16) on the frame.
    EXPECT_EQ(Pixel(frame, 20 + 3, 10 + 6), Red);
    EXPECT_EQ(Pixel(frame, 20 + 8, 10 + 6), Green);
    EXPECT_EQ(Pixel(frame, 20 + 12, 10), Green);
    EXPECT_EQ(Pixel(frame, 5, 5), 0xFF000000u);
    EXPECT_EQ(Pixel(frame, 20 + 16, 10), 0xFF000000u) << "right of the drawn surface";
}

// Runs both built-ins with blending and depth testing switched on. It checks that the stored
// pixels are exact, that every state set beforehand is unchanged, and that drawing afterwards
// really uses that state.
TEST_F(SurfacePixelsTest, CopiesReplaceTheDestinationPixelsWhateverTheBlendStateAndPutItBack)
{
    // Source pixels of every alpha, colour under alpha 0 included: blending would mix each of them with the opaque
    // destination, a copy must store them as they are.
    const uint32_t source[8] = {0x80102030u, 0x00FFFFFFu, 0x01FF0000u, 0x7F00FF00u,
                                0xFE0000FFu, 0x40C08040u, 0xFF123456u, 0x00000000u};
    const uint32_t Destination = 0xFF604020u;
    struct Case
    {
        const char* what;
        bool part;
    } cases[] = {{"surface_copy", false}, {"surface_copy_part", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t from = Surface_Create(4, 2, -1);
        ASSERT_TRUE(Surface_SetPixels(from, source, sizeof source));
        int32_t to = Surface_Create(8, 6, -1);
        std::vector<uint32_t> fill(8 * 6, Destination);
        ASSERT_TRUE(Surface_SetPixels(to, fill.data(), fill.size() * 4));

        RenderStateManager::SetRenderState(RS_AlphaBlendEnable, 1);
        RenderStateManager::SetBlendMode(0); // source alpha over inverse source alpha
        RenderStateManager::SetRenderState(RS_ZEnable, 1);
        // Read after the blend mode is set, so these are the factors the copy has to restore.
        const uint32_t src = RenderStateManager::GetRenderState(RS_SrcBlend);
        const uint32_t dest = RenderStateManager::GetRenderState(RS_DestBlend);
        const int depth = RenderStateManager::StackDepth();
        if (c.part)
            CallBuiltin("surface_copy_part", {double(to), 3, 2, double(from), 1, 0, 3, 2});
        else
            CallBuiltin("surface_copy", {double(to), 3, 2, double(from)});

        EXPECT_EQ(RenderStateManager::GetRenderState(RS_AlphaBlendEnable), 1u) << "blending is on again";
        EXPECT_EQ(RenderStateManager::GetRenderState(RS_ZEnable), 1u);
        EXPECT_EQ(RenderStateManager::GetRenderState(RS_SrcBlend), src);
        EXPECT_EQ(RenderStateManager::GetRenderState(RS_DestBlend), dest);
        EXPECT_EQ(RenderStateManager::StackDepth(), depth);
        EXPECT_EQ(Surface_StackDepth(), 0);

        // The part copy skips source column 0 and takes three columns; the whole copy takes all
        // four.
        const int sx = c.part ? 1 : 0, w = c.part ? 3 : 4;
        std::vector<uint32_t> px = Grab(to, 0, 0, 8, 6);
        ASSERT_EQ(px.size(), 48u);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) {
                bool copied = x >= 3 && x < 3 + w && y >= 2 && y < 4;
                // In the part case, destination (4, 3) reads source[1 * 4 + 1 + 1], which is
                // source[6], 0xFF123456.
                uint32_t want = copied ? source[(y - 2) * 4 + sx + (x - 3)] : Destination;
                EXPECT_EQ(px[static_cast<size_t>(y) * 8 + x], want) << x << "," << y;
            }

        // The state put back is the one drawing uses: a half-transparent rectangle drawn now blends.
        RenderStateManager::SetRenderState(RS_ZEnable, 0);
        ASSERT_TRUE(Surface_SetTarget(0, to));
        Graphics_SetColour(0x0000FF);
        Graphics_SetAlpha(0.5f);
        Graphics_DrawRectangle(0, 0, 8, 6, false);
        Graphics_SetAlpha(1.0f);
        ASSERT_TRUE(Surface_ResetTarget());
        // Row 5 lies below the copied rows 2 and 3, so the rectangle blends with the fill colour.
        // Red becomes (255 + 32) / 2 = 143.5 and blue 96 / 2 = 48, with 1.5 allowed for rounding.
        uint32_t blended = Grab(to, 0, 5, 1, 1).at(0);
        EXPECT_NEAR(double(blended & 0xFF), (0xFF + 0x20) / 2.0, 1.5) << std::hex << blended;
        EXPECT_NEAR(double((blended >> 16) & 0xFF), 0x60 / 2.0, 1.5) << std::hex << blended;

        // Puts blending back to what SetUp chose, so the second case starts like the first.
        RenderStateManager::SetRenderState(RS_AlphaBlendEnable, 0);
        Surface_Free(from, false);
        Surface_Free(to, false);
    }
}

TEST_F(SurfacePixelsTest, ASurfaceCopiedOntoItselfMovesItsPixels)
{
    int32_t s = PatternSurface(8, 8);
    // Source and destination are the same surface, but the 2 x 2 areas at (0, 0) and (4, 4) do not
    // overlap. The source pixels stay, and (6, 6), just past the copy, keeps its own texel.
    CallBuiltin("surface_copy_part", {double(s), 4, 4, double(s), 0, 0, 2, 2});
    std::vector<uint32_t> px = Grab(s, 0, 0, 8, 8);
    ASSERT_EQ(px.size(), 64u);
    EXPECT_EQ(px[4 * 8 + 4], Texel(0, 0));
    EXPECT_EQ(px[5 * 8 + 5], Texel(1, 1));
    EXPECT_EQ(px[0], Texel(0, 0));
    EXPECT_EQ(px[6 * 8 + 6], Texel(6, 6));
}

} // namespace
