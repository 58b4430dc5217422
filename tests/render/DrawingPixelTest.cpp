// Drawing on the headless OpenGL device, checked pixel by pixel after the frame is presented.
#include "support/GraphicsFixtures.h"

#include "graphics/PrimitiveDrawing.h"
#include "render/RenderClear.h"
#include "render/TextureTable.h"

#include <gtest/gtest.h>

using namespace graphicstest;

namespace {

class DrawingPixelTest : public HeadlessGraphicsTest
{
protected:
    void SetUp() override
    {
        HeadlessGraphicsTest::SetUp();
        Graphics_ResetDrawState();
        ASSERT_TRUE(Start_Frame());
        RenderStateManager::SetRenderState(RS_AlphaBlendEnable, 0);
        Graphics_Clear(0xFF000000u);
        Graphics_SetColour(0xFFFFFF);
    }
    // Pixels of the window holding colour c in a box, counted.
    static int Count(const std::vector<uint8_t>& px, uint32_t c)
    {
        int n = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                if ((Pixel(px, x, y) & 0xFFFFFF) == c) ++n;
        return n;
    }
};

TEST_F(DrawingPixelTest, DrawRectangleFromZeroToNineCoversExactlyTenByTenPixels)
{
    Graphics_DrawRectangle(0, 0, 9, 9, false);
    auto px = PresentAndRead();
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 14; ++x)
            ASSERT_EQ(Pixel(px, x, y) & 0xFFFFFF, (x < 10 && y < 10) ? 0xFFFFFFu : 0u) << x << "," << y;
    EXPECT_EQ(Count(px, 0xFFFFFF), 100);
}

TEST_F(DrawingPixelTest, AnOutlineRectangleLeavesItsInsideClear)
{
    Graphics_DrawRectangle(10, 10, 20, 20, true);
    auto px = PresentAndRead();
    EXPECT_EQ(Pixel(px, 15, 15) & 0xFFFFFF, 0u);
    // Edges on pixel boundaries land on one of the two pixels beside them.
    auto lit = [&](int x, int y) { return (Pixel(px, x, y) & 0xFFFFFF) == 0xFFFFFFu; };
    EXPECT_TRUE(lit(15, 9) || lit(15, 10));  // top edge
    EXPECT_TRUE(lit(9, 15) || lit(10, 15));  // left edge
    EXPECT_TRUE(lit(20, 15) || lit(21, 15)); // right edge
    EXPECT_TRUE(lit(15, 20) || lit(15, 21)); // bottom edge
    EXPECT_EQ(Pixel(px, 25, 15) & 0xFFFFFF, 0u);
    int count = Count(px, 0xFFFFFF);
    EXPECT_GE(count, 38);
    EXPECT_LE(count, 48);
}

TEST_F(DrawingPixelTest, FilledAndOutlineCirclesAndTriangles)
{
    Graphics_SetCirclePrecision(64);
    Graphics_DrawCircle(15, 15, 10, false);
    Graphics_SetColour(0x0000FF);
    Graphics_DrawCircle(45, 15, 10, true);
    Graphics_SetColour(0x00FF00);
    Graphics_DrawTriangle(5, 30, 25, 30, 5, 45, false);
    auto px = PresentAndRead();
    EXPECT_EQ(Pixel(px, 16, 16) & 0xFFFFFF, 0xFFFFFFu); // centre of the filled circle
    EXPECT_EQ(Pixel(px, 27, 16) & 0xFFFFFF, 0u);        // outside it
    EXPECT_EQ(Pixel(px, 46, 16) & 0xFFFFFF, 0u);        // inside the outline circle: empty
    int ring = Count(px, 0x0000FF);
    EXPECT_GT(ring, 40); // about 2 x pi x 10 pixels of edge
    EXPECT_LT(ring, 90);
    int filled = Count(px, 0xFFFFFF);
    EXPECT_NEAR(filled, 314, 20); // pi x 10 x 10
    EXPECT_EQ(Pixel(px, 8, 33) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(Pixel(px, 24, 44) & 0xFFFFFF, 0u); // beyond the hypotenuse
}

TEST_F(DrawingPixelTest, ATexturedQuadShowsAnUploadedThreeByTwoImage)
{
    const uint32_t image[6] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu, 0xFF00FFFFu, 0xFFFF00FFu};
    Texture_ClearTable();
    int32_t index = Texture_CreateFromData(3, 2, image, sizeof image);
    ASSERT_TRUE(Texture_IsValid(index));
    GRTexture* t = Texture_GetGRTexture(index);
    ASSERT_EQ(t->width, 4); // the last column is repeated into the fourth
    // Each image pixel drawn as a 4 x 4 block: UVs span the 3 x 2 image on the 4 x 2 texture.
    TexturedVertex* v = static_cast<TexturedVertex*>(VertexBuilder_Alloc(pr_trianglelist, t, 24, 6));
    const float u1 = Texture_GetWidthUV(index), v1 = Texture_GetHeightUV(index);
    const TexturedVertex quad[6] = {{0, 0, 0xFFFFFFFFu, 0, 0, 0},    {u1, 0, 0xFFFFFFFFu, 12, 0, 0},
                                    {0, v1, 0xFFFFFFFFu, 0, 8, 0},   {u1, 0, 0xFFFFFFFFu, 12, 0, 0},
                                    {u1, v1, 0xFFFFFFFFu, 12, 8, 0}, {0, v1, 0xFFFFFFFFu, 0, 8, 0}};
    for (int i = 0; i < 6; ++i)
        v[i] = quad[i];
    auto px = PresentAndRead();
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 3; ++col)
            EXPECT_EQ(Pixel(px, col * 4 + 2, row * 4 + 2), image[row * 3 + col]) << col << "," << row;
    EXPECT_EQ(Pixel(px, 13, 2) & 0xFFFFFF, 0u);
    // The texture read back from the device holds the padded 4 x 2 image.
    uint8_t back[4 * 2 * 4];
    ASSERT_EQ(GR_D3D_Device()->ReadPixels(t->gpu->texture, 0, 0, 4, 2, back), platform::gfx::result::Ok);
    uint32_t last;
    std::memcpy(&last, back + 3 * 4, 4);
    EXPECT_EQ(last, image[2]);
    Texture_FreeAll();
}

// Fog on, a built-in draw is blended towards the fog colour by its fog factor (here far past the fog's end: the
// fog colour itself); fog off, the same draws keep their own colours.
TEST_F(DrawingPixelTest, FogColoursBuiltInDrawsOnlyWhileItIsOn)
{
    const uint32_t image[4] = {0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u};
    Texture_ClearTable();
    const int32_t index = Texture_CreateFromData(2, 2, image, sizeof image);
    ASSERT_TRUE(Texture_IsValid(index));
    GRTexture* t = Texture_GetGRTexture(index);
    const float start = -1.0e6f, end = -1.0e6f + 1.0f; // every depth drawn at lies past the end
    uint32_t bits = 0;
    std::memcpy(&bits, &start, 4);
    RenderStateManager::SetRenderState(RS_FogStart, bits);
    std::memcpy(&bits, &end, 4);
    RenderStateManager::SetRenderState(RS_FogEnd, bits);
    RenderStateManager::SetRenderState(RS_FogColor, 0x00FF8040u);
    auto drawBoth = [&](float y) { // a white rectangle and a green textured square beside it
        Graphics_DrawRectangle(0, y, 9, y + 9, false);
        TexturedVertex* v = static_cast<TexturedVertex*>(VertexBuilder_Alloc(pr_trianglelist, t, 24, 6));
        const float u1 = Texture_GetWidthUV(index), v1 = Texture_GetHeightUV(index);
        const TexturedVertex quad[6] = {{0, 0, 0xFFFFFFFFu, 20, y, 0},       {u1, 0, 0xFFFFFFFFu, 30, y, 0},
                                        {0, v1, 0xFFFFFFFFu, 20, y + 10, 0}, {u1, 0, 0xFFFFFFFFu, 30, y, 0},
                                        {u1, v1, 0xFFFFFFFFu, 30, y + 10, 0}, {0, v1, 0xFFFFFFFFu, 20, y + 10, 0}};
        for (int i = 0; i < 6; ++i)
            v[i] = quad[i];
        VertexBuilder_Flush();
    };
    drawBoth(0);
    RenderStateManager::SetRenderState(RS_FogEnable, 1);
    drawBoth(15);
    RenderStateManager::SetRenderState(RS_FogEnable, 0);
    drawBoth(30);
    auto px = PresentAndRead();
    for (int row : {0, 30}) {
        EXPECT_EQ(Pixel(px, 5, row + 5) & 0xFFFFFF, 0xFFFFFFu) << row;
        EXPECT_EQ(Pixel(px, 25, row + 5) & 0xFFFFFF, 0x00FF00u) << row;
    }
    EXPECT_EQ(Pixel(px, 5, 20) & 0xFFFFFF, 0xFF8040u) << "the rectangle in fog";
    EXPECT_EQ(Pixel(px, 25, 20) & 0xFFFFFF, 0xFF8040u) << "the textured square in fog";
    EXPECT_EQ(Pixel(px, 15, 20) & 0xFFFFFF, 0u) << "fog colours what is drawn, not the background";
    Texture_FreeAll();
}

TEST_F(DrawingPixelTest, AClearWithASmallViewportMatchesAFullClearInsideAndKeepsTheRest)
{
    Graphics_SetViewport(8, 8, 16, 16);
    Graphics_Clear(0xFF336699u);
    Graphics_SetViewport(0, 0, 64, 48);
    auto px = PresentAndRead();
    EXPECT_EQ(Pixel(px, 10, 10) & 0xFFFFFF, 0x336699u);
    EXPECT_EQ(Pixel(px, 23, 23) & 0xFFFFFF, 0x336699u);
    EXPECT_EQ(Pixel(px, 24, 24) & 0xFFFFFF, 0u);
    EXPECT_EQ(Pixel(px, 4, 4) & 0xFFFFFF, 0u);
}

TEST_F(DrawingPixelTest, AUserFanAndAWideLine)
{
    Graphics_PrimitiveBegin(pr_trianglefan, -1);
    Graphics_PrimitiveVertex(30, 30);
    Graphics_PrimitiveVertex(40, 30);
    Graphics_PrimitiveVertex(40, 40);
    Graphics_PrimitiveVertex(30, 40);
    Graphics_PrimitiveEnd();
    Graphics_SetColour(0xFF0000);
    Graphics_DrawLineWidth(0, 5, 20, 5, 4);
    auto px = PresentAndRead();
    EXPECT_EQ(Pixel(px, 35, 35) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(Pixel(px, 45, 35) & 0xFFFFFF, 0u);
    EXPECT_EQ(Pixel(px, 10, 6) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(Pixel(px, 10, 12) & 0xFFFFFF, 0u);
}

// Filled rectangles, wide lines and filled triangles overlapping in one order, drawn
// as the batcher merges them and again with a submit after every shape.
void DrawOverlappingShapes(bool submitEach)
{
    for (int i = 0; i < 24; ++i) {
        const float x = float((i * 7) % 50), y = float((i * 11) % 36);
        Graphics_SetColour(static_cast<uint32_t>(0x102030 * (i + 1)) & 0xFFFFFF);
        switch (i % 3) {
        case 0: Graphics_DrawRectangle(x, y, x + 12, y + 9, false); break;
        case 1: Graphics_DrawLineWidth(x, y, x + 14, y + 8, 3); break;
        default: Graphics_DrawTriangle(x, y + 10, x + 10, y, x + 12, y + 12, false); break;
        }
        if (submitEach) VertexBuilder_Flush();
    }
}

TEST_F(DrawingPixelTest, MergedFansDrawTheSamePixelsAsFansSubmittedOneByOne)
{
    VertexBuilder_ResetStats();
    DrawOverlappingShapes(false);
    const uint32_t merged = (VertexBuilder_Flush(), VertexBuilder_GetStats().submits);
    auto together = PresentAndRead();
    ASSERT_TRUE(Start_Frame());
    Graphics_Clear(0xFF000000u);
    VertexBuilder_ResetStats();
    DrawOverlappingShapes(true);
    const uint32_t single = VertexBuilder_GetStats().submits;
    auto apart = PresentAndRead();
    EXPECT_EQ(single, 24u);
    // The rectangles and triangles share a format and merge; the wide lines use another one.
    EXPECT_LE(merged, 17u);
    EXPECT_GT(Count(together, 0), 0); // some background is left, so the shapes do not cover all
    ASSERT_EQ(together.size(), apart.size());
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(Pixel(together, x, y), Pixel(apart, x, y)) << x << "," << y;
}

} // namespace
