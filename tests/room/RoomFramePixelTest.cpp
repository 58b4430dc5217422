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
#include "support/GraphicsFixtures.h"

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

class RoomFramePixelTest : public graphicstest::HeadlessGraphicsTest
{
protected:
    void TearDown() override
    {
        driver.reset();
        HeadlessGraphicsTest::TearDown();
    }

    std::unique_ptr<FrameDriver> driver;
};

TEST_F(RoomFramePixelTest, LayersDrawInDepthOrderThroughTheApplicationSurfaceWithTheGuiOnTop)
{
    driver = std::make_unique<FrameDriver>();
    FrameDriver& d = *driver;
    d.gen8.majorToolVersion = 2; // layers and cameras
    int32_t back = d.AddObject("obj_back", {{8, 0, d.Code("qil_Object_obj_back_Draw_0", DrawBack)}});
    int32_t front = d.AddObject("obj_front", {{8, 0, d.Code("qil_Object_obj_front_Draw_0", DrawFront)},
                                              {8, 64, d.Code("qil_Object_obj_front_Draw_64", DrawGui)}});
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

    // The expected frame, painted the same way: room colour, then the layers back to front, then the GUI.
    graphicstest::ExpectedImage expected(W, H, GREY_PX);
    expected.Fill(0, 0, 39, 39, RED_PX);
    expected.Fill(20, 10, 59, 29, GREEN_PX);
    expected.Fill(0, 44, 3, 47, BLUE_PX);
    graphicstest::ExpectImage(BackBufferPixels(), expected, "the frame");
}

TEST_F(RoomFramePixelTest, EachVisibleViewDrawsItsRegionOfTheRoomIntoItsPort)
{
    driver = std::make_unique<FrameDriver>();
    FrameDriver& d = *driver;
    d.gen8.majorToolVersion = 2;
    int32_t back = d.AddObject("obj_back", {{8, 0, d.Code("qil_Object_obj_back_Draw_0", DrawBack)}});
    int32_t room = d.AddRoom("rm_views", {{back, 0, 0}});
    datapack::Room& r = d.rooms[static_cast<size_t>(room)];
    r.width = W;
    r.height = H;
    r.colour = GREY;
    r.showColour = true;
    r.format = 2;
    r.flags = 1; // views enabled
    // Two half-width views that swap the halves of the room: view 0 shows the right half in the left port,
    // view 1 the left half in the right port.
    r.views.resize(8);
    r.views[0] = datapack::RoomView{};
    r.views[0].visible = true;
    r.views[0].viewX = W / 2;
    r.views[0].viewWidth = W / 2;
    r.views[0].viewHeight = H;
    r.views[0].portWidth = W / 2;
    r.views[0].portHeight = H;
    r.views[1] = r.views[0];
    r.views[1].viewX = 0;
    r.views[1].portX = W / 2;
    std::vector<datapack::LayerRec> layers(1);
    layers[0].name = "Instances";
    layers[0].id = 1;
    layers[0].instances = {r.instances[0].id};
    r.layers = [layers](datapack::ChunkWriter& chunk) { datapack::WriteLayerList(chunk, layers); };

    ASSERT_TRUE(d.Start()) << d.Error();
    ASSERT_EQ(d.RunFrames(1), 1);

    // The red square covers room x 0..39: in the right port it shows x 0..31, in the left port x 32..39.
    graphicstest::ExpectedImage expected(W, H, GREY_PX);
    expected.Fill(W / 2, 0, W - 1, 39, RED_PX);
    expected.Fill(0, 0, 39 - W / 2, 39, RED_PX);
    graphicstest::ExpectImage(BackBufferPixels(), expected, "the frame");
}

} // namespace
