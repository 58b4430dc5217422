// Reading texture rectangles back on the headless OpenGL device: clipping against the texture
// edges and the zero fill of the parts outside it.
#include "support/GraphicsFixtures.h"

#include "core/MemoryManager.h"
#include "render/PixelReadback.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

using namespace graphicstest;

namespace {

// A distinct word per texel: red = column, green = row, blue 0x40, opaque.
uint32_t Texel(int x, int y)
{
    // Coordinates stay below 100, so each fits its own byte. The opaque alpha keeps every texel
    // different from the zero fill.
    return uint32_t(x) | (uint32_t(y) << 8) | 0x400000u | 0xFF000000u;
}

class PixelReadbackTest : public HeadlessGraphicsTest
{
protected:
    // The base class must run first, because creating the texture needs its device. TearDown
    // reverses this and frees the texture while the device still exists.
    void SetUp() override
    {
        HeadlessGraphicsTest::SetUp();
        std::vector<uint32_t> pixels(100 * 100);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                pixels[y * 100 + x] = Texel(x, y);
        // A render target keeps its exact size (sampled textures are rounded up to powers of two).
        texture = GR_Texture_Create(100, 100, 0, GRCreate_RenderTarget, GRFormat_RGBA8);
        ASSERT_NE(texture, nullptr);
        ASSERT_EQ(texture->width, 100);
        ASSERT_EQ(texture->height, 100);
        GR_Texture_UploadRegion(pixels.data(), texture, 0, 0, 100, 100);
    }
    void TearDown() override
    {
        GR_Texture_Free(texture);
        HeadlessGraphicsTest::TearDown();
    }
    GRTexture* texture = nullptr;
};

TEST_F(PixelReadbackTest, ARectangleOverTheTopLeftCornerIsZeroOutsideAndTheTextureInside)
{
    // Ten columns and ten rows lie before the texture, so block position (10, 10) holds texel (0,
    // 0).
    uint32_t* block = GR_Texture_ReadPixels(texture, -10, -10, 20, 20);
    ASSERT_NE(block, nullptr);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            uint32_t want = (x >= 10 && y >= 10) ? Texel(x - 10, y - 10) : 0u;
            ASSERT_EQ(block[y * 20 + x], want) << x << "," << y;
        }
    // The block belongs to the caller and is released through the memory manager.
    MM_FREE(block);
}

TEST_F(PixelReadbackTest, ARectangleOverTheBottomRightCornerKeepsItsRequestedSize)
{
    // Columns 95 to 104 and rows 90 to 109 are requested; only the first 5 columns and 10 rows
    // exist. The row stride stays at the requested 10.
    uint32_t* block = GR_Texture_ReadPixels(texture, 95, 90, 10, 20);
    ASSERT_NE(block, nullptr);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 10; ++x) {
            uint32_t want = (x < 5 && y < 10) ? Texel(95 + x, 90 + y) : 0u;
            ASSERT_EQ(block[y * 10 + x], want) << x << "," << y;
        }
    MM_FREE(block);
}

TEST_F(PixelReadbackTest, AnInsideRectangleIsReadExactly)
{
    // Width and height differ, so mixing them up in the row stride would show.
    uint32_t* block = GR_Texture_ReadPixels(texture, 30, 40, 3, 2);
    ASSERT_NE(block, nullptr);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(block[y * 3 + x], Texel(30 + x, 40 + y)) << x << "," << y;
    MM_FREE(block);
}

TEST_F(PixelReadbackTest, RectanglesThatMissTheTextureGiveNull)
{
    // Several rectangles only touch an edge: x = 100 is one past the last column, and -10 + 10
    // ends before column 0. Others are empty, or have a right or bottom edge beyond INT_MAX, where
    // 32-bit addition would overflow.
    const struct
    {
        int32_t x, y, w, h;
    } cases[] = {
        {100, 0, 10, 10},         {0, 100, 10, 10},  {-10, 0, 10, 10}, {0, -5, 3, 5},
        {0, 0, 0, 5},             {0, 0, 5, -1},     {INT_MAX - 4, 0, 100, 1},
        {INT_MIN, INT_MIN, 5, 5}, {10, INT_MAX, 1, 100},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GR_Texture_ReadPixels(texture, c.x, c.y, c.w, c.h), nullptr) << c.x << "," << c.y << " " << c.w
                                                                              << "x" << c.h;
}

} // namespace
