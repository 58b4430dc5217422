// The data file against the linked game: every list the compiled code names by index must hold those entries,
// and a game needs a room to start in. A damaged file that drops one is refused with a message naming the list
// instead of running with part of the game missing.
#include "RunnerFixture.h"
#include "core/StackTrace.h"
#include "datapack/AudioChunks.h"
#include "datapack/GraphicsChunks.h"
#include "datapack/ObjectChunks.h"
#include "datapack/RoomChunks.h"
#include "datapack/ScriptChunks.h"
#include "runner/StartUp.h"

namespace {

void ListsTestEvent(CInstance*, CInstance*) {}

CompiledSymbol g_listsSymbol{"qil_Object_obj_a_Step_0", 100000};
CompiledCodeEntry g_listsTable[] = {{"qil_Object_obj_a_Step_0", nullptr, ListsTestEvent, &g_listsSymbol}};
CompiledSymbol* g_listsNone[] = {nullptr};

// What the fixture's data file holds; each case shortens one list or leaves a hole in it.
struct ListsFile
{
    int32_t rooms = 2;
    int32_t objects = 2;
    int32_t sprites = 2;
    int32_t sounds = 2;
    int32_t scripts = 2;
    int32_t textures = 1;
    int32_t hole = -1;             // the index left empty (offset 0) in the list named below
    std::string holeIn;            // "room", "object", "sprite", "sound" or "script"
    bool withCode = true;          // the file carries the game's code table
};

std::vector<uint8_t> BuildListsFile(const ListsFile& l)
{
    datapack::FormWriter f;
    datapack::Gen8 g;
    g.projectName = "Lists";
    for (int32_t i = 0; i < l.rooms; ++i)
        if (!(l.holeIn == "room" && l.hole == i)) g.roomOrder.push_back(i);
    datapack::WriteGEN8(f, g);
    datapack::WriteOPTN(f, datapack::Options{});
    if (l.withCode) datapack::WriteCODE(f, {"qil_Object_obj_a_Step_0"});
    std::vector<datapack::ScriptRecord> scripts(static_cast<size_t>(l.scripts));
    for (int32_t i = 0; i < l.scripts; ++i) {
        scripts[static_cast<size_t>(i)].name = "qil_Script_s" + std::to_string(i);
        scripts[static_cast<size_t>(i)].present = !(l.holeIn == "script" && l.hole == i);
    }
    if (l.scripts > 0) datapack::WriteSCPT(f, scripts);
    std::vector<datapack::ObjectType> objects(static_cast<size_t>(l.objects));
    for (int32_t i = 0; i < l.objects; ++i) {
        objects[static_cast<size_t>(i)].name = "obj_" + std::to_string(i);
        objects[static_cast<size_t>(i)].present = !(l.holeIn == "object" && l.hole == i);
        objects[static_cast<size_t>(i)].events.resize(15);
    }
    if (l.objects > 0) datapack::WriteOBJT(f, objects, g.bytecodeVersion);
    std::vector<std::optional<datapack::SpriteRecord>> sprites(static_cast<size_t>(l.sprites));
    for (int32_t i = 0; i < l.sprites; ++i) {
        if (l.holeIn == "sprite" && l.hole == i) continue;
        datapack::SpriteRecord r;
        r.name = "spr_" + std::to_string(i);
        sprites[static_cast<size_t>(i)] = r;
    }
    if (l.sprites > 0) datapack::WriteSPRT(f, sprites, {}, true);
    std::vector<datapack::Sound> sounds(static_cast<size_t>(l.sounds));
    std::vector<std::vector<uint8_t>> audio;
    for (int32_t i = 0; i < l.sounds; ++i) {
        sounds[static_cast<size_t>(i)].name = "snd_" + std::to_string(i);
        sounds[static_cast<size_t>(i)].present = !(l.holeIn == "sound" && l.hole == i);
        sounds[static_cast<size_t>(i)].audioIndex = i;
        if (!(l.holeIn == "audio" && l.hole == i)) audio.push_back(datapack::BuildWav(1, 8000, 8, {128, 128}));
    }
    if (l.sounds > 0) datapack::WriteSOND(f, sounds);
    if (l.sounds > 0) datapack::WriteAUDO(f, audio);
    std::vector<datapack::TexturePage> pages(static_cast<size_t>(l.textures));
    for (auto& page : pages)
        page.data = datapack::EncodePNG(datapack::Image(2, 2, 0xFF0000FFu));
    if (l.textures > 0) datapack::WriteTXTR(f, pages, true);
    std::vector<datapack::Room> rooms(static_cast<size_t>(l.rooms));
    for (int32_t i = 0; i < l.rooms; ++i) {
        rooms[static_cast<size_t>(i)].name = "room_" + std::to_string(i);
        rooms[static_cast<size_t>(i)].present = !(l.holeIn == "room" && l.hole == i);
    }
    if (l.rooms > 0) datapack::WriteROOM(f, rooms);
    datapack::WriteCodeIndexList(f, "QMEN", {});
    return f.Build();
}

class GameListsTest : public RunnerFixture
{
protected:
    void SetUp() override
    {
        RunnerFixture::SetUp();
        GameData_SetTextureCreator(nullptr);
        m_info.codeEntryCount = 1;
        m_info.codeTable = g_listsTable;
        m_info.variableSymbols = g_listsNone;
        m_info.functionSymbols = g_listsNone;
        m_info.stackTraceRoot = &VM_StackTraceHead;
        m_info.needs = CompiledGameNeeds{2, 2, 2, 2, 2, 1};
        CompiledGame_SetInfo(&m_info);
    }
    void TearDown() override
    {
        Runner_FreeModules();
        CompiledGame_SetInfo(nullptr);
        RunnerFixture::TearDown();
    }

    // What one pass of the program leaves goes as its shut-down frees it (rooms, sprites and sounds included).
    void NextPass()
    {
        Runner_FreeModules();
        ResetAll();
        CompiledGame_SetInfo(&m_info);
    }

    // The load as the start-up runs it: the header pass, then the chunk walk with the start-up's checks.
    bool LoadLikeTheStartUp(const std::vector<uint8_t>& bytes)
    {
        g_LoadedGame.image = bytes;
        const auto& img = g_LoadedGame.image;
        return LoadGameHeader(img.data(), static_cast<uint32_t>(img.size())) && LoadGameData();
    }

    CompiledGameInfo m_info;
};

} // namespace

TEST_F(GameListsTest, ListsThatCannotHoldWhatTheGameNamesAreRefused)
{
    struct Case
    {
        const char* what;
        ListsFile file;
        const char* message; // null: loads
    };
    auto with = [](auto change) {
        ListsFile l;
        change(l);
        return l;
    };
    const Case cases[] = {
        {"every list as the game needs", ListsFile{}, nullptr},
        {"rooms one short", with([](ListsFile& l) { l.rooms = 1; }), "room list holds 1 entries; the game needs 2"},
        {"objects one short", with([](ListsFile& l) { l.objects = 1; }),
         "object list holds 1 entries; the game needs 2"},
        {"no objects", with([](ListsFile& l) { l.objects = 0; }), "object list holds 0 entries; the game needs 2"},
        {"sprites one short", with([](ListsFile& l) { l.sprites = 1; }),
         "sprite list holds 1 entries; the game needs 2"},
        {"sounds one short", with([](ListsFile& l) { l.sounds = 1; }), "sound list holds 1 entries; the game needs 2"},
        {"no sounds", with([](ListsFile& l) { l.sounds = 0; }), "sound list holds 0 entries; the game needs 2"},
        {"scripts one short", with([](ListsFile& l) { l.scripts = 1; }),
         "script list holds 1 entries; the game needs 2"},
        {"no textures", with([](ListsFile& l) { l.textures = 0; }), "texture list holds 0 entries; the game needs 1"},
        // A first offset of 0 leaves the list as long as it was, with the game's entry 0 missing.
        {"first sprite missing", with([](ListsFile& l) { l.holeIn = "sprite", l.hole = 0; }),
         "sprite list has no entry 0"},
        {"second object missing", with([](ListsFile& l) { l.holeIn = "object", l.hole = 1; }),
         "object list has no entry 1"},
        {"first sound missing", with([](ListsFile& l) { l.holeIn = "sound", l.hole = 0; }),
         "sound list has no entry 0"},
        {"first script missing", with([](ListsFile& l) { l.holeIn = "script", l.hole = 0; }),
         "script list has no entry 0"},
        // The sounds kept in the file play from their audio entries: a shorter audio list drops the last one.
        {"last sound without audio", with([](ListsFile& l) { l.holeIn = "audio", l.hole = 1; }),
         "audio list has no entry for sound 1"},
        {"second room missing", with([](ListsFile& l) { l.holeIn = "room", l.hole = 1; }),
         "room list has no entry 1"},
        // Longer lists are no fault: the game names only its own entries.
        {"more of everything", with([](ListsFile& l) { l.rooms = l.objects = l.sprites = l.sounds = l.scripts = 3; }),
         nullptr},
    };
    for (const Case& c : cases) {
        NextPass();
        const bool loaded = LoadLikeTheStartUp(BuildListsFile(c.file));
        if (c.message == nullptr) {
            EXPECT_TRUE(loaded) << c.what << ": " << GameData_LastError();
        } else {
            EXPECT_FALSE(loaded) << c.what;
            EXPECT_NE(GameData_LastError().find(c.message), std::string::npos) << c.what << ": " << GameData_LastError();
        }
    }
}

TEST_F(GameListsTest, AFileWithoutRoomsIsRefusedAtTheStart)
{
    // Whatever the linked game needs, a game starts in a room: without one it would run a main loop that shows
    // and does nothing.
    m_info.needs = CompiledGameNeeds{};
    for (bool withCode : {true, false}) {
        NextPass();
        ListsFile l;
        l.rooms = 0;
        l.withCode = withCode;
        EXPECT_FALSE(LoadLikeTheStartUp(BuildListsFile(l))) << withCode;
        EXPECT_NE(GameData_LastError().find("room list is empty"), std::string::npos) << GameData_LastError();
        NextPass();
        l.rooms = 1;
        EXPECT_TRUE(LoadLikeTheStartUp(BuildListsFile(l))) << withCode << ": " << GameData_LastError();
    }
}
