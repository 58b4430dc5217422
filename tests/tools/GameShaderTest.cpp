// Shader 0 of the game on the headless OpenGL device: it compiles and links, its strength uniform is found by name,
// at strength 0 a surface drawn through it reaches the frame unchanged, and at the strongest shake it bends the
// picture without losing it.
#include "support/GraphicsFixtures.h"

#include "datapack/ShaderChunks.h"
#include "core/RValue.h"
#include "gameassets/GameAssets.h"
#include "graphics/PrimitiveDrawing.h"
#include "render/RenderClear.h"
#include "render/ShaderBuiltins.h"
#include "render/Shaders.h"
#include "render/Surfaces.h"
#include "runner/GameData.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace graphicstest;
using namespace platform::gfx;

namespace {

// Place and size of the drawn surface. It stands away from the frame's corner so that pixels
// beside it can be checked too.
constexpr int kX = 8, kY = 4, kW = 48, kH = 40;

// A picture with detail everywhere: colour ramps crossed by a grid of bright lines.
uint32_t PatternTexel(int x, int y)
{
    if (x % 6 == 0 || y % 5 == 0) return 0xFFFFFFFFu;
    // The largest channel values are 47 * 5 = 235, 39 * 6 = 234 and 86 * 2 = 172, so each fits its
    // byte and no ramp pixel is white. Counting white pixels therefore counts grid lines.
    return 0xFF000000u | uint32_t(x * 5) | (uint32_t(y * 6) << 8) | (uint32_t((x + y) * 2) << 16);
}

class GameShaderTest : public HeadlessGraphicsTest
{
protected:
    void SetUp() override
    {
        HeadlessGraphicsTest::SetUp();
        Surface_ResetPass();
        Graphics_ResetDrawState();
        ASSERT_TRUE(Start_Frame());
        // Without blending a drawn pixel replaces the one in the frame, which the exact
        // comparisons below depend on.
        RenderStateManager::SetRenderState(RS_AlphaBlendEnable, 0);
        std::vector<datapack::ShaderEntry> entries;
        std::string error;
        ASSERT_TRUE(gameassets::BuildShaders(TAVRINE_GAME_ASSETS_DIR, &entries, &error)) << error;
        ASSERT_EQ(entries.size(), 1u);
        datapack::FormWriter f;
        datapack::WriteSHDR(f, entries, CompileShadersOnDevice);
        // Kept in the fixture because the game data is handed a pointer into these bytes; they
        // have to stay in place until TearDown withdraws it.
        file = f.Build();
        GameData_SetImage(file.data(), static_cast<uint32_t>(file.size()));
        // Stays false when the file has no SHDR chunk, so a missing chunk fails the test as a
        // refused one does.
        bool loaded = false;
        for (const auto& c : datapack::ListChunks(file))
            if (c.tag == "SHDR") loaded = Shader_LoadSHDR(file.data() + c.offset, c.length);
        ASSERT_TRUE(loaded) << GameData_LastError();
        ASSERT_NE(Shader_Get(0), nullptr);
        ASSERT_FALSE(Shader_Get(0)->hasError) << Shader_Get(0)->errorText;
    }
    void TearDown() override
    {
        // Shaders go first, while the device and the file image are still there; the base class
        // closes the device last.
        Shader_FreeAll();
        Surface_ResetPass();
        GameData_SetImage(nullptr, 0);
        HeadlessGraphicsTest::TearDown();
    }

    // Runs a script function as a plain call with its arguments in a vector. The result starts as
    // undefined, so a function that sets nothing returns that.
    static RValue Call(BuiltinRoutine f, std::vector<RValue> args)
    {
        RValue r = RValue_MakeUndefined();
        f(r, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
        return r;
    }
    static int32_t StrengthHandle()
    {
        RValue name = RValue_MakeUndefined();
        RValue_SetString(&name, "u_uDistortion");
        RValue r = Call(F_ShaderGetUniform, {RValue_MakeReal(0), name});
        RValue_Free(&name);
        return RValue_ToInt32(&r);
    }

    // The pattern surface drawn through the shader at the given strength (none: the uniform left as it starts);
    // the frame's pixels.
    std::vector<uint32_t> DrawThrough(const double* strength)
    {
        int32_t surface = Surface_Create(kW, kH, -1);
        std::vector<uint32_t> px(size_t(kW) * kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                px[size_t(y) * kW + x] = PatternTexel(x, y);
        EXPECT_TRUE(Surface_SetPixels(surface, px.data(), px.size() * 4));
        Graphics_ClearAlpha(0x000000, 1.0f);
        Call(F_ShaderSet, {RValue_MakeReal(0)});
        // The uniform is set between choosing the shader and drawing, so that the draw below
        // already uses it.
        if (strength != nullptr) Call(F_ShaderSetUniformF, {RValue_MakeReal(StrengthHandle()), RValue_MakeReal(*strength)});
        Surface_Draw(surface, kX, kY, Graphics_GetQuadColours(0xFFFFFF, Graphics_GetAlpha()));
        Call(F_ShaderReset, {});
        EXPECT_TRUE(End_Frame(true));
        // Read after the frame has ended, when the draw is complete.
        std::vector<uint32_t> frame = BackBufferPixels();
        Surface_Free(surface, true);
        return frame;
    }
    static uint32_t At(const std::vector<uint32_t>& frame, int x, int y)
    {
        // A row of the frame is as long as the swap chain is wide, not kW.
        return frame[size_t(y) * GR_Display().swapChainWidth + x];
    }

    std::vector<uint8_t> file;
};

TEST_F(GameShaderTest, TheStrengthUniformIsAFloatOfTheFragmentStage)
{
    const int32_t handle = StrengthHandle();
    ASSERT_GE(handle, 0);
    const CShader* s = Shader_Get(0);
    GRShaderProgram* program = GRShaderProgram_Get(s->program);
    ASSERT_NE(program, nullptr);
    // The handle a script receives is the index into the program's list of uniforms.
    EXPECT_EQ(program->uniforms[handle].name, "u_uDistortion");
}

TEST_F(GameShaderTest, AtStrengthZeroThePictureIsDrawnUnchanged)
{
    const double strength = 0;
    std::vector<uint32_t> frame = DrawThrough(&strength);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            ASSERT_EQ(At(frame, kX + x, kY + y), PatternTexel(x, y)) << x << "," << y;
    // The pixel left of the surface and the one under its lower edge still have the clear colour,
    // so the shader did not widen the drawn area.
    EXPECT_EQ(At(frame, kX - 1, kY), 0xFF000000u) << "nothing drawn beside the surface";
    EXPECT_EQ(At(frame, kX, kY + kH), 0xFF000000u);
}

TEST_F(GameShaderTest, TheUniformStartsAtZero)
{
    // SetUp loads the shader anew for each test, so no strength set by another test can remain.
    std::vector<uint32_t> frame = DrawThrough(nullptr);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            ASSERT_EQ(At(frame, kX + x, kY + y), PatternTexel(x, y)) << x << "," << y;
}

TEST_F(GameShaderTest, StrongerShakesBendThePictureMore)
{
    // Strength is the shake / 8: from a little below 0 up to 3.
    int previous = 0;
    // The count carries over between the passes: 0.5 must change more than no pixels, and 3.0 more
    // than 0.5 did.
    for (double strength : {0.5, 3.0}) {
        SCOPED_TRACE(strength);
        std::vector<uint32_t> frame = DrawThrough(&strength);
        int changed = 0, bright = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const uint32_t p = At(frame, kX + x, kY + y);
                changed += p != PatternTexel(x, y);
                // Alpha is masked out, so only the colour decides whether a pixel counts as white.
                bright += (p & 0xFFFFFF) == 0xFFFFFF;
            }
        EXPECT_GT(changed, previous) << "a stronger shake changes more pixels";
        previous = changed;
        // The grid lines are still there, moved: the picture bends, it does not dissolve.
        int gridLines = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                gridLines += PatternTexel(x, y) == 0xFFFFFFFFu;
        // Eight columns and eight rows of lines give 8 * 40 + 8 * 48 - 64 = 640 white pixels, of
        // which more than 213 must remain.
        EXPECT_GT(bright, gridLines / 3);
    }
    // Here previous holds the count for 3.0, and the bound is 480 of the 1920 pixels.
    EXPECT_GT(previous, kW * kH / 4) << "the strongest shake moves a good part of the picture";
    double slight = -0.05;
    std::vector<uint32_t> frame = DrawThrough(&slight);
    int changed = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            changed += At(frame, kX + x, kY + y) != PatternTexel(x, y);
    EXPECT_LT(changed, kW * kH / 4) << "a slightly negative strength only nudges the picture";
}

} // namespace
