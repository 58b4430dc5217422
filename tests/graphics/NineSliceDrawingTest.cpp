// Nine-slice drawing on the recording device: where the grid's vertices land for stretched and tiled regions,
// mirrored sizes, the cache of the tiled path, and the sprite drawing that hands enabled sprites to it.
#include "GraphicsDataFixture.h"

#include "core/ValueTestUtil.h"
#include "graphics/NineSlice.h"
#include "graphics/Sprite.h"
#include "graphics/SpriteTable.h"
#include "render/PngImage.h"
#include "render/RenderClear.h"
#include "render/RenderStateManager.h"
#include "render/TextureTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <cmath>
#include <set>
#include <vector>

using namespace graphicstest;

namespace {

// Draws a 32 x 32 white sprite through its nine-slice settings and compares the vertices reaching
// the recording device with positions worked out by hand. SetUp gives the sprite borders of 8,
// leaving a 16 x 16 centre, and the tests alter `slice` or `sprite` before drawing. DrawAt returns
// the vertices of one draw, Distinct reduces them to the grid's boundaries and QuadsOfRow to the
// quads of one row. The tiled path keeps its list between draws, so a setting written directly
// after a tiled draw is not seen until the geometry is marked dirty or the size changes. A second
// fixture checks pixels on the headless device instead.
class NineSliceDrawingTest : public GraphicsDataTest
{
protected:
    void SetUp() override
    {
        GraphicsDataTest::SetUp();
        std::vector<uint32_t> px(32 * 32, 0xFFFFFFFFu);
        index = Sprite_AddFromPixels(px.data(), 32, 32, 1, false, false, 0, 0);
        ASSERT_GE(index, 0);
        sprite = Sprite_Get(index);
        slice = new CNineSliceData();
        slice->left = slice->top = slice->right = slice->bottom = 8;
        slice->enabled = true;
        sprite->SetNineSlice(slice);
    }
    // The vertices of one draw at (x, y) of the target size.
    std::vector<TexturedVertex> DrawAt(float x, float y, float w, float h, float angle = 0, bool ignoreOrigin = false)
    {
        // Vertices still batched are flushed before the recorded calls are dropped; in the other
        // order they would turn up among the vertices of this draw.
        VertexBuilder_Flush();
        rec->ClearCalls();
        slice->Draw(x, y, w, h, angle, 0xFFFFFF, 1, 0, sprite, ignoreOrigin);
        return Vertices();
    }
    // The set merges equal values and sorts them, so the 54 vertices of a full grid come down to
    // its four boundaries in ascending order. The comparison is exact, which suits whole-pixel
    // positions and fractions such as 8/32.
    static std::vector<float> Distinct(const std::vector<TexturedVertex>& v, float TexturedVertex::*field)
    {
        std::set<float> s;
        for (const TexturedVertex& p : v)
            s.insert(p.*field);
        return std::vector<float>(s.begin(), s.end());
    }
    // The u range of the quads whose x range lies inside [lo, hi] (two triangles each).
    struct Quad
    {
        float x0, x1, u0, u1;
    };
    // Takes the vertices six at a time, one quad per step, and keeps the quads whose bounding box
    // spans exactly y0 to y1, sorted from left to right. It relies on the draw being unrotated and
    // on each region or cell being written as two consecutive triangles.
    static std::vector<Quad> QuadsOfRow(const std::vector<TexturedVertex>& v, float y0, float y1)
    {
        std::vector<Quad> out;
        for (size_t i = 0; i + 6 <= v.size(); i += 6) {
            float minY = 1e9f, maxY = -1e9f, minX = 1e9f, maxX = -1e9f, uAtMinX = 0, uAtMaxX = 0;
            for (size_t k = i; k < i + 6; ++k) {
                minY = std::min(minY, v[k].y);
                maxY = std::max(maxY, v[k].y);
                // The u value is taken along with the x extreme, so a mirrored quad shows up as u0
                // greater than u1. A quad of no width takes both u values from its first vertex.
                if (v[k].x < minX) {
                    minX = v[k].x;
                    uAtMinX = v[k].u;
                }
                if (v[k].x > maxX) {
                    maxX = v[k].x;
                    uAtMaxX = v[k].u;
                }
            }
            if (minY == y0 && maxY == y1) out.push_back({minX, maxX, uAtMinX, uAtMaxX});
        }
        std::sort(out.begin(), out.end(), [](const Quad& a, const Quad& b) { return a.x0 < b.x0; });
        return out;
    }

    int32_t index = -1;
    CSprite* sprite = nullptr;
    CNineSliceData* slice = nullptr;
};

TEST_F(NineSliceDrawingTest, StretchedRegionsKeepTheCornersAndStretchTheRest)
{
    const std::vector<TexturedVertex> v = DrawAt(100, 50, 64, 48);
    ASSERT_EQ(v.size(), 54u) << "nine regions of two triangles";
    // The borders keep their 8 pixels at both ends: 100 + 8 = 108 and 164 - 8 = 156. Down the
    // other axis, 50 + 8 = 58 and 98 - 8 = 90.
    EXPECT_EQ(Distinct(v, &TexturedVertex::x), (std::vector<float>{100, 108, 156, 164}));
    EXPECT_EQ(Distinct(v, &TexturedVertex::y), (std::vector<float>{50, 58, 90, 98}));
    // The texture boundaries stay those of the frame whatever the target size: 8/32 = 0.25 and
    // 24/32 = 0.75.
    EXPECT_EQ(Distinct(v, &TexturedVertex::u), (std::vector<float>{0, 0.25f, 0.75f, 1}));
    // The first region, the top-left corner: TL, TR, BL, BL, TR, BR.
    const float xs[6] = {100, 108, 100, 100, 108, 108}, ys[6] = {50, 50, 58, 58, 50, 58};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(v[size_t(i)].x, xs[i]) << i;
        EXPECT_EQ(v[size_t(i)].y, ys[i]) << i;
    }
    EXPECT_EQ(v[0].colour, 0xFFFFFFFFu);
}

TEST_F(NineSliceDrawingTest, NarrowTargetsShowThePartsOfTheBordersThatFit)
{
    // Of the 12 pixels the left border takes its full 8, the right border gets the remaining 4 and
    // the centre has no width. The empty quads are still emitted, so the row has three entries.
    std::vector<TexturedVertex> v = DrawAt(0, 0, 12, 32);
    EXPECT_EQ(Distinct(v, &TexturedVertex::x), (std::vector<float>{0, 8, 12}));
    std::vector<Quad> top = QuadsOfRow(v, 0, 8);
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(top[0].x1 - top[0].x0, 8);
    EXPECT_EQ(top[1].x1 - top[1].x0, 0) << "no centre";
    EXPECT_EQ(top[2].x1 - top[2].x0, 4);
    EXPECT_FLOAT_EQ(top[2].u0, 24.0f / 32) << "the first 4 columns of the right border";
    EXPECT_FLOAT_EQ(top[2].u1, 28.0f / 32);

    // Now even the left border does not fit: it is cut to 6 pixels, and every other boundary falls
    // on 6 as well.
    v = DrawAt(0, 0, 6, 32);
    EXPECT_EQ(Distinct(v, &TexturedVertex::x), (std::vector<float>{0, 6}));
    top = QuadsOfRow(v, 0, 8);
    ASSERT_FALSE(top.empty());
    EXPECT_FLOAT_EQ(top[0].u1, 6.0f / 32) << "one column of 6 showing the frame's first 6 columns";
}

TEST_F(NineSliceDrawingTest, NegativeWidthsMirrorAboutTheOriginAndReverseTheTriangles)
{
    sprite->m_xorigin = 16;
    // The scale is -64 / 32 = -2, so the origin of 16 puts the frame's left side at 100 + 32 = 132
    // and its right side at 132 - 64 = 68. The 8-pixel borders are not scaled, which gives 124 and
    // 76 between them.
    const std::vector<TexturedVertex> v = DrawAt(100, 0, -64, 32);
    ASSERT_EQ(v.size(), 54u);
    EXPECT_EQ(Distinct(v, &TexturedVertex::x), (std::vector<float>{68, 76, 124, 132})) << "origin 16 scaled by 2 lands on 100";
    // Mixed signs: BL, TR, TL, BR, TR, BL, with the left border (u 0..0.25) now on the right.
    EXPECT_EQ(v[0].x, 132);
    EXPECT_EQ(v[0].y, 8);
    EXPECT_EQ(v[1].x, 124);
    EXPECT_EQ(v[1].y, 0);
    EXPECT_EQ(v[2].x, 132);
    EXPECT_EQ(v[2].y, 0);
    EXPECT_EQ(v[1].u, 0.25f);
    // Both signs negative: the order of the same-signs case again.
    const std::vector<TexturedVertex> both = DrawAt(0, 0, -64, -32);
    // In the mixed-signs order the first two vertices are BL and TR, whose y differs; equal y
    // values therefore tell the two orders apart.
    EXPECT_EQ(both[0].y, both[1].y) << "TL then TR";
}

TEST_F(NineSliceDrawingTest, TurnedSlicesRotateAboutTheOrigin)
{
    sprite->m_xorigin = 16;
    sprite->m_yorigin = 16;
    // At its natural size the slice has a scale of 1, so the offsets from the origin are plain
    // frame pixels and the turn is the only change.
    const std::vector<TexturedVertex> v = DrawAt(50, 50, 32, 32, 90);
    ASSERT_EQ(v.size(), 54u);
    // The frame's top-left corner (-16, -16 from the origin) turns a quarter to (-16, +16).
    EXPECT_NEAR(v[0].x, 34, 1e-4);
    EXPECT_NEAR(v[0].y, 66, 1e-4);
    const std::vector<TexturedVertex> corner = DrawAt(50, 50, 32, 32, 0, true);
    EXPECT_EQ(corner[0].x, 50) << "ignoring the origin puts the top-left corner on the point";
    EXPECT_EQ(corner[0].y, 50);
}

TEST_F(NineSliceDrawingTest, TiledCentresRepeatMirrorOrShowOneCopy)
{
    // The centre is 16 wide; drawn 56 wide it becomes 40 wide: cells of 16, 16 and 8.
    struct Case
    {
        int32_t mode;
        size_t cells;
    };
    for (const Case c : {Case{NINESLICE_REPEAT, 3}, Case{NINESLICE_MIRROR, 3}, Case{NINESLICE_BLANK, 1},
                         Case{NINESLICE_HIDE, 0}}) {
        SCOPED_TRACE(c.mode);
        // The modes carry over from the previous case, so all of them are reset and only the
        // centre differs between cases.
        for (int32_t& m : slice->tileModes)
            m = NINESLICE_STRETCH;
        slice->tileModes[NINESLICE_CENTRE] = c.mode;
        // The modes are written directly and each case draws at the same 56 x 32 size, so without
        // this mark the list of the previous case would be drawn again.
        slice->geometry.dirty = true;
        const std::vector<TexturedVertex> v = DrawAt(0, 0, 56, 32);
        // The centre row 8..24 holds the left edge, the centre cells and the right edge.
        const std::vector<Quad> row = QuadsOfRow(v, 8, 24);
        // Each row also has its left and right edge quads, hence the + 2. The check must stop the
        // test on a mismatch, since the next line strips one quad from each end.
        ASSERT_EQ(row.size(), c.cells + 2);
        std::vector<Quad> cells(row.begin() + 1, row.end() - 1);
        if (c.mode == NINESLICE_BLANK) {
            EXPECT_EQ(cells[0].x0, 8);
            EXPECT_EQ(cells[0].x1, 24) << "one copy at natural size, the rest empty";
        }
        if (c.cells == 3) {
            EXPECT_EQ(cells[0].x0, 8);
            EXPECT_EQ(cells[1].x0, 24);
            EXPECT_EQ(cells[2].x0, 40);
            EXPECT_EQ(cells[2].x1, 48) << "the third cell is cut at the region's edge";
            EXPECT_FLOAT_EQ(cells[0].u0, 0.25f);
            EXPECT_FLOAT_EQ(cells[0].u1, 0.75f);
            // The full 16 pixels cover a u range of 0.5, so a cell of 8 covers 0.25. The absolute
            // value lets one check serve both the repeated and the mirrored case.
            EXPECT_FLOAT_EQ(std::fabs(cells[2].u1 - cells[2].u0), 0.25f) << "its u range halved";
            if (c.mode == NINESLICE_MIRROR) {
                // Mirroring swaps the u values and leaves the positions alone: the cell still runs
                // from 24 to 40 but reads the texture from 0.75 down to 0.25.
                EXPECT_FLOAT_EQ(cells[1].u0, 0.75f) << "the second column is mirrored";
                EXPECT_FLOAT_EQ(cells[1].u1, 0.25f);
            } else {
                EXPECT_FLOAT_EQ(cells[1].u0, 0.25f);
            }
        }
        // Corners and edges stay in every case.
        EXPECT_EQ(QuadsOfRow(v, 0, 8).size(), 3u);
    }
}

TEST_F(NineSliceDrawingTest, TheTiledListIsBuiltOncePerSizeAndSetting)
{
    // One region that is not stretched is enough to send the whole draw down the tiled path, which
    // builds its list on this first draw and clears the dirty mark.
    slice->tileModes[NINESLICE_CENTRE] = NINESLICE_REPEAT;
    const std::vector<TexturedVertex> first = DrawAt(0, 0, 56, 32);
    EXPECT_FALSE(slice->geometry.dirty);
    // Changed behind the properties' back, the settings are not seen: the cached list is drawn.
    slice->left = 2;
    const std::vector<TexturedVertex> cached = DrawAt(0, 0, 56, 32);
    ASSERT_EQ(cached.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(cached[i].x, first[i].x);
    // Moving the draw only moves the list.
    const std::vector<TexturedVertex> moved = DrawAt(10, 5, 56, 32);
    EXPECT_EQ(moved[0].x, first[0].x + 10);
    EXPECT_EQ(moved[0].y, first[0].y + 5);
    // A new size rebuilds it, with the new left border.
    const std::vector<TexturedVertex> rebuilt = DrawAt(0, 0, 57, 32);
    const std::vector<Quad> top = QuadsOfRow(rebuilt, 0, 8);
    ASSERT_FALSE(top.empty());
    EXPECT_EQ(top[0].x1, 2);
}

TEST_F(NineSliceDrawingTest, TrimmedFramesDrawOnlyTheirStoredPixels)
{
    // Stored pixels 4..28 of the frame (a trimmed border of 4): the stretch path clamps its boundaries.
    TexturePageEntry* e = sprite->FrameEntry(0);
    ASSERT_NE(e, nullptr);
    // Target and source widths shrink together, so a stored pixel still covers one frame pixel.
    // Only the columns are trimmed; the rows keep their full height.
    e->targetX = 4;
    e->targetWidth = 24;
    e->sourceWidth = 24;
    const std::vector<TexturedVertex> v = DrawAt(0, 0, 32, 32);
    // Drawn at natural size, frame columns and target positions coincide, so the outer boundaries
    // move in from 0 to 4 and from 32 to 28.
    EXPECT_EQ(Distinct(v, &TexturedVertex::x).front(), 4);
    EXPECT_EQ(Distinct(v, &TexturedVertex::x).back(), 28);
    // The tiled path leaves the empty border out.
    slice->tileModes[NINESLICE_TOP] = NINESLICE_REPEAT;
    const std::vector<TexturedVertex> tiled = DrawAt(0, 0, 32, 32);
    for (const TexturedVertex& p : tiled) {
        EXPECT_GE(p.x, 4);
        EXPECT_LE(p.x, 28);
    }
}

TEST_F(NineSliceDrawingTest, SpriteDrawingHandsEnabledSlicesOverAndRefusesParts)
{
    VertexBuilder_Flush();
    rec->ClearCalls();
    // The scales become a target size: 32 x 2 = 64 wide and 32 x 1.5 = 48 high, which ends at 10 +
    // 64 = 74 and 20 + 48 = 68.
    sprite->Draw(0, 10, 20, 2, 1.5f, 0, 0xFFFFFF, 1);
    std::vector<TexturedVertex> v = Vertices();
    ASSERT_EQ(v.size(), 54u) << "drawn as a nine-slice of the scaled size";
    EXPECT_EQ(Distinct(v, &TexturedVertex::x).back(), 74);
    EXPECT_EQ(Distinct(v, &TexturedVertex::y).back(), 68);
    VertexBuilder_Flush();
    rec->ClearCalls();
    sprite->DrawStretched(0, 0, 0, 40, 20, 0xFFFFFF, 1);
    EXPECT_EQ(Vertices().size(), 54u);
    slice->enabled = false;
    VertexBuilder_Flush();
    rec->ClearCalls();
    sprite->Draw(0, 10, 20, 2, 1.5f, 0, 0xFFFFFF, 1);
    EXPECT_EQ(Vertices().size(), 6u) << "one quad once disabled";
    // The slice was switched off for the previous check, and DrawPart refuses only sprites whose
    // slice is enabled.
    slice->enabled = true;
    EXPECT_EQ(valuetest::ErrorOf([&] { sprite->DrawPart(0, 0, 0, 4, 4, 0, 0, 1, 1, 0xFFFFFF, 1); }),
              "This function can't be used to draw sprites that have nine-slice drawing enabled");
}

// The whole picture on the headless OpenGL device: corners keep 8 x 8 pixels, the edges and the centre stretch.
class NineSlicePixelTest : public HeadlessGraphicsTest
{
protected:
    void SetUp() override
    {
        HeadlessGraphicsTest::SetUp();
        Graphics_ResetDrawState();
        ASSERT_TRUE(Start_Frame());
        // With blending off, the texels replace what is in the target, so the probes can compare
        // exact colours. The opaque black of the clear is none of the probed colours, so an
        // uncovered pixel would fail.
        RenderStateManager::SetRenderState(RS_AlphaBlendEnable, 0);
        Graphics_Clear(0xFF000000u);
    }
    // The sprites and their textures are released before the base fixture's own teardown runs.
    void TearDown() override
    {
        Sprite_FreeAll();
        Texture_FreeAll();
        HeadlessGraphicsTest::TearDown();
    }
};

TEST_F(NineSlicePixelTest, CornersKeepTheirSizeWhileEdgesAndCentreStretch)
{
    // Pixel words hold red in the lowest byte and alpha in the highest, so 0xFF0000FF is opaque
    // red and 0xFFFF0000 opaque blue.
    constexpr uint32_t red = 0xFF0000FFu, green = 0xFF00FF00u, blue = 0xFFFF0000u;
    std::vector<uint32_t> px(32 * 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const bool edgeX = x < 8 || x >= 24, edgeY = y < 8 || y >= 24;
            // A pixel in both border ranges belongs to a corner, in just one to an edge, and in
            // neither to the centre; each kind of region therefore has its own colour.
            px[size_t(y) * 32 + x] = edgeX && edgeY ? red : (edgeX || edgeY ? green : blue);
        }
    const int32_t index = Sprite_AddFromPixels(px.data(), 32, 32, 1, false, false, 0, 0);
    ASSERT_GE(index, 0);
    CSprite* sprite = Sprite_Get(index);
    auto* slice = new CNineSliceData();
    slice->left = slice->top = slice->right = slice->bottom = 8;
    slice->enabled = true;
    sprite->SetNineSlice(slice);
    // At 64 x 48 the column boundaries fall at 8 and 56 and the row boundaries at 8 and 40.
    sprite->DrawStretched(0, 0, 0, 64, 48, 0xFFFFFF, 1);
    const std::vector<uint8_t> frame = PresentAndRead();
    if (const char* keep = std::getenv("TAVRINE_KEEP_NINESLICE_FRAME")) {
        std::vector<uint32_t> words(frame.size() / 4);
        std::memcpy(words.data(), frame.data(), frame.size());
        const std::vector<uint8_t> png = PNG_Encode(words.data(), 64, 48);
        if (FILE* f = std::fopen(keep, "wb")) {
            std::fwrite(png.data(), 1, png.size(), f);
            std::fclose(f);
        }
    }
    struct Probe
    {
        int x, y;
        uint32_t colour;
    };
    // The probes sit in pairs on either side of a boundary: (55, 4) is the last pixel of the top
    // edge and (56, 0) lies in the first column of the corner. A boundary that is off by one
    // changes at least one of them.
    const Probe probes[] = {
        {0, 0, red},     {7, 7, red},     {8, 4, green},  {55, 4, green}, {56, 0, red},   {63, 47, red},
        {56, 40, red},   {55, 40, green}, {4, 39, green}, {4, 40, red},   {8, 8, blue},   {55, 39, blue},
        {32, 24, blue},  {60, 24, green},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(Pixel(frame, p.x, p.y), p.colour) << p.x << ", " << p.y;
}

} // namespace
