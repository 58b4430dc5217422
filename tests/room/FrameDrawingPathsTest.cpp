// Paths of the frame drawing that a plain room frame does not take: a view that draws into a surface of its own
// (pixels read back on the headless OpenGL device), the single-instance shortcut of the whole-room draw events
// against the full layer pass, and the layer begin and end scripts with the event variables they see.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/CInstance.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "datapack/LayerRecords.h"
#include "graphics/PrimitiveDrawing.h"
#include "objectmodel/FunctionObjects.h"
#include "platform/gfx/Device.h"
#include "platform/window/HeadlessWindow.h"
#include "render/GRDevice.h"
#include "render/RenderStateManager.h"
#include "render/Surfaces.h"
#include "render/View2D.h"
#include "room/Cameras.h"
#include "room/EventDispatch.h"
#include "room/FrameDrawing.h"
#include "room/LayerDrawing.h"
#include "room/Layers.h"
#include "room/Room.h"
#include "script/BuiltinFunctions.h"
#include "support/FrameDriver.h"
#include "support/GraphicsFixtures.h"

namespace {

using graphicstest::ExpectedImage;
using graphicstest::ExpectImage;

// ---------------------------------------------------------------------------------------------------------------
// A view with a surface of its own

constexpr int W = 64;
constexpr int H = 48;

// Colours as the drawing takes them (blue in the high byte) and as the read-back gives them (RGBA, red low).
constexpr uint32_t RED = 0x0000FF, GREY = 0x404040;
constexpr uint32_t RED_PX = 0xFF0000FF, GREY_PX = 0xFF404040, BLACK_PX = 0xFF000000;

void DrawSquare(CInstance*, CInstance*)
{
    Graphics_DrawRectangleColour(0, 0, 39, 39, RED, RED, RED, RED, false);
}

class ViewSurfacePixelTest : public graphicstest::HeadlessGraphicsTest
{
protected:
    void TearDown() override
    {
        driver.reset();
        HeadlessGraphicsTest::TearDown();
    }

    static std::vector<uint32_t> BackBuffer() { return BackBufferPixels(); }
    static std::vector<uint32_t> SurfacePixels(int32_t surface)
    {
        int32_t w = Surface_GetWidth(surface), h = Surface_GetHeight(surface);
        std::vector<uint32_t> px;
        uint32_t* block = Surface_GetPixels(surface, 0, 0, w, h);
        if (block == nullptr) return px;
        px.assign(block, block + static_cast<size_t>(w) * h);
        MM_FREE(block);
        return px;
    }

    std::unique_ptr<FrameDriver> driver;
};

// Two half-width views that swap the halves of the room: view 0 shows the right half and has a surface of its
// own, view 1 shows the left half in the right port. The room is cleared to grey in each view; the application
// surface is cleared to the window colour (black) before the views. Run with cameras and layers and with legacy
// views.
class ViewSurfaceCases : public ViewSurfacePixelTest, public ::testing::WithParamInterface<int32_t>
{
};

TEST_P(ViewSurfaceCases, AViewWithASurfaceDrawsItsRegionIntoTheSurfaceAndNothingIntoItsPort)
{
    const int32_t majorToolVersion = GetParam();
    driver = std::make_unique<FrameDriver>();
    FrameDriver& d = *driver;
    d.gen8.majorToolVersion = majorToolVersion;
    int32_t square = d.AddObject("obj_square", {{8, 0, d.Code("qil_Object_obj_square_Draw_0", DrawSquare)}});
    int32_t room = d.AddRoom("rm_views", {{square, 0, 0}});
    datapack::Room& r = d.rooms[static_cast<size_t>(room)];
    r.width = W;
    r.height = H;
    r.colour = GREY;
    r.showColour = true;
    r.flags = 1 | 2; // views enabled, the view background cleared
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
    if (majorToolVersion >= 2) {
        r.format = 2;
        std::vector<datapack::LayerRec> layers(1);
        layers[0].name = "Instances";
        layers[0].id = 1;
        layers[0].instances = {r.instances[0].id};
        r.layers = [layers](datapack::ChunkWriter& chunk) { datapack::WriteLayerList(chunk, layers); };
    }
    ASSERT_TRUE(d.Start()) << d.Error();

    int32_t surface = Surface_Create(W / 2, H, -1);
    ASSERT_GE(surface, 0);
    Run_Room->m_views[0]->surfaceId = surface;
    ASSERT_EQ(d.RunFrames(1), 1);

    // The surface holds room x 32..63: the square's columns 32..39 at its left edge.
    ExpectedImage view0(W / 2, H, GREY_PX);
    view0.Fill(0, 0, 39 - W / 2, 39, RED_PX);
    ExpectImage(SurfacePixels(surface), view0, "the view's surface");
    // The left port is left as the view background clear made it; the right port shows room x 0..31.
    ExpectedImage frame(W, H, BLACK_PX);
    frame.Fill(W / 2, 0, W - 1, H - 1, GREY_PX);
    frame.Fill(W / 2, 0, W - 1, 39, RED_PX);
    ExpectImage(BackBuffer(), frame, "the window");
    EXPECT_EQ(Surface_StackDepth(), 0);

    // A view whose surface is gone draws into its port instead.
    Surface_Free(surface, false);
    ASSERT_EQ(d.RunFrames(1), 1);
    ExpectedImage ports(W, H, GREY_PX);
    ports.Fill(W / 2, 0, W - 1, 39, RED_PX);
    ports.Fill(0, 0, 39 - W / 2, 39, RED_PX);
    ExpectImage(BackBuffer(), ports, "the window after the surface is freed");
}

INSTANTIATE_TEST_SUITE_P(ToolVersions, ViewSurfaceCases, ::testing::Values(2, 1),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             return info.param >= 2 ? std::string("CamerasAndLayers") : std::string("LegacyViews");
                         });

// draw_getpixel_ext maps a room position through the view being drawn (view_current): view 0 shows room x 0..31
// in the right port, view 1 room x 32..63 in the left port. In view 1's Draw event, after the square at room
// (32, 0) is drawn, room (34, 2) is port (2, 2) of view 1 (red); through view 0 it would lie outside the window.
std::vector<double> g_pixels;

void DrawAndReadThroughTheCurrentView(CInstance*, CInstance*)
{
    if (Draw_State().currentView != 1) return;
    Graphics_DrawRectangleColour(32, 0, 39, 7, RED, RED, RED, RED, false);
    int32_t index = -1;
    ASSERT_TRUE(Code_Function_Find("draw_getpixel_ext", &index));
    RValue args[2] = {RValue_MakeReal(34), RValue_MakeReal(2)};
    RValue* argv[2] = {&args[0], &args[1]};
    RValue result = RValue_MakeUndefined();
    VM_CallBuiltin(nullptr, nullptr, &result, 2, index, argv);
    g_pixels.push_back(RValue_ToReal(&result));
}

TEST_F(ViewSurfacePixelTest, GetPixelExtMapsThroughTheViewBeingDrawn)
{
    driver = std::make_unique<FrameDriver>();
    FrameDriver& d = *driver;
    int32_t reader = d.AddObject("obj_reader", {{8, 0, d.Code("qil_Object_obj_reader_Draw_0", DrawAndReadThroughTheCurrentView)}});
    int32_t room = d.AddRoom("rm_views", {{reader, 0, 0}});
    datapack::Room& r = d.rooms[static_cast<size_t>(room)];
    r.width = W;
    r.height = H;
    r.colour = GREY;
    r.flags = 1; // views enabled
    r.views.resize(8);
    r.views[0].visible = true;
    r.views[0].viewWidth = W / 2;
    r.views[0].viewHeight = H;
    r.views[0].portX = W / 2;
    r.views[0].portWidth = W / 2;
    r.views[0].portHeight = H;
    r.views[1] = r.views[0];
    r.views[1].viewX = W / 2;
    r.views[1].portX = 0;
    ASSERT_TRUE(d.Start()) << d.Error();
    // Without the application surface the views draw straight into the frame the pixels are read from.
    int32_t index = -1;
    ASSERT_TRUE(Code_Function_Find("application_surface_enable", &index));
    RValue off = RValue_MakeReal(0);
    RValue* argv[1] = {&off};
    RValue result = RValue_MakeUndefined();
    VM_CallBuiltin(nullptr, nullptr, &result, 1, index, argv);
    g_pixels.clear();
    ASSERT_EQ(d.RunFrames(2), 2);
    ASSERT_EQ(g_pixels.size(), 2u);
    EXPECT_EQ(g_pixels[1], double(RED_PX));
}

// ---------------------------------------------------------------------------------------------------------------
// Whole-room draw events and layer scripts

void Log(const std::string& line)
{
    FrameDriver::Current()->Log(line);
}

void SoloGui(CInstance*, CInstance*)
{
    Log("solo at " + std::to_string(static_cast<int>(GR_GetDrawDepth())));
}

void PairGuiEnd(CInstance* self, CInstance*)
{
    Log("pair " + std::to_string(self->m_id));
}

void AGuiBegin(CInstance*, CInstance*)
{
    Log("a");
}

void BGuiBegin(CInstance*, CInstance*)
{
    Log("b");
}

std::string EventVariables()
{
    return std::to_string(Current_Event_Object) + "/" + std::to_string(Current_Event_Type) + "/" +
           std::to_string(Current_Event_Number);
}

// Layer scripts are method values; each names its own layer, and logs the event variables it sees.
template <int Layer> void BeginScript(RValue&, CInstance*, CInstance*, int32_t, RValue*)
{
    Log("L" + std::to_string(Layer) + " begin " + EventVariables());
}

template <int Layer> void EndScript(RValue&, CInstance*, CInstance*, int32_t, RValue*)
{
    Log("L" + std::to_string(Layer) + " end " + EventVariables());
}

// A room of three instance layers: L1 at depth -100 (the second pair instance and b), L2 at depth 10 (solo) and
// L3 at depth 100 (the first pair instance and a), each with a begin and an end script. One type has Draw GUI
// (solo, one instance), one has Draw GUI End (pair, two instances), two have Draw GUI Begin (a and b); no type
// has Draw Begin. Instance ids: solo 100001, pair 100002 and 100003, a 100004, b 100005.
class LayerPassTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FrameDriver& d = m_driver;
        d.gen8.majorToolVersion = 2;
        int32_t solo = d.AddObject("obj_solo", {{8, 64, d.Code("qil_Object_obj_solo_Draw_64", SoloGui)}});
        int32_t pair = d.AddObject("obj_pair", {{8, 75, d.Code("qil_Object_obj_pair_Draw_75", PairGuiEnd)}});
        int32_t a = d.AddObject("obj_a", {{8, 74, d.Code("qil_Object_obj_a_Draw_74", AGuiBegin)}});
        int32_t b = d.AddObject("obj_b", {{8, 74, d.Code("qil_Object_obj_b_Draw_74", BGuiBegin)}});
        int32_t room = d.AddRoom("rm_layers", {{solo}, {pair}, {pair}, {a}, {b}});
        datapack::Room& r = d.rooms[static_cast<size_t>(room)];
        r.width = 64;
        r.height = 48;
        r.format = 2;
        std::vector<datapack::LayerRec> layers(3);
        layers[0].name = "Front";
        layers[0].id = 1;
        layers[0].depth = -100;
        layers[0].instances = {100003, 100005};
        layers[1].name = "Middle";
        layers[1].id = 2;
        layers[1].depth = 10;
        layers[1].instances = {100001};
        layers[2].name = "Back";
        layers[2].id = 3;
        layers[2].depth = 100;
        layers[2].instances = {100002, 100004};
        r.layers = [layers](datapack::ChunkWriter& chunk) { datapack::WriteLayerList(chunk, layers); };
        ASSERT_TRUE(d.Start()) << d.Error();

        SetScripts<1>();
        SetScripts<2>();
        SetScripts<3>();
        ASSERT_NE(Layer_ExistingScriptInstance(), nullptr) << "a layer given a script has its script instance";
    }
    void TearDown() override { Layer_ReleaseScriptInstance(); }

    static RValue Builtin(const char* name, std::vector<RValue> args)
    {
        int32_t index = -1;
        EXPECT_TRUE(Code_Function_Find(name, &index)) << name;
        RValue result = RValue_MakeUndefined();
        VM_CallBuiltinArray(nullptr, nullptr, &result, static_cast<int32_t>(args.size()), index, args.data());
        return result;
    }
    static RValue Method(BuiltinRoutine routine)
    {
        RValue value = RValue_MakeUndefined();
        value.obj = JS_NewBuiltinFunction(routine, 0, false);
        value.kind = KIND_OBJECT;
        return value;
    }
    template <int Layer> static void SetScripts()
    {
        Builtin("layer_script_begin", {RValue_MakeReal(Layer), Method(BeginScript<Layer>)});
        Builtin("layer_script_end", {RValue_MakeReal(Layer), Method(EndScript<Layer>)});
    }
    static CInstance* Instance(int32_t id) { return CInstance_FindById(id); }

    // What one whole-room draw event ran.
    std::vector<std::string> Pass(int32_t number)
    {
        m_driver.ClearLog();
        GR_SetDrawDepth(-77); // a depth no layer has
        Draw_PerformDrawEvent(m_cull, 8, number);
        return m_driver.Events();
    }

    FrameDriver m_driver;
    const int32_t m_cull[4] = {0, 0, 64, 48};
};

using Lines = std::vector<std::string>;

TEST_F(LayerPassTest, OneInstanceWithTheEventDrawsOnlyOnItsLayerAndEveryOtherCaseWalksAllLayers)
{
    struct Case
    {
        const char* what;
        void (*change)(bool on); // on before the pass, off after it
        int32_t number;
        Lines expected;
    };
    auto nothing = [](bool) {};
    const Case cases[] = {
        {"one type, one instance: its layer alone", nothing, 64, {"L2 begin 2/8/64", "solo at 10", "L2 end 2/8/64"}},
        {"one type, two instances: every layer",
         nothing,
         75,
         {"L3 begin 3/8/75", "pair 100002", "L3 end 3/8/75", "L2 begin 2/8/75", "L2 end 2/8/75", "L1 begin 1/8/75",
          "pair 100003", "L1 end 1/8/75"}},
        {"two types: every layer",
         nothing,
         74,
         {"L3 begin 3/8/74", "a", "L3 end 3/8/74", "L2 begin 2/8/74", "L2 end 2/8/74", "L1 begin 1/8/74", "b",
          "L1 end 1/8/74"}},
        {"no type has the event: no layer", nothing, 72, {}},
        {"the instance's layer is invisible: nothing",
         [](bool on) {
             Builtin("layer_set_visible", {RValue_MakeReal(2), RValue_MakeReal(on ? 0 : 1)});
         },
         64,
         {}},
        {"the instance is invisible: its layer's scripts alone",
         [](bool on) {
             if (on)
                 Instance(100001)->m_instanceFlags &= ~INSTANCE_VISIBLE;
             else
                 Instance(100001)->m_instanceFlags |= INSTANCE_VISIBLE;
         },
         64,
         {"L2 begin 2/8/64", "L2 end 2/8/64"}},
        {"a forced layer depth",
         [](bool on) {
             Builtin("layer_force_draw_depth", {RValue_MakeReal(on ? 1 : 0), RValue_MakeReal(50)});
         },
         64,
         {"L2 begin 2/8/64", "solo at 50", "L2 end 2/8/64"}},
        {"the only instance is flagged for removal: nothing",
         [](bool on) {
             if (on)
                 Instance(100001)->m_instanceFlags |= INSTANCE_DOOMED;
             else
                 Instance(100001)->m_instanceFlags &= ~INSTANCE_DOOMED;
         },
         64,
         {}},
        {"a layer script instance exists: every layer",
         [](bool on) {
             if (on)
                 Layer_ScriptInstance();
             else
                 Layer_ReleaseScriptInstance();
         },
         64,
         {"L3 begin 3/8/64", "L3 end 3/8/64", "L2 begin 2/8/64", "solo at 10", "L2 end 2/8/64", "L1 begin 1/8/64",
          "L1 end 1/8/64"}},
    };
    // The room entered with its script instance dropped, as a persistent room is re-entered: the layers keep
    // their scripts, and the shortcut is open.
    Layer_ReleaseScriptInstance();
    for (const Case& c : cases) {
        c.change(true);
        EXPECT_EQ(Pass(c.number), c.expected) << c.what;
        c.change(false);
        EXPECT_EQ(Layer_ExistingScriptInstance(), nullptr) << c.what << ": method scripts need no script instance";
    }

    // The Pre Draw form sets no depth and tells whether an event ran.
    m_driver.ClearLog();
    GR_SetDrawDepth(-77);
    EXPECT_TRUE(Draw_PerformPreDrawEvent(m_cull, 8, 64, false));
    EXPECT_EQ(m_driver.Events(), (Lines{"L2 begin 2/8/64", "solo at -77", "L2 end 2/8/64"}));
    EXPECT_FALSE(Draw_PerformPreDrawEvent(m_cull, 8, 72, false));
}

TEST_F(LayerPassTest, LayerScriptsRunInEveryPassOfAFrameWithTheLayerIdAndThePassEvent)
{
    // With the script instance the room start made, every pass walks the layers, the deepest first.
    m_driver.ClearLog();
    ASSERT_EQ(m_driver.RunFrames(1), 1);
    auto instancesOf = [](int32_t number, int layer) -> Lines {
        if (number == 74 && layer == 3) return {"a"};
        if (number == 74 && layer == 1) return {"b"};
        if (number == 64 && layer == 2) return {"solo at 10"};
        if (number == 75 && layer == 3) return {"pair 100002"};
        if (number == 75 && layer == 1) return {"pair 100003"};
        return {};
    };
    Lines expected;
    // Pre Draw, Draw Begin, the layers themselves (Draw), Draw End, Post Draw, Draw GUI Begin, Draw GUI, Draw GUI End.
    for (int32_t number : {76, 72, 0, 73, 77, 74, 64, 75})
        for (int layer : {3, 2, 1}) {
            std::string tag = "L" + std::to_string(layer);
            std::string variables = std::to_string(layer) + "/8/" + std::to_string(number);
            expected.push_back(tag + " begin " + variables);
            for (const std::string& line : instancesOf(number, layer))
                expected.push_back(line);
            expected.push_back(tag + " end " + variables);
        }
    EXPECT_EQ(m_driver.Events(), expected);

    // The event variables are put back after each script.
    for (bool layerPass : {true, false}) {
        Current_Event_Object = 777;
        Current_Event_Type = 3;
        Current_Event_Number = 9;
        m_driver.ClearLog();
        if (layerPass)
            Draw_Layers(m_cull);
        else
            Draw_PerformDrawEvent(m_cull, 8, 64);
        EXPECT_EQ(m_driver.Events().size(), layerPass ? 6u : 7u);
        EXPECT_EQ(EventVariables(), "777/3/9") << (layerPass ? "layer pass" : "draw event");
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Legacy views following an instance, and the default camera cache

// A legacy game (views without cameras) in a 1000 x 800 room with view 0 visible: two instances of obj_target
// (ids 100001 and 100002) and one of obj_child, whose parent is obj_target (id 100003).
class LegacyViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FrameDriver& d = m_driver;
        d.gen8.majorToolVersion = 1;
        int32_t target = d.AddObject("obj_target", {});
        int32_t child = d.AddObject("obj_child", {}, false, target);
        int32_t room = d.AddRoom("rm_follow", {{target}, {target}, {child}});
        datapack::Room& r = d.rooms[static_cast<size_t>(room)];
        r.width = 1000;
        r.height = 800;
        r.flags = 1;
        r.views.resize(8);
        r.views[0] = datapack::RoomView{};
        r.views[0].visible = true;
        r.views[0].viewWidth = 320;
        r.views[0].viewHeight = 240;
        r.views[0].portWidth = 320;
        r.views[0].portHeight = 240;
        ASSERT_TRUE(d.Start()) << d.Error();
        ASSERT_EQ(target, 0);
    }

    FrameDriver m_driver;
};

TEST_F(LegacyViewTest, AViewFollowsItsObjectWithinItsBordersTheRoomAndItsSpeed)
{
    struct Case
    {
        const char* what;
        float viewX, viewY, viewWidth;
        int32_t borderX, borderY, speedX, speedY;
        int32_t followed;     // object index or instance id
        float firstX, firstY; // instance 100001; 100002 stands at (700.5, 600.5), 100003 at (850.5, 650.5)
        uint32_t firstFlags;  // flags set on 100001 and 100002 for the case
        uint32_t secondFlags;
        bool visible;
        float expectedX, expectedY;
    };
    const uint32_t DOOMED = INSTANCE_DOOMED, OFF = INSTANCE_DEACTIVATED;
    const Case cases[] = {
        {"inside the borders: stays", 100, 100, 320, 32, 32, -1, -1, 0, 200.7f, 150.2f, 0, 0, true, 100, 100},
        {"past the right and bottom edges, no border: the floored position on the edge", 0, 0, 320, 0, 0, -1, -1, 0,
         400.9f, 300.9f, 0, 0, true, 80, 60},
        {"within the left and top borders", 300, 300, 320, 32, 32, -1, -1, 0, 310.2f, 305.8f, 0, 0, true, 278, 273},
        {"borders of half the view: centred", 0, 0, 320, 160, 120, -1, -1, 0, 500.5f, 400.5f, 0, 0, true, 340, 280},
        {"speed limits the move right and up", 0, 500, 320, 0, 0, 10, 5, 0, 400, 300, 0, 0, true, 10, 495},
        {"speed 0 freezes", 0, 0, 320, 0, 0, 0, 0, 0, 900, 700, 0, 0, true, 0, 0},
        {"kept inside the room's far edges", 0, 0, 320, 0, 0, -1, -1, 0, 5000, 5000, 0, 0, true, 680, 560},
        {"kept at 0", 100, 100, 320, 50, 50, -1, -1, 0, 20, 20, 0, 0, true, 0, 0},
        {"wider than the room: the far edge wins", 0, 0, 1200, 0, 0, -1, -1, 0, 100, 100, 0, 0, true, -200, 0},
        {"an instance id", 0, 0, 320, 0, 0, -1, -1, 100002, 10, 10, 0, 0, true, 380, 360},
        {"the first instance flagged for removal: the next of the type", 0, 0, 320, 0, 0, -1, -1, 0, 10, 10, DOOMED, 0,
         true, 380, 360},
        {"the type's own instances gone: a descendant's", 0, 0, 320, 0, 0, -1, -1, 0, 10, 10, DOOMED, OFF, true, 530,
         410},
        {"the followed instance deactivated: stays", 50, 50, 320, 0, 0, -1, -1, 100002, 10, 10, 0, OFF, true, 50, 50},
        {"no followed object: stays", 50, 50, 320, 0, 0, -1, -1, -1, 900, 700, 0, 0, true, 50, 50},
        {"an invisible view: stays", 50, 50, 320, 0, 0, -1, -1, 0, 900, 700, 0, 0, false, 50, 50},
    };
    CInstance* first = CInstance_FindById(100001);
    CInstance* second = CInstance_FindById(100002);
    CInstance* child = CInstance_FindById(100003);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(child, nullptr);
    second->SetPosition(700.5f, 600.5f);
    child->SetPosition(850.5f, 650.5f);
    CRoomView* view = Run_Room->m_views[0];
    for (const Case& c : cases) {
        view->visible = c.visible;
        view->viewX = c.viewX;
        view->viewY = c.viewY;
        view->viewWidth = c.viewWidth;
        view->viewHeight = 240;
        view->borderX = c.borderX;
        view->borderY = c.borderY;
        view->speedX = c.speedX;
        view->speedY = c.speedY;
        view->followedObject = c.followed;
        first->SetPosition(c.firstX, c.firstY);
        first->m_instanceFlags |= c.firstFlags;
        second->m_instanceFlags |= c.secondFlags;
        Draw_UpdateViews();
        first->m_instanceFlags &= ~c.firstFlags;
        second->m_instanceFlags &= ~c.secondFlags;
        EXPECT_EQ(view->viewX, c.expectedX) << c.what;
        EXPECT_EQ(view->viewY, c.expectedY) << c.what;
    }
}

// A request that differs from a cached one by less than the math epsilon (1e-5) takes the cached camera as it is:
// the camera's view x then reads the cached value, not the requested one.
constexpr float NEAR = 4e-6f;

void Request(CViewCamera* camera, float x, float y, float angle = 0.0f)
{
    Draw_SetDefaultCameraView(x, y, 320, 240, angle, camera);
}

TEST_F(LegacyViewTest, TheDefaultCameraCacheServesNearRequestsAndBuildsTheRest)
{
    CViewCamera* a = g_CameraManager.CreateCamera();
    CViewCamera* b = g_CameraManager.CreateCamera();
    struct Case
    {
        const char* what;
        CViewCamera* camera;
        float x, y, angle;
        float expectedX, expectedAngle;
    };
    ASSERT_NE(10.0f + NEAR, 10.0f);
    const Case cases[] = {
        {"first request: built", a, 10, 20, 0, 10, 0},
        {"within the epsilon, on another camera: the cached camera", b, 10 + NEAR, 20 - NEAR, 0, 10, 0},
        {"beyond the epsilon: built", b, 10 + 2e-5f, 20, 0, 10 + 2e-5f, 0},
        {"another angle: built", b, 10, 20, 30, 10, 30},
        {"the angle within the epsilon: the cached camera", a, 10, 20, 30 + NEAR, 10, 30},
    };
    for (const Case& c : cases) {
        Request(c.camera, c.x, c.y, c.angle);
        EXPECT_EQ(c.camera->GetViewX(), c.expectedX) << c.what;
        EXPECT_EQ(c.camera->GetViewAngle(), c.expectedAngle) << c.what;
        EXPECT_TRUE(c.camera->Is2D()) << c.what;
        // Built or copied, the camera looks at the centre of the rectangle it reports.
        Matrix44 view;
        c.camera->GetViewMat(&view);
        Vector3 centre = Matrix44_TransformPoint(view, c.camera->GetViewX() + 160, c.camera->GetViewY() + 120, 0);
        EXPECT_NEAR(centre.x, 0, 1e-3) << c.what;
        EXPECT_NEAR(centre.y, 0, 1e-3) << c.what;
    }
    Matrix44 va, vb;
    Request(a, 10, 20);
    Request(b, 10, 20);
    a->GetViewMat(&va);
    b->GetViewMat(&vb);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(va.m[i], vb.m[i]) << "element " << i;

    // A camera that is not 2D gets a perspective view of the rectangle, and the cache is left alone.
    CViewCamera* p = g_CameraManager.CreateCamera();
    p->m_viewWidth = 320;
    p->m_viewHeight = 240;
    p->BuildPerspectiveMatrices(160, 120);
    ASSERT_FALSE(p->Is2D());
    Request(p, 100, 50);
    Matrix44 view;
    p->GetViewMat(&view);
    Vector3 centre = Matrix44_TransformPoint(view, 260, 170, 0);
    EXPECT_NEAR(centre.x, 0, 1e-3);
    EXPECT_NEAR(centre.y, 0, 1e-3);
    EXPECT_NEAR(centre.z, 320, 1e-2) << "the eye stands a view width away";
    EXPECT_TRUE(p->IsPerspective());
    const int32_t* cull = GR_Display().cullRect;
    EXPECT_EQ(cull[0], 99);
    EXPECT_EQ(cull[1], 49);
    EXPECT_EQ(cull[2], 420);
    EXPECT_EQ(cull[3], 290);
    Request(a, 100 + NEAR, 50);
    EXPECT_EQ(a->GetViewX(), 100 + NEAR) << "nothing was cached for the perspective request";
    EXPECT_TRUE(a->Is2D());
    for (CViewCamera* camera : {a, b, p})
        g_CameraManager.DestroyCamera(camera->GetId());
}

TEST_F(LegacyViewTest, AFullDefaultCameraCacheGivesUpItsLeastRecentlyUsedEntry)
{
    CViewCamera* camera = g_CameraManager.CreateCamera();
    // Sixteen entries, each stamped in a frame of its own: entry i is at x = i.
    for (int i = 0; i < 16; ++i) {
        Request(camera, static_cast<float>(i), 0);
        ASSERT_EQ(m_driver.RunFrames(1), 1);
    }
    Request(camera, 0 + NEAR, 0); // a hit: entry 0 is stamped again, entry 1 is now the oldest
    EXPECT_EQ(camera->GetViewX(), 0.0f);
    Request(camera, 16, 0); // the seventeenth rectangle takes entry 1's place
    EXPECT_EQ(camera->GetViewX(), 16.0f);
    struct Case
    {
        float x;
        bool cached;
    };
    for (Case c : {Case{2, true}, Case{0, true}, Case{15, true}, Case{16, true}, Case{1, false}}) {
        Request(camera, c.x + NEAR, 0);
        EXPECT_EQ(camera->GetViewX(), c.cached ? c.x : c.x + NEAR) << "x " << c.x;
    }
    g_CameraManager.DestroyCamera(camera->GetId());
}

} // namespace
