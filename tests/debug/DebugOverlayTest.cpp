// The debug overlay: its frame record of timing bars (nesting, the bar limit, the rate of the previous frame), the
// hidden tap sequences, the debug font's text measures, and the bars and frame-rate line drawn over a frame.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/BuiltinFontData.h"
#include "overlay/DebugOverlay.h"
#include "render/RenderClear.h"
#include "render/TextureTable.h"
#include "support/FakeClock.h"
#include "support/GraphicsFixtures.h"

namespace {

class DebugOverlayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DebugOverlay_Init();
        DebugOverlay_SetFlags(0);
    }
    void TearDown() override { DebugOverlay_SetFlags(0); }

    FakeClock clock;
};

TEST_F(DebugOverlayTest, BarsNestAndTheRateIsTheTotalOfThePreviousFrame)
{
    DebugOverlay_BeginFrame();
    const int32_t drawn = DebugOverlay_DrawnFrames();
    clock.Advance(1000);
    DebugOverlay_BeginTimer(0xFF0000FFu, "Update");
    clock.Advance(2000);
    DebugOverlay_BeginTimer(0xFF00FFFFu, "Draw");
    clock.Advance(3000);
    DebugOverlay_EndTimer();
    DebugOverlay_EndTimer();
    clock.Advance(4000);
    DebugOverlay_Draw(); // closes "Total"

    ASSERT_EQ(DebugOverlay_BarCount(), 3);
    const DebugTimingBar* bars = DebugOverlay_Bars();
    EXPECT_STREQ(bars[0].label, "Total");
    EXPECT_EQ(bars[0].end - bars[0].start, 10000);
    EXPECT_EQ(bars[1].end - bars[1].start, 5000);
    EXPECT_EQ(bars[2].end - bars[2].start, 3000);
    EXPECT_EQ(bars[2].start - bars[0].start, 3000);
    EXPECT_FLOAT_EQ(DebugOverlay_MeasuredRate(), 100.0f);
    EXPECT_EQ(DebugOverlay_DrawnFrames(), drawn + 1);

    // A frame without its own begin starts one on the first bar; closing with nothing open changes nothing.
    DebugOverlay_EndTimer();
    DebugOverlay_BeginTimer(0xFF008080u, "Scroll");
    EXPECT_EQ(DebugOverlay_BarCount(), 2) << "a bar opened before the frame began starts the record";
    clock.Advance(20000);
    DebugOverlay_EndTimer();
    DebugOverlay_Draw();
    EXPECT_EQ(DebugOverlay_DrawnFrames(), drawn + 2);
    EXPECT_FLOAT_EQ(DebugOverlay_MeasuredRate(), 50.0f);
}

TEST_F(DebugOverlayTest, AFrameKeepsAtMostTheBarLimit)
{
    DebugOverlay_BeginFrame();
    for (int32_t i = 1; i < DEBUG_OVERLAY_MAX_BARS; ++i)
        DebugOverlay_BeginTimer(0xFFFFFFFFu, "bar");
    EXPECT_EQ(DebugOverlay_BarCount(), DEBUG_OVERLAY_MAX_BARS);
    DebugOverlay_BeginTimer(0xFFFFFFFFu, "one too many");
    EXPECT_EQ(DebugOverlay_BarCount(), DEBUG_OVERLAY_MAX_BARS);
    EXPECT_STREQ(DebugOverlay_Bars()[DEBUG_OVERLAY_MAX_BARS - 1].label, "bar");
    for (int32_t i = 0; i < DEBUG_OVERLAY_MAX_BARS + 5; ++i)
        DebugOverlay_EndTimer();
    DebugOverlay_Draw();
}

TEST_F(DebugOverlayTest, ShowingTheTimingsLeavesTheOtherViews)
{
    DebugOverlay_SetFlags(DEBUG_OVERLAY_AUDIO | DEBUG_OVERLAY_BANNER);
    DebugOverlay_ShowTimings(true);
    EXPECT_EQ(DebugOverlay_Flags(), DEBUG_OVERLAY_AUDIO | DEBUG_OVERLAY_BANNER | DEBUG_OVERLAY_TIMINGS);
    DebugOverlay_ShowTimings(false);
    EXPECT_EQ(DebugOverlay_Flags(), DEBUG_OVERLAY_AUDIO | DEBUG_OVERLAY_BANNER);
}

TEST_F(DebugOverlayTest, TapSequences)
{
    const DebugTap seq[] = {{0, 0, 0}, {9, 9, 1}, {5, 5, 0}};
    EXPECT_FALSE(DebugOverlay_FeedTap(seq, 3, 0, 0));
    EXPECT_FALSE(DebugOverlay_FeedTap(seq, 3, 10, 4)) << "outside the grid: ignored";
    EXPECT_FALSE(DebugOverlay_FeedTap(seq, 3, -1, 0)) << "outside the grid: ignored";
    EXPECT_FALSE(DebugOverlay_FeedTap(seq, 3, 8, 9)) << "within the tolerance";
    EXPECT_TRUE(DebugOverlay_FeedTap(seq, 3, 5, 5));
    // A wrong cell starts again.
    EXPECT_FALSE(DebugOverlay_FeedTap(seq, 3, 0, 0));
    EXPECT_FALSE(DebugOverlay_FeedTap(seq, 3, 3, 3));
    EXPECT_FALSE(DebugOverlay_FeedTap(seq, 3, 9, 9));
    EXPECT_FALSE(DebugOverlay_FeedTap(seq, 3, 5, 5)) << "the sequence was reset by the wrong cell";
}

TEST_F(DebugOverlayTest, TextMeasuresFollowTheFontRecords)
{
    auto advance = [](char c) { return static_cast<int32_t>(kLegacyFontGlyphs[c - 32][2]); };
    EXPECT_EQ(DebugOverlay_TextWidth("fps", -1), advance('f') + advance('p') + advance('s'));
    EXPECT_EQ(DebugOverlay_TextWidth("fps", 2), advance('f') + advance('p'));
    EXPECT_EQ(DebugOverlay_TextWidth("a b", -1), advance('a') + advance(' ') + advance('b'));
    EXPECT_EQ(DebugOverlay_TextWidth(nullptr, -1), 0);
    EXPECT_FLOAT_EQ(DebugOverlay_LineHeight(), static_cast<float>(kLegacyFontGlyphs['@' - 32][3]) + 2.0f);
}

class DebugOverlayGLTest : public graphicstest::HeadlessGraphicsTest
{
protected:
    void SetUp() override
    {
        HeadlessGraphicsTest::SetUp();
        DebugOverlay_Init();
        DebugOverlay_SetFlags(0);
    }
    void TearDown() override
    {
        DebugOverlay_SetFlags(0);
        DebugOverlay_Shutdown();
        Texture_FreeAll(); // the table's records, which graphics start-up does not free
        HeadlessGraphicsTest::TearDown();
    }

    // A frame of 16 666 microseconds, cleared to dark grey, with the overlay drawn at its end.
    std::vector<uint8_t> Frame()
    {
        EXPECT_TRUE(Start_Frame());
        GR_D3D_Clear(0xFF202020u, 1.0f, 0, GRClear_Colour | GRClear_DepthStencil);
        DebugOverlay_BeginFrame();
        clock.Advance(16666);
        DebugOverlay_Draw();
        return PresentAndRead();
    }
    static const uint8_t* At(const std::vector<uint8_t>& px, int x, int y) { return &px[(y * 64 + x) * 4]; }

    FakeClock clock;
};

TEST_F(DebugOverlayGLTest, TheTimingBarsAreDrawnOnlyWhenSwitchedOn)
{
    auto px = Frame();
    for (int x : {0, 8, 16, 40})
        EXPECT_EQ(At(px, x, 18)[1], 0x20) << "nothing drawn with the flags clear, x " << x;

    DebugOverlay_ShowTimings(true);
    px = Frame();
    // The "Total" bar spans a quarter of the width (16 666 of 66 666 microseconds) from y 10 to 20; the quarter
    // marks are white lines just left of each quarter's edge; right of the bar the frame is untouched.
    const uint8_t* bar = At(px, 8, 18);
    EXPECT_NE(bar[0] | bar[1] | bar[2], 0x20) << "the bar covers (8, 18)";
    EXPECT_EQ(bar[1], 0x00);
    EXPECT_EQ(At(px, 8, 21)[1], 0x20) << "the bar ends at y 20";
    for (int x : {15, 31, 47, 63}) {
        const uint8_t* mark = At(px, x, 18);
        EXPECT_EQ(mark[0], 0xFF) << "quarter mark at " << x;
        EXPECT_EQ(mark[1], 0xFF) << "quarter mark at " << x;
    }
    EXPECT_EQ(At(px, 40, 18)[1], 0x20);
    EXPECT_EQ(At(px, 16, 18)[1], 0x20);
    EXPECT_EQ(At(px, 40, 30)[1], 0x20);
    // The frame-rate line is drawn from the top left in the debug font, light glyphs in a dark outline: its first
    // glyph has light and dark pixels, and nothing is drawn below the bars.
    int light = 0, dark = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 7; ++x) {
            const uint8_t* p = At(px, x, y);
            light += p[0] > 200 && p[1] > 200 && p[2] > 200;
            dark += p[0] < 16 && p[1] < 16 && p[2] < 16;
        }
    EXPECT_GT(light, 3) << "the rate text";
    EXPECT_GT(dark, 3) << "the rate text's outline";
    for (int x = 0; x < 64; ++x)
        ASSERT_EQ(At(px, x, 30)[1], 0x20) << x;
}

} // namespace
