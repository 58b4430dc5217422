// The start-up splash drawn on the headless GL context: "splash.png" beside the game file, fitted to the window
// with its aspect ratio kept over black; a damaged image draws nothing; releasing frees its texture.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "datafile/GeneralInfo.h"
#include "datapack/GraphicsChunks.h"
#include "graphics/PrimitiveDrawing.h"
#include "io/Folders.h"
#include "render/PlatformTextures.h"
#include "render/RenderClear.h"
#include "runner/Splash.h"
#include "support/GraphicsFixtures.h"

namespace {

// Checks the splash by its effects: the pixels of a presented frame and the length of the
// renderer's texture list. Each test may write a splash.png into a temporary folder that SetUp
// makes the game's folder, then clears a frame, calls Splash_Draw(0) and reads the frame back.
// Splash_Draw(-1) is the release call, and TearDown makes it before the base class ends the
// graphics, also when a test stopped early.
class SplashDrawTest : public graphicstest::HeadlessGraphicsTest
{
protected:
    void SetUp() override
    {
        HeadlessGraphicsTest::SetUp();
        char pattern[] = "/tmp/splash-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        GeneralInfo_SetGameFilePath(m_dir + "/data.win");
        GameDirectory_Reset();
    }
    void TearDown() override
    {
        Splash_Draw(-1);
        GeneralInfo_SetGameFilePath("");
        GameDirectory_Reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
        HeadlessGraphicsTest::TearDown();
    }
    void WriteSplash(const std::vector<uint8_t>& bytes)
    {
        // The stream is a temporary, so the file is flushed and closed when this statement ends,
        // before a draw can read it.
        std::ofstream(m_dir + "/splash.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    static size_t TextureCount()
    {
        size_t n = 0;
        for (GRTexture* t = GR_Texture_ListHead(); t != nullptr; t = t->next)
            ++n;
        return n;
    }
    std::string m_dir;
};

// Red sits in the lowest byte and alpha in the highest.
constexpr uint32_t Black = 0xFF000000u, Red = 0xFF0000FFu, Blue = 0xFFFF0000u;

TEST_F(SplashDrawTest, TheImageIsFittedToTheWindowWithItsAspectKept)
{
    // 32 x 16, red on the left half and blue on the right, in a 64 x 48 window: the full width, rows 8 to 39.
    datapack::Image image(32, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            image.pixels[static_cast<size_t>(y) * 32 + x] = x < 16 ? Red : Blue;
    WriteSplash(datapack::EncodePNG(image));
    const size_t before = TextureCount();

    ASSERT_TRUE(Start_Frame());
    Graphics_Clear(Black);
    Splash_Draw(0);
    const std::vector<uint8_t> px = PresentAndRead();
    EXPECT_EQ(TextureCount(), before + 1);
    struct Probe
    {
        int x, y;
        uint32_t colour;
    };
    // The scale is the smaller of 64/32 = 2 and 48/16 = 3, giving 64 x 32 with (48 - 32) / 2 = 8
    // black rows above and below. The probes stay a pixel or more away from the edges and the
    // colour seam at x = 32.
    const Probe probes[] = {{2, 9, Red},   {30, 38, Red},  {34, 9, Blue}, {62, 38, Blue},
                            {32, 2, Black}, {5, 6, Black}, {32, 42, Black}, {60, 46, Black}};
    for (const Probe& p : probes)
        EXPECT_EQ(Pixel(px, p.x, p.y), p.colour) << p.x << "," << p.y;

    Splash_Draw(-1);
    EXPECT_EQ(TextureCount(), before) << "releasing the splash frees its texture";
}

TEST_F(SplashDrawTest, ADamagedOrMissingImageDrawsNothing)
{
    const size_t before = TextureCount();
    for (const char* bytes : {"", "not a png at all"}) {
        // An empty entry writes no file, so it must come before the others: nothing deletes
        // splash.png between passes.
        if (*bytes != '\0') WriteSplash(std::vector<uint8_t>(bytes, bytes + std::strlen(bytes)));
        ASSERT_TRUE(Start_Frame());
        Graphics_Clear(Black);
        Splash_Draw(0);
        const std::vector<uint8_t> px = PresentAndRead();
        // The window's centre, which an image fitted at any aspect ratio would cover.
        EXPECT_EQ(Pixel(px, 32, 24), Black) << '"' << bytes << '"';
        EXPECT_EQ(TextureCount(), before);
        Splash_Draw(-1);
    }
}

} // namespace
