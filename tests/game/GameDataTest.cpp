// The built game data file against the linked game: the code table agrees with the file, the game starts, and
// seeded runs repeat exactly.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "GameFunctions.h"
#include "core/CInstance.h"
#include "datapack/FormWriter.h"
#include "script/CompiledGame.h"
#include "support/GameDriver.h"

namespace {

std::vector<uint8_t> DataFile()
{
    std::ifstream in(TAVRINE_GAME_DATA, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(GameData, EveryCodeIndexNamesTheFunctionOfTheTable)
{
    std::vector<uint8_t> file = DataFile();
    ASSERT_FALSE(file.empty());
    const datapack::ChunkInfo* code = nullptr;
    std::vector<datapack::ChunkInfo> chunks = datapack::ListChunks(file);
    for (const auto& c : chunks)
        if (c.tag == "CODE") code = &c;
    ASSERT_NE(code, nullptr);
    std::vector<std::string> names;
    std::string error;
    ASSERT_TRUE(CodeChunk_ReadNames(file.data() + code->offset, code->length, file.data(), file.size(), &names, &error))
        << error;
    CompiledGameInfo info;
    ASSERT_TRUE(CompiledCode_GetInfo(&info));
    ASSERT_EQ(info.codeEntryCount, static_cast<int32_t>(names.size()));
    CompiledGame_SetInfo(&info);
    EXPECT_TRUE(CompiledGame_CheckCodeNames(names)) << CompiledGame_LastError();
    // Each entry carries the routine of its form, and that routine is the function of the frame's name.
    for (int32_t i = 0; i < info.codeEntryCount; ++i) {
        const CompiledCodeEntry& e = info.codeTable[i];
        EXPECT_EQ(names[static_cast<size_t>(i)], e.frameName);
        EXPECT_NE(e.scriptRoutine == nullptr, e.eventRoutine == nullptr) << e.frameName;
    }
    CompiledGame_SetInfo(nullptr);
}

TEST(GameData, TheRoomCodesAreBoundByName)
{
    CompiledGameInfo info;
    ASSERT_TRUE(CompiledCode_GetInfo(&info));
    bool found = false;
    for (int32_t i = 0; i < info.codeEntryCount; ++i)
        if (std::string(info.codeTable[i].frameName) == "qil_RoomCC_rm_gameplay_0_PreCreate") {
            EXPECT_EQ(info.codeTable[i].eventRoutine, &qil_RoomCC_rm_gameplay_0_PreCreate);
            found = true;
        }
    EXPECT_TRUE(found);
}

TEST(GameDriverRun, TheGameStartsInItsFirstRoomWithThePersistentObject)
{
    GameDriver d;
    ASSERT_TRUE(d.Start()) << d.Error();
    EXPECT_EQ(d.RoomIndex(), rm_init);
    EXPECT_EQ(d.RunFrames(10), 10);
    EXPECT_EQ(d.Count(obj_persistent), 1);
}

TEST(GameDriverRun, TwoSeededRunsGiveTheSameState)
{
    std::string first, second;
    for (std::string* dump : {&first, &second}) {
        // Music and sounds off: a voice's id counts on across the games of one process.
        GameDriver::Settings settings;
        settings.saveFile = "{\"music\":0,\"sounds\":0}";
        GameDriver d(settings);
        ASSERT_TRUE(d.Start()) << d.Error();
        d.Tap(39, 5);
        d.RunFrames(300);
        *dump = d.StateDump();
    }
    EXPECT_EQ(first, second);
    EXPECT_NE(first.find("frame 300"), std::string::npos);
}

TEST(GameDriverRun, TwoSeededRunsDrawTheSameFramesAndReachTheMenu)
{
    std::vector<uint8_t> first, second;
    for (std::vector<uint8_t>* frame : {&first, &second}) {
        GameDriver::Settings settings;
        settings.pixels = true;
        settings.saveFile = "{\"music\":0,\"sounds\":0}";
        GameDriver d(settings);
        ASSERT_TRUE(d.Start()) << d.Error();
        d.RunFrames(300);
        // The first room has moved on to the menu, and the persistent object came along.
        EXPECT_EQ(d.RoomIndex(), rm_menu);
        EXPECT_EQ(d.Count(obj_persistent), 1);
        EXPECT_EQ(d.Count(obj_menu), 1);
        int32_t w = 0, h = 0;
        *frame = d.FramePixels(&w, &h);
        ASSERT_GT(w, 0);
    }
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(first == second) << "the two runs drew different frames";
    // The frame shows the menu, not an empty screen.
    size_t lit = 0;
    for (size_t i = 0; i + 3 < first.size(); i += 4)
        lit += (first[i] | first[i + 1] | first[i + 2]) > 64;
    EXPECT_GT(lit, first.size() / 4 / 50);
}

} // namespace
