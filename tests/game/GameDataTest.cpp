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

// A damaged copy of the built file whose list the game needs is shorter, empty or missing its first entry is
// refused with a message, never started with part of the game gone (the audio and texture-page lists used to
// be dropped silently, and a missing shader stopped the game at its first step).
TEST(GameDriverRun, DamagedListsOfTheBuiltFileAreRefusedWithAMessage)
{
    const std::vector<uint8_t> good = DataFile();
    ASSERT_FALSE(good.empty());
    auto word = [](const std::vector<uint8_t>& f, uint32_t at) {
        return uint32_t(f[at]) | uint32_t(f[at + 1]) << 8 | uint32_t(f[at + 2]) << 16 | uint32_t(f[at + 3]) << 24;
    };
    auto put = [](std::vector<uint8_t>& f, uint32_t at, uint32_t v) {
        for (uint32_t i = 0; i < 4; ++i)
            f[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    struct Case
    {
        const char* tag;
        int damage; // 0: count 0, 1: count one less, 2: first offset 0
        const char* message;
    };
    const Case cases[] = {
        {"OBJT", 0, "object list holds 0 entries"},   {"OBJT", 1, "object list holds 31 entries"},
        {"OBJT", 2, "object list has no entry 0"},    {"ROOM", 1, "room list holds 4 entries"},
        {"ROOM", 2, "room list has no entry 0"},      {"SPRT", 1, "sprite list holds 16 entries"},
        {"SPRT", 2, "sprite list has no entry 0"},    {"SOND", 0, "sound list holds 0 entries"},
        {"SOND", 2, "sound list has no entry 0"},     {"SCPT", 1, "script list holds 147 entries"},
        {"TXTR", 0, "texture list holds 0 entries"},  {"AUDO", 0, "audio list has no entry for sound"},
        {"AUDO", 1, "audio list has no entry for sound"}, {"AUDO", 2, "audio list has no entry for sound 0"},
        {"TPAG", 0, "texture-page list does not hold frame 0 of sprite 0"},
        {"TPAG", 1, "texture-page list does not hold frame"},
        {"SHDR", 0, "shader list holds 0 entries"},   {"SHDR", 2, "shader list"},
    };
    const std::vector<datapack::ChunkInfo> chunks = datapack::ListChunks(good);
    for (const Case& c : cases) {
        const datapack::ChunkInfo* chunk = nullptr;
        for (const auto& info : chunks)
            if (info.tag == c.tag) chunk = &info;
        ASSERT_NE(chunk, nullptr) << c.tag;
        std::vector<uint8_t> bytes = good;
        if (c.damage == 0) put(bytes, chunk->offset, 0);
        if (c.damage == 1) put(bytes, chunk->offset, word(bytes, chunk->offset) - 1);
        if (c.damage == 2) put(bytes, chunk->offset + 4, 0);
        GameDriver::Settings settings;
        settings.dataFile = bytes;
        GameDriver driver(settings);
        EXPECT_FALSE(driver.Start()) << c.tag << " " << c.damage << ": the game started";
        EXPECT_NE(driver.Error().find(c.message), std::string::npos)
            << c.tag << " " << c.damage << ": " << driver.Error();
    }
}
