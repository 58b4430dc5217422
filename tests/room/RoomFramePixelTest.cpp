// A whole frame of a small room from a data file, drawn headless on the OpenGL device and read back: two layers
// whose instances draw solid rectangles in their Draw events, the application surface copied to the back buffer,
// and the GUI pass on top.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/CInstance.h"
#include "datapack/LayerRecords.h"
#include "graphics/PrimitiveDrawing.h"
#include "platform/gfx/Device.h"
#include "platform/window/HeadlessWindow.h"
#include "render/GRDevice.h"
#include "render/RenderStateManager.h"
#include "render/Surfaces.h"
#include "room/FrameDrawing.h"
#include "support/FrameDriver.h"

namespace {

constexpr int W = 64;
constexpr int H = 48;

// Colours as the drawing takes them (blue in the high byte) and as the back buffer reads (RGBA, red low).
constexpr uint32_t RED = 0x0000FF, GREEN = 0x00FF00, BLUE = 0xFF0000, GREY = 0x404040;
constexpr uint32_t RED_PX = 0xFF0000FF, GREEN_PX = 0xFF00FF00, BLUE_PX = 0xFFFF0000, GREY_PX = 0xFF404040;

void Rect(float x1, float y1, float x2, float y2, uint32_t colour)
{
    Graphics_DrawRectangleColour(x1, y1, x2, y2, colour, colour, colour, colour, false);
}

void DrawBack(CInstance*, CInstance*)
{
    Rect(0, 0, 39, 39, RED);
}

void DrawFront(CInstance*, CInstance*)
{
    Rect(20, 10, 59, 29, GREEN);
}

void DrawGui(CInstance*, CInstance*)
{
    Rect(0, 44, 3, 47, BLUE);
}

class RoomFramePixelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::gfx::SetDeviceFactory(nullptr);
        platform::window::WindowDesc wd;
        wd.width = W;
        wd.height = H;
        window = platform::window::CreateHeadlessWindow(wd);
        GR_SetFrameTargetSize(W, H);
        ASSERT_TRUE(GR_D3D_Init(window.get(), W, H, 0)) << "the headless OpenGL device must start";
    }
    void TearDown() override
    {
        driver.reset();
        Graphics_Shutdown();
        RenderStateManager::Reset();
        GRDisplay& d = GR_Display();
        d.viewportX = d.viewportY = d.viewportW = d.viewportH = 0;
        d.d3dViewportX = d.d3dViewportY = d.d3dViewportW = d.d3dViewportH = 0;
    }

    std::vector<uint8_t> ReadBackBuffer()
    {
        const GRDisplay& d = GR_Display();
        std::vector<uint8_t> px(static_cast<size_t>(d.swapChainWidth) * d.swapChainHeight * 4);
        EXPECT_EQ(GR_D3D_Device()->ReadPixels(d.backBuffer, 0, 0, d.swapChainWidth, d.swapChainHeight, px.data()),
                  platform::gfx::result::Ok);
        return px;
    }
    static uint32_t Pixel(const std::vector<uint8_t>& px, int x, int y)
    {
        const uint8_t* p = &px[(static_cast<size_t>(y) * W + x) * 4];
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    }

    std::unique_ptr<platform::window::HeadlessWindow> window;
    std::unique_ptr<FrameDriver> driver;
};

TEST_F(RoomFramePixelTest, LayersDrawInDepthOrderThroughTheApplicationSurfaceWithTheGuiOnTop)
{
    driver = std::make_unique<FrameDriver>();
    FrameDriver& d = *driver;
    d.gen8.majorToolVersion = 2; // layers and cameras
    int32_t back = d.AddObject("obj_back", {{8, 0, d.Code("gml_Object_obj_back_Draw_0", DrawBack)}});
    int32_t front = d.AddObject("obj_front", {{8, 0, d.Code("gml_Object_obj_front_Draw_0", DrawFront)},
                                              {8, 64, d.Code("gml_Object_obj_front_Draw_64", DrawGui)}});
    int32_t room = d.AddRoom("rm_frame", {{back, 0, 0}, {front, 0, 0}});
    datapack::Room& r = d.rooms[static_cast<size_t>(room)];
    r.width = W;
    r.height = H;
    r.colour = GREY;
    r.showColour = true;
    r.format = 2;
    int32_t backId = r.instances[0].id, frontId = r.instances[1].id;
    // The front layer is listed first: drawing order must come from the depths, not the file order.
    std::vector<datapack::LayerRec> layers(2);
    layers[0].name = "Front";
    layers[0].id = 1;
    layers[0].depth = -100;
    layers[0].instances = {frontId};
    layers[1].name = "Back";
    layers[1].id = 2;
    layers[1].depth = 100;
    layers[1].instances = {backId};
    r.layers = [layers](datapack::ChunkWriter& chunk) { datapack::WriteLayerList(chunk, layers); };

    ASSERT_TRUE(d.Start()) << d.Error();
    ASSERT_EQ(d.RunFrames(1), 1);
    ASSERT_TRUE(Surface_Exists(Surface_GetApplicationSurface())) << "the frame drew through the application surface";
    EXPECT_EQ(Surface_GetWidth(Surface_GetApplicationSurface()), W);

    std::vector<uint8_t> px = ReadBackBuffer();
    struct Probe
    {
        int x, y;
        uint32_t expected;
        const char* what;
    };
    const Probe probes[] = {
        {5, 5, RED_PX, "back layer only"},
        {30, 20, GREEN_PX, "front layer over the back layer"},
        {50, 20, GREEN_PX, "front layer only"},
        {50, 40, GREY_PX, "room colour"},
        {30, 35, RED_PX, "back layer below the front rectangle"},
        {1, 45, BLUE_PX, "GUI pass on top"},
        {10, 45, GREY_PX, "room colour beside the GUI rectangle"},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(Pixel(px, p.x, p.y), p.expected) << p.what << " at " << p.x << "," << p.y;
}

} // namespace
