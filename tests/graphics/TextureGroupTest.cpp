// Texture groups and embedded images of the data file: their records, the page numbers rewritten to texture
// indices, lookups by name, and the residency and listing built-ins.
#include "GraphicsDataFixture.h"

#include "core/Console.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/ValueTestUtil.h"
#include "graphics/TextureGroupBuiltins.h"
#include "graphics/TextureDebugLog.h"
#include "graphics/TextureGroups.h"
#include "render/TextureTable.h"
#include "render/PlatformTextures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace graphicstest;

namespace {

// Tests how a loaded data file's texture groups and embedded images can be looked up, made
// resident, flushed and logged. The fixture builds one file with two pages, two groups and three
// images, and most tests load it and then query it through the C++ lookups or through Call, which
// gets a built-in from Routine and turns its result into plain doubles. The console hook collects
// the text that the tests on messages compare. The last test writes damaged chunks by hand and
// expects the load to fail with a given message.
BuiltinRoutine Routine(const char* name)
{
    size_t n = 0;
    const BuiltinTableEntry* t = Graphics_TextureGroupBuiltinTable(&n);
    for (size_t i = 0; i < n; ++i)
        if (std::string(t[i].name) == name) return t[i].routine;
    ADD_FAILURE() << "no built-in " << name;
    return nullptr;
}

// Calls a built-in with one argument; the result's reals (one for a real result, the elements of an array).
std::vector<double> Call(const char* name, RValue argument, std::string* error = nullptr)
{
    RValue result = RValue_MakeUndefined();
    // An error raised by the built-in comes back as text instead of ending the test. If the caller
    // passes no error pointer that text is dropped, and the failed call looks like one with an
    // empty result.
    const std::string e = valuetest::ErrorOf([&] { Routine(name)(result, nullptr, nullptr, 1, &argument); });
    if (error) *error = e;
    std::vector<double> out;
    // Only a real or an array adds to the list. Undefined and other kinds give an empty vector, so
    // an expected {} can't tell an empty array from no result at all.
    if (RValue_Kind(&result) == KIND_REAL) out.push_back(result.real);
    if (RValue_Kind(&result) == KIND_ARRAY)
        for (int32_t i = 0; i < result.arr->m_length; ++i)
            out.push_back(result.arr->m_elements[i].real);
    RValue_Free(&result);
    // The argument is freed here, so callers hand over a fresh value, such as a new string, and
    // must not use or free it afterwards.
    RValue_Free(&argument);
    return out;
}

class TextureGroupTest : public GraphicsDataTest
{
protected:
    void SetUp() override
    {
        GraphicsDataTest::SetUp();
        // The text is emptied after the base set-up, so each test starts with no messages left by
        // an earlier one.
        ConsoleText().clear();
        Console_SetDebuggerHook(CaptureConsole);
    }
    void TearDown() override
    {
        // The hook goes before the base tear-down, so whatever that step prints is not captured.
        Console_SetDebuggerHook(nullptr);
        GraphicsDataTest::TearDown();
    }
    // Builds the file shared by most tests. The two arguments are the versions written for the
    // group chunk and the image chunk: with 1 and 1 the groups and images are loaded, with 2 and 3
    // neither is.
    GraphicsFile File(int32_t groupVersion, int32_t imageVersion)
    {
        GraphicsFile file;
        // The pages differ in size, 8 x 8 and 4 x 4, so a test can tell from a width which page an
        // entry leads to.
        file.images = {SolidImage(8, 8, 0xFFFFFFFF), SolidImage(4, 4, 0xFF0000FF)};
        datapack::TextureGroupRecord all;
        all.name = "Default";
        // The file has only pages 0 and 1, so 5 is a page number that can't be turned into a
        // texture index.
        all.pages = {0, 5};
        all.sprites = {0, 2};
        all.fonts = {1};
        all.tilesets = {3};
        datapack::TextureGroupRecord ready;
        ready.name = "Ready";
        // Page 0 is also in the first group. Lookups by texture therefore have two candidates,
        // while this group, holding nothing else, can become fully resident.
        ready.pages = {0};
        file.groups = {all, ready};
        file.groupVersion = groupVersion;
        // The second name contains the first, which tells a search for a whole name from a search
        // for a part. The number is the page entry the image uses, and -1 means it has none.
        file.embedded = {{"pt_shape_disk", 0}, {"my_pt_shape_disk_big", 1}, {"none", -1}};
        file.embeddedVersion = imageVersion;
        return file;
    }
};

TEST_F(TextureGroupTest, GroupsNameTheirAssetsAndTheirPagesBecomeTextureIndices)
{
    // Textures made before the file's, so that its page is not texture 0.
    const uint8_t coverage[1] = {255};
    const int32_t before[2] = {Texture_CreateFromAlpha(1, 1, coverage), Texture_CreateFromAlpha(1, 1, coverage)};
    GraphicsFile file = File(1, 1);
    ASSERT_TRUE(Load(file.Build())) << GameData_LastError();
    ASSERT_EQ(TextureGroup_Count(), 2);
    const TextureGroup* g = TextureGroup_Find("Default");
    ASSERT_NE(g, nullptr);
    // Group names are matched with their case, and a null name finds nothing instead of crashing.
    EXPECT_EQ(TextureGroup_Find("default"), nullptr);
    EXPECT_EQ(TextureGroup_Find(nullptr), nullptr);
    const int32_t page = g_LoadedGame.pageTextures.at(0);
    ASSERT_NE(page, 0) << "the page's texture index must differ from its page number for this test";
    // The page within the file's pages is rewritten; the number beyond them stays.
    EXPECT_EQ(g->textures, (std::vector<int32_t>{page, 5}));
    // Both groups hold this texture; the lookup gives the one that comes first in the file.
    EXPECT_EQ(TextureGroup_FindByTexture(page), g);
    EXPECT_EQ(TextureGroup_FindByTexture(5), g);
    // Picks an index that is in neither group: 6, or 7 should the page itself have become texture
    // 6.
    EXPECT_EQ(TextureGroup_FindByTexture(page == 6 ? 7 : 6), nullptr);

    EXPECT_EQ(Call("texturegroup_get_textures", valuetest::Str("Default")), (std::vector<double>{double(page), 5}));
    // Sprite, font and tileset numbers come back just as they were written; only the page list is
    // rewritten on load.
    EXPECT_EQ(Call("texturegroup_get_sprites", valuetest::Str("Default")), (std::vector<double>{0, 2}));
    EXPECT_EQ(Call("texturegroup_get_fonts", valuetest::Str("Default")), (std::vector<double>{1}));
    EXPECT_EQ(Call("texturegroup_get_tilesets", valuetest::Str("Default")), (std::vector<double>{3}));
    EXPECT_EQ(Call("texturegroup_get_sprites", valuetest::Str("Missing")), (std::vector<double>{}));
    RValue result = RValue_MakeUndefined();
    // Called directly because Call passes one argument every time, and this case needs none.
    EXPECT_EQ(valuetest::ErrorOf([&] { Routine("texturegroup_get_fonts")(result, nullptr, nullptr, 0, nullptr); }),
              "texturegroup_get_fonts() - needs the name of the texture group");
    for (int32_t t : before)
        Texture_Free(t);
}

TEST_F(TextureGroupTest, GroupsAndTexturesAreMadeResidentAndDropped)
{
    GraphicsFile file = File(1, 1);
    ASSERT_TRUE(Load(file.Build())) << GameData_LastError();
    const int32_t page = g_LoadedGame.pageTextures.at(0);
    // Loading the file does not make its pages resident; the prefetch below does.
    EXPECT_EQ(Call("texture_is_ready", valuetest::Str("Ready")), (std::vector<double>{0}));
    EXPECT_EQ(Call("texture_prefetch", valuetest::Str("Ready")), (std::vector<double>{-1}));
    EXPECT_EQ(Call("texture_is_ready", valuetest::Str("Ready")), (std::vector<double>{1}));
    EXPECT_EQ(Call("texture_is_ready", RValue_MakeReal(page)), (std::vector<double>{1}));
    // The group whose other texture number names no loaded texture is never ready.
    EXPECT_EQ(Call("texture_is_ready", valuetest::Str("Default")), (std::vector<double>{0}));
    // Residency belongs to the texture, not to the group. Flushing by index and prefetching by
    // name, or the other way round, act on the same page, so each step is checked through the
    // other form.
    Call("texture_flush", RValue_MakeReal(page));
    EXPECT_EQ(Call("texture_is_ready", RValue_MakeReal(page)), (std::vector<double>{0}));
    Call("texture_prefetch", RValue_MakeReal(page));
    EXPECT_EQ(Call("texture_is_ready", valuetest::Str("Ready")), (std::vector<double>{1}));
    Call("texture_flush", valuetest::Str("Ready"));
    EXPECT_EQ(Call("texture_is_ready", RValue_MakeReal(page)), (std::vector<double>{0}));

    // An unknown group name is no error for the script: the query answers 0, and each of the three
    // calls writes one console line that starts with its own name.
    EXPECT_EQ(Call("texture_is_ready", valuetest::Str("Nope")), (std::vector<double>{0}));
    Call("texture_prefetch", valuetest::Str("Nope"));
    Call("texture_flush", valuetest::Str("Nope"));
    EXPECT_NE(ConsoleText().find("texture_is_ready(): Texture group Nope not found\n"), std::string::npos);
    EXPECT_NE(ConsoleText().find("texture_prefetch(): Texture group Nope not found\n"), std::string::npos);
    EXPECT_NE(ConsoleText().find("texture_flush(): Texture group Nope not found\n"), std::string::npos);
    // Indices of no loaded texture do nothing.
    EXPECT_EQ(Call("texture_prefetch", RValue_MakeReal(999)), (std::vector<double>{-1}));
    EXPECT_EQ(Call("texture_is_ready", RValue_MakeReal(-3)), (std::vector<double>{0}));

    EXPECT_EQ(Call("texture_debug_messages", RValue_MakeReal(2)), (std::vector<double>{-1}));
    EXPECT_EQ(Texture_GetDebugLevel(), 2);
    // The level is not part of the loaded file, so it is put back to 0 to keep later tests quiet.
    Call("texture_debug_messages", RValue_MakeReal(0));
}

TEST_F(TextureGroupTest, DebugMessagesLogGroupTexturesAndAtLevelTwoTheRest)
{
    GraphicsFile file = File(1, 1);
    ASSERT_TRUE(Load(file.Build())) << GameData_LastError();
    const int32_t page = g_LoadedGame.pageTextures.at(0);
    const std::vector<uint32_t> px(4 * 4, 0xFFFFFFFFu);
    // This texture comes from raw pixels, 4 * 4 words or 64 bytes, and not from the file, so it
    // belongs to no group.
    const int32_t loose = Texture_CreateFromData(4, 4, px.data(), static_cast<int32_t>(px.size() * 4));
    ASSERT_GE(loose, 0);
    ASSERT_EQ(TextureGroup_FindByTexture(loose), nullptr);
    GRTexture* pageTexture = Texture_GetGRTexture(page);
    GRTexture* looseTexture = Texture_GetGRTexture(loose);
    // The page is in two groups, so the expected name comes from the lookup by texture instead of
    // being fixed here.
    const std::string groupName = TextureGroup_FindByTexture(page)->name;

    // Both textures start out not resident. Otherwise the prefetches below would have nothing to
    // unpack, and silence would prove nothing about the level.
    GR_Texture_Flush(pageTexture);
    GR_Texture_Flush(looseTexture);
    ConsoleText().clear();
    GR_Texture_Prefetch(pageTexture);
    EXPECT_EQ(ConsoleText(), "") << "level 0 logs nothing";
    // Undoes the prefetch while logging is still off, so that the one at level 1 unpacks the page
    // again.
    GR_Texture_Flush(pageTexture);

    Call("texture_debug_messages", RValue_MakeReal(1));
    ConsoleText().clear();
    GR_Texture_Prefetch(pageTexture);
    // The loose texture's two calls sit between those of the page, so an extra line for it would
    // break the exact comparison below.
    GR_Texture_Prefetch(looseTexture);
    GR_Texture_Flush(looseTexture);
    GR_Texture_Flush(pageTexture);
    char unpacked[160], flushed[160];
    // The missing colon after "Height" is part of the message and has to stay for the texts to
    // match.
    std::snprintf(unpacked, sizeof unpacked, "Texture unpacked - Group: \"%s\", Texture ID: %d, Width: %d, Height %d\n",
                  groupName.c_str(), page, pageTexture->width, pageTexture->height);
    std::snprintf(flushed, sizeof flushed, "Texture flushed - Group: \"%s\", Texture ID: %d, Width: %d, Height %d\n",
                  groupName.c_str(), page, pageTexture->width, pageTexture->height);
    EXPECT_EQ(ConsoleText(), std::string(unpacked) + flushed) << "a texture outside every group is not logged at 1";

    Call("texture_debug_messages", RValue_MakeReal(2));
    ConsoleText().clear();
    GR_Texture_Prefetch(looseTexture);
    GR_Texture_Flush(looseTexture);
    // The second flush finds the texture no longer resident and must add no line.
    GR_Texture_Flush(looseTexture);
    char looseFlushed[160];
    std::snprintf(looseFlushed, sizeof looseFlushed, "Texture flushed - Group: None, Texture ID: %d, Width: %d, Height 4\n",
                  loose, looseTexture->width);
    EXPECT_NE(ConsoleText().find("Texture unpacked - Group: None, Texture ID: " + std::to_string(loose)),
              std::string::npos);
    EXPECT_NE(ConsoleText().find(looseFlushed), std::string::npos);
    // Searches again from one character after the first match; finding nothing shows the line was
    // written once.
    EXPECT_EQ(ConsoleText().find(looseFlushed, ConsoleText().find(looseFlushed) + 1), std::string::npos)
        << "a texture that is not resident is not flushed again";
    Call("texture_debug_messages", RValue_MakeReal(0));
    Texture_Free(loose);
}

TEST_F(TextureGroupTest, EmbeddedImagesAreFoundByNameOrByPartOfIt)
{
    GraphicsFile file = File(1, 1);
    ASSERT_TRUE(Load(file.Build())) << GameData_LastError();
    const EmbeddedImage* disk = EmbeddedImage_Find("pt_shape_disk", false);
    ASSERT_NE(disk, nullptr);
    EXPECT_STREQ(disk->name, "pt_shape_disk");
    ASSERT_NE(disk->entry, nullptr);
    EXPECT_EQ(disk->entry->texture, g_LoadedGame.pageTextures.at(0));
    EXPECT_EQ(disk->entry->sourceWidth, 8);
    // Both disk names contain this text when parts are allowed; the earlier image wins.
    EXPECT_EQ(EmbeddedImage_Find("pt_shape_disk", true), disk);
    const EmbeddedImage* big = EmbeddedImage_Find("shape_disk_big", true);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->entry->sourceWidth, 4);
    // The same kind of fragment that was found above fails once the whole name is required.
    EXPECT_EQ(EmbeddedImage_Find("shape_disk", false), nullptr);
    EXPECT_EQ(EmbeddedImage_Find(nullptr, true), nullptr);
    // An image without a page entry is still found by name, so callers have to check its entry for
    // null before using it.
    const EmbeddedImage* none = EmbeddedImage_Find("none", false);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->entry, nullptr);
}

TEST_F(TextureGroupTest, OtherVersionsOfTheChunksLoadWithoutGroupsOrImages)
{
    // An unfamiliar chunk version is not a failed load: the game data loads, and the lookups
    // behave as if there were no groups or images.
    GraphicsFile file = File(2, 3);
    ASSERT_TRUE(Load(file.Build())) << GameData_LastError();
    EXPECT_EQ(TextureGroup_Count(), 0);
    EXPECT_EQ(TextureGroup_Find("Default"), nullptr);
    EXPECT_EQ(Call("texturegroup_get_textures", valuetest::Str("Default")), (std::vector<double>{}));
    EXPECT_EQ(EmbeddedImage_Find("pt_shape_disk", true), nullptr);
}

TEST_F(TextureGroupTest, DamagedRecordsFailTheLoadWithAMessage)
{
    // The words are the chunk's content: a version, a count, then the table. In the first case the
    // count is 3 but a single table word follows; in the third, two images are announced and there
    // are words for one.
    struct Case
    {
        const char* chunk;
        std::vector<uint32_t> words;
        const char* message;
    } cases[] = {
        {"TGIN", {1, 3, 0}, "TGIN: the group table runs past the chunk"},
        {"TGIN", {1, 1, 0x7FFFFFF0}, "TGIN: group 0 lies outside the file"},
        {"EMBI", {1, 2, 0, 0}, "EMBI: the image table runs past the chunk"},
        {"EMBI", {1, 1, 0, 0x7FFFFFF0}, "EMBI: the page entry of image 0 lies outside the file"},
    };
    for (const Case& c : cases) {
        datapack::FormWriter f;
        datapack::Gen8 g;
        // Each file gets a normal GEN8 chunk, leaving the chunk under test as the damaged part.
        datapack::WriteGEN8(f, g);
        datapack::ChunkWriter& chunk = f.Chunk(c.chunk);
        for (uint32_t w : c.words)
            chunk.U32(w);
        EXPECT_FALSE(Load(f.Build())) << c.chunk;
        EXPECT_NE(std::string(GameData_LastError()).find(c.message), std::string::npos)
            << c.chunk << ": " << GameData_LastError();
        // What a failed load left behind is released before the next case loads.
        Runner_FreeGameData();
    }
    // A group whose list runs past the file.
    datapack::FormWriter f;
    datapack::Gen8 g;
    datapack::WriteGEN8(f, g);
    datapack::ChunkWriter& chunk = f.Chunk("TGIN");
    chunk.U32(1);
    chunk.U32(1);
    // The group's own offset points into the chunk, so the load gets past the check that the group
    // lies inside the file. It then stops at 0x7FFFFFF0, which puts a list far beyond the end.
    chunk.OffsetOf(chunk.Here());
    chunk.U32(0);
    chunk.U32(0x7FFFFFF0);
    for (int i = 0; i < 4; ++i)
        chunk.U32(0);
    EXPECT_FALSE(Load(f.Build()));
    EXPECT_NE(std::string(GameData_LastError()).find("TGIN: a list of group 0 runs past the file"), std::string::npos)
        << GameData_LastError();
}

} // namespace
