// Window-to-room mapping through the letterbox, the view ports and the older-data view
// rectangles, with the room, surface and mouse sources of a small fixture.
#include "render/WindowMapping.h"
#include "render/GRDevice.h"

#include <gtest/gtest.h>

namespace {

// Checks how window points become room and view points, using fixed answers instead of a running
// game. The tests write the room, surface, visibility and mouse values into one global, and four
// plain functions installed as sources read them back when the mapping code asks. The display
// record and the view slots are global too, so setup saves or clears them and teardown puts them
// back. A test therefore fills in the global and the slots first, and queries the mapping
// afterwards.
struct World
{
    bool surfaceInUse = false;
    int32_t surfaceW = 0, surfaceH = 0;
    bool room = false;
    bool visible[8] = {};
    int32_t mouseX = 0, mouseY = 0;
};
World g_world;

// The size is written only when a surface is in use, so a caller must look at the return value
// before reading it.
bool Surface(int32_t* w, int32_t* h)
{
    if (g_world.surfaceInUse) {
        *w = g_world.surfaceW;
        *h = g_world.surfaceH;
    }
    return g_world.surfaceInUse;
}
// The size is written even when there is no room; the return value alone tells whether it counts.
bool Room(int32_t* w, int32_t* h)
{
    *w = 1000;
    *h = 800;
    return g_world.room;
}
// There is no range check, so n must be 0 to 7.
bool Visible(int32_t n)
{
    return g_world.visible[n];
}
void Mouse(int32_t, int32_t* x, int32_t* y)
{
    *x = g_world.mouseX;
    *y = g_world.mouseY;
}

class WindowMappingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        saved = GR_Display();
        g_world = World{};
        // Static, so that the table outlives SetUp while the mapping code uses it.
        static const WindowMappingSources sources{Surface, nullptr, Room, Visible, nullptr, nullptr};
        Window_SetMappingSources(&sources);
        Window_SetDeviceMouseSource(Mouse);
        Window_InitViewMappings();
        Size(640, 480);
    }
    void TearDown() override
    {
        GR_Display() = saved;
        Window_SetMappingSources(nullptr);
        Window_SetDeviceMouseSource(nullptr);
        Window_InitViewMappings();
    }
    // Swap chain and frame target get the same size, so no scaling between the two enters the
    // expected numbers.
    static void Size(int32_t w, int32_t h)
    {
        GRDisplay& d = GR_Display();
        d.swapChainWidth = d.frameTargetWidth = w;
        d.swapChainHeight = d.frameTargetHeight = h;
    }
    GRDisplay saved{};
};

TEST_F(WindowMappingTest, LetterboxOfAWideSurfaceInATallWindow)
{
    Size(1280, 1024);
    GR_Display().keepAspect = true;
    g_world.surfaceInUse = true;
    g_world.surfaceW = 1280;
    g_world.surfaceH = 720;
    int32_t x0, y0, x1, y1;
    Window_GetLetterboxRect(&x0, &y0, &x1, &y1);
    // At full width the surface keeps its 720 rows, leaving 1024 - 720 = 304, or 152 above and
    // below. The last two values are edges, not sizes: 152 + 720 = 872.
    EXPECT_EQ(std::vector<int32_t>({x0, y0, x1, y1}), std::vector<int32_t>({0, 152, 1280, 872}));
    // Without keep aspect the whole window shows the surface.
    GR_Display().keepAspect = false;
    Window_GetLetterboxRect(&x0, &y0, &x1, &y1);
    EXPECT_EQ(std::vector<int32_t>({x0, y0, x1, y1}), std::vector<int32_t>({0, 0, 1280, 1024}));
}

TEST_F(WindowMappingTest, AViewRectangleMapsBothWays)
{
    // The port is 640 by 480 at the origin and shows 320 by 240 of the room from (100, 50). The
    // middle of the port gives 100 + 160 = 260 and 50 + 120 = 170.
    Window_SetViewMapping(0, 0, 0, 640, 480, 100, 50, 320, 240, 0, -1, 0);
    int32_t rx = 0, ry = 0;
    ASSERT_TRUE(Window_ToViewCoords(0, 320, 240, &rx, &ry));
    EXPECT_EQ(rx, 260);
    EXPECT_EQ(ry, 170);
    int32_t px = 0, py = 0;
    Window_RoomToPortCoords(0, 260, 170, &px, &py);
    EXPECT_EQ(px, 320);
    EXPECT_EQ(py, 240);
    // A rotated view turns about its centre: the centre stays put.
    Window_SetViewMapping(1, 0, 0, 640, 480, 100, 50, 320, 240, 90, -1, 0);
    ASSERT_TRUE(Window_ToViewCoords(1, 320, 240, &rx, &ry));
    EXPECT_EQ(rx, 260);
    EXPECT_EQ(ry, 170);
    // Slots that do not map write nothing.
    rx = ry = -5;
    EXPECT_FALSE(Window_ToViewCoords(7, 1, 1, &rx, &ry));
    EXPECT_FALSE(Window_ToViewCoords(40, 1, 1, &rx, &ry));
    EXPECT_EQ(rx, -5);
    // A port of zero width cannot be divided by, so the slot counts as not mapping.
    Window_SetViewMapping(2, 0, 0, 0, 480, 0, 0, 10, 10, 0, -1, 0);
    EXPECT_FALSE(Window_ToViewCoords(2, 1, 1, &rx, &ry));
}

TEST_F(WindowMappingTest, TheHighestVisibleViewUnderThePointWinsAndSurfaceViewsAreSkipped)
{
    g_world.room = true;
    Window_SetViewMapping(0, 0, 0, 640, 480, 0, 0, 640, 480, 0, -1, 0);
    Window_SetViewMapping(1, 0, 0, 320, 240, 500, 500, 320, 240, 0, -1, 0);
    Window_SetViewMapping(2, 0, 0, 640, 480, 0, 0, 640, 480, 0, 3, 0); // draws to a surface
    g_world.visible[0] = g_world.visible[1] = g_world.visible[2] = true;
    // Slots 0, 1 and 2 all cover (100, 100). Slot 2 is passed over because it draws to a surface,
    // which leaves 1 as the highest.
    EXPECT_EQ(Window_GetViewAtPoint(100, 100), 1);
    int32_t rx, ry;
    Window_ToRoomCoords(100, 100, &rx, &ry);
    // View 1 is as large as its port, so the point is only shifted: 500 + 100 = 600.
    EXPECT_EQ(rx, 600);
    EXPECT_EQ(ry, 600);
    g_world.visible[1] = false;
    EXPECT_EQ(Window_GetViewAtPoint(100, 100), 0);
    // The hidden slot and the surface slot still count as mappings.
    EXPECT_EQ(Window_ViewMappingCount(), 3);
}

TEST_F(WindowMappingTest, WithoutViewsTheRoomIsStretchedOverTheWindow)
{
    g_world.room = true; // 1000 x 800 over 640 x 480
    int32_t rx, ry;
    // Each axis scales on its own: 320 * 1000 / 640 = 500 and 240 * 800 / 480 = 400.
    Window_ToRoomCoords(320, 240, &rx, &ry);
    EXPECT_EQ(rx, 500);
    EXPECT_EQ(ry, 400);
    g_world.room = false;
    Window_ToRoomCoords(320, 240, &rx, &ry);
    // With no room the window point comes back unchanged, although the room source still writes
    // 1000 by 800.
    EXPECT_EQ(rx, 320);
    g_world.mouseX = 17;
    EXPECT_EQ(Window_GetDeviceMouseX(0), 17);
    // The fixture's mouse source ignores the device number and would give 17, so the 0 for device
    // 10 comes from the getter itself.
    EXPECT_EQ(Window_GetDeviceMouseX(10), 0);
}

} // namespace
