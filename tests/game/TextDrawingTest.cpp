// Text at whole pixels and the wave-animated text, checked on the drawing built-ins they call.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "DrawRecorder.h"
#include "GameFunctions.h"
#include "ScriptErrors.h"
#include "support/GameDriver.h"

using game::Value;

namespace {

class TextDrawing : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(d.Start()) << d.Error(); }
    GameDriver d;
    CInstance* self = nullptr;
    CInstance* other = nullptr;
};

TEST_F(TextDrawing, PositionsAreRoundedHalvesToEven)
{
    DrawRecorder rec;
    CALL_SCRIPT(draw_text_fix)(10.5, 3.5, "A");
    CALL_SCRIPT(draw_text_fix)(-0.5, 2.5, "A");
    CALL_SCRIPT(draw_text_ext_fix)(7.25, 1.75, "B", 20, 100);
    auto calls = rec.Named("draw_text_ext");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].args, (std::vector<double>{10, 4, 0, 12, -1}));
    EXPECT_EQ(calls[1].args, (std::vector<double>{0, 2, 0, 12, -1}));
    EXPECT_EQ(calls[2].args, (std::vector<double>{7, 2, 0, 20, 100}));
    EXPECT_EQ(calls[2].texts, (std::vector<std::string>{"B"}));
}

TEST_F(TextDrawing, TransformsWithinTheToleranceDrawPlain)
{
    DrawRecorder rec;
    CALL_SCRIPT(draw_text_transformed_fix)(4, 5, "A", 1, 1, 0.000001);
    CALL_SCRIPT(draw_text_transformed_fix)(4, 5, "A", 1, 1, 0.001);
    CALL_SCRIPT(draw_text_ext_transformed_fix)(4.6, 5, "A", 12, -1, 2, 1, 0);
    CALL_SCRIPT(draw_text_ext_transformed_fix)(4.6, 5, "A", 12, -1, 1, 1, 0);
    ASSERT_EQ(rec.Named("draw_text").size(), 1u);
    auto transformed = rec.Named("draw_text_transformed");
    ASSERT_EQ(transformed.size(), 1u);
    EXPECT_EQ(transformed[0].args, (std::vector<double>{4, 5, 0, 1, 1, 0.001}));
    auto extTransformed = rec.Named("draw_text_ext_transformed");
    ASSERT_EQ(extTransformed.size(), 1u);
    EXPECT_EQ(extTransformed[0].args, (std::vector<double>{5, 5, 0, 12, -1, 2, 1, 0}));
    EXPECT_EQ(rec.Named("draw_text_ext").size(), 1u);
}

TEST_F(TextDrawing, WaveTextBobsAndDimsLeadingZeros)
{
    GLOBAL_VAR(color_light) = 16777215;
    GLOBAL_VAR(color_dark) = 0;
    // Character c of a line stands 2 sin((current_time / 150 + c) pi / 4) below y, rounded to whole pixels.
    // At 2400 ms the phase is 16 (whole waves): 0, 1.414 and 2. At 2775 ms it is 18.5: 1.848, 0.765 and -0.765;
    // the line after the break restarts at column 0, 16 lower.
    const struct
    {
        int64_t ms;
        double y[3];
        double nextLineY;
    } cases[] = {{2400, {0, 1, 2}, 16}, {2775, {2, 1, -1}, 18}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        d.SetCurrentTime(c.ms);
        ASSERT_EQ(d.Variable(d.First(obj_persistent), "current_time").Real(), static_cast<double>(c.ms));
        DrawRecorder rec;
        CALL_SCRIPT(draw_text_wave)(0, 0, "1#2\nA");
        auto texts = rec.Named("draw_text_ext");
        ASSERT_EQ(texts.size(), 4u);
        for (int column = 0; column < 3; ++column) {
            EXPECT_EQ(texts[column].args[0], column * 8) << column;
            EXPECT_EQ(texts[column].args[1], c.y[column]) << column;
        }
        EXPECT_EQ(texts[1].texts, (std::vector<std::string>{"0"}));
        EXPECT_EQ(texts[3].args[0], 0);
        EXPECT_EQ(texts[3].args[1], c.nextLineY);
        // The "#" is drawn in the colour halfway between light and dark, and the light colour follows it.
        auto colours = rec.Named("draw_set_color");
        ASSERT_EQ(colours.size(), 2u);
        EXPECT_EQ(colours[0].args[0], 0x808080);
        EXPECT_EQ(colours[1].args[0], 16777215);
    }
}

// The built-in calls a piece of drawing makes.
std::vector<DrawRecorder::Call> Recorded(const std::function<void()>& draw)
{
    DrawRecorder rec;
    draw();
    return rec.Calls();
}

void ExpectSameCalls(const std::vector<DrawRecorder::Call>& actual, const std::vector<DrawRecorder::Call>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(actual[i].name, expected[i].name);
        EXPECT_EQ(actual[i].texts, expected[i].texts);
        ASSERT_EQ(actual[i].args.size(), expected[i].args.size());
        for (size_t a = 0; a < actual[i].args.size(); ++a)
            EXPECT_NEAR(actual[i].args[a], expected[i].args[a], 1e-9) << "argument " << a;
    }
}

// Flying text lays each character out in 8-pixel cells, lines 24 apart and centred on x, and moves it by its own
// flight offsets; it draws through the 3D text drawing, so its calls are compared with that drawing's calls for
// the characters at the places the layout and the easings give.
TEST_F(TextDrawing, FlyingTextHoldsEachLineCentredAndFliesInAndOutFirstCharacterFirst)
{
    const double roomWidth = d.Variable(d.First(obj_persistent), "room_width").Real();
    ASSERT_EQ(roomWidth, 426);
    struct Place
    {
        double x, depth, y;
        const char* c;
    };
    auto expectPlaces = [&](const char* text, double clock, const std::vector<Place>& places) {
        SCOPED_TRACE(std::string(text) + " at " + std::to_string(clock));
        auto actual = Recorded([&] { CALL_SCRIPT(draw_text_fly)(100, 50, text, clock); });
        auto expected = Recorded([&] {
            for (const Place& p : places)
                CALL_SCRIPT(draw_text_3d)(p.x, p.depth, p.y, p.c, 1, 1, 0, false, Value());
        });
        ASSERT_FALSE(expected.empty());
        ExpectSameCalls(actual, expected);
    };

    // Holding: a first line of two characters at x and x + 8, a second of three at x - 4, x + 4, x + 12, 24 lower.
    expectPlaces("AB\nCDE", 15, {{100, 0, 50, "A"}, {108, 0, 50, "B"}, {96, 0, 74, "C"}, {104, 0, 74, "D"},
                                 {112, 0, 74, "E"}});
    // One line: no offset before its first character, which stands at x + 12.
    expectPlaces("AB", 15, {{112, 0, 50, "A"}, {120, 0, 50, "B"}});

    // Two lines of four (nine characters with the break): character i leads by (9 - i) / 2.25 and both lines
    // start 20 left of x. Flying in (below a lead-plus-clock of 10) a character is 426 (1 - u)^2 right of its cell
    // and 256 (1 - u)^2 deep, u = (clock + lead - 4) / 6; flying out (above 22), 426 u^2 left and 256 u^2 deep,
    // u = (clock + lead - 22) / 6. The places were worked out by hand from those formulas, in double precision.
    // At clock 3 all are still coming in (the first from beyond its start); at 6 the first is at u 0.926 and the
    // last at 1/3; at 20 the first line is flying out while the second holds.
    const struct
    {
        double clock;
        std::vector<Place> places;
    } flights[] = {
        {3,
         {{232.39300411522635, -84.36762688614542, 50, "A"},
          {278.9609053497943, -107.54458161865571, 50, "B"},
          {330.2037037037038, -133.5308641975309, 50, "C"},
          {386.1213991769547, -162.32647462277092, 50, "D"},
          {471.9814814814815, -228.3456790123457, 74, "E"},
          {541.9238683127572, -265.5692729766804, 74, "F"},
          {616.5411522633744, -305.60219478738, 74, "G"},
          {695.8333333333333, -348.44444444444446, 74, "H"}}},
        {6,
         {{94.3374485596708, -1.4046639231824543, 50, "A"},
          {109.3497942386831, -5.61865569272976, 50, "B"},
          {129.037037037037, -12.641975308641975, 50, "C"},
          {153.39917695473258, -22.474622770919098, 50, "D"},
          {176.14814814814815, -50.5679012345679, 74, "E"},
          {214.53497942386832, -68.82853223593963, 74, "F"},
          {257.59670781893004, -89.89849108367625, 74, "G"},
          {305.3333333333333, -113.77777777777777, 74, "H"}}},
        {20,
         {{63.36625514403286, -17.207133058984947, 50, "A"},
          {85.39094650205763, -8.779149519890254, 50, "B"},
          {102.74074074074072, -3.160493827160505, 50, "C"},
          {115.41563786008231, -0.3511659807956079, 50, "D"},
          {92, 0, 74, "E"},
          {100, 0, 74, "F"},
          {108, 0, 74, "G"},
          {116, 0, 74, "H"}}},
    };
    for (const auto& f : flights)
        expectPlaces("ABCD\nEFGH", f.clock, f.places);
    // Nothing to draw: no call, and no division by a quarter of nothing.
    EXPECT_TRUE(Recorded([&] { CALL_SCRIPT(draw_text_fly)(100, 50, "", 15); }).empty());
}

} // namespace
