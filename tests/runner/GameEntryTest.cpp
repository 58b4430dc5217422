// The program entry playing a whole game: a data file written by datapack whose compiled code (native routines
// of this test) ends the game with exit code 7 after 120 steps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "CountGame.h"
#include "RunnerFixture.h"
#include "core/CInstance.h"
#include "core/GCCollect.h"
#include "core/StackTrace.h"
#include "datapack/GraphicsChunks.h"
#include "datapack/ObjectChunks.h"
#include "datapack/RoomChunks.h"
#include "datapack/ScriptChunks.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/GRDevice.h"
#include "render/TextureTable.h"
#include "room/EventDispatch.h"
#include "runner/RunState.h"
#include "script/BuiltinFunctions.h"

namespace {

// Counts the calls of CountStep in this process. It is a global because the routine is called
// through a plain function pointer, so a test that checks the count must zero it before the run.
int g_steps = 0;

// Only the call that brings the count to exactly 120 goes on; calls 1 to 119 return at once, and
// so would a 121st, so game_end is requested a single time. The built-in is looked up by name and
// called with 7, the value the test expects back from Runner_Main.
void CountStep(CInstance* self, CInstance* other)
{
    if (++g_steps != 120) return;
    int32_t gameEnd = -1;
    ASSERT_TRUE(Code_Function_Find("game_end", &gameEnd));
    RValue result = RValue_MakeUndefined();
    RValue code = RValue_MakeReal(7);
    RValue* args[] = {&code};
    VM_CallBuiltin(self, other, &result, 1, gameEnd, args);
}

CompiledSymbol g_symbol{"qil_Object_obj_counter_Step_0", 100000};
// The table name and the symbol name are the same string, which is also the name the broken game
// below writes into its code chunk.
CompiledCodeEntry g_table[] = {{"qil_Object_obj_counter_Step_0", nullptr, CountStep, &g_symbol}};
// A single null element gives the variable and function lists a valid array that names no symbol.
CompiledSymbol* g_none[] = {nullptr};

class GameEntryTest : public RunnerFixture
{
};

} // namespace

TEST_F(GameEntryTest, CountGameEndsWithItsExitCodeAfter120Steps)
{
    std::vector<uint8_t> bytes = CountGameData();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the program opens the file.
    std::ofstream(m_dir + "/count.win", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    // This is a local registered by address, so the registration is cleared again before the test
    // returns.
    CompiledGameInfo info;
    info.codeEntryCount = 1;
    info.codeTable = g_table;
    info.variableSymbols = g_none;
    info.functionSymbols = g_none;
    info.stackTraceRoot = &VM_StackTraceHead;
    CompiledGame_SetInfo(&info);
    // This run has no -headless argument, so SDL itself must be told to work without a display,
    // and before the program initialises its video.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    g_steps = 0;
    const char* argv[] = {"tavrine", "-game", "count.win", "-output", "out.txt"};
    int code = Runner_Main(5, argv);
    GC_StopThread(); // the program's collector thread must not outlive this test's heap
    CompiledGame_SetInfo(nullptr);
    // Undoes the redirection made by -output before the file is read back.
    Console_SetOutputFile(nullptr);

    EXPECT_EQ(code, 7);
    EXPECT_EQ(g_steps, 120);
    std::string out = ReadTextFile(m_dir + "/out.txt");
    // Both markers must be found before their positions are compared: a missing end marker gives
    // npos, the largest value, and the order check alone would pass.
    EXPECT_NE(out.find("Entering main loop."), std::string::npos) << out;
    EXPECT_NE(out.find("###game_end###7"), std::string::npos) << out;
    EXPECT_LT(out.find("Entering main loop."), out.find("###game_end###7"));
}

TEST_F(GameEntryTest, FailedPreparationExitsNonZeroUnderHeadless)
{
    // The global-initialisation list names a code entry the program does not have: the preparation fails.
    datapack::FormWriter form;
    datapack::Gen8 gen8;
    gen8.projectName = "Broken";
    // The room order names the one room written below, so a missing room is not what stops this
    // game.
    gen8.roomOrder = {0};
    datapack::WriteGEN8(form, gen8);
    datapack::WriteOPTN(form, datapack::Options{});
    datapack::WriteROOM(form, {datapack::Room{}});
    datapack::WriteCODE(form, {"qil_Object_obj_counter_Step_0"});
    // The code chunk holds one entry, so 0 is the only valid index and 5 names nothing.
    datapack::WriteGLOB(form, {5});
    datapack::WriteCodeIndexList(form, "QMEN", {});
    std::vector<uint8_t> bytes = form.Build();
    std::ofstream(m_dir + "/broken.win", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    CompiledGameInfo info;
    info.codeEntryCount = 1;
    info.codeTable = g_table;
    info.variableSymbols = g_none;
    info.functionSymbols = g_none;
    info.stackTraceRoot = &VM_StackTraceHead;
    CompiledGame_SetInfo(&info);
    const char* argv[] = {"tavrine", "-headless", "-game", "broken.win"};
    // The statement runs in a child process, where std::exit turns the return value into the exit
    // status. The empty pattern accepts whatever is printed. The parent never runs the program, so
    // it has no collector thread to stop, only its own registration to clear.
    EXPECT_EXIT(std::exit(Runner_Main(4, argv)), ::testing::ExitedWithCode(1), "");
    CompiledGame_SetInfo(nullptr);
}

TEST_F(GameEntryTest, APassLetsGoOfTheTexturesOfItsPagesBeforeTheDeviceGoes)
{
    // Two passes (the first names the second in its exit file) of a game with two texture pages: each pass's
    // shut-down empties the texture table, so no entry outlives the device that made its texture.
    datapack::FormWriter form;
    datapack::Gen8 gen8;
    gen8.projectName = "Pages";
    datapack::WriteGEN8(form, gen8);
    datapack::WriteOPTN(form, datapack::Options{});
    datapack::WriteROOM(form, {datapack::Room{}});
    datapack::WriteCodeIndexList(form, "QMEN", {});
    datapack::Image red(4, 4, 0xFF0000FFu), green(2, 8, 0xFF00FF00u);
    datapack::WriteTXTR(form, {{0, 0, datapack::EncodePNG(red)}, {0, 0, datapack::EncodePNG(green)}}, true);
    std::vector<uint8_t> bytes = form.Build();
    // Both passes get the same bytes; the different names let the log show which one was loaded.
    for (const char* name : {"/pages.win", "/again.win"})
        std::ofstream(m_dir + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    Texture_FreeAll(); // whatever earlier tests of the binary made
    const char* argv[] = {"tavrine",   "-headless", "-game",        "pages.win",
                          "-exit",     "again.win", "-debugoutput", "passes.log"};
    int code = Runner_Main(8, argv);
    GC_StopThread();
    Console_SetDebugOutputFile(nullptr);
    std::string log = ReadTextFile(m_dir + "/passes.log");
    EXPECT_EQ(code, 0) << log;
    // Without this check an empty texture table could come from a single pass.
    EXPECT_NE(log.find("RunnerLoadGame: " + m_dir + "/again.win"), std::string::npos) << "the second pass ran\n" << log;
    EXPECT_EQ(Texture_Count(), 0);
}

TEST_F(GameEntryTest, AFileWithoutAWindowSizeRunsInAWindowOfItsFirstRoomsSize)
{
    // A window size of 0 x 0 used to reach the device as it stood: no swap chain, and the game ran unseen.
    struct Case
    {
        uint8_t version;
        uint32_t width, height;
    };
    // The middle case has only its width missing and still expects 352x224, not 352x480: one zero
    // discards the whole stored size.
    const Case cases[] = {{17, 0, 0}, {17, 0, 480}, {7, 0, 0}};
    for (const Case& c : cases) {
        datapack::FormWriter form;
        datapack::Gen8 gen8;
        gen8.projectName = "Sized";
        gen8.bytecodeVersion = c.version;
        gen8.windowWidth = c.width;
        gen8.windowHeight = c.height;
        gen8.roomOrder = {0};
        datapack::WriteGEN8(form, gen8);
        datapack::WriteOPTN(form, datapack::Options{});
        datapack::Room room;
        room.width = 352;
        room.height = 224;
        datapack::WriteROOM(form, {room});
        datapack::WriteCodeIndexList(form, "QMEN", {});
        std::vector<uint8_t> bytes = form.Build();
        std::ofstream(m_dir + "/sized.win", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Clears what the previous case left, so the checks below can only pass on a size set by
        // this run.
        GR_Display().swapChainWidth = GR_Display().swapChainHeight = 0;
        const char* argv[] = {"tavrine", "-headless", "-game", "sized.win"};
        int code = Runner_Main(4, argv);
        GC_StopThread();
        // The version is a uint8_t, which a stream would print as a character without the cast.
        EXPECT_EQ(code, 0) << int(c.version) << " " << c.width << "x" << c.height;
        EXPECT_EQ(GR_Display().swapChainWidth, 352) << int(c.version) << " " << c.width << "x" << c.height;
        EXPECT_EQ(GR_Display().swapChainHeight, 224) << int(c.version) << " " << c.width << "x" << c.height;
        // The cases share one process, so the state is reset before the next program run.
        ResetAll();
    }
}

TEST_F(GameEntryTest, AStartWhoseDeviceGivesNoSwapChainEndsWithAnError)
{
    std::vector<uint8_t> bytes = CountGameData();
    std::ofstream(m_dir + "/count.win", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Called only inside the exit test's child process, so the replaced device factory and the
    // failing option do not reach later tests.
    auto startWithoutSwapChain = [] {
        platform::gfx::SetDeviceFactory(platform::gfx::CreateRecordingDevice);
        platform::gfx::RecordingDevice::NextOptions().failSwapChain = true;
        const char* argv[] = {"tavrine", "-headless", "-game", "count.win"};
        return Runner_Main(4, argv);
    };
    // The exit code alone would also fit other failed starts; the message, matched on the error
    // stream, ties it to the swap chain.
    EXPECT_EXIT(std::exit(startWithoutSwapChain()), ::testing::ExitedWithCode(1),
                "Failed to initialise graphics: no device and swap chain of 640x480");
}
