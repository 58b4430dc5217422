// The built game data file carries the generated assets the game's code uses by number: the two glyph strips
// become fonts, the pictures and masks stand at their indices, the eighteen sounds load with their audio, and
// shader 0 builds on the device with its strength uniform.
#include <gtest/gtest.h>

#include "audio/AudioSystem.h"
#include "graphics/Font.h"
#include "graphics/Sprite.h"
#include "graphics/SpriteTable.h"
#include "render/Shaders.h"
#include "support/GameDriver.h"

namespace {

TEST(GameAssetsData, TheRunnerFindsTheGeneratedAssetsInTheGamesDataFile)
{
    GameDriver::Settings settings;
    settings.pixels = true; // shader 0 is built on the OpenGL device
    GameDriver driver(settings);
    ASSERT_TRUE(driver.Start()) << driver.Error();

    struct Case
    {
        int index;
        const char* name;
        int frames;
    } sprites[] = {{3, "spr_boss", 1},  {5, "spr_font_small", 96}, {6, "spr_font", 96},   {7, "spr_cow", 1},
                   {8, "spr_boss2", 4}, {10, "spr_invader", 2},    {0, "spr_particle", 1}, {16, "msk_obstacle", 1}};
    for (const Case& c : sprites) {
        SCOPED_TRACE(c.name);
        const CSprite* s = Sprite_Get(c.index);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->m_name, c.name);
        EXPECT_EQ(s->m_frameCount, c.frames);
    }
    // The glyph strips were packed with trimmed borders: the fonts made from them are proportional.
    const int32_t font = Font_AddSprite(6, 32, true, 1);
    ASSERT_GE(font, 0);
    EXPECT_LT(Font_Get(font)->GetGlyph('i')->shift, Font_Get(font)->GetGlyph('W')->shift);

    ASSERT_EQ(Audio_GetSoundCount(), 18);
    for (int32_t i = 0; i < 18; ++i) {
        SCOPED_TRACE(i);
        const CSound* s = Audio_GetSound(i);
        ASSERT_NE(s, nullptr);
        EXPECT_NE(s->audioData, nullptr) << "the sound's audio entry is attached";
    }

    const CShader* shader = Shader_Get(0);
    ASSERT_NE(shader, nullptr);
    EXPECT_FALSE(shader->hasError) << shader->errorText;
    EXPECT_GE(GRShaderProgram_FindUniform(shader, "u_uDistortion"), 0);
}

} // namespace
