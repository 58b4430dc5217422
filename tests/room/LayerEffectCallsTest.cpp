// Room drawing calls a layer effect's host around each layer it draws: "layer_begin" before the layer's shader and
// begin script, "layer_end" after its end script, with the layer id as argument and event_object, event_type and
// event_number naming the layer and the pass for the call only.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/CInstance.h"
#include "core/RValue.h"
#include "core/RunTimeError.h"
#include "core/ZBObjectBase.h"
#include "datapack/LayerRecords.h"
#include "objectmodel/FunctionObjects.h"
#include "render/Effects.h"
#include "room/EventDispatch.h"
#include "room/FrameDrawing.h"
#include "room/LayerDrawing.h"
#include "room/Layers.h"
#include "room/Room.h"
#include "support/FrameDriver.h"

namespace {

constexpr int32_t BACK = 1, FRONT = 2, HIDDEN = 3; // layer ids
constexpr int32_t DRAW_END = 73, DRAW_GUI = 64;

std::string EventState()
{
    return std::to_string(Current_Event_Object) + "/" + std::to_string(Current_Event_Type) + "/" +
           std::to_string(Current_Event_Number);
}

void Log(const std::string& line)
{
    FrameDriver::Current()->Log(line);
}

void HostMethod(const char* name, int32_t argc, RValue* args)
{
    std::string argument = argc > 0 ? std::to_string(RValue_ToInt32(&args[0])) : "none";
    Log(std::string(name) + " " + argument + " at " + EventState());
}
void LayerBegin(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    HostMethod("layer_begin", argc, args);
}
void LayerEnd(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    HostMethod("layer_end", argc, args);
}
void Raise(RValue&, CInstance*, CInstance*, int32_t, RValue*)
{
    Log("raising at " + EventState());
    VM_ThrowError("the effect failed");
}
void BeginScript(RValue&, CInstance*, CInstance*, int32_t, RValue*)
{
    Log("begin script at " + EventState());
}
void EndScript(RValue&, CInstance*, CInstance*, int32_t, RValue*)
{
    Log("end script at " + EventState());
}

void DrawA(CInstance*, CInstance*)
{
    Log("draw a");
}
void DrawEndA(CInstance*, CInstance*)
{
    Log("draw end a");
}
void DrawGuiA(CInstance*, CInstance*)
{
    Log("draw gui a");
}
void DrawB(CInstance*, CInstance*)
{
    Log("draw b");
}
void DrawEndB(CInstance*, CInstance*)
{
    Log("draw end b");
}

RValue ObjectValue(ZBObjectBase* object)
{
    RValue value = RValue_MakeUndefined();
    value.obj = object;
    value.kind = KIND_OBJECT;
    return value;
}

RValue FunctionValue(BuiltinRoutine routine)
{
    return ObjectValue(JS_NewBuiltinFunction(routine, 1, false));
}

// A plain struct with the given function members.
ZBObjectBase* NewHost(const std::vector<std::pair<const char*, BuiltinRoutine>>& methods)
{
    ZBObjectBase* host = ZBObjectBase_New(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    for (const auto& [name, routine] : methods)
        host->AddObject(name, JS_NewBuiltinFunction(routine, 1, false), 0);
    return host;
}

// A game whose one room has three layers: Back (depth 100) holding an instance of obj_a, Front (depth -100)
// holding one of obj_b, and an invisible layer between them holding a second obj_b. obj_a has Draw, Draw End and
// Draw GUI events, obj_b Draw and Draw End.
class LayerEffectCallsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FrameDriver& d = driver;
        d.gen8.majorToolVersion = 2;
        int32_t a = d.AddObject("obj_a", {{8, 0, d.Code("qil_Object_obj_a_Draw_0", DrawA)},
                                          {8, DRAW_END, d.Code("qil_Object_obj_a_Draw_73", DrawEndA)},
                                          {8, DRAW_GUI, d.Code("qil_Object_obj_a_Draw_64", DrawGuiA)}});
        int32_t b = d.AddObject("obj_b", {{8, 0, d.Code("qil_Object_obj_b_Draw_0", DrawB)},
                                          {8, DRAW_END, d.Code("qil_Object_obj_b_Draw_73", DrawEndB)}});
        int32_t room = d.AddRoom("rm_layers", {{a}, {b}, {b}});
        datapack::Room& r = d.rooms[static_cast<size_t>(room)];
        r.width = 64;
        r.height = 48;
        r.format = 2;
        std::vector<datapack::LayerRec> layers(3);
        layers[0].name = "Front";
        layers[0].id = FRONT;
        layers[0].depth = -100;
        layers[0].instances = {r.instances[1].id};
        layers[1].name = "Hidden";
        layers[1].id = HIDDEN;
        layers[1].visible = 0;
        layers[1].instances = {r.instances[2].id};
        layers[2].name = "Back";
        layers[2].id = BACK;
        layers[2].depth = 100;
        layers[2].instances = {r.instances[0].id};
        r.layers = [layers](datapack::ChunkWriter& chunk) { datapack::WriteLayerList(chunk, layers); };
        ASSERT_TRUE(d.Start()) << d.Error();
        ASSERT_NE(Run_Room, nullptr);
        for (int32_t id : {BACK, FRONT, HIDDEN})
            ASSERT_NE(Layer(id), nullptr) << "layer " << id;
        d.ClearLog();
    }

    static CRoomLayer* Layer(int32_t id) { return Layer_FindById(&Run_Room->m_layers, id); }

    // One effect whose host logs both methods, on every layer; begin and end scripts on the Back layer.
    static void GiveEveryLayerTheLoggingEffect()
    {
        RValue effect =
            ObjectValue(new EffectInstance(NewHost({{"layer_begin", LayerBegin}, {"layer_end", LayerEnd}})));
        for (int32_t id : {BACK, FRONT, HIDDEN})
            Layer(id)->SetEffectValue(effect);
        Layer(BACK)->SetBeginScript(FunctionValue(BeginScript));
        Layer(BACK)->SetEndScript(FunctionValue(EndScript));
    }

    FrameDriver driver;
    const int32_t cull[4] = {0, 0, 64, 48};
};

TEST_F(LayerEffectCallsTest, EveryPassCallsTheHostAroundEachVisibleLayerInDepthOrder)
{
    GiveEveryLayerTheLoggingEffect();
    ASSERT_EQ(driver.RunFrames(1), 1);
    const std::vector<std::string> expected = {
        // The layer pass of the view (Draw, 8/0).
        "layer_begin 1 at 1/8/0", "begin script at 1/8/0", "draw a", "end script at 1/8/0", "layer_end 1 at 1/8/0",
        "layer_begin 2 at 2/8/0", "draw b", "layer_end 2 at 2/8/0",
        // Draw End: two object types have it, so the full pass walks the layers.
        "layer_begin 1 at 1/8/73", "begin script at 1/8/73", "draw end a", "end script at 1/8/73",
        "layer_end 1 at 1/8/73", "layer_begin 2 at 2/8/73", "draw end b", "layer_end 2 at 2/8/73",
        // Draw GUI: one instance of one type has it, so only its layer is drawn.
        "layer_begin 1 at 1/8/64", "begin script at 1/8/64", "draw gui a", "end script at 1/8/64",
        "layer_end 1 at 1/8/64"};
    EXPECT_EQ(driver.Events(), expected);
}

TEST_F(LayerEffectCallsTest, TheEventVariablesComeBackAfterEachCallAlsoWhenTheMethodRaises)
{
    struct Case
    {
        const char* pass;
        std::function<void()> draw;
        std::string firstCall; // the event state of the first host call of the pass
    };
    const std::vector<Case> cases = {
        {"layers", [this] { Draw_Layers(cull); }, "1/8/0"},
        {"full pass", [this] { Draw_PerformDrawEvent(cull, EVENT_DRAW, DRAW_END); }, "1/8/73"},
        {"one instance", [this] { Draw_PerformDrawEvent(cull, EVENT_DRAW, DRAW_GUI); }, "1/8/64"},
        {"pre draw", [this] { Draw_PerformPreDrawEvent(cull, EVENT_DRAW, DRAW_END, false); }, "1/8/73"},
    };
    RValue logging = ObjectValue(new EffectInstance(NewHost({{"layer_begin", LayerBegin}, {"layer_end", LayerEnd}})));
    RValue raising = ObjectValue(new EffectInstance(NewHost({{"layer_begin", Raise}})));
    for (const Case& c : cases) {
        for (int32_t id : {BACK, FRONT, HIDDEN})
            Layer(id)->SetEffectValue(logging);
        Current_Event_Object = 41;
        Current_Event_Type = 42;
        Current_Event_Number = 43;
        driver.ClearLog();
        c.draw();
        ASSERT_FALSE(driver.Events().empty()) << c.pass;
        EXPECT_EQ(driver.Events().front(), "layer_begin 1 at " + c.firstCall) << c.pass;
        EXPECT_EQ(EventState(), "41/42/43") << c.pass;

        Layer(BACK)->SetEffectValue(raising);
        driver.ClearLog();
        EXPECT_THROW(c.draw(), ZBQILException) << c.pass;
        EXPECT_EQ(driver.Events(), std::vector<std::string>{"raising at " + c.firstCall}) << c.pass;
        EXPECT_EQ(EventState(), "41/42/43") << c.pass << " after the error";
    }
}

TEST_F(LayerEffectCallsTest, HostsWithoutTheMethodsAndValuesThatAreNotEffectsCallNothing)
{
    // An effect whose host lacks both methods (it has other members), a struct that has the methods but is not
    // an effect, and an effect without a host.
    ZBObjectBase* bare = NewHost({{"step", LayerBegin}});
    bare->AddReal("layer_end", 1.0, 0); // not a function
    Layer(BACK)->SetEffectValue(ObjectValue(new EffectInstance(bare)));
    Layer(FRONT)->SetEffectValue(ObjectValue(NewHost({{"layer_begin", LayerBegin}, {"layer_end", LayerEnd}})));
    Layer(HIDDEN)->SetEffectValue(ObjectValue(new EffectInstance(nullptr)));
    Current_Event_Object = 41;
    Current_Event_Type = 42;
    Current_Event_Number = 43;

    Draw_Layers(cull);
    Draw_PerformDrawEvent(cull, EVENT_DRAW, DRAW_END);
    Draw_PerformDrawEvent(cull, EVENT_DRAW, DRAW_GUI);
    EXPECT_EQ(driver.Events(),
              (std::vector<std::string>{"draw a", "draw b", "draw end a", "draw end b", "draw gui a"}));
    EXPECT_EQ(EventState(), "41/42/43");
}

} // namespace
