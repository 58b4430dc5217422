// Saving the running game and loading it back at the next step: the game-level values, instances and room come
// back; a damaged save, or one of another game, changes nothing; the queue takes one load per step.
#include <algorithm>
#include <cstring>
#include <sstream>
#include <vector>

#include "GameplayRoomFixture.h"
#include "core/CScriptRef.h"
#include "core/RefString.h"
#include "io/Buffer.h"
#include "io/BufferTable.h"
#include "io/LoadSave.h"
#include "room/EventDispatch.h"
#include "runner/GameCounters.h"
#include "runner/GameSaveLoad.h"
#include "runner/GameStep.h"
#include "runner/RoomFlow.h"
#include "script/EntryPoints.h"
#include "support/ScriptErrors.h"

namespace {

class GameSaveLoadTest : public GameplayRoomTest
{
protected:
    void TearDown() override { Game_ClearQueuedLoad(); }

    // The game saved into a new buffer of the table.
    int32_t SaveToNewBuffer()
    {
        int32_t index = Buffer_Create(1024, BUFFER_GROW, 1);
        EXPECT_TRUE(Game_SaveToBuffer(index));
        return index;
    }
    static std::vector<uint8_t> Bytes(int32_t index)
    {
        IBuffer* b = Buffer_Get(index);
        return std::vector<uint8_t>(b->Data(), b->Data() + b->UsedSize());
    }
    static int32_t BufferOf(const std::vector<uint8_t>& bytes)
    {
        int32_t index = Buffer_Create(static_cast<int32_t>(bytes.size()), BUFFER_GROW, 1);
        Buffer_Get(index)->WriteBytes(bytes.data(), 1, static_cast<int32_t>(bytes.size()));
        return index;
    }
    // Changes what a load must restore: score, a caption and an instance's place.
    void ChangeEverything()
    {
        GameCounters_Get().score += 1234;
        RefString* text = RefString::Create("Changed: ");
        GameCounters_SetCaption(&GameCounters_Get().captionScore, text);
        text->Release();
        d.SetVariable(controller, "x", game::Value(-500.0));
        d.SetVariable(controller, "y", game::Value(-700.0));
    }
    // The "instance ..." lines of the state dump: every instance's id, object and place, in order.
    static std::string InstanceLines(const std::string& dump)
    {
        std::string out;
        size_t at = 0;
        while (at < dump.size()) {
            size_t end = dump.find('\n', at);
            if (end == std::string::npos) end = dump.size();
            if (dump.compare(at, 9, "instance ") == 0) out += dump.substr(at, end - at + 1);
            at = end + 1;
        }
        return out;
    }
    // The lines in which two state dumps differ ("" when they are equal), each shortened for the report.
    static std::string Differences(const std::string& a, const std::string& b)
    {
        std::istringstream ia(a), ib(b);
        std::string la, lb, out;
        int shown = 0;
        while (shown < 6 && (std::getline(ia, la) ? 1 : 0) + (std::getline(ib, lb) ? 1 : 0) > 0) {
            if (la == lb) continue;
            out += "- " + la.substr(0, 160) + "\n+ " + lb.substr(0, 160) + "\n";
            ++shown;
            la.clear();
            lb.clear();
        }
        return out;
    }
    static std::string CaptionScore()
    {
        const RefString* c = GameCounters_Get().captionScore;
        return c != nullptr && c->Text() != nullptr ? c->Text() : "";
    }
};

TEST_F(GameSaveLoadTest, ALoadedSaveRestoresScoreCaptionsInstancesAndRoom)
{
    d.RunFrames(10);
    GameCounters_Get().score = 77;
    std::string before = InstanceLines(d.StateDump());
    ASSERT_NE(before.find("object " + std::to_string(obj_controller)), std::string::npos);
    int32_t saved = Run_CurrentRoomIndex();
    int32_t index = SaveToNewBuffer();
    Buffer_Get(index)->Seek(BUFFER_SEEK_START, 17); // the load reads from offset 0 whatever the position

    ChangeEverything();
    CALL_BUILTIN(room_goto)(rm_menu);
    ASSERT_TRUE(d.RunUntil([&] { return d.RoomIndex() == rm_menu; }, 5));
    ASSERT_NE(InstanceLines(d.StateDump()), before);

    ASSERT_TRUE(Game_LoadFromBuffer(index));
    ASSERT_TRUE(Game_ProcessQueuedLoad());
    EXPECT_EQ(GameCounters_Get().score, 77);
    EXPECT_EQ(CaptionScore(), "Score: ");
    EXPECT_EQ(Run_CurrentRoomIndex(), saved);
    EXPECT_EQ(d.RoomIndex(), rm_gameplay);
    EXPECT_EQ(InstanceLines(d.StateDump()), before);
    CInstance* loaded = d.First(obj_controller);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(d.Variable(loaded, "y").Real(), 0.0);
    EXPECT_NE(Buffer_Get(index), nullptr) << "the script's buffer stays the script's";
    EXPECT_FALSE(Game_ProcessQueuedLoad()) << "the queue is empty again";
}

TEST_F(GameSaveLoadTest, TheBuiltinsSaveToAFileAndLoadAtTheStartOfTheNextStep)
{
    GameCounters_Get().score = 5;
    CALL_BUILTIN(game_save)("slot.sav");
    std::vector<uint8_t> file;
    ASSERT_TRUE(LoadSave_ReadSaveFile("slot.sav", file));
    ASSERT_GE(file.size(), 8u);
    int32_t tag = 0;
    std::memcpy(&tag, file.data(), 4);
    EXPECT_EQ(tag, GAME_SAVE_TAG);

    GameCounters_Get().score = 6;
    CALL_BUILTIN(game_load)("slot.sav");
    EXPECT_EQ(GameCounters_Get().score, 6) << "the load waits for the next step";
    CALL_BUILTIN(game_load)("slot.sav"); // ignored: one load is queued already, its buffer freed at once
    // The step's first phase performs it.
    EXPECT_TRUE(Game_ProcessQueuedLoad());
    EXPECT_EQ(GameCounters_Get().score, 5);
    EXPECT_FALSE(Game_ProcessQueuedLoad()) << "nothing is left queued";

    CALL_BUILTIN(game_load)("missing.sav");
    EXPECT_FALSE(Game_ProcessQueuedLoad());
}

TEST_F(GameSaveLoadTest, ADamagedSaveOrOneOfAnotherGameChangesNothing)
{
    std::vector<uint8_t> good = Bytes(SaveToNewBuffer());
    ASSERT_GT(good.size(), 200u);
    ChangeEverything();
    d.RunFrames(1);
    std::string changed = d.StateDump();
    int32_t room = Run_CurrentRoomIndex();

    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    std::vector<uint8_t> other = good;
    other[4] ^= 0x5A; // the game id
    cases.push_back({"another game's save", other});
    cases.push_back({"a save cut short at its end", std::vector<uint8_t>(good.begin(), good.end() - 3)});
    cases.push_back({"a save cut short in its rooms",
                     std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size() * 3 / 4))});
    std::vector<uint8_t> tagged = good;
    tagged[0] = 0x55; // not a saved game at all
    cases.push_back({"a buffer without the tag", tagged});
    std::vector<uint8_t> zeroTail = good;
    for (size_t i = zeroTail.size() / 2; i < zeroTail.size(); ++i)
        zeroTail[i] = 0xFF;
    cases.push_back({"a save whose second half is overwritten", zeroTail});

    for (const Case& c : cases) {
        int32_t index = BufferOf(c.bytes);
        ASSERT_TRUE(Game_LoadFromBuffer(index)) << c.what;
        EXPECT_FALSE(Game_ProcessQueuedLoad()) << c.what;
        EXPECT_EQ(d.StateDump(), changed) << c.what;
        EXPECT_EQ(Run_CurrentRoomIndex(), room) << c.what;
        EXPECT_NE(Buffer_Get(index), nullptr) << c.what;
        Buffer_Free(index);
    }
    EXPECT_EQ(d.RunFrames(5), 5);
}

TEST_F(GameSaveLoadTest, DamagedValuesInsideTheSavedRoomsAreRefusedNotRaised)
{
    // A byte damaged anywhere, the kinds of the instances' saved values included: the check answers false (the
    // value reader's error used to escape it, leaving the room it read into behind).
    std::vector<uint8_t> good = Bytes(SaveToNewBuffer());
    ASSERT_GT(good.size(), 200u);
    int refused = 0;
    for (size_t at = 16; at < good.size(); at += 37) {
        std::vector<uint8_t> bytes = good;
        bytes[at] = 0xEE;
        int32_t index = BufferOf(bytes);
        bool whole = true;
        EXPECT_NO_THROW(whole = Game_CheckSavedGame(Buffer_Get(index))) << "byte " << at;
        refused += whole ? 0 : 1;
        Buffer_Free(index);
    }
    EXPECT_GT(refused, 0);
    EXPECT_EQ(d.RunFrames(2), 2);
}

} // namespace
namespace {

// Everything a script can see after a load is what it saw when the game was saved, the methods its instances
// hold and every global included (this game declares no fixed-slot globals, so all of them are saved by name),
// and the methods work on the loaded instances.
TEST_F(GameSaveLoadTest, ALoadedGameIsTheSavedOneMethodsAndGlobalsIncluded)
{
    d.RunFrames(30);
    std::string atSave = d.StateDump();
    ASSERT_NE(atSave.find("create_surface = method"), std::string::npos) << "instances hold methods";
    const double framesAtSave = GLOBAL_VAR(current_frames).Get().Real();
    int32_t index = SaveToNewBuffer();
    d.RunFrames(20);
    ASSERT_NE(d.StateDump(), atSave);
    ASSERT_GT(GLOBAL_VAR(current_frames).Get().Real(), framesAtSave);

    ASSERT_TRUE(Game_LoadFromBuffer(index));
    ASSERT_TRUE(Game_ProcessQueuedLoad());
    auto body = [](const std::string& dump) { return dump.substr(dump.find('\n')); }; // past the driver's frame count
    EXPECT_EQ(Differences(body(atSave), body(d.StateDump())), "");
    EXPECT_EQ(GLOBAL_VAR(current_frames).Get().Real(), framesAtSave);

    CInstance* background = d.First(obj_background);
    ASSERT_NE(background, nullptr);
    game::Value method = d.Variable(background, "create_surface");
    ASSERT_TRUE(method.IsMethod());
    const auto* ref = static_cast<const CScriptRef*>(method.ptr()->obj);
    ASSERT_EQ(RValue_Kind(&ref->m_boundSelf), KIND_OBJECT);
    EXPECT_EQ(ref->m_boundSelf.obj, static_cast<ZBObjectBase*>(background)) << "bound to the loaded instance";
    const double oldSurface = d.Variable(background, "surf").Real();
    RValue result = RValue_MakeUndefined();
    try {
        VM_CallMethod(nullptr, nullptr, &result, 0, method.ptr(), nullptr);
    } catch (const ZBQILException& e) {
        ADD_FAILURE() << ScriptErrorMessage(e);
    }
    RValue_Free(&result);
    EXPECT_NE(d.Variable(background, "surf").Real(), oldSurface) << "the method ran on the loaded instance";
    EXPECT_EQ(d.RunFrames(20), 20);
}

} // namespace

namespace {

TEST_F(GameSaveLoadTest, ARoomChangeOfMinus300LoadsTheRequestedSave)
{
    GameCounters_Get().score = 41;
    CALL_BUILTIN(game_save)("requested.sav");
    GameCounters_Get().score = 7;
    RoomChangeCode = -300;
    d.RunFrames(2);
    EXPECT_EQ(GameCounters_Get().score, 7) << "no save requested: nothing loads";
    EXPECT_EQ(RoomChangeCode, -1);

    Game_SetRequestedSave("requested.sav");
    RoomChangeCode = -300;
    ASSERT_EQ(d.RunFrames(1), 1);
    EXPECT_EQ(GameCounters_Get().score, 7) << "queued after the step, loaded at the start of the next";
    ASSERT_EQ(d.RunFrames(1), 1);
    EXPECT_EQ(GameCounters_Get().score, 41);
}

} // namespace

namespace {

const game::Var kHp{"hp"};
const game::Var kTitle{"title"};
const game::Var kInner{"inner"};
const game::Var kItself{"itself"};
const game::Var kHandle{"handle"};
const game::Var kDepthValue{"depth_value"};
const game::Var kSpawn{"spawn"};

// Structs held by instances and globals come back as structs with their members; a struct holding itself, or
// one struct held twice, keeps its shape; a native pointer reads back as a null pointer and the rest loads.
TEST_F(GameSaveLoadTest, StructsAndPointersInSavedVariablesLoadBack)
{
    game::Value inner = game::Struct({{&kDepthValue, game::Value(2.0)}});
    game::Value saved = game::Struct({{&kHp, game::Value(12.0)}, {&kTitle, game::Value("knight")}, {&kInner, inner}});
    saved.Set(kItself, saved);
    saved.Set(kHandle, game::Value::Adopt(RValue_MakePtr(reinterpret_cast<void*>(0x5000))));
    SetVar("saved_struct", saved);
    SetVar("saved_pair", game::Array({inner, inner}));
    game::Value waves = d.Global("waves");
    ASSERT_TRUE(waves.IsArray());
    ASSERT_GT(waves.Length(), 0);
    ASSERT_TRUE(waves.At(0).IsStruct());
    const ZBObjectBase* wavePrototype = waves.At(0).ptr()->obj->m_prototype;
    const double firstDelay = waves.At(0).Get(game::Var{"delay"}).Real();

    int32_t index = SaveToNewBuffer();
    SetVar("saved_struct", game::Value(0.0));
    SetVar("saved_pair", game::Value(0.0));
    d.SetGlobal("waves", game::Value(0.0));

    ASSERT_TRUE(Game_LoadFromBuffer(index));
    ASSERT_TRUE(Game_ProcessQueuedLoad()) << "a saved pointer no longer fails the load";
    CInstance* loaded = d.First(obj_controller);
    ASSERT_NE(loaded, nullptr);
    game::Value back = d.Variable(loaded, "saved_struct");
    ASSERT_TRUE(back.IsStruct());
    EXPECT_NE(back.ptr()->obj, saved.ptr()->obj);
    EXPECT_EQ(back.Get(kHp).Real(), 12.0);
    EXPECT_STREQ(back.Get(kTitle).Text(), "knight");
    EXPECT_EQ(back.Get(kInner).Get(kDepthValue).Real(), 2.0);
    EXPECT_EQ(back.Get(kItself).ptr()->obj, back.ptr()->obj);
    EXPECT_EQ(back.Get(kHandle).Kind(), static_cast<uint32_t>(KIND_PTR));
    EXPECT_EQ(back.Get(kHandle).ptr()->ptr, nullptr);
    game::Value pair = d.Variable(loaded, "saved_pair");
    ASSERT_EQ(pair.Length(), 2);
    EXPECT_EQ(pair.At(0).ptr()->obj, pair.At(1).ptr()->obj) << "one struct held twice in one value";

    // The waves global: structs of a constructor, with methods bound to the global object.
    game::Value loadedWaves = d.Global("waves");
    ASSERT_TRUE(loadedWaves.IsArray());
    ASSERT_EQ(loadedWaves.Length(), waves.Length());
    game::Value wave = loadedWaves.At(0);
    ASSERT_TRUE(wave.IsStruct());
    EXPECT_EQ(wave.ptr()->obj->m_prototype, wavePrototype) << "the constructor's static struct again";
    EXPECT_STREQ(wave.ptr()->obj->m_className, "qil_Script_Wave");
    EXPECT_EQ(wave.Get(game::Var{"delay"}).Real(), firstDelay);
    game::Value spawn = wave.Get(kSpawn);
    ASSERT_TRUE(spawn.IsMethod());
    EXPECT_EQ(static_cast<const CScriptRef*>(spawn.ptr()->obj)->m_boundSelf.obj, game::Global());
    // The values saved before the load are held by nothing in the game any more, and the collector frees them
    // while the game runs on: the test lets go of them first.
    waves = game::Value(0.0);
    saved = game::Value(0.0);
    inner = game::Value(0.0);
    EXPECT_EQ(d.RunFrames(60), 60) << "the game plays on with the loaded waves";
}

// A save written before pointers were saved without their address holds one with it: such a save loads, the
// pointer as a null pointer (structs saved as the object kind alone are read by the value reader's own tests).
TEST_F(GameSaveLoadTest, AnOlderSaveWithObjectsAndAPointerStillLoads)
{
    const double marker = 12345.678;
    SetVar("old_pointer", game::Value(marker));
    std::vector<uint8_t> bytes = Bytes(SaveToNewBuffer());
    // The marker as written: kind 0 and the real; the older writer put a pointer as kind 3 and its address,
    // the same 12 bytes.
    auto find = [&bytes](double value) {
        std::vector<uint8_t> record(12, 0);
        std::memcpy(record.data() + 4, &value, 8);
        std::vector<size_t> at;
        for (size_t i = 0; i + record.size() <= bytes.size(); ++i)
            if (std::equal(record.begin(), record.end(), bytes.begin() + static_cast<long>(i))) at.push_back(i);
        return at;
    };
    std::vector<size_t> pointerAt = find(marker);
    ASSERT_EQ(pointerAt.size(), 1u);
    bytes[pointerAt[0]] = 3;
    for (size_t i = 4; i < 12; ++i)
        bytes[pointerAt[0] + i] = 0x7F;
    int32_t index = BufferOf(bytes);
    ASSERT_TRUE(Game_LoadFromBuffer(index));
    ASSERT_TRUE(Game_ProcessQueuedLoad());
    Buffer_Free(index);
    CInstance* loaded = d.First(obj_controller);
    ASSERT_NE(loaded, nullptr);
    game::Value pointer = d.Variable(loaded, "old_pointer");
    EXPECT_EQ(pointer.Kind(), static_cast<uint32_t>(KIND_PTR));
    EXPECT_EQ(pointer.ptr()->ptr, nullptr);
    EXPECT_EQ(d.RunFrames(5), 5);
}

} // namespace
