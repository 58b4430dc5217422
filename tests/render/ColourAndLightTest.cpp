// Colour conversions, the window letterbox and the light table with its built-ins.
#include "support/GraphicsFixtures.h"

#include "core/ValueTestUtil.h"
#include "render/ColourUtils.h"
#include "render/GRStateManager.h"
#include "render/LightBuiltins.h"
#include "render/Lights.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace graphicstest;

namespace {

// Colours are packed 0xBBGGRR, so 0x0000FF is red, and a full turn of hue is 255 instead of 360
// degrees. Green, a third of a turn, is 255 / 3 = 85, and magenta at 300 degrees is 300 * 255 /
// 360 = 212.5. Greys and black have no hue, which comes out as 0.
TEST(ColourUtilsTest, HsvOfColours)
{
    const struct
    {
        uint32_t colour;
        float h, s, v;
    } cases[] = {
        {0x0000FF, 0, 255, 255}, {0x00FF00, 85, 255, 255}, {0xFF0000, 170, 255, 255},
        {0x808080, 0, 0, 128},   {0x000000, 0, 0, 0},      {0xFF00FF, 212.5f, 255, 255},
    };
    for (const auto& c : cases) {
        ColourHSVValues hsv = Colour_ToHSV(c.colour);
        EXPECT_NEAR(hsv.h, c.h, 0.01) << std::hex << c.colour;
        EXPECT_NEAR(hsv.s, c.s, 0.01) << std::hex << c.colour;
        EXPECT_NEAR(hsv.v, c.v, 0.01) << std::hex << c.colour;
    }
}

// Hue 255 is a full turn, so it gives the same red as hue 0; 42.5 is 60 degrees, yellow. The last
// row turns white because its saturation clamps to 0, which makes the hue irrelevant.
TEST(ColourUtilsTest, ColoursOfHsv)
{
    const struct
    {
        float h, s, v;
        uint32_t colour;
    } cases[] = {
        {0, 0, 128, 0x808080},     {255, 255, 255, 0x0000FF},   {0, 255, 255, 0x0000FF},  {85, 255, 255, 0x00FF00},
        {170, 255, 255, 0xFF0000}, {42.5f, 255, 255, 0x00FFFF}, {300, -4, 999, 0xFFFFFF}, // clamped to 255, 0, 255
    };
    for (const auto& c : cases)
        EXPECT_EQ(ColourHSV_Set(c.h, c.s, c.v).ToColour(), c.colour) << c.h;
}

TEST(ColourUtilsTest, MergeRoundsEachChannelToEven)
{
    const struct
    {
        uint32_t a, b;
        float amount;
        uint32_t out;
    } cases[] = {
        {0x000000, 0xFFFFFF, 0.5f, 0x808080}, // 127.5 rounds to 128
        {0x000000, 0x010101, 0.5f, 0x000000}, // 0.5 rounds to 0
        {0x0000FF, 0x00FF00, 0.0f, 0x0000FF},       {0x0000FF, 0x00FF00, 1.0f, 0x00FF00},
        {0xFF000000u, 0x00000000u, 0.5f, 0x000000}, // alpha is dropped
        {0x000000, 0x0000FF, 2.0f, 0x0000FE},       // 510 keeps its low 8 bits
    };
    for (const auto& c : cases)
        EXPECT_EQ(Colour_Merge(c.a, c.b, c.amount), c.out) << std::hex << c.a << " " << c.b;
    // The float conversion clamps at both ends, unlike the merge above, which wraps.
    // Colour_FromRGB masks instead: 0x1FF keeps only 0xFF, and red lands in the low byte.
    EXPECT_EQ(Colour_FloatToByte(1.5f), 255u);
    EXPECT_EQ(Colour_FloatToByte(-1.0f), 0u);
    EXPECT_EQ(Colour_FromRGB(0x1FF, 2, 3), 0x0302FFu);
    EXPECT_EQ(ColourRGB_Set(1, 2, 3).ToColour(), 0x030201u);
}

class LightTest : public RecordedGraphicsTest
{
protected:
    // Reads a light back through the script built-in as plain numbers: enabled flag, kind, x, y,
    // z, range, colour. When the built-in raises an error the result stays undefined and the
    // vector comes back empty.
    static std::vector<double> Get(int index, std::string* error = nullptr)
    {
        RValue arg = RValue_MakeReal(index);
        RValue result = RValue_MakeUndefined();
        std::string e = valuetest::ErrorOf([&] { F_DrawLightGet(result, nullptr, nullptr, 1, &arg); });
        if (error) *error = e;
        std::vector<double> out;
        if (RValue_Kind(&result) == KIND_ARRAY)
            for (int32_t i = 0; i < result.arr->m_length; ++i)
                out.push_back(RValue_ToReal(&result.arr->m_elements[i]));
        // The elements are copied out first, since the array belongs to the result being freed.
        RValue_Free(&result);
        return out;
    }
    // Calls a built-in with real arguments and returns its error text, empty when it succeeded.
    static std::string Run(BuiltinRoutine f, std::vector<double> args)
    {
        std::vector<RValue> values;
        for (double a : args)
            values.push_back(RValue_MakeReal(a));
        RValue result = RValue_MakeUndefined();
        std::string e = valuetest::ErrorOf(
            [&] { f(result, nullptr, nullptr, static_cast<int32_t>(values.size()), values.data()); });
        RValue_Free(&result);
        return e;
    }
};

TEST_F(LightTest, ADirectionalLightStoresTheNegatedUnitDirectionAndThePlatformTheDirection)
{
    // The direction (0, 0, 2) has length 2 and becomes (0, 0, 1): the script table holds it
    // negated, as -1, the platform light as +1. The colour is given without alpha and read back
    // opaque, 0xFFFFFFFF = 4294967295.
    EXPECT_EQ(Run(F_DrawLightDefineDirection, {0, 0, 0, 2, 0xFFFFFF}), "");
    EXPECT_EQ(Get(0), (std::vector<double>{0, 0, 0, 0, -1, 1, 4294967295.0}));
    const GRLight& p = GR_GetLight(0);
    EXPECT_EQ(p.kind, 0);
    EXPECT_FLOAT_EQ(p.position[2], 1.0f);
    EXPECT_FALSE(p.enabled); // defining does not enable
    EXPECT_TRUE(GR_GetDirty() & GRDirty_Lights);
}

TEST_F(LightTest, APointLightAndTheRangeKeptByALaterDirectionalLight)
{
    Run(F_DrawLightDefinePoint, {3, 10, 20, 30, 100, 0x0000FF});
    EXPECT_EQ(Get(3), (std::vector<double>{0, 1, 10, 20, 30, 100, double(0xFF0000FFu)}));
    // A directional light takes no range argument, so slot 3 keeps the 100 of the point light it
    // replaces.
    Run(F_DrawLightDefineDirection, {3, 1, 0, 0, 0});
    EXPECT_FLOAT_EQ(GR_GetLight(3).range, 100.0f);
    // Enabling has to reach both the table that scripts read and the platform's light.
    Run(F_DrawLightEnable, {3, 1});
    EXPECT_EQ(Get(3)[0], 1.0);
    EXPECT_TRUE(GR_GetLight(3).enabled);
}

TEST_F(LightTest, IndexErrorsAndAmbient)
{
    // 8 is the first index past the last slot; -1 below tries the other end.
    EXPECT_EQ(Run(F_DrawLightEnable, {8, 1}), "Light index out of range - must be between 0 and 7 (inclusive)");
    std::string error;
    Get(-1, &error);
    EXPECT_EQ(error, "draw_light_get() - light index out of range");
    RValue result = RValue_MakeUndefined();
    // The argument pointer is null here, so the count must be checked before any argument is read.
    EXPECT_EQ(valuetest::ErrorOf([&] { F_DrawLightGet(result, nullptr, nullptr, 0, nullptr); }),
              "draw_light_get() - wrong number of arguments - should take light index");
    // -1 wraps to 0xFFFFFFFF, which scripts read back as 4294967295; every channel is full, hence
    // 1.0 on the platform side.
    Run(F_DrawLightDefineAmbient, {-1});
    RValue ambient = RValue_MakeUndefined();
    F_DrawLightGetAmbient(ambient, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(ambient.real, 4294967295.0);
    EXPECT_FLOAT_EQ(GR_GetAmbientLight()[0], 1.0f);
    Run(F_DrawSetLighting, {1});
    RValue on = RValue_MakeUndefined();
    F_DrawGetLighting(on, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(on.real, 1.0);
    EXPECT_EQ(RenderStateManager::GetRenderState(RS_Lighting), 1u);
}

} // namespace
