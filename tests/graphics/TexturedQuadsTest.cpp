// Whole-texture quads on the recording device: placement, rotation, part UVs, colour words and
// tiling.
#include "support/GraphicsFixtures.h"

#include "core/ValueTestUtil.h"
#include "graphics/PrimitiveDrawing.h"
#include "render/Surfaces.h"
#include "render/TextureTable.h"
#include "render/TexturedQuads.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace graphicstest;

namespace {

// Checks the quads made from whole textures and surfaces: where their corners land, which texture
// coordinates and colours they carry, and how many tiles cover a region. A test draws into the
// batch, and Vertices flushes it and returns the recorded vertices, six per quad. The fixture
// supplies a 4 x 4 and a 3 x 3 texture and frees them before the base tear-down. Tests that draw
// more than once clear the recording in between, so that counts apply to the latest draw only.
class TexturedQuadsTest : public RecordedGraphicsTest
{
protected:
    void SetUp() override
    {
        RecordedGraphicsTest::SetUp();
        Graphics_ResetDrawState();
        std::vector<uint32_t> px(4 * 4, 0xFFFFFFFFu);
        texture = Texture_CreateFromData(4, 4, px.data(), static_cast<int32_t>(px.size() * 4));
        ASSERT_GE(texture, 0);
        // The odd size gives fractional tiles at half scale, which the tiling test needs.
        std::vector<uint32_t> small(3 * 3, 0xFFFFFFFFu);
        three = Texture_CreateFromData(3, 3, small.data(), static_cast<int32_t>(small.size() * 4));
        ASSERT_GE(three, 0);
    }
    void TearDown() override
    {
        Texture_Free(texture);
        Texture_Free(three);
        Surface_ResetPass();
        RecordedGraphicsTest::TearDown();
    }
    std::vector<TexturedVertex> Vertices()
    {
        std::vector<TexturedVertex> all;
        // Reading the vertices also sends the batch, so a second call without a new draw still
        // returns the same recorded ones until the calls are cleared.
        for (const RecordedDraw& d : FlushAndDraws()) {
            std::vector<TexturedVertex> v = d.Vertices<TexturedVertex>();
            all.insert(all.end(), v.begin(), v.end());
        }
        return all;
    }
    int32_t texture = -1, three = -1;
};

TEST_F(TexturedQuadsTest, AnExtendedQuadIsScaledAboutItsOriginAndTurned)
{
    ASSERT_TRUE(Texture_DrawExt(texture, 2, 1, 100, 50, 2, 3, 0, 0x112233, 0.5f));
    std::vector<TexturedVertex> v = Vertices();
    ASSERT_EQ(v.size(), 6u);
    // TL, TR, BR, BR, BL, TL
    EXPECT_FLOAT_EQ(v[0].x, 100 - 4);
    EXPECT_FLOAT_EQ(v[0].y, 50 - 3);
    EXPECT_FLOAT_EQ(v[2].x, 100 + 4);
    EXPECT_FLOAT_EQ(v[2].y, 50 + 9);
    EXPECT_FLOAT_EQ(v[4].x, 96);
    EXPECT_FLOAT_EQ(v[4].y, 59);
    EXPECT_EQ(v[0].colour, 0x7F112233u);
    // The coordinate is built from the texture's own texel size instead of assuming that the right
    // edge is at 1.
    EXPECT_FLOAT_EQ(v[2].u, 4 * Texture_Get(texture)->texelWidth);

    rec->ClearCalls();
    ASSERT_TRUE(Texture_DrawExt(texture, 0, 0, 10, 10, 1, 1, static_cast<float>(M_PI / 2), 0xFFFFFF, 1.0f));
    v = Vertices();
    ASSERT_EQ(v.size(), 6u);
    // A quarter turn counter-clockwise on screen: the top-right corner (4, 0) goes to (0, -4).
    EXPECT_NEAR(v[1].x, 10, 1e-4);
    // The draw position is (10, 10), so the turned corner lands at (10 + 0, 10 - 4). The tolerance
    // allows for the rounding in the sine and cosine.
    EXPECT_NEAR(v[1].y, 6, 1e-4);
    EXPECT_FALSE(Texture_DrawExt(999, 0, 0, 0, 0, 1, 1, 0, 0, 1)) << "no such texture";
}

TEST_F(TexturedQuadsTest, APartTakesItsTextureCoordinatesFromThePixels)
{
    ASSERT_TRUE(Texture_DrawPart(texture, 1, 2, 2, 1, 5, 6, 1, 1, 0, 0xFFFFFF, 1));
    std::vector<TexturedVertex> v = Vertices();
    ASSERT_EQ(v.size(), 6u);
    const CTexture* t = Texture_Get(texture);
    // The part starts at pixel (1, 2) and is 2 x 1 in size, so u runs from 1 to 3 texels and v
    // from 2 to 3. On screen it goes from (5, 6) to (7, 7).
    EXPECT_FLOAT_EQ(v[0].u, 1 * t->texelWidth);
    EXPECT_FLOAT_EQ(v[0].v, 2 * t->texelHeight);
    EXPECT_FLOAT_EQ(v[2].u, 3 * t->texelWidth);
    EXPECT_FLOAT_EQ(v[2].v, 3 * t->texelHeight);
    EXPECT_FLOAT_EQ(v[2].x, 7);
    EXPECT_FLOAT_EQ(v[2].y, 7);
}

TEST_F(TexturedQuadsTest, FourCornerColoursGoToTheirCorners)
{
    ASSERT_TRUE(Texture_DrawGeneral(texture, 0, 0, 4, 4, 0, 0, 1, 1, 0, 0x01, 0x02, 0x03, 0x04, 2.0f));
    std::vector<TexturedVertex> v = Vertices();
    ASSERT_EQ(v.size(), 6u);
    // Alpha 2.0 is limited to 255 rather than wrapping round. The third and first colours appear
    // twice because the quad's two triangles share those corners.
    const uint32_t want[6] = {0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000003u, 0xFF000004u, 0xFF000001u};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(v[i].colour, want[i]) << i;
}

TEST_F(TexturedQuadsTest, TilesCoverTheRegionOnTheirGrid)
{
    EXPECT_FALSE(Texture_DrawTiled(three, 0, 0, 0, 0, 0.2f, 1, true, false, 0, 0, 10, 10, 0xFFFFFF, 1))
        << "a tile of 0.6 pixels is no tile";
    rec->ClearCalls();
    ASSERT_TRUE(Texture_DrawTiled(three, 0, 0, 0, 0, 0.5f, 1, true, false, 0, 0, 4, 10, 0xFFFFFF, 1));
    EXPECT_EQ(Vertices().size(), 4u * 6u) << "tiles of 1 pixel (1.5 truncated) over a width of 4, fans as lists";

    rec->ClearCalls();
    ASSERT_TRUE(Texture_DrawTiled(texture, 0, 0, 3, 0, 1, 1, true, false, 0, 0, 10, 10, 0xFFFFFF, 1));
    std::vector<TexturedVertex> v = Vertices();
    ASSERT_EQ(v.size(), 3u * 6u);
    // Stepping back from 3 by the tile width of 4 gives -1, the last grid position that still
    // covers the left edge. The columns are then -1, 3 and 7; the next, 11, is past the region's
    // end at 10.
    EXPECT_FLOAT_EQ(v[0].x, -1) << "the grid through x = 3 starts left of the region";
    EXPECT_FLOAT_EQ(v[6].x, 3);
    EXPECT_FLOAT_EQ(v[12].x, 7);

    rec->ClearCalls();
    ASSERT_TRUE(Texture_DrawTiled(texture, 0, 0, 3, 2, 1, 1, true, true, 0, 0, 8, 8, 0xFFFFFF, 1));
    // Columns start at -1, 3 and 7 and rows at -2, 2 and 6, so nine tiles are needed for an 8 x 8
    // region even though two by two would fit if aligned.
    EXPECT_EQ(Vertices().size(), 3u * 3u * 6u);
    rec->ClearCalls();
    ASSERT_TRUE(Texture_DrawTiled(texture, 0, 0, 30, 2, 1, 1, false, false, 0, 0, 8, 8, 0xFFFFFF, 1));
    EXPECT_TRUE(Vertices().empty()) << "an untiled image right of the region is not drawn";
}

TEST_F(TexturedQuadsTest, SurfacesDrawThroughTheirTextures)
{
    int32_t s = Surface_Create(20, 10, -1);
    ASSERT_GE(s, 0);
    Surface_DrawStretched(s, 0, 0, 40, 5, 0xFFFFFF, 1);
    std::vector<TexturedVertex> v = Vertices();
    ASSERT_EQ(v.size(), 6u);
    // The size given replaces the surface's 20 x 10, so each axis is scaled on its own.
    EXPECT_FLOAT_EQ(v[2].x, 40);
    EXPECT_FLOAT_EQ(v[2].y, 5);
    rec->ClearCalls();
    Surface_DrawStretched(s, 0, 0, 0, 5, 0xFFFFFF, 1);
    // A zero width and a surface that does not exist both draw nothing, and neither raises an
    // error here.
    Surface_Draw(s + 1, 0, 0, Graphics_GetQuadColours(0xFFFFFF, Graphics_GetAlpha()));
    EXPECT_TRUE(Vertices().empty());
    bool drawn = true;
    // Drawing a part is stricter than drawing the whole: the same missing surface raises an error
    // for the script.
    std::string error = valuetest::ErrorOf([&] { drawn = Surface_DrawPart(s + 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 1); });
    EXPECT_EQ(error, "Trying to use non-existing surface.");
}

} // namespace
