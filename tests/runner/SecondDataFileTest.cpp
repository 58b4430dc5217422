// A second data file loaded in the same process after the runner state was reset (the way the runner suites and
// the fuzz targets load one file after another) finds none of the first file's sounds, fonts and shaders: their
// tables pointed into the first file's image, which the reset freed.
#include <gtest/gtest.h>

#include "RunnerFixture.h"
#include "audio/AudioSystem.h"
#include "datapack/AudioChunks.h"
#include "datapack/GraphicsChunks.h"
#include "datapack/RoomChunks.h"
#include "datapack/ShaderChunks.h"
#include "graphics/Font.h"
#include "render/Shaders.h"

namespace {

class SecondDataFileTest : public RunnerFixture
{
protected:
    void TearDown() override
    {
        CompiledGame_SetInfo(nullptr);
        RunnerFixture::TearDown();
    }
    bool Load(const std::vector<uint8_t>& bytes)
    {
        m_info = CompiledGameInfo{};
        m_info.variableSymbols = m_none;
        m_info.functionSymbols = m_none;
        m_info.stackTraceRoot = &VM_StackTraceHead;
        CompiledGame_SetInfo(&m_info);
        g_LoadedGame.image = bytes;
        const auto& image = g_LoadedGame.image;
        return LoadGameHeader(image.data(), static_cast<uint32_t>(image.size())) && LoadGameData();
    }
    CompiledGameInfo m_info;
    CompiledSymbol* m_none[1] = {nullptr};
};

} // namespace

TEST_F(SecondDataFileTest, AFileWithoutSoundFontAndShaderChunksFindsNoneOfTheFirstFilesOnes)
{
    datapack::FormWriter first;
    datapack::Gen8 gen8;
    gen8.projectName = "First";
    datapack::WriteGEN8(first, gen8);
    datapack::Sound sound;
    sound.name = "snd_first";
    sound.fileName = "first.wav";
    datapack::WriteSOND(first, {sound});
    datapack::FontRecord font;
    font.assetName = "fnt_first";
    datapack::FontGlyphRecord glyph;
    glyph.character = 'A';
    glyph.w = glyph.h = glyph.shift = 4;
    font.glyphs = {glyph};
    datapack::WriteFONT(first, {font}, {}, gen8.bytecodeVersion >= 17);
    datapack::ShaderEntry shader;
    shader.name = "sh_first";
    shader.noShader = true;
    datapack::WriteSHDR(first, {shader});
    datapack::WriteROOM(first, {datapack::Room{}});
    ASSERT_TRUE(Load(first.Build())) << GameData_LastError();
    ASSERT_EQ(Audio_GetSoundCount(), 1);
    ASSERT_EQ(Font_Count(), 1);
    ASSERT_EQ(Shader_Count(), 1);

    RunnerReset_All();
    datapack::FormWriter second;
    gen8.projectName = "Second";
    datapack::WriteGEN8(second, gen8);
    datapack::WriteROOM(second, {datapack::Room{}});
    ASSERT_TRUE(Load(second.Build())) << GameData_LastError();
    EXPECT_EQ(Audio_GetSoundCount(), 0);
    EXPECT_EQ(Font_Count(), 0);
    EXPECT_EQ(Shader_Count(), 0);
    EXPECT_EQ(Shader_Find("sh_first"), -1);
    EXPECT_EQ(Audio_FindSoundByName("snd_first"), -1);
    EXPECT_EQ(Font_FindByName("fnt_first"), -1);
}
