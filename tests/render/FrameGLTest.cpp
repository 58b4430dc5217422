// Whole frames on the headless OpenGL device: start-up, Start_Frame, drawing, End_Frame with
// present, read-back of the back buffer.
#include "platform/gfx/Device.h"
#include "platform/window/HeadlessWindow.h"
#include "render/GRDevice.h"
#include "render/GRStateManager.h"
#include "render/PlatformLights.h"
#include "render/PlatformTextures.h"
#include "render/RenderClear.h"
#include "render/RenderStateManager.h"
#include "render/VertexBuilder.h"
#include "support/GraphicsFixtures.h"

#include <gtest/gtest.h>

#include <vector>

using namespace platform::gfx;

namespace {

class FrameGLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // With no factory of a test's own installed, GR_D3D_Init brings up the headless OpenGL
        // device.
        SetDeviceFactory(nullptr);
        // The start-up clear goes by the viewport a test before may have left (then it clears the back buffer
        // to transparent black): start from a fresh process's.
        graphicstest::ForgetViewport();
        platform::window::WindowDesc wd;
        wd.width = 64;
        wd.height = 48;
        window = platform::window::CreateHeadlessWindow(wd);
        GR_SetFrameTargetSize(64, 48);
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // device without checking it again.
        ASSERT_TRUE(GR_D3D_Init(window.get(), 64, 48, GRInit_Interpolate))
            << "the headless OpenGL device (EGL surfaceless, Mesa) must start";
    }
    // Render states and lights are global and some tests change them, for example by turning on
    // the alpha test or light 0. They are reset here so that the next test does not draw with
    // them.
    void TearDown() override
    {
        Graphics_Shutdown();
        RenderStateManager::Reset();
        GR_ResetLights();
    }

    // Copies the whole back buffer, four bytes a pixel, row after row. The size comes from the
    // swap chain, so the offsets worked out in At fit the same buffer.
    std::vector<uint8_t> ReadBack()
    {
        const GRDisplay& d = GR_Display();
        std::vector<uint8_t> px(static_cast<size_t>(d.swapChainWidth) * d.swapChainHeight * 4);
        EXPECT_EQ(GR_D3D_Device()->ReadPixels(d.backBuffer, 0, 0, d.swapChainWidth, d.swapChainHeight, px.data()),
                  result::Ok);
        return px;
    }
    // Pixel (10, 10) in a 64 wide buffer starts at byte (10 * 64 + 10) * 4 = 2600. The pointer
    // leads into px, so the vector must outlive it, and coordinates are not range checked. Bytes 0
    // to 3 are red, green, blue and alpha.
    const uint8_t* At(const std::vector<uint8_t>& px, int x, int y) { return &px[(y * GR_Display().swapChainWidth + x) * 4]; }

    // The device is given a bare pointer to this window. The fixture's members are destroyed after
    // TearDown, so the window is still there during Graphics_Shutdown.
    std::unique_ptr<platform::window::HeadlessWindow> window;
};

TEST_F(FrameGLTest, StartUpGivesAWindowSizedFrameTargetAndABlackFirstClear)
{
    ASSERT_NE(GR_GetFrameTarget(), nullptr);
    EXPECT_EQ(GR_GetFrameTarget()->width, 64);
    EXPECT_EQ(GR_GetFrameTarget()->height, 48);
    ASSERT_NE(GR_GetWhiteTexture(), nullptr);
    // The gpu pointer is followed on the next lines, so the texture must have its device copy
    // first.
    ASSERT_TRUE(GR_Texture_EnsureResident(GR_GetWhiteTexture()));
    uint8_t white[4];
    ASSERT_EQ(GR_D3D_Device()->ReadPixels(GR_GetWhiteTexture()->gpu->texture, 15, 15, 1, 1, white), result::Ok);
    EXPECT_EQ(white[0], 255);
    EXPECT_EQ(white[3], 255);
    auto px = ReadBack();
    EXPECT_EQ(At(px, 10, 10)[0], 0);
    EXPECT_EQ(At(px, 10, 10)[3], 255);
}

TEST_F(FrameGLTest, ClearedFramePresentsItsColour)
{
    ASSERT_TRUE(Start_Frame());
    // The colour's low byte is red: 0xFF336699 reads back as 0x99, 0x66, 0x33.
    GR_D3D_Clear(0xFF336699u, 1.0f, 0, GRClear_Colour | GRClear_DepthStencil);
    ASSERT_TRUE(End_Frame(true));
    auto px = ReadBack();
    for (int y = 0; y < 48; y += 7)
        for (int x = 0; x < 64; x += 9) {
            ASSERT_EQ(At(px, x, y)[0], 0x99) << x << "," << y;
            ASSERT_EQ(At(px, x, y)[1], 0x66);
            ASSERT_EQ(At(px, x, y)[2], 0x33);
        }
}

TEST_F(FrameGLTest, RectangleThroughTheDefaultViewCoversItsPixels)
{
    ASSERT_TRUE(Start_Frame());
    GR_D3D_Clear(0xFF000000u, 1.0f, 0, GRClear_Colour);
    struct V
    {
        float x, y, z;
        uint32_t c;
    };
    const uint32_t white = 0xFFFFFFFFu;
    // Reaches just past 10, so pixel centres up to 9.5 are covered and 10.5 is not. Centres have
    // whole x + y sums, so none lies exactly on the diagonal shared by the two triangles.
    const float e = 10.01f;
    const V quad[6] = {{0, 0, 0, white}, {e, 0, 0, white}, {0, e, 0, white},
                       {e, 0, 0, white}, {e, e, 0, white}, {0, e, 0, white}};
    // The stride of 16 is three floats and one 32-bit colour, and must change along with V.
    VertexBuilder_Submit(pr_trianglelist, nullptr, 16, quad, 6);
    ASSERT_TRUE(End_Frame(true));
    auto px = ReadBack();
    // Goes four pixels beyond the quad on both axes, so spilling over its edge fails as well as a
    // gap inside.
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 14; ++x)
            ASSERT_EQ(At(px, x, y)[0], (x < 10 && y < 10) ? 255 : 0) << "pixel " << x << "," << y;
}

TEST_F(FrameGLTest, ClearWithASmallViewportLeavesTheRestAlone)
{
    ASSERT_TRUE(Start_Frame());
    GR_D3D_Clear(0xFF0000FFu, 1.0f, 0, GRClear_Colour);
    // Covers pixels 8 to 23 on both axes. That is why (23, 23) must be green while (4, 4) and (24,
    // 24) keep the red of the first clear.
    Graphics_SetViewport(8, 8, 16, 16);
    GR_D3D_Clear(0xFF00FF00u, 1.0f, 0, GRClear_Colour);
    Graphics_SetViewport(0, 0, 64, 48);
    ASSERT_TRUE(End_Frame(true));
    auto px = ReadBack();
    EXPECT_EQ(At(px, 4, 4)[0], 255);
    EXPECT_EQ(At(px, 4, 4)[1], 0);
    EXPECT_EQ(At(px, 8, 8)[1], 255);
    EXPECT_EQ(At(px, 23, 23)[1], 255);
    EXPECT_EQ(At(px, 23, 23)[0], 0);
    EXPECT_EQ(At(px, 24, 24)[0], 255);
}

TEST_F(FrameGLTest, AlphaTestDiscardsThroughTheBuiltInShader)
{
    ASSERT_TRUE(Start_Frame());
    GR_D3D_Clear(0xFF000000u, 1.0f, 0, GRClear_Colour);
    // Without blending a surviving pixel is written at full white. Otherwise its alpha of 200
    // could darken it and the 255 expected below would not hold.
    RenderStateManager::SetRenderState(RS_AlphaBlendEnable, 0);
    RenderStateManager::SetRenderState(RS_AlphaTestEnable, 1);
    RenderStateManager::SetRenderState(RS_AlphaRef, 128);
    struct V
    {
        float x, y, z;
        uint32_t c;
    };
    // Left quad alpha 100 (discarded), right quad alpha 200 (drawn).
    const uint32_t lo = 0x64FFFFFFu, hi = 0xC8FFFFFFu;
    // The quads share the edge x = 4, so pixel (1, 1) belongs to the left one and (5, 1) to the
    // right one. With a reference of 128, alpha 100 fails and 200 passes.
    const V quads[12] = {{0, 0, 0, lo}, {4, 0, 0, lo}, {0, 4, 0, lo}, {4, 0, 0, lo}, {4, 4, 0, lo}, {0, 4, 0, lo},
                         {4, 0, 0, hi}, {8, 0, 0, hi}, {4, 4, 0, hi}, {8, 0, 0, hi}, {8, 4, 0, hi}, {4, 4, 0, hi}};
    VertexBuilder_Submit(pr_trianglelist, nullptr, 16, quads, 12);
    ASSERT_TRUE(End_Frame(true));
    auto px = ReadBack();
    EXPECT_EQ(At(px, 1, 1)[0], 0);
    EXPECT_EQ(At(px, 5, 1)[0], 255);
}

} // namespace

namespace {

// Six floats, a 32-bit colour and two floats make 36 bytes, the stride passed to
// VertexBuilder_Submit. Reordering or adding a field breaks that agreement.
struct Vertex3D
{
    float x, y, z, nx, ny, nz;
    uint32_t colour;
    float u, v;
};

TEST_F(FrameGLTest, LitAndUnlitThreeDimensionalVertices)
{
    ASSERT_TRUE(Start_Frame());
    GR_D3D_Clear(0xFF000000u, 1.0f, 0, GRClear_Colour);
    RenderStateManager::SetRenderState(RS_AlphaBlendEnable, 0);
    const uint32_t white = 0xFFFFFFFFu;
    auto quad = [&](float x0, float x1) {
        std::vector<Vertex3D> q = {{x0, 0, 0, 0, 0, -1, white, 0, 0}, {x1, 0, 0, 0, 0, -1, white, 1, 0},
                                   {x0, 4, 0, 0, 0, -1, white, 0, 1}, {x1, 0, 0, 0, 0, -1, white, 1, 0},
                                   {x1, 4, 0, 0, 0, -1, white, 1, 1}, {x0, 4, 0, 0, 0, -1, white, 0, 1}};
        return q;
    };
    // Unlit: the vertex colour times the white texture.
    RenderStateManager::SetLighting(false);
    auto left = quad(0, 4);
    // Submitted before lighting is switched on. It must stay plain white although the lit quad
    // follows in the same frame, so the state change may not reach back to vertices already
    // submitted.
    VertexBuilder_Submit(pr_trianglelist, nullptr, 36, left.data(), 6);
    // Lit: a red directional light shining along +z onto normals facing -z, blue ambient.
    RenderStateManager::SetLighting(true);
    // The light runs straight against the normals, so the diffuse factor is 1 and red arrives in
    // full. Ambient 0x400000 adds 0x40 = 64 of blue, and neither source has green. Hence about
    // (255, 0, 64), with blue allowed one step of rounding.
    GR_SetDirectionalLight(0, 0, 0, 1, 0x0000FFu);
    GR_EnableLight(0, true);
    GR_SetAmbientLight(0x400000u);
    auto right = quad(4, 8);
    VertexBuilder_Submit(pr_trianglelist, nullptr, 36, right.data(), 6);
    ASSERT_TRUE(End_Frame(true));
    auto px = ReadBack();
    EXPECT_EQ(At(px, 1, 1)[0], 255);
    EXPECT_EQ(At(px, 1, 1)[1], 255);
    EXPECT_EQ(At(px, 1, 1)[2], 255);
    EXPECT_EQ(At(px, 5, 1)[0], 255);
    EXPECT_EQ(At(px, 5, 1)[1], 0);
    EXPECT_NEAR(At(px, 5, 1)[2], 64, 1);
}

} // namespace
