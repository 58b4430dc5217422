// The view built-ins, the application-surface switches and the GUI size built-ins, called by name through the
// function table with value arguments, on the recording device with a 320 x 200 window.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/CInstance.h"
#include "library/LibraryFixture.h"
#include "platform/gfx/RecordingDevice.h"
#include "platform/window/HeadlessWindow.h"
#include "render/GRDevice.h"
#include "render/RenderStateManager.h"
#include "render/Surfaces.h"
#include "room/CameraBuiltins.h"
#include "room/FrameDrawing.h"
#include "room/Room.h"
#include "room/RoomDrawServices.h"
#include "room/RoomVariables.h"
#include "script/BuiltinVariableList.h"

namespace {

// Sets up a recording device, a headless window and an empty current room, so that built-ins can
// be called by name without a running game. Most tests are tables of calls worked through in order
// by RunSteps. The calls change the room's views, the draw state and the display, all of which
// outlive a single call, so a later row often reads what an earlier row wrote.
class FrameDrawingBuiltinsTest : public LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        CInstance_ResetPrototype();
        Variable_BuiltIn_Init();
        RoomVariables_Provide();
        InitCameraFunctions();
        InitFrameDrawingFunctions();
        // No sprite drawing here: services another test installed would draw the cursor through cursor_sprite,
        // which these tests do not provide.
        RoomDraw_SetServices(RoomDrawServices{});
        // Set before GR_D3D_Init, so that the device made there is the recording one.
        platform::gfx::SetDeviceFactory(platform::gfx::CreateRecordingDevice);
        platform::window::WindowDesc wd;
        wd.width = 320;
        wd.height = 200;
        m_window = platform::window::CreateHeadlessWindow(wd);
        GR_SetFrameTargetSize(320, 200);
        ASSERT_TRUE(GR_D3D_Init(m_window.get(), 320, 200, 0));
        // A frame is already open when a test begins, so the tests can call DrawRoom directly.
        ASSERT_TRUE(Start_Frame());
        m_room = std::make_unique<CRoom>();
        // The global only borrows the room. TearDown clears it before the room is destroyed.
        Run_Room = m_room.get();
    }
    void TearDown() override
    {
        Run_Room = nullptr;
        m_room.reset();
        Draw_ResetState();
        Surface_ResetPass();
        Graphics_Shutdown();
        RenderStateManager::Reset();
        platform::gfx::SetDeviceFactory(nullptr);
        // The display is shared by all tests in the process, so the viewport this test's frames
        // left is cleared field by field.
        GRDisplay& d = GR_Display();
        d.viewportX = d.viewportY = d.viewportW = d.viewportH = 0;
        d.d3dViewportX = d.d3dViewportY = d.d3dViewportW = d.d3dViewportH = 0;
        LibraryFixture::TearDown();
    }

    // One call of a table: the result it must give (a real, or undefined when the built-in writes none) or the
    // run-time error it must raise, and what else must hold afterwards.
    struct Step
    {
        const char* name;
        std::vector<RValue> args;
        // Selects which of the fields below count: value is compared only for REAL and error only
        // for ERROR.
        enum
        {
            REAL,
            NONE,
            ERROR
        } expect;
        double value = 0;
        std::string error = "";
        // Runs after the row's own checks and before the next row, so it can draw a frame that the
        // following rows depend on.
        std::function<void()> after = nullptr;
    };
    // Runs the rows in order on shared state. The checks are non-fatal, so a failing row is
    // reported and the rest still run; rows that build on it may then fail as well.
    void RunSteps(const std::vector<Step>& steps)
    {
        for (const Step& step : steps) {
            std::string what = step.name;
            // Adds the first argument, usually the view index, to tell repeated calls apart, for
            // example "view_get_xport(2.000000, ...)".
            if (!step.args.empty() && RValue_Kind(&step.args[0]) == KIND_REAL)
                what += "(" + std::to_string(step.args[0].real) + ", ...)";
            if (step.expect == Step::ERROR) {
                EXPECT_EQ(ErrorOf(step.name, step.args), step.error) << what;
            } else {
                std::string error;
                // Stays undefined if the call throws. The unexpected error's text is then reported
                // by the check below, and the table carries on.
                RValue result = RValue_MakeUndefined();
                try {
                    result = CallWith(step.name, step.args);
                } catch (const ZBQILException& e) {
                    error = MessageOf(e);
                }
                EXPECT_EQ(error, "") << what;
                if (step.expect == Step::REAL) {
                    EXPECT_EQ(RValue_Kind(&result), KIND_REAL) << what;
                    EXPECT_EQ(result.real, step.value) << what;
                } else {
                    EXPECT_EQ(RValue_Kind(&result), KIND_UNDEFINED) << what;
                }
            }
            if (step.after) step.after();
        }
    }
    // A row whose built-in must return this real number. The comparison is exact, which suits the
    // whole numbers used in the tables.
    static Step Gives(const char* name, std::vector<RValue> args, double value, std::function<void()> after = nullptr)
    {
        return Step{name, std::move(args), Step::REAL, value, "", std::move(after)};
    }
    // A row whose built-in must leave its result undefined; returning 0 would fail.
    static Step NoResult(const char* name, std::vector<RValue> args, std::function<void()> after = nullptr)
    {
        return Step{name, std::move(args), Step::NONE, 0, "", std::move(after)};
    }
    // A row that must fail with exactly this message. It takes no follow-up check, so effects are
    // checked after the table.
    static Step Raises(const char* name, std::vector<RValue> args, const char* error)
    {
        return Step{name, std::move(args), Step::ERROR, 0, error, nullptr};
    }

    std::unique_ptr<platform::window::HeadlessWindow> m_window;
    std::unique_ptr<CRoom> m_room;
};

TEST_F(FrameDrawingBuiltinsTest, ViewBuiltinsReadAndWriteTheViewsOfTheCurrentRoom)
{
    // Kept to look at the room's own fields after the table, so a setter and getter that agreed on
    // the wrong view would still be caught.
    CRoomView* view2 = m_room->m_views[2];
    CRoomView* view0 = m_room->m_views[0];
    // Clears the flag after checking it, so that each port setter has to mark it again by itself.
    auto cullMarked = [] {
        EXPECT_TRUE(GR_Display().cullDirty) << "a port setter marks the cull rectangle";
        GR_Display().cullDirty = false;
    };
    // Depends on the flag being clear already, which the cullMarked check of the preceding rows
    // sees to. Visibility and surface changes must leave it so.
    auto cullKept = [] { EXPECT_FALSE(GR_Display().cullDirty); };
    GR_Display().cullDirty = false;
    // Values go to the nearest whole number: 12.6 reads back as 13, -3.4 as -3 and 99.5 as 100.
    // Visibility is a truth value, so 0.6 turns it on and 0.4 turns it off.
    RunSteps({
        NoResult("view_set_xport", {R(2), R(12.6)}, cullMarked),
        Gives("view_get_xport", {R(2)}, 13),
        NoResult("view_set_yport", {R(2), R(-3.4)}, cullMarked),
        Gives("view_get_yport", {R(2)}, -3),
        NoResult("view_set_wport", {R(2), R(99.5)}, cullMarked),
        Gives("view_get_wport", {R(2)}, 100),
        NoResult("view_set_hport", {R(2), R(7)}, cullMarked),
        Gives("view_get_hport", {R(2)}, 7),
        Gives("view_get_visible", {R(2)}, 0),
        NoResult("view_set_visible", {R(2), R(0.6)}, cullKept),
        Gives("view_get_visible", {R(2)}, 1),
        NoResult("view_set_visible", {R(2), R(0.4)}),
        Gives("view_get_visible", {R(2)}, 0),
        Gives("view_get_surface_id", {R(2)}, -1),
        NoResult("view_set_surface_id", {R(2), R(5.2)}, cullKept),
        Gives("view_get_surface_id", {R(2)}, 5),
        Gives("view_get_camera", {R(2)}, -1),
        NoResult("view_set_camera", {R(2), R(3)}),
        Gives("view_get_camera", {R(2)}, 3),
        // An index outside 0 to 7 addresses view 0.
        Gives("view_get_xport", {R(9)}, 0),
        NoResult("view_set_xport", {R(-1), R(44)}),
        Gives("view_get_xport", {R(0)}, 44),
        Gives("view_get_wport", {R(8)}, 640),
        // The registered counts are checked by the call; the values by the argument fetch.
        Raises("view_get_xport", {}, "view_get_xport() - wrong number of arguments"),
        Raises("view_set_visible", {R(1)}, "view_set_visible() - wrong number of arguments"),
        Raises("view_set_hport", {R(0), S("tall")},
               "view_set_hport argument 2 incorrect type (string) expecting a Number (ZBGR)"),
    });
    EXPECT_EQ(view2->portX, 13);
    EXPECT_EQ(view2->portY, -3);
    EXPECT_EQ(view2->portWidth, 100);
    EXPECT_EQ(view2->portHeight, 7);
    EXPECT_FALSE(view2->visible);
    EXPECT_EQ(view2->surfaceId, 5);
    EXPECT_EQ(view2->cameraId, 3);
    // Written through index -1, which fell back to view 0.
    EXPECT_EQ(view0->portX, 44);
    EXPECT_EQ(view0->portHeight, 480) << "the failed setter changed nothing";

    // Without a current room the getters give -1 (the camera 0) and the setters do nothing.
    Run_Room = nullptr;
    RunSteps({
        Gives("view_get_xport", {R(0)}, -1),
        Gives("view_get_visible", {R(0)}, -1),
        Gives("view_get_surface_id", {R(0)}, -1),
        Gives("view_get_camera", {R(0)}, 0),
        NoResult("view_set_xport", {R(0), R(5)}),
        NoResult("view_set_camera", {R(0), R(5)}),
    });
    Run_Room = m_room.get();
    // The calls made without a room tried to write 5 to the port and the camera; both still hold
    // their earlier values.
    EXPECT_EQ(view0->portX, 44);
    EXPECT_EQ(view0->cameraId, -1);
}

TEST_F(FrameDrawingBuiltinsTest, ApplicationSurfaceAndGuiSizeBuiltinsSetWhatTheFramesUse)
{
    // A reference to the live state, so the lambdas in the table see the values as they are when
    // their row runs.
    FrameDrawState& s = Draw_State();
    // The switch is only recorded by the built-in. A frame has to be drawn before the surface is
    // really freed and the GUI size follows.
    auto frame = [] { DrawRoom(); };
    // Builds a check that draws a frame first and then measures the surface. The id is fetched
    // anew each time, because a surface that was freed and made again need not keep its old one.
    auto appSurfaceSize = [](int32_t w, int32_t h) {
        return [w, h] {
            DrawRoom();
            int32_t id = Surface_GetApplicationSurface();
            ASSERT_TRUE(Surface_Exists(id));
            EXPECT_EQ(Surface_GetWidth(id), w);
            EXPECT_EQ(Surface_GetHeight(id), h);
        };
    };
    // The first frame makes a 160 x 100 application surface (a resize was asked for before it).
    Surface_SetApplicationPendingSize(160, 100);
    // Drawn before the table, so its first rows already find the surface and a GUI of the same
    // size.
    DrawRoom();
    ASSERT_TRUE(Surface_Exists(Surface_GetApplicationSurface()));
    // The order matters, as the GUI size comes from a different source in each part: the
    // application surface (160 x 100), the window (320 x 200) once the surface is off, and the
    // size set by hand (1920 x 1080) until maximise drops it. For the switches 0.5 counts as off
    // and 0.6 as on.
    RunSteps({
        Gives("application_surface_is_enabled", {}, 1),
        Gives("display_get_gui_width", {}, 160),
        Gives("display_get_gui_height", {}, 100),
        // Switched off: the surface is freed at the next frame, and the GUI takes the window's size.
        NoResult("application_surface_enable", {R(0.5)}, frame),
        Gives("application_surface_is_enabled", {}, 0),
        Gives("display_get_gui_width", {}, 320),
        Gives("display_get_gui_height", {}, 200),
        // Back on: made again at the size it had when it was switched off.
        NoResult("application_surface_enable", {R(0.6)}, appSurfaceSize(160, 100)),
        Gives("application_surface_is_enabled", {}, 1),
        NoResult("application_surface_draw_enable", {R(0.5)}, [&s] { EXPECT_FALSE(s.appSurfaceDrawEnabled); }),
        NoResult("application_surface_draw_enable", {R(1)}, [&s] { EXPECT_TRUE(s.appSurfaceDrawEnabled); }),
        // A set GUI size, then maximise: the GUI size goes back to the application surface's.
        Gives("display_set_gui_size", {R(1920), R(1080)}, 0),
        Gives("display_get_gui_width", {}, 1920),
        Gives("display_get_gui_height", {}, 1080),
        NoResult("display_set_gui_maximise", {R(2), R(3), R(10), R(20)},
                 [&s] {
                     // Four arguments give the scale and then the offset, each as x and y.
                     EXPECT_TRUE(s.guiMaximise);
                     EXPECT_EQ(s.guiScaleX, 2.0f);
                     EXPECT_EQ(s.guiScaleY, 3.0f);
                     EXPECT_EQ(s.guiOffsetX, 10.0f);
                     EXPECT_EQ(s.guiOffsetY, 20.0f);
                 }),
        Gives("display_get_gui_width", {}, 160),
        Gives("display_get_gui_height", {}, 100),
        NoResult("display_set_gui_maximize", {R(4)},
                 [&s] {
                     // Arguments left out take their defaults and do not keep the earlier call's
                     // values: the y scale goes from 3 to 1, and the offsets from 10 and 20 to
                     // unset.
                     EXPECT_EQ(s.guiScaleX, 4.0f);
                     EXPECT_EQ(s.guiScaleY, 1.0f);
                     EXPECT_EQ(s.guiOffsetX, GUI_OFFSET_UNSET);
                     EXPECT_EQ(s.guiOffsetY, GUI_OFFSET_UNSET);
                 }),
        Gives("display_set_gui_size", {R(640), R(360)}, 0,
              [&s] {
                  // Setting a size ends the maximised state and drops its scale and offset, so the
                  // 4 from the row before is gone.
                  EXPECT_FALSE(s.guiMaximise);
                  EXPECT_EQ(s.guiScaleX, 1.0f);
                  EXPECT_EQ(s.guiOffsetX, GUI_OFFSET_UNSET);
              }),
        Raises("application_surface_enable", {}, "application_surface_enable() - wrong number of arguments"),
        Raises("display_set_gui_size", {R(100)}, "display_set_gui_size() - wrong number of arguments"),
        Raises("display_set_gui_size", {S("wide"), R(100)},
               "display_set_gui_size argument 1 incorrect type (string) expecting a Number (ZBGI32)"),
        Raises("application_surface_draw_enable", {S("on")},
               "application_surface_draw_enable argument 1 incorrect type (string) expecting a Number (ZBGR)"),
    });
    EXPECT_EQ(s.guiWidth, 640) << "the failed call changed nothing";
}

TEST_F(FrameDrawingBuiltinsTest, GuiSizeSetWhileTheGuiIsDrawnTakesEffectAtOnce)
{
    // Window 320 x 200 without an application surface: a GUI of 160 x 100 is drawn at scale 2.
    Draw_State().appSurfaceEnabled = false;
    // Leaves the cull rectangle at the window's 320 x 200, the starting value the first case
    // expects to find unchanged.
    DrawRoom();
    // Points into the live display state, so each round of the loop reads the rectangle as the
    // latest call left it.
    const int32_t* cull = GR_Display().cullRect;
    struct Case
    {
        bool drawingGUI;
        int32_t width, height;
        int32_t expectedRight, expectedBottom;
    };
    // Outside the GUI pass the cull rectangle stays as the last GUI pass left it (the window's 320 x 200).
    for (Case c : {Case{false, 160, 100, 320, 200}, Case{true, 160, 100, 160, 100}, Case{true, 640, 400, 640, 400}}) {
        // Set by hand to act as if the call came from a Draw GUI event, without drawing one.
        Draw_State().drawingGUI = c.drawingGUI;
        Call("display_set_gui_size", {R(c.width), R(c.height)});
        EXPECT_EQ(cull[0], 0);
        EXPECT_EQ(cull[1], 0);
        // During the GUI pass the rectangle is in GUI units and covers the whole GUI: 160 x 100 at
        // scale 2, or 640 x 400 at scale 0.5, which is larger than the window. The first two cases
        // set the same size, so only the flag explains their different results.
        EXPECT_EQ(cull[2], c.expectedRight) << c.width << " while drawing the GUI: " << c.drawingGUI;
        EXPECT_EQ(cull[3], c.expectedBottom) << c.width << " while drawing the GUI: " << c.drawingGUI;
    }
    // No GUI pass is running, so the flag must not stay on in the shared draw state.
    Draw_State().drawingGUI = false;
}

} // namespace
