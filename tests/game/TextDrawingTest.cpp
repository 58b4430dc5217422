// Text at whole pixels and the wave-animated text, checked on the drawing built-ins they call.
#include <gtest/gtest.h>

#include <cmath>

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

} // namespace
