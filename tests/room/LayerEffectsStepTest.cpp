// Layer effects during the game: every game step runs "step" once per effect object of the room's visible effect
// layers, however many layers share it; room start and end reach every effect layer, hidden ones too; the game end
// takes the effects off the source rooms' layers.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/CInstance.h"
#include "core/RValue.h"
#include "core/ZBObjectBase.h"
#include "datapack/LayerRecords.h"
#include "objectmodel/FunctionObjects.h"
#include "render/EffectRegistry.h"
#include "render/Effects.h"
#include "room/LayerEffects.h"
#include "room/Layers.h"
#include "room/Room.h"
#include "room/RoomTable.h"
#include "support/FrameDriver.h"

namespace {

// These ids go into the layer records of SetUp and are later used to look the layers up again. The
// records stand in the order FRONT, HIDDEN, BACK, so an id is not a position in the list.
constexpr int32_t BACK = 1, FRONT = 2, HIDDEN = 3; // layer ids

// Calls per host and method name.
std::map<std::pair<ZBObjectBase*, std::string>, int>& Calls()
{
    // The counting functions get no context pointer, so the counts live in one map for the whole
    // process. SetUp empties it, because a host of a later test may get the address of an earlier
    // one. Indexing a missing pair creates it with 0, so a method that never ran reads as 0.
    static std::map<std::pair<ZBObjectBase*, std::string>, int> calls;
    return calls;
}
// Each name gives a function of its own, which counts under the object it is called on. The name
// has to be a static array, since a string literal cannot be a template argument.
template <const char* Name> void CountCall(RValue&, CInstance* self, CInstance*, int32_t, RValue*)
{
    ++Calls()[{AsObjectArg(self), Name}];
}
constexpr char kStep[] = "step", kRoomStart[] = "room_start", kRoomEnd[] = "room_end";

ZBObjectBase* CountingHost()
{
    ZBObjectBase* host = ZBObjectBase_New(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    host->AddObject("step", JS_NewBuiltinFunction(CountCall<kStep>, 0, false), 0);
    host->AddObject("room_start", JS_NewBuiltinFunction(CountCall<kRoomStart>, 0, false), 0);
    host->AddObject("room_end", JS_NewBuiltinFunction(CountCall<kRoomEnd>, 0, false), 0);
    return host;
}

// Starts from undefined so that the remaining fields are set, then makes the value an object by
// hand.
RValue ObjectValue(ZBObjectBase* object)
{
    RValue value = RValue_MakeUndefined();
    value.obj = object;
    value.kind = KIND_OBJECT;
    return value;
}

class LayerEffectsStepTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Calls().clear();
        FrameDriver& d = driver;
        d.gen8.majorToolVersion = 2;
        int32_t room = d.AddRoom("rm_effects", {});
        datapack::Room& r = d.rooms[static_cast<size_t>(room)];
        r.width = 64;
        r.height = 48;
        r.format = 2;
        std::vector<datapack::LayerRec> layers(3);
        layers[0].name = "Front";
        layers[0].id = FRONT;
        layers[0].depth = -100;
        layers[1].name = "Hidden";
        layers[1].id = HIDDEN;
        layers[1].visible = 0;
        layers[2].name = "Back";
        layers[2].id = BACK;
        layers[2].depth = 100;
        // The lambda takes the records by value because the room keeps it after this local vector
        // is gone.
        r.layers = [layers](datapack::ChunkWriter& chunk) { datapack::WriteLayerList(chunk, layers); };
        // Layer and Give dereference Run_Room, so a failed start must end the test here; a fatal
        // failure in SetUp keeps the test body from running.
        ASSERT_TRUE(d.Start()) << d.Error();
        ASSERT_NE(Run_Room, nullptr);
    }
    static CRoomLayer* Layer(int32_t id) { return Layer_FindById(&Run_Room->m_layers, id); }
    // Does both halves of giving an effect: the layer gets the value and the room lists the
    // layer's id among its effect layers. The id must belong to a layer of the running room,
    // because the lookup result is used at once.
    static void Give(int32_t id, const RValue& effect)
    {
        Layer(id)->SetEffectValue(effect);
        Run_Room->m_layers.m_effectLayerIds.Add(id);
    }

    FrameDriver driver;
};

TEST_F(LayerEffectsStepTest, ASharedEffectStepsOncePerStepAndHiddenLayersDoNotStep)
{
    ZBObjectBase* shared = CountingHost();
    ZBObjectBase* hidden = CountingHost();
    Give(BACK, ObjectValue(new EffectInstance(shared)));
    // Passing on the value of BACK makes both layers hold the same EffectInstance, not two
    // instances over one host.
    Give(FRONT, Layer(BACK)->m_effect);
    Give(HIDDEN, ObjectValue(new EffectInstance(hidden)));
    // Only the difference over the three frames counts, so the test does not depend on where the
    // counter stands after the start.
    const int32_t passBefore = LayerEffects_StepPass();
    ASSERT_EQ(driver.RunFrames(3), 3);
    EXPECT_EQ(LayerEffects_StepPass(), passBefore + 3) << "one pass per step";
    EXPECT_EQ((Calls()[{shared, "step"}]), 3) << "two layers, one effect object: one step per game step";
    EXPECT_EQ((Calls()[{hidden, "step"}]), 0);

    LayerEffects_CallRoomEvent("room_end", nullptr, false);
    LayerEffects_CallRoomEvent("room_start", nullptr, false);
    EXPECT_EQ((Calls()[{hidden, "room_end"}]), 1) << "hidden layers still hear of the room";
    // Room events are not reduced to one call per object as steps are: BACK and FRONT each pass
    // the call on, which makes 2.
    EXPECT_EQ((Calls()[{shared, "room_start"}]), 2) << "once per layer that holds it";
    // The 1 expected for the hidden host comes from the earlier call with false; this call must
    // leave it there.
    LayerEffects_CallRoomEvent("room_start", nullptr, true);
    EXPECT_EQ((Calls()[{hidden, "room_start"}]), 1) << "not when only visible layers are asked";
}

TEST_F(LayerEffectsStepTest, RunTimeRoomsListTheEffectLayersOfTheirSourceAndTheGameEndClearsThem)
{
    CRoom* source = Room_Data(0);
    ASSERT_NE(source, nullptr);
    CRoomLayer* back = Layer_FindById(&source->m_layers, BACK);
    ASSERT_NE(back, nullptr);
    ZBObjectBase* host = CountingHost();
    back->SetEffectValue(ObjectValue(new EffectInstance(host)));
    source->m_layers.m_effectLayerIds.Add(BACK);
    CRoom copy;
    copy.CopyFrom(source, false, true);
    // CopyFrom has to carry over the id list as well as the layer's value, so both are checked on
    // the copy.
    EXPECT_TRUE(copy.m_layers.m_effectLayerIds.Contains(BACK)) << "the copy's layer carries the same effect";
    EXPECT_TRUE(Effect_IsEffect(Layer_FindById(&copy.m_layers, BACK)->m_effect));

    LayerEffects_GameEnd();
    // The pointer still leads to the layer of the source room, so this looks at the source and not
    // at the copy.
    EXPECT_FALSE(Effect_IsEffect(back->m_effect));
    EXPECT_TRUE(source->m_layers.m_effectLayerIds.ids.empty());
    EXPECT_EQ(EffectsManager_OwnerInstance(), nullptr);
}

} // namespace
