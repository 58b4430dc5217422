// Behaviours that cross areas through the routines the start-up hands from one area to another, each seen
// through the real start-up (the frame driver with the program's module start and a data file of its own): layer
// animation, legacy background sizes, a room's own sequence list, the names in error headers, an instance's
// number, a global-init piece that ends the game, the newer tool's built-ins and the legacy joystick events.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "RunnerFixture.h"
#include "core/BuiltinVariables.h"
#include "core/CInstance.h"
#include "core/FrameTimer.h"
#include "core/ObjectHooks.h"
#include "core/RunTimeError.h"
#include "datapack/LayerRecords.h"
#include "datapack/ScriptChunks.h"
#include "datapack/SequenceChunks.h"
#include "objectmodel/TypeConversion.h"
#include "physics/PhysicsWorld.h"
#include "platform/gamepad/GamepadBackend.h"
#include "room/Layers.h"
#include "room/Room.h"
#include "script/BuiltinFunctions.h"
#include "script/CodeTable.h"
#include "script/Interpreter.h"
#include "sequence/SequenceInstance.h"
#include "support/BytecodeAssembler.h"
#include "support/FrameDriver.h"
#include "room/EventDispatch.h"

namespace {

class WiredBehaviourTest : public RunnerFixture
{
protected:
    void TearDown() override
    {
        driver.reset();
        RunnerFixture::TearDown();
    }
    FrameDriver& D() { return *driver; }
    std::unique_ptr<FrameDriver> driver = std::make_unique<FrameDriver>();
};

double ReadBuiltin(const char* name, int32_t index = static_cast<int32_t>(0x80000000))
{
    const BuiltinVariableDef* def = Variable_BuiltIn_Entry(Variable_BuiltIn_Find(name));
    RValue value = RValue_MakeUndefined();
    if (def == nullptr || def->getter == nullptr || !def->getter(nullptr, index, &value)) return -12345;
    double out = RValue_ToReal(&value);
    RValue_Free(&value);
    return out;
}

CRoomLayer* LayerNamed(const char* name)
{
    return Run_Room != nullptr ? Layer_FindByName(&Run_Room->m_layers, name) : nullptr;
}

std::string g_longMessage;

// Raises a run-time error and keeps the long message of the error struct.
void FailWithError(CInstance*, CInstance*)
{
    try {
        VM_ThrowError("broken on purpose");
    } catch (const ZBQILException& e) {
        const RValue* text = e.Value().obj->FindVar(Code_Variable_Find(nullptr, "longMessage"));
        ASSERT_TRUE(text != nullptr && RValue_Kind(text) == KIND_STRING && text->str != nullptr);
        g_longMessage = text->str->Text();
    }
}

} // namespace

// Tilemaps animate through their tileset's frames and wrap at its frame count; a sprite element of a one-frame
// sprite wraps its image index instead of counting up.
TEST_F(WiredBehaviourTest, TilemapsAnimateAndSpriteElementsWrapAtTheFrameCount)
{
    D().gen8.majorToolVersion = 2;
    const int32_t sprite = D().AddSquareSprite("spr_one", 4);
    D().sprites[static_cast<size_t>(sprite)]->versioned = true;
    D().images.push_back(datapack::Image(32, 16, 0xFF00FF00u));
    datapack::BackgroundRecord tiles;
    tiles.name = "ts_water";
    tiles.entry = 1;
    tiles.tileWidth = tiles.tileHeight = 16;
    tiles.columns = 2;
    tiles.framesPerTile = 2;
    tiles.frameTime = 40000; // 40 ms a frame: 25 frames a second
    tiles.tiles = {0, 1};
    D().backgrounds.push_back(tiles);
    datapack::LayerRec map;
    map.name = "tiles";
    map.id = 1;
    map.kind = 4;
    map.tileset = 0;
    map.width = 1;
    map.height = 1;
    map.cells = {0};
    datapack::LayerRec assets;
    assets.name = "assets";
    assets.id = 2;
    assets.kind = 3;
    datapack::LayerSpriteRec element;
    element.name = "one";
    element.spriteIndex = sprite;
    element.animationSpeed = 1.0f;
    element.speedType = 1; // frames per step
    assets.sprites = {element};
    D().AddRoom("rm_layers", {});
    D().rooms[0].format = 2;
    D().rooms[0].layers = [map, assets](datapack::ChunkWriter& chunk) { datapack::WriteLayerList(chunk, {map, assets}); };
    ASSERT_TRUE(D().Start()) << D().Error();
    CRoomLayer* tileLayer = LayerNamed("tiles");
    CRoomLayer* assetLayer = LayerNamed("assets");
    ASSERT_NE(tileLayer, nullptr);
    ASSERT_NE(assetLayer, nullptr);
    auto* tilemap = static_cast<CLayerTilemapElement*>(tileLayer->m_elements.m_first);
    auto* spriteElement = static_cast<CLayerSpriteElement*>(assetLayer->m_elements.m_first);
    ASSERT_TRUE(tilemap != nullptr && tilemap->m_type == LAYER_ELEMENT_TILEMAP);
    ASSERT_TRUE(spriteElement != nullptr && spriteElement->m_type == LAYER_ELEMENT_SPRITE);
    const double fps = g_FrameTimer.GetFPS();
    ASSERT_GT(fps, 0.0);
    EXPECT_EQ(tilemap->m_animationFrame, 0.0f);
    D().RunFrames(1);
    const double step = 1000000.0 / 40000.0 / fps;
    ASSERT_NE(std::fmod(step, 2.0), 0.0);
    EXPECT_NEAR(tilemap->m_animationFrame, std::fmod(step, 2.0), 1e-4);
    D().RunFrames(9);
    EXPECT_NEAR(tilemap->m_animationFrame, std::fmod(10 * step, 2.0), 1e-3); // wrapped at the two frames
    EXPECT_GE(spriteElement->m_imageIndex, 0.0f);
    EXPECT_LT(spriteElement->m_imageIndex, 1.0f); // one frame: every step wraps back
}

// background_width[n] and background_height[n] read the legacy background's size, and a stretched background is
// scaled to the room.
TEST_F(WiredBehaviourTest, LegacyBackgroundsHaveTheirSizeAndStretchToTheRoom)
{
    D().images.push_back(datapack::Image(16, 16, 0xFFFFFFFFu));
    datapack::BackgroundRecord back;
    back.name = "bg_small";
    back.entry = 0;
    back.withTiles = false;
    D().backgrounds.push_back(back);
    D().AddRoom("rm_back", {});
    D().rooms[0].width = 64;
    D().rooms[0].height = 48;
    datapack::RoomBackground slot;
    slot.visible = true;
    slot.index = 0;
    slot.stretch = true;
    D().rooms[0].backgrounds = {slot};
    ASSERT_TRUE(D().Start()) << D().Error();
    EXPECT_EQ(ReadBuiltin("background_width", 0), 16.0);
    EXPECT_EQ(ReadBuiltin("background_height", 0), 16.0);
    ASSERT_NE(Run_Room, nullptr);
    EXPECT_FLOAT_EQ(Run_Room->m_backgrounds[0]->xscale, 4.0f);
    EXPECT_FLOAT_EQ(Run_Room->m_backgrounds[0]->yscale, 3.0f);
}

// A room's own sequence list (format 3) becomes a "Sequence" layer with one element per listed sequence, and a
// play-once sequence of length 0 moving forward finishes at its first step.
TEST_F(WiredBehaviourTest, ARoomsSequenceListBecomesASequenceLayerAndALengthZeroSequenceFinishes)
{
    D().gen8.majorToolVersion = 2;
    datapack::SeqRecord empty;
    empty.name = "seq_empty";
    empty.loopmode = 0;
    empty.length = 0.0f;
    empty.playbackSpeedType = 1;
    empty.playbackSpeed = 0.0f; // the head stays at 0, the end of a length-0 sequence
    D().extraChunks = [empty](datapack::FormWriter& form) { datapack::WriteSEQN(form, {empty}); };
    D().AddRoom("rm_seq", {});
    D().rooms[0].format = 3;
    D().rooms[0].sequences = [](datapack::ChunkWriter& chunk) {
        chunk.U32(3); // sequence 0, then two indices that name no sequence
        chunk.U32(0);
        chunk.U32(7);
        chunk.U32(0xFFFFFFFFu);
    };
    ASSERT_TRUE(D().Start()) << D().Error();
    CRoomLayer* layer = LayerNamed("Sequence");
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->m_depth, 0);
    ASSERT_EQ(layer->m_elements.m_count, 1);
    auto* element = static_cast<CLayerSequenceElement*>(layer->m_elements.m_first);
    ASSERT_EQ(element->m_type, LAYER_ELEMENT_SEQUENCE);
    EXPECT_EQ(element->m_sequenceIndex, 0);
    D().RunFrames(1);
    CSequenceInstance* instance = SequenceInstance_Get(element->m_instanceIndex);
    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(instance->m_finished);
    EXPECT_TRUE(instance->m_wrapped);
    EXPECT_EQ(instance->m_headPosition, 0.0f);
}

// The error headers name the room of a failing creation code and the timeline of a failing moment.
TEST_F(WiredBehaviourTest, ErrorHeadersNameTheRoomOfAFailingCreationCode)
{
    const int32_t fail = D().Code("qil_Room_rm_faulty_Create", FailWithError);
    D().AddRoom("rm_faulty", {}, false, fail);
    g_longMessage.clear();
    ASSERT_TRUE(D().Start()) << D().Error();
    EXPECT_NE(g_longMessage.find("for room rm_faulty"), std::string::npos) << g_longMessage;
}

TEST_F(WiredBehaviourTest, ErrorHeadersNameTheTimeline)
{
    const int32_t fail = D().Code("qil_Timeline_tl_faulty_0", FailWithError);
    const int32_t start = D().Code("qil_Object_obj_a_Create_0", [](CInstance* self, CInstance*) {
        self->PathTimeline()->timelineIndex = 0;
        self->m_instanceFlags |= INSTANCE_TIMELINE_RUNNING;
    });
    datapack::TimelineRecord timeline;
    timeline.name = "tl_faulty";
    timeline.moments = {{0, fail}};
    D().extraChunks = [timeline](datapack::FormWriter& form) { datapack::WriteTMLN(form, {timeline}); };
    const int32_t a = D().AddObject("obj_a", {{EVENT_CREATE, 0, start}});
    D().AddRoom("rm_a", {{a}});
    ASSERT_TRUE(D().Start()) << D().Error();
    g_longMessage.clear();
    D().RunFrames(2);
    EXPECT_NE(g_longMessage.find("of time line tl_faulty"), std::string::npos) << g_longMessage;
}

// An error in a Collision event names the other object.
TEST_F(WiredBehaviourTest, AnErrorInACollisionEventNamesTheOtherObject)
{
    const int32_t square = D().AddSquareSprite("spr_square", 8);
    const int32_t fail = D().Code("qil_Object_obj_a_Collision_obj_b", FailWithError);
    const int32_t a = D().AddObject("obj_a", {{EVENT_COLLISION, 1, fail}});
    const int32_t b = D().AddObject("obj_b", {});
    D().objects[static_cast<size_t>(a)].sprite = static_cast<uint32_t>(square);
    D().objects[static_cast<size_t>(b)].sprite = static_cast<uint32_t>(square);
    D().AddRoom("rm_touch", {{a, 10, 10}, {b, 12, 12}});
    ASSERT_TRUE(D().Start()) << D().Error();
    g_longMessage.clear();
    D().RunFrames(1);
    EXPECT_NE(g_longMessage.find(" Step Eventobj_b"), std::string::npos) << g_longMessage;
    EXPECT_EQ(g_longMessage.find("<undefined>"), std::string::npos) << g_longMessage;
}

// An instance converts to its id as a number.
TEST_F(WiredBehaviourTest, AnInstanceConvertsToItsIdAsANumber)
{
    const int32_t a = D().AddObject("obj_a", {});
    D().AddRoom("rm_a", {{a}});
    ASSERT_TRUE(D().Start()) << D().Error();
    CInstance* instance = D().First(a);
    ASSERT_NE(instance, nullptr);
    RValue value = RValue_MakeOfKind(KIND_OBJECT);
    value.obj = instance;
    RValue out = RValue_MakeOfKind(KIND_UNSET);
    EXPECT_EQ(F_JS_ToNumber(&out, &value, false), JS_STATUS_OK);
    EXPECT_EQ(RValue_Kind(&out), static_cast<uint32_t>(KIND_REAL));
    EXPECT_EQ(out.real, static_cast<double>(instance->m_id));
}

// A global-init piece that ends the game stops the pieces after it.
TEST_F(WiredBehaviourTest, AGlobalInitPieceThatEndsTheGameStopsTheRest)
{
    const int32_t end = D().Code("qil_Object_obj_init_Create_0", [](CInstance*, CInstance*) {
        FrameDriver::Current()->Log("first");
        RoomChangeCode = -100;
    });
    const int32_t after = D().Code("qil_Object_obj_init_Step_0", [](CInstance*, CInstance*) {
        FrameDriver::Current()->Log("second");
    });
    D().extraChunks = [end, after](datapack::FormWriter& form) {
        datapack::WriteCodeIndexList(form, "GLOB", {end, after});
    };
    D().AddRoom("rm_a", {});
    D().Start();
    EXPECT_EQ(D().Joined(), "first");
}

// The GIF and collector built-ins belong to the newer tool: a data file of tool version 1 has neither.
TEST_F(WiredBehaviourTest, TheGifAndCollectorBuiltinsFollowTheToolVersion)
{
    for (uint32_t version : {1u, 2u}) {
        driver.reset(); // one driver at a time
        driver = std::make_unique<FrameDriver>();
        D().gen8.majorToolVersion = version;
        D().AddRoom("rm_a", {});
        ASSERT_TRUE(D().Start()) << D().Error();
        int32_t index = -1;
        EXPECT_EQ(Code_Function_Find("gif_open", &index), version > 1) << version;
        EXPECT_EQ(Code_Function_Find("gc_collect", &index), version > 1) << version;
        EXPECT_TRUE(Code_Function_Find("event_perform", &index)) << version; // the rest of the group stays
        driver.reset();
    }
}

// The legacy joystick events come from the system's first joystick (SDL's virtual joystick here): the stick to
// the left raises Mouse event 16, button 1 raises 21, button 3 raises 23.
TEST_F(WiredBehaviourTest, TheLegacyJoystickEventsComeFromTheSystemsJoystick)
{
    platform::gamepad::SetBackend(platform::gamepad::CreateSdlBackend());
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    // The virtual joystick must be the system's first.
    if (SDL_NumJoysticks() > 0) {
        platform::gamepad::SetBackend(nullptr);
        GTEST_SKIP() << "a real joystick is attached";
    }
    const int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 8, 0);
    ASSERT_GE(device, 0) << SDL_GetError();
    SDL_Joystick* joystick = SDL_JoystickOpen(device);
    ASSERT_NE(joystick, nullptr) << SDL_GetError();
    for (int32_t event : {16, 17, 21, 22, 23}) {
        const std::string name = "qil_Object_obj_pad_Mouse_" + std::to_string(event);
        const int32_t code = D().Code(name, [](CInstance*, CInstance*) {
            FrameDriver::Current()->Log("mouse" + std::to_string(Current_Event_Number));
        });
        if (event == 16) D().AddObject("obj_pad", {});
        D().objects[0].events[EVENT_MOUSE].push_back(datapack::ObjectEvent{event, code});
    }
    D().AddRoom("rm_pad", {{0}});
    ASSERT_TRUE(D().Start()) << D().Error();
    SDL_JoystickSetVirtualAxis(joystick, 0, -32768);
    SDL_JoystickSetVirtualButton(joystick, 0, SDL_PRESSED);
    SDL_JoystickSetVirtualButton(joystick, 2, SDL_PRESSED);
    D().ClearLog();
    D().RunFrames(1);
    EXPECT_EQ(D().Joined(), "mouse16 mouse21 mouse23");
    SDL_JoystickSetVirtualAxis(joystick, 0, 0);
    SDL_JoystickSetVirtualButton(joystick, 0, SDL_RELEASED);
    SDL_JoystickSetVirtualButton(joystick, 2, SDL_RELEASED);
    D().ClearLog();
    D().RunFrames(1);
    EXPECT_EQ(D().Joined(), "");
    driver.reset();
    SDL_JoystickClose(joystick);
    SDL_JoystickDetachVirtual(device);
    platform::gamepad::SetBackend(nullptr);
}

// A room's physics world steps at the game speed in files of the newer tool version (the general chunk's major
// tool version word, which also makes the frame timer pace the game: it starts at the first room's speed, known
// only once the rooms are read) and at the room's speed in older ones. The frame timer held another speed (30)
// while the rooms were read.
TEST_F(WiredBehaviourTest, APhysicsWorldTakesItsSpeedFromTheToolVersionOfTheGeneralChunk)
{
    for (uint32_t version : {1u, 2u}) {
        driver.reset(); // one driver at a time
        driver = std::make_unique<FrameDriver>();
        D().gen8.majorToolVersion = version;
        D().AddRoom("rm_physics", {}, false, -1, 20);
        D().rooms[0].physicsWorld = true;
        ASSERT_TRUE(D().Start()) << D().Error();
        ASSERT_NE(Run_Room, nullptr);
        auto* world = static_cast<CPhysicsWorld*>(Run_Room->m_physics);
        ASSERT_NE(world, nullptr) << version;
        if (version > 1) {
            EXPECT_EQ(g_FrameTimer.GetFPS(), 20.0); // the first room's speed
        }
        const int32_t expected = 20;
        EXPECT_EQ(world->m_updateSpeed, expected) << version;
        EXPECT_EQ(Physics_GameSpeed(), version > 1 ? g_FrameTimer.GetFPS() : 20.0) << version;
        driver.reset();
    }
}

// A run-time error raised while the interpreter runs names the interpreted code in its long message.
TEST_F(WiredBehaviourTest, AnErrorInInterpretedCodeNamesTheCode)
{
    D().AddRoom("rm_a", {});
    ASSERT_TRUE(D().Start()) << D().Error();
    int32_t showError = -1;
    ASSERT_TRUE(Code_Function_Find("show_error", &showError));
    using A = BytecodeAssembler;
    A a;
    a.PushB(false).Conv(A::T_B, A::T_V).PushD(7).Conv(A::T_D, A::T_V).Call(showError, 2).Ret(A::T_V);
    std::vector<uint8_t> bytes = a.Finish();
    CCode code(0, CODE_KIND_CODE);
    code.m_bytecode = bytes.data();
    code.m_bytecodeLength = static_cast<int32_t>(bytes.size());
    code.m_name = "qil_Script_interpreted";
    std::string longMessage;
    try {
        RValue result = RValue_MakeUndefined();
        VM_RunCode(&code, nullptr, nullptr, &result, nullptr, 0, nullptr, nullptr);
    } catch (const ZBQILException& e) {
        const RValue* text = e.Value().obj->FindVar(Code_Variable_Find(nullptr, "longMessage"));
        ASSERT_TRUE(text != nullptr && RValue_Kind(text) == KIND_STRING && text->str != nullptr);
        longMessage = text->str->Text();
    }
    code.m_bytecode = nullptr;
    EXPECT_NE(longMessage.find("at qil_Script_interpreted"), std::string::npos) << longMessage;
}

// debug_event("ResourceCounts") reports every kind of the running game, not only the particle kinds.
TEST_F(WiredBehaviourTest, TheResourceReportCountsTheGamesTables)
{
    const int32_t a = D().AddObject("obj_a", {});
    D().AddRoom("rm_a", {{a}, {a}});
    ASSERT_TRUE(D().Start()) << D().Error();
    auto call = [](const char* name, RValue* argument) {
        int32_t index = -1;
        EXPECT_TRUE(Code_Function_Find(name, &index)) << name;
        RValue* argv[1] = {argument};
        RValue result = RValue_MakeUndefined();
        VM_CallBuiltin(nullptr, nullptr, &result, argument != nullptr ? 1 : 0, index, argv);
        return result;
    };
    RValue list = call("ds_list_create", nullptr);
    RValue request = RValue_MakeUndefined();
    RValue_SetString(&request, "ResourceCounts");
    RValue counts = call("debug_event", &request);
    ASSERT_EQ(RValue_Kind(&counts), static_cast<uint32_t>(KIND_OBJECT));
    EXPECT_EQ(counts.obj->FindOrAllocVarByName("listCount")->real, 1.0);
    EXPECT_GE(counts.obj->FindOrAllocVarByName("listMaxIndex")->real, 1.0);
    EXPECT_EQ(counts.obj->FindOrAllocVarByName("bufferCount")->real, 0.0);
    RValue_Free(&counts);
    RValue_Free(&request);
    RValue_Free(&list);
}
