// Page-entry quads on the recording device: crops, part clipping, corner colours and numbers, tiling blocks.
#include "support/GraphicsFixtures.h"

#include "graphics/PrimitiveDrawing.h"
#include "graphics/TexturePageQuads.h"
#include "render/Surfaces.h"
#include "render/TextureTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace graphicstest;

namespace {

// Checks the vertices produced when a cropped image on a texture page is drawn whole, in part,
// with four corner colours or tiled. Each test calls one of the TPE_ functions, then Vertices
// sends the pending batch to the recording device and gathers what was drawn. The set-up makes a
// 64 x 64 texture and one entry whose crop differs in x and y, so mixed-up axes show. Between
// draws a test clears the recorded calls, or the earlier vertices would be counted again.
class TexturePageQuadsTest : public RecordedGraphicsTest
{
protected:
    void SetUp() override
    {
        RecordedGraphicsTest::SetUp();
        Graphics_ResetDrawState();
        std::vector<uint32_t> px(64 * 64, 0xFFFFFFFFu);
        texture = Texture_CreateFromData(64, 64, px.data(), static_cast<int32_t>(px.size() * 4));
        ASSERT_GE(texture, 0);
        // A 20 x 10 image stored cropped: its pixels (4, 2)..(15, 7) lie at (32, 16) on the page.
        entry = TexturePageEntry{32, 16, 12, 6, 4, 2, 12, 6, 20, 10, static_cast<int16_t>(texture)};
    }
    void TearDown() override
    {
        Texture_Free(texture);
        Surface_ResetPass();
        RecordedGraphicsTest::TearDown();
    }
    std::vector<TexturedVertex> Vertices()
    {
        std::vector<TexturedVertex> all;
        // Vertices only reach the device when the batch is flushed. A draw may be split over
        // several calls, so their vertices are joined in order.
        for (const RecordedDraw& d : FlushAndDraws()) {
            std::vector<TexturedVertex> v = d.Vertices<TexturedVertex>();
            all.insert(all.end(), v.begin(), v.end());
        }
        return all;
    }
    int32_t texture = -1;
    TexturePageEntry entry{};
};

TEST_F(TexturePageQuadsTest, PlainAndExtendedDrawsPlaceTheStoredPixelsInsideTheFullImage)
{
    ASSERT_TRUE(TPE_Draw(&entry, 100, 50));
    std::vector<TexturedVertex> v = Vertices();
    ASSERT_EQ(v.size(), 6u);
    // The crop offset moves the quad: 100 + 4 = 104 and 50 + 2 = 52. The right edge is 104 + 12 =
    // 116, and its u is (32 + 12) / 64.
    EXPECT_FLOAT_EQ(v[0].x, 104);
    EXPECT_FLOAT_EQ(v[0].y, 52);
    EXPECT_FLOAT_EQ(v[2].x, 116);
    EXPECT_FLOAT_EQ(v[2].y, 58);
    EXPECT_FLOAT_EQ(v[0].u, 0.5f);
    EXPECT_FLOAT_EQ(v[0].v, 0.25f);
    EXPECT_FLOAT_EQ(v[2].u, 44.0f / 64);
    EXPECT_FLOAT_EQ(v[2].v, 22.0f / 64);

    rec->ClearCalls();
    ASSERT_TRUE(TPE_DrawExt(&entry, 10, 5, 100, 50, 2, -1, 0, 0x102030, 0.5f));
    v = Vertices();
    ASSERT_EQ(v.size(), 6u);
    // The origin is given in the full image, so the stored pixels start at 4 - 10 = -6, or -12
    // after scaling, which gives x = 88. The negative y scale puts the top at 53 and the "bottom"
    // above it at 47.
    EXPECT_FLOAT_EQ(v[0].x, 100 + (4 - 10) * 2);
    EXPECT_FLOAT_EQ(v[0].y, 50 + (2 - 5) * -1);
    EXPECT_FLOAT_EQ(v[2].x, 100 + (4 - 10) * 2 + 24);
    EXPECT_FLOAT_EQ(v[2].y, 53 - 6);
    // Alpha 0.5 becomes 127 (0x7F): 127.5 is cut off, not rounded up.
    EXPECT_EQ(v[0].colour, 0x7F102030u);

    EXPECT_FALSE(TPE_Draw(nullptr, 0, 0));
    TexturePageEntry bad = entry;
    bad.texture = 999;
    EXPECT_FALSE(TPE_DrawExt(&bad, 0, 0, 0, 0, 1, 1, 0, 0, 1));
    // The draw corrects the zero in the entry it is given, so a copy is used to keep the fixture's
    // entry unchanged.
    TexturePageEntry zero = entry;
    zero.targetWidth = 0;
    ASSERT_TRUE(TPE_Draw(&zero, 0, 0));
    EXPECT_EQ(zero.targetWidth, 1) << "a zero target width is stored as 1";
}

TEST_F(TexturePageQuadsTest, PartsAreClippedToTheStoredPixels)
{
    // From (0, 0) of the full image: the 4-pixel left crop and 2-pixel top crop shift the quad.
    ASSERT_TRUE(TPE_DrawPart(&entry, 0, 0, 10, 5, 100, 50, 1, 1, 0, 0xFFFFFF, 1));
    std::vector<TexturedVertex> v = Vertices();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_FLOAT_EQ(v[0].x, 104);
    EXPECT_FLOAT_EQ(v[0].y, 52);
    // Of the 10 x 5 part, 4 columns and 2 rows fall in the crop. What is left is 6 x 3 pixels,
    // from (104, 52) to (110, 55).
    EXPECT_FLOAT_EQ(v[2].x, 110);
    EXPECT_FLOAT_EQ(v[2].y, 55);
    EXPECT_FLOAT_EQ(v[0].u, 32.0f / 64);
    EXPECT_FLOAT_EQ(v[2].u, 38.0f / 64);
    // Vertex order TL, TR, BR, BR, BL, TL: each corner keeps its own colour.
    EXPECT_FLOAT_EQ(v[1].x, 110);
    EXPECT_FLOAT_EQ(v[1].y, 52);
    EXPECT_FLOAT_EQ(v[4].x, 104);
    EXPECT_FLOAT_EQ(v[4].y, 55);

    rec->ClearCalls();
    // The stored pixels end at column 16 of the full image and the part starts at 17. Drawing
    // nothing still counts as success; false is kept for entries that can't be drawn.
    EXPECT_TRUE(TPE_DrawPart(&entry, 17, 0, 3, 10, 0, 0, 1, 1, 0, 0xFFFFFF, 1)) << "wholly right of the pixels";
    EXPECT_TRUE(Vertices().empty());

    // The general form stops at the right edge of the stored pixels.
    rec->ClearCalls();
    ASSERT_TRUE(TPE_DrawGeneral(&entry, 10, 2, 50, 6, 0, 0, 1, 1, 0, 0xFF, 0xFF00, 0xFF0000, 0xFFFFFF, 1));
    v = Vertices();
    ASSERT_EQ(v.size(), 6u);
    // Left 10 in the full image is 10 - 4 = 6 in the stored pixels, so 6 of the 12 columns remain
    // out of the 50 asked for.
    EXPECT_FLOAT_EQ(v[2].x - v[0].x, 12 - 6) << "width limited to target width - left";
    EXPECT_EQ(v[0].colour, 0xFF0000FFu);
    EXPECT_EQ(v[1].colour, 0xFF00FF00u);
    EXPECT_EQ(v[2].colour, 0xFFFF0000u);
    EXPECT_EQ(v[4].colour, 0xFFFFFFFFu);
    rec->ClearCalls();
    // Left 16 is exactly the end of the stored pixels (16 - 4 = 12), so no width remains.
    EXPECT_TRUE(TPE_DrawGeneral(&entry, 16, 2, 50, 6, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1));
    EXPECT_TRUE(Vertices().empty());
}

TEST_F(TexturePageQuadsTest, CornerNumbersFollowTheCornersOfEachForm)
{
    Graphics_SetCornerId(true);
    ASSERT_TRUE(TPE_Draw(&entry, 0, 0));
    std::vector<TexturedVertex> v = Vertices();
    ASSERT_EQ(v.size(), 6u);
    // Joins bit 0 and bit 16 of the colour word into a number from 0 to 3; a word with only bit 16
    // set gives 2.
    auto id = [](uint32_t c) { return (c & 1) | (((c >> 16) & 1) << 1); };
    EXPECT_EQ(id(v[0].colour), 0u); // TL
    EXPECT_EQ(id(v[1].colour), 1u); // TR
    EXPECT_EQ(id(v[2].colour), 2u); // BR
    EXPECT_EQ(id(v[4].colour), 3u); // BL

    rec->ClearCalls();
    ASSERT_TRUE(TPE_DrawPart(&entry, 4, 2, 4, 4, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    v = Vertices();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(id(v[0].colour), 0u);
    EXPECT_EQ(id(v[1].colour), 1u);
    EXPECT_EQ(id(v[2].colour), 2u);
    EXPECT_EQ(id(v[4].colour), 3u);

    rec->ClearCalls();
    // White has both of those bits set, so a top-left corner reading 0 shows that the bits are
    // overwritten and not merely added.
    ASSERT_TRUE(TPE_DrawGeneral(&entry, 4, 2, 4, 4, 0, 0, 1, 1, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1));
    v = Vertices();
    EXPECT_EQ(id(v[0].colour), 0u);
    EXPECT_EQ(id(v[2].colour), 2u);
    EXPECT_EQ(id(v[4].colour), 3u);
    Graphics_SetCornerId(false);
}

TEST_F(TexturePageQuadsTest, ManyTilesAreWrittenInBlocksOfWholeQuads)
{
    TexturePageEntry one{0, 0, 1, 1, 0, 0, 1, 1, 1, 1, static_cast<int16_t>(texture)};
    // This points at the display's own cull rectangle, so the old values are saved and put back
    // below for later tests.
    int32_t* view = GR_Display().cullRect;
    const int32_t saved[4] = {view[0], view[1], view[2], view[3]};
    view[0] = 0;
    view[1] = 0;
    view[2] = 3332; // (3332 + 1 - 1) / 1 + 2 = 3334 columns
    view[3] = 10;
    VertexBuilder_ResetStats();
    ASSERT_TRUE(TPE_DrawTiled(&one, 0, 0, 0.5f, 0, 1, 1, true, false, 0xFFFFFF, 1));
    VertexBuilderStats stats = VertexBuilder_GetStats();
    // 3,334 quads of 6 vertices make 20,004. A block holds 2,730 whole quads (16,380), leaving 604
    // (3,624), so no quad is split between two blocks.
    EXPECT_EQ(stats.requests, 2u) << "20,004 vertices in blocks of 16,380 and 3,624";
    std::vector<TexturedVertex> v = Vertices();
    ASSERT_EQ(v.size(), 20004u);
    // BL, TL, TR, TR, BR, BL; the first column starts one tile left of the view.
    EXPECT_FLOAT_EQ(v[0].x, -0.5f);
    EXPECT_FLOAT_EQ(v[0].y, 1);
    EXPECT_FLOAT_EQ(v[1].y, 0);
    EXPECT_FLOAT_EQ(v[2].x, 0.5f);
    EXPECT_FLOAT_EQ(v[6].x, 0.5f);
    for (int i = 0; i < 4; ++i)
        view[i] = saved[i];
    // A tile scaled to almost no width is refused, since covering the view with it would take a
    // huge number of columns.
    EXPECT_FALSE(TPE_DrawTiled(&one, 0, 0, 0, 0, 0.00001f, 1, true, true, 0xFFFFFF, 1));
}

} // namespace
