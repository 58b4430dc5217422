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
    S(draw_text_fix)(10.5, 3.5, "A");
    S(draw_text_fix)(-0.5, 2.5, "A");
    S(draw_text_ext_fix)(7.25, 1.75, "B", 20, 100);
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
    S(draw_text_transformed_fix)(4, 5, "A", 1, 1, 0.000001);
    S(draw_text_transformed_fix)(4, 5, "A", 1, 1, 0.001);
    S(draw_text_ext_transformed_fix)(4.6, 5, "A", 12, -1, 2, 1, 0);
    S(draw_text_ext_transformed_fix)(4.6, 5, "A", 12, -1, 1, 1, 0);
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
    G(color_light) = 16777215;
    G(color_dark) = 0;
    // At a multiple of 1200 ms the wave's phase is whole: characters sit at 2 sin(column pi / 4).
    double now = d.Variable(d.First(obj_persistent), "current_time").Real();
    double phase = now / 150;
    DrawRecorder rec;
    S(draw_text_wave)(0, 0, "1#2\nA");
    auto texts = rec.Named("draw_text_ext");
    ASSERT_EQ(texts.size(), 4u);
    for (int column = 0; column < 3; ++column) {
        double py = 2 * std::sin((phase + column) * 3.141592653589793 / 4);
        EXPECT_EQ(texts[column].args[0], column * 8);
        EXPECT_EQ(texts[column].args[1], std::nearbyint(py));
    }
    EXPECT_EQ(texts[1].texts, (std::vector<std::string>{"0"}));
    // After the line break the wave starts again at column 0, 16 pixels lower.
    EXPECT_EQ(texts[3].args[0], 0);
    EXPECT_EQ(texts[3].args[1], std::nearbyint(16 + 2 * std::sin(phase * 3.141592653589793 / 4)));
    auto colours = rec.Named("draw_set_color");
    ASSERT_EQ(colours.size(), 2u);
    EXPECT_EQ(colours[0].args[0], B(merge_color)(16777215, 0, 0.5).Real());
    EXPECT_EQ(colours[1].args[0], 16777215);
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
    ASSERT_GT(roomWidth, 0);
    struct Place
    {
        double x, depth, y;
        const char* c;
    };
    // Flight of the character with the given lead at a clock: in over s 4..10, still to 22, then out.
    auto flight = [&](double clock, double lead, double* dx, double* dz) {
        double s = clock + lead;
        *dx = 0;
        *dz = 0;
        if (s < 10 - 0.00001) {
            double u = (s - 4) / 6;
            *dx = roomWidth * (1 - u) * (1 - u);
            *dz = -256 * (1 - u) * (1 - u);
        } else if (s > 22 + 0.00001) {
            double u = (s - 22) / 6;
            *dx = -roomWidth * u * u;
            *dz = -256 * u * u;
        }
    };
    auto expectPlaces = [&](const char* text, double clock, const std::vector<Place>& places) {
        SCOPED_TRACE(std::string(text) + " at " + std::to_string(clock));
        auto actual = Recorded([&] { S(draw_text_fly)(100, 50, text, clock); });
        auto expected = Recorded([&] {
            for (const Place& p : places)
                S(draw_text_3d)(p.x, p.depth, p.y, p.c, 1, 1, 0, false, Value());
        });
        ASSERT_FALSE(expected.empty());
        ExpectSameCalls(actual, expected);
    };

    // Holding: a first line of two characters at x and x + 8, a second of three at x - 4, x + 4, x + 12, 24 lower.
    expectPlaces("AB\nCDE", 15, {{100, 0, 50, "A"}, {108, 0, 50, "B"}, {96, 0, 74, "C"}, {104, 0, 74, "D"},
                                 {112, 0, 74, "E"}});
    // One line: no offset before its first character, which stands at x + 12.
    expectPlaces("AB", 15, {{112, 0, 50, "A"}, {120, 0, 50, "B"}});

    // Two lines of four (nine characters with the break): character i leads by (9 - i) / 2.25. At clock 3 all
    // are still coming in (the first from beyond its start), at 6 the first is at u 0.926 and the last at 1/3, at
    // 20 the first line is flying out while the second holds.
    const char* text = "ABCD\nEFGH";
    for (double clock : {3.0, 6.0, 20.0}) {
        std::vector<Place> places;
        static const char* letters[] = {"A", "B", "C", "D", "E", "F", "G", "H"};
        for (int i = 1, k = 0; i <= 9; ++i) {
            if (i == 5) continue;
            double dx = 0, dz = 0;
            flight(clock, (9 - i) / 2.25, &dx, &dz);
            double cell = i < 5 ? -20 + 8 * (i - 1) : -20 + 8 * (i - 6);
            places.push_back({100 + dx + cell + 12, dz, i < 5 ? 50.0 : 74.0, letters[k++]});
        }
        expectPlaces(text, clock, places);
    }
    // Nothing to draw: no call, and no division by a quarter of nothing.
    EXPECT_TRUE(Recorded([&] { S(draw_text_fly)(100, 50, "", 15); }).empty());
}

} // namespace
