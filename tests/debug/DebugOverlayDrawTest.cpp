// What the debug overlay draws, as the recording device sees it: the timing bars as quads scaled to the drawing
// width with the quarter marks, every one of 1024 bars and not a 1025th, the frame-rate line one frame late with
// its counts at the 64-pixel tab stop, the audio panel on the overlay, and nothing (and no division by zero) on
// a back buffer or drawing area of size 0.
#include <gtest/gtest.h>

#include <vector>

#include "audio/OggAudio.h"
#include "overlay/DebugOverlay.h"
#include "graphics/BuiltinFontData.h"
#include "render/TextureTable.h"
#include "graphics/PrimitiveDrawing.h"
#include "input/InputState.h"
#include "render/WindowOperations.h"
#include "render/WindowState.h"
#include "support/FakeClock.h"
#include "support/GraphicsFixtures.h"

namespace {

constexpr uint32_t kTriangleList = 4;
constexpr uint32_t kLineList = 2;

class DebugOverlayDrawTest : public graphicstest::RecordedGraphicsTest
{
protected:
    void SetUp() override
    {
        RecordedGraphicsTest::SetUp();
        DebugOverlay_Init();
        DebugOverlay_SetFlags(0);
    }
    void TearDown() override
    {
        DebugOverlay_SetFlags(0);
        DebugOverlay_Shutdown();
        Texture_FreeAll(); // the table's records, which graphics start-up does not free
        RecordedGraphicsTest::TearDown();
    }

    // The untextured vertices of the draws of one topology.
    std::vector<ColourVertex> Colour(const std::vector<graphicstest::RecordedDraw>& draws, uint32_t topology) const
    {
        std::vector<ColourVertex> out;
        for (const auto& d : draws)
            if (d.stride == 16 && d.topology == topology)
                for (const ColourVertex& v : d.Vertices<ColourVertex>())
                    out.push_back(v);
        return out;
    }
    // The glyph quads (first vertex of each six) of the text drawn in one colour.
    std::vector<TexturedVertex> Glyphs(const std::vector<graphicstest::RecordedDraw>& draws, uint32_t colour) const
    {
        std::vector<TexturedVertex> out;
        for (const auto& d : draws) {
            if (d.stride != 24) continue;
            const std::vector<TexturedVertex> v = d.Vertices<TexturedVertex>();
            for (size_t i = 0; i + 6 <= v.size(); i += 6)
                if (v[i].colour == colour) out.push_back(v[i]);
        }
        return out;
    }
    static float U0(char c) { return kLegacyFontGlyphs[c - 32][0] / 256.0f; }

    FakeClock clock;
};

TEST_F(DebugOverlayDrawTest, BarsAreQuadsScaledToTheDrawingWidthWithQuarterMarks)
{
    ASSERT_EQ(Window_GetRenderWidth(), 320);
    DebugOverlay_SetFlags(DEBUG_OVERLAY_TIMINGS);
    DebugOverlay_BeginFrame();
    clock.Advance(12500);
    DebugOverlay_BeginTimer(0xFF0000FFu, "Update");
    clock.Advance(12500);
    DebugOverlay_EndTimer();
    clock.Advance(8333);
    DebugOverlay_Draw();
    const auto draws = FlushAndDraws();

    const std::vector<ColourVertex> quads = Colour(draws, kTriangleList);
    ASSERT_EQ(quads.size(), 12u) << "two bars, two triangles each";
    const float totalEnd = 33333.0f / DEBUG_OVERLAY_TIME_SCALE * 320.0f;
    const float expected[2][3] = {{0.0f, totalEnd, 0}, {60.0f, 120.0f, 0}};
    const uint32_t colours[2] = {0xFF000080u, 0xFF0000FFu};
    for (int bar = 0; bar < 2; ++bar) {
        const ColourVertex* v = &quads[static_cast<size_t>(bar) * 6];
        const float x0 = expected[bar][0], x1 = expected[bar][1];
        const float corners[6][2] = {{x0, 10}, {x1, 10}, {x1, 20}, {x1, 20}, {x0, 20}, {x0, 10}};
        for (int i = 0; i < 6; ++i) {
            EXPECT_NEAR(v[i].x, corners[i][0], 0.01f) << "bar " << bar << " vertex " << i;
            EXPECT_EQ(v[i].y, corners[i][1]) << "bar " << bar << " vertex " << i;
            EXPECT_EQ(v[i].z, 0.5f);
            EXPECT_EQ(v[i].colour, colours[bar]);
        }
    }
    const std::vector<ColourVertex> marks = Colour(draws, kLineList);
    ASSERT_EQ(marks.size(), 10u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(marks[2 * i].x, 80.0f * i);
        EXPECT_EQ(marks[2 * i].y, 8.0f);
        EXPECT_EQ(marks[2 * i + 1].y, 20.0f);
        EXPECT_EQ(marks[2 * i].colour, 0xFFFFFFFFu);
        EXPECT_EQ(marks[2 * i].z, 0.4f);
    }
}

TEST_F(DebugOverlayDrawTest, AllOf1024BarsAreDrawnAndThe1025thIsNotRecorded)
{
    DebugOverlay_SetFlags(DEBUG_OVERLAY_TIMINGS);
    DebugOverlay_BeginFrame();
    for (int32_t i = 1; i < DEBUG_OVERLAY_MAX_BARS; ++i) {
        DebugOverlay_BeginTimer(0xFF00FF00u, "bar");
        DebugOverlay_EndTimer();
    }
    DebugOverlay_BeginTimer(0xFFFF00FFu, "the 1025th");
    DebugOverlay_EndTimer(); // closes "Total" early: the ignored bar's close falls on the enclosing bar
    DebugOverlay_Draw();
    const std::vector<ColourVertex> quads = Colour(FlushAndDraws(), kTriangleList);
    ASSERT_EQ(quads.size(), static_cast<size_t>(DEBUG_OVERLAY_MAX_BARS) * 6);
    for (const ColourVertex& v : quads)
        ASSERT_NE(v.colour, 0xFFFF00FFu);
}

TEST_F(DebugOverlayDrawTest, TheRateLineShowsThePreviousFrameAndTabsToTheNextStopOf64)
{
    DebugOverlay_SetFlags(DEBUG_OVERLAY_TIMINGS);
    DebugOverlay_BeginFrame();
    clock.Advance(20000);
    DebugOverlay_Draw();
    EXPECT_FLOAT_EQ(DebugOverlay_MeasuredRate(), 50.0f);
    VertexBuilder_Flush();
    rec->ClearCalls();

    DebugOverlay_BeginFrame();
    clock.Advance(10000);
    DebugOverlay_Draw();
    EXPECT_FLOAT_EQ(DebugOverlay_MeasuredRate(), 100.0f) << "the rate of the frame just drawn";
    const std::vector<TexturedVertex> text = Glyphs(FlushAndDraws(), 0xFFFFFFFFu);
    ASSERT_GE(text.size(), 7u);
    const char shown[] = "50fps(";
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(text[static_cast<size_t>(i)].u, U0(shown[i])) << "glyph " << i << " is '" << shown[i] << "'";
    EXPECT_EQ(text[0].x, 0.0f);
    EXPECT_EQ(text[5].x, 64.0f) << "the two tabs after \"50fps\" stop at 64";
    // The outline copies are offset by one pixel: their tab stop is the same.
    const std::vector<TexturedVertex> outline = Glyphs(FlushAndDraws(), 0xFF000000u);
    ASSERT_GE(outline.size(), 24u);
    EXPECT_EQ(outline[0].x, -1.0f);
    EXPECT_EQ(outline[5].x, 64.0f);
}

TEST_F(DebugOverlayDrawTest, TabsInDrawnTextStopAtMultiplesOf64)
{
    DebugOverlay_BeginDraw();
    const int32_t w = DebugOverlay_DrawText(3.0f, 5.0f, 1.0f, 1.0f, 0xFFFFFFFFu, "ab\tc\td", -1);
    DebugOverlay_EndDraw();
    const std::vector<TexturedVertex> glyphs = Glyphs(FlushAndDraws(), 0xFFFFFFFFu);
    ASSERT_EQ(glyphs.size(), 4u);
    EXPECT_EQ(glyphs[0].x, 3.0f);
    EXPECT_EQ(glyphs[2].x, 64.0f);
    EXPECT_EQ(glyphs[3].x, 128.0f);
    EXPECT_EQ(glyphs[0].y, 5.0f);
    EXPECT_EQ(w, 128 + kLegacyFontGlyphs['d' - 32][2] - 3);
}

TEST_F(DebugOverlayDrawTest, TheAudioPanelIsDrawnOnTheOverlay)
{
    COggAudio::Get().SetDebugSyncGroup(12); // a group that does not exist: the panel shows only its count line
    DebugOverlay_SetFlags(DEBUG_OVERLAY_SYNC_GROUPS);
    EXPECT_EQ(DebugOverlay_Flags(), DEBUG_OVERLAY_SYNC_GROUPS);
    DebugOverlay_BeginFrame();
    clock.Advance(16000);
    DebugOverlay_Draw();
    const auto draws = FlushAndDraws();
    COggAudio::Get().SetDebugSyncGroup(-1);
    const std::vector<TexturedVertex> text = Glyphs(draws, 0xFFFFFFFFu);
    ASSERT_FALSE(text.empty()) << "the sync-group panel's line";
    EXPECT_FLOAT_EQ(text[0].u, U0('A')) << "\"Audio Sync Count ...\"";
    EXPECT_EQ(text[0].x, 10.0f);
    EXPECT_EQ(text[0].y, 100.0f);
    EXPECT_TRUE(Colour(draws, kTriangleList).empty()) << "no timing bars without their bit";
}

TEST_F(DebugOverlayDrawTest, ASizeOfZeroDrawsNothingAndDividesByNothing)
{
    GRDisplay& d = GR_Display();
    const GRDisplay saved = d;
    DebugOverlay_SetFlags(DEBUG_OVERLAY_TIMINGS | DEBUG_OVERLAY_BANNER | DEBUG_OVERLAY_MENU);
    // A release of the left button over the overlay: the mouse and tap scales divide by these sizes.
    Window_State().mouseX = 40;
    Window_State().mouseY = 30;
    IO_State().frame.mouseReleased[0][0] = 1;
    for (int which = 0; which < 2; ++which) {
        d.swapChainWidth = which == 0 ? 0 : saved.swapChainWidth;
        d.swapChainHeight = which == 0 ? 0 : saved.swapChainHeight;
        d.drawingWidth = 0;
        d.drawingHeight = 0;
        DebugOverlay_BeginFrame();
        clock.Advance(10000);
        DebugOverlay_Draw();
        EXPECT_FLOAT_EQ(DebugOverlay_MeasuredRate(), 100.0f) << "the rate is measured whatever the size";
    }
    IO_State().frame.mouseReleased[0][0] = 0;
    d.swapChainWidth = saved.swapChainWidth;
    d.swapChainHeight = saved.swapChainHeight;
    d.drawingWidth = saved.drawingWidth;
    d.drawingHeight = saved.drawingHeight;
    const auto draws = FlushAndDraws();
    EXPECT_TRUE(Colour(draws, kTriangleList).empty());
    EXPECT_TRUE(Colour(draws, kLineList).empty()) << "no quarter marks at x 0 on a width of 0";
}

} // namespace
