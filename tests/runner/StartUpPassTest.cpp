// The program entry's start-up as each pass runs it: the skeleton sprites that did not load stop the game at the
// start-up's end with one run-time error, and every pass starts with a free breakpoint table and the debugger's
// poll counter at 0. Data files written by datapack, compiled code from this test's native routines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "RunnerFixture.h"
#include "core/GCCollect.h"
#include "core/StackTrace.h"
#include "datapack/GraphicsChunks.h"
#include "datapack/ObjectChunks.h"
#include "datapack/RoomChunks.h"
#include "datapack/ScriptChunks.h"
#include "datapack/SkeletonSprites.h"
#include "room/EventDispatch.h"
#include "script/Interpreter.h"
#include "script/VMBuffer.h"
#include "support/BytecodeAssembler.h"

namespace {

using ::testing::AllOf;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

CompiledSymbol* g_none[] = {nullptr};

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// ---- skeleton sprites ----

const char* const kAtlas = "page skel.png 4 4\nregion body 0 0 4 4\n";
const char* const kJson = R"({"bones": [{"name": "root"}],
 "slots": [{"name": "body", "bone": "root", "attachment": "body"}],
 "skins": [{"name": "default", "attachments": [{"slot": "body", "name": "body", "width": 4, "height": 4}]}],
 "animations": [{"name": "idle", "duration": 1}]})";

datapack::SpriteRecord SkeletonSprite(const char* name, const char* json, const char* atlas)
{
    datapack::SkeletonSpriteRec skeleton;
    skeleton.json = json;
    skeleton.atlas = atlas;
    skeleton.pages = {datapack::SkeletonPage(datapack::Image(4, 4, 0xFFFFFFFFu))};
    datapack::SpriteRecord sprite;
    sprite.name = name;
    sprite.width = sprite.height = 4;
    sprite.kind = 2;
    sprite.kindBlock = datapack::EncodeSkeletonBlock(skeleton);
    return sprite;
}

// One empty room and the given sprites; `unknownChunk` adds a chunk the load does not know, after the sprites.
std::vector<uint8_t> SpriteGame(const std::vector<std::optional<datapack::SpriteRecord>>& sprites, bool unknownChunk)
{
    datapack::FormWriter form;
    datapack::Gen8 gen8;
    gen8.projectName = "Skeletons";
    gen8.roomOrder = {0};
    datapack::WriteGEN8(form, gen8);
    datapack::WriteOPTN(form, datapack::Options{});
    datapack::WriteSPRT(form, sprites, {}, true);
    if (unknownChunk) {
        form.Chunk("ABCD").U32(0);
    }
    datapack::WriteROOM(form, {datapack::Room{}});
    datapack::WriteCodeIndexList(form, "QMEN", {});
    return form.Build();
}

class StartUpPassTest : public RunnerFixture
{
protected:
    void SetUp() override
    {
        // The start-up's child runs in a fresh copy of this program: a plain fork would inherit a GL context
        // whose worker threads it does not have, and wait for them forever once other tests have drawn.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        RunnerFixture::SetUp();
        m_info.codeEntryCount = 0;
        m_info.codeTable = nullptr;
        m_info.variableSymbols = g_none;
        m_info.functionSymbols = g_none;
        m_info.stackTraceRoot = &VM_StackTraceHead;
        CompiledGame_SetInfo(&m_info);
    }
    void TearDown() override
    {
        CompiledGame_SetInfo(nullptr);
        RunnerFixture::TearDown();
    }

    // The program on the file, headless, as the tests run it in a child process: its consoles' standard output
    // joins the standard error stream in order, so that the death test's matcher sees what a user would.
    static int RunHeadless(const char* file)
    {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        std::setvbuf(stdout, nullptr, _IONBF, 0);
        const char* argv[] = {"tavrine", "-headless", "-noaudio", "-game", file};
        return Runner_Main(5, argv);
    }

    CompiledGameInfo m_info;
};

TEST_F(StartUpPassTest, SkeletonSpritesThatDoNotLoadStopTheGameWithTheCountAndTheLastError)
{
    // The first skeleton's text is not a JSON object, the second's atlas names a region before any page.
    WriteFile(m_dir + "/broken.win", SpriteGame({SkeletonSprite("spr_first", "[1, 2]", kAtlas),
                                                 SkeletonSprite("spr_second", kJson, "region body 0 0 4 4\n")},
                                                false));
    EXPECT_EXIT(std::exit(RunHeadless("broken.win")), ::testing::ExitedWithCode(1),
                AllOf(HasSubstr("Spine Error Detected: spr_first - the skeleton data is not a JSON object\n"),
                      HasSubstr("Spine Error Detected: spr_second - atlas line 1: a region comes before any page\n"),
                      HasSubstr("Spine Errors Detected: 2 errors found - last error:\n"
                                "atlas line 1: a region comes before any page\n"
                                " see console output for further errors")));
}

TEST_F(StartUpPassTest, ValidSkeletonSpritesRaiseNothing)
{
    WriteFile(m_dir + "/valid.win", SpriteGame({SkeletonSprite("spr_first", kJson, kAtlas), std::nullopt,
                                                SkeletonSprite("spr_second", kJson, kAtlas)},
                                               false));
    EXPECT_EXIT(std::exit(RunHeadless("valid.win")), ::testing::ExitedWithCode(0),
                AllOf(HasSubstr("Entering main loop"), Not(HasSubstr("Spine Error")), Not(HasSubstr("ERROR"))));
}

// A load that fails after the sprites were read reports its failure first, then the skeleton error all the same.
TEST_F(StartUpPassTest, AFailedLoadStillReportsTheSkeletonErrorsAfterItsOwnFailure)
{
    WriteFile(m_dir + "/unknown.win", SpriteGame({SkeletonSprite("spr_only", "[]", kAtlas)}, true));
    EXPECT_EXIT(std::exit(RunHeadless("unknown.win")), ::testing::ExitedWithCode(1),
                ContainsRegex("Failed to load the game.*Spine Errors Detected: 1 errors found - last error:\n"
                              "the skeleton data is not a JSON object\n see console output"));
}

// ---- breakpoints ----

int32_t g_breakpointsSeen = -1;
uint32_t g_pollCounterSeen = 0xFFFFFFFFu;
int32_t g_breakpointsLeft = -1;
uint32_t g_pollCounterLeft = 0xFFFFFFFFu;
std::vector<uint8_t> g_code;

// The first pass's Create event stands for a debugger that set a breakpoint and ran code while connected: the
// debug loop counts every instruction towards its next poll of the link.
void FirstCreate(CInstance* self, CInstance* other)
{
    BytecodeAssembler a;
    for (int32_t i = 0; i < 20; ++i)
        a.PushI(i).Popz(BytecodeAssembler::T_I);
    a.PushI(1).Ret(BytecodeAssembler::T_I);
    g_code = a.Finish();
    g_VMDebugger.connected = true;
    g_VMDebugger.pollEnabled = true;
    VMBuffer buffer(g_code.data(), static_cast<int32_t>(g_code.size()), false);
    RValue result = RValue_MakeUndefined();
    EXPECT_TRUE(VM_EvaluateBuffer(&buffer, nullptr, 0, self, other, &result, nullptr));
    RValue_Free(&result);
    g_VMDebugger.connected = false;
    g_VMDebugger.pollEnabled = false;
    EXPECT_TRUE(Debug_SetBreakpoint(&g_code[8], 0, nullptr));
    g_breakpointsLeft = VM_BreakpointCount();
    g_pollCounterLeft = VM_PollCounter();
}

void SecondCreate(CInstance*, CInstance*)
{
    g_breakpointsSeen = VM_BreakpointCount();
    g_pollCounterSeen = VM_PollCounter();
}

CompiledSymbol g_firstSymbol{"qil_Object_obj_first_Create_0", 100000};
CompiledSymbol g_secondSymbol{"qil_Object_obj_second_Create_0", 100001};
CompiledCodeEntry g_passTable[] = {{"qil_Object_obj_first_Create_0", nullptr, FirstCreate, &g_firstSymbol},
                                   {"qil_Object_obj_second_Create_0", nullptr, SecondCreate, &g_secondSymbol}};

// A room with one instance of an object whose Create event is the code entry of the index; both passes' files
// carry both entries of the compiled game.
std::vector<uint8_t> CreateGame(const char* objectName, int32_t codeIndex)
{
    datapack::FormWriter form;
    datapack::Gen8 gen8;
    gen8.projectName = "Passes";
    gen8.roomOrder = {0};
    datapack::WriteGEN8(form, gen8);
    datapack::WriteOPTN(form, datapack::Options{});
    datapack::ObjectType object;
    object.name = objectName;
    object.events.resize(15);
    object.events[EVENT_CREATE].push_back(datapack::ObjectEvent{0, codeIndex});
    datapack::WriteOBJT(form, {object}, gen8.bytecodeVersion);
    datapack::Room room;
    room.instances.push_back(datapack::RoomInstance{});
    datapack::WriteROOM(form, {room});
    datapack::WriteCODE(form, {"qil_Object_obj_first_Create_0", "qil_Object_obj_second_Create_0"});
    datapack::WriteCodeIndexList(form, "QMEN", {});
    return form.Build();
}

TEST_F(StartUpPassTest, ASecondPassStartsWithAFreeBreakpointTableAndThePollCounterAtZero)
{
    WriteFile(m_dir + "/first.win", CreateGame("obj_first", 0));
    WriteFile(m_dir + "/second.win", CreateGame("obj_second", 1));
    m_info.codeEntryCount = 2;
    m_info.codeTable = g_passTable;
    CompiledGame_SetInfo(&m_info);
    const char* argv[] = {"tavrine", "-headless", "-game", "first.win", "-exit", "second.win"};
    const int code = Runner_Main(6, argv);
    GC_StopThread();
    Debug_ResetBreakpoints();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(g_breakpointsLeft, 1) << "the first pass set its breakpoint";
    EXPECT_GT(g_pollCounterLeft, 0u) << "the first pass ran code towards the next poll";
    EXPECT_EQ(g_breakpointsSeen, 0) << "the second pass ran";
    EXPECT_EQ(g_pollCounterSeen, 0u);
}

} // namespace
