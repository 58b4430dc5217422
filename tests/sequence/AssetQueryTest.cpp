// Asset tags (the tag manager, the TAGS chunk and the tag members), the asset lookups by name with their order of
// trial, the background table, the language tables, and the script members.
#include <gtest/gtest.h>

#include "SequenceFixture.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "datapack/GraphicsChunks.h"
#include "datapack/ObjectChunks.h"
#include "datapack/PathChunks.h"
#include "datapack/SequenceChunks.h"
#include "graphics/Background.h"
#include "datafile/GeneralInfo.h"
#include "script/Constants.h"
#include "sequence/AssetQueries.h"
#include "sequence/Language.h"
#include "sequence/TagManager.h"

namespace {

class AssetQueryTest : public SequenceFixture
{
protected:
    // Only the name is filled in; a test that needs tile data sets it on the returned record.
    static datapack::BackgroundRecord Background(const char* name)
    {
        datapack::BackgroundRecord b;
        b.name = name;
        return b;
    }
    // Takes over the value and frees it, so the caller must not use it again. A value that is no
    // array gives one marker text, and an element that is no string gives "?", so a wrong type
    // shows up as a difference in the comparison.
    static std::vector<std::string> Strings(RValue v)
    {
        std::vector<std::string> out;
        if (RValue_Kind(&v) == KIND_ARRAY)
            for (int32_t i = 0; i < v.arr->m_length; ++i) {
                const RValue& e = v.arr->m_elements[i];
                out.push_back(RValue_Kind(&e) == KIND_STRING && e.str->m_text != nullptr ? e.str->m_text : "?");
            }
        else
            out.push_back("<not an array>");
        RValue_Free(&v);
        return out;
    }
    // Frees its argument as well. A value that is no array gives an empty list.
    static std::vector<double> Reals(RValue v)
    {
        std::vector<double> out;
        if (RValue_Kind(&v) == KIND_ARRAY)
            for (int32_t i = 0; i < v.arr->m_length; ++i)
                out.push_back(v.arr->m_elements[i].real);
        RValue_Free(&v);
        return out;
    }
    // Takes over the values: each is stored in the array, which holds its own reference, and the
    // local one is then released. An empty list still gives an array, of length 0.
    static RValue Array(std::vector<RValue> values)
    {
        RValue a = RValue_MakeUndefined();
        RValue_MakeNewArray(&a);
        for (size_t i = 0; i < values.size(); ++i) {
            RValue_SetArrayElement(&a, &values[i], nullptr, static_cast<int32_t>(i));
            // Without this release a string element would keep one count more than the array
            // accounts for.
            RValue_Free(&values[i]);
        }
        return a;
    }
    // No list and an empty list both come back empty; a test that must tell them apart asks
    // TagManager::GetTags itself.
    static std::vector<std::string> TagsOf(int32_t index, int32_t type)
    {
        std::vector<std::string> out;
        if (const TagList* l = TagManager::GetTags(index, type))
            for (const char* t : l->tags)
                out.push_back(t);
        return out;
    }
    // True when the call added at least one tag, false when all were held already or the index was
    // refused.
    static bool Add(int32_t index, int32_t type, std::vector<const char*> tags)
    {
        return TagManager::AddTags(index, type, tags.data(), static_cast<int32_t>(tags.size()));
    }
    // With all set, every known tag must be held; otherwise one is enough.
    static bool Has(int32_t index, int32_t type, std::vector<const char*> tags, bool all)
    {
        return TagManager::HasTags(index, type, tags.data(), static_cast<int32_t>(tags.size()), all);
    }
};

TEST_F(AssetQueryTest, TagOperations)
{
    // The second "red" and the empty text are dropped, so one tag remains.
    EXPECT_TRUE(Add(3, ASSET_SPRITE, {"red", "red", ""}));
    EXPECT_EQ(TagsOf(3, ASSET_SPRITE), (std::vector<std::string>{"red"}));
    EXPECT_FALSE(Add(3, ASSET_SPRITE, {"red"})) << "held already";
    EXPECT_TRUE(Has(3, ASSET_SPRITE, {"red", "never used"}, true)) << "an unknown text is ignored";
    // The only text is unknown and so ignored, which leaves nothing that could fail the demand for
    // all tags. The demand for any tag, checked next, finds nothing to match.
    EXPECT_TRUE(Has(3, ASSET_SPRITE, {"never used"}, true));
    EXPECT_FALSE(Has(3, ASSET_SPRITE, {"never used"}, false));
    EXPECT_FALSE(Has(4, ASSET_SPRITE, {"red"}, false)) << "no list";

    EXPECT_TRUE(Add(5, ASSET_SOUND, {"red", "green", "blue"}));
    std::vector<const char*> red = {"red"};
    EXPECT_TRUE(TagManager::RemoveTags(5, ASSET_SOUND, red.data(), 1));
    // The list was red, green, blue. Removing the first moves blue into its place, so the order of
    // the remaining tags is not kept.
    EXPECT_EQ(TagsOf(5, ASSET_SOUND), (std::vector<std::string>{"blue", "green"})) << "the last tag takes the place";
    EXPECT_FALSE(TagManager::RemoveTags(5, ASSET_SOUND, red.data(), 1));
    EXPECT_FALSE(Has(5, ASSET_SOUND, {"red", "green"}, true));
    EXPECT_TRUE(Has(5, ASSET_SOUND, {"red", "green"}, false));

    EXPECT_TRUE(TagManager::ClearTags(5, ASSET_SOUND));
    // Clearing empties the list but keeps it, so GetTags still returns a pointer. Asset 6 below
    // never had a list, and clearing it reports false.
    ASSERT_NE(TagManager::GetTags(5, ASSET_SOUND), nullptr) << "an emptied list stays";
    EXPECT_TRUE(TagsOf(5, ASSET_SOUND).empty());
    EXPECT_FALSE(TagManager::ClearTags(6, ASSET_SOUND));
    // A negative index is refused by adding, removing and clearing alike.
    EXPECT_FALSE(Add(-1, ASSET_SPRITE, {"red"}));
    EXPECT_FALSE(TagManager::RemoveTags(-1, ASSET_SPRITE, red.data(), 1));
    EXPECT_FALSE(TagManager::ClearTags(-1, ASSET_SPRITE));

    EXPECT_TRUE(Add(9, ASSET_ROOM, {"red"}));
    // The type -1 stands for any type. Sound 5 lost its red tag above, so sprite 3 and room 9 are
    // left.
    std::vector<int32_t> any = TagManager::GetAssetIds(red.data(), -1, 1);
    // Sorted because the order of the ids across assets is not something to rely on.
    std::sort(any.begin(), any.end());
    EXPECT_EQ(any, (std::vector<int32_t>{3, 9}));
    EXPECT_EQ(TagManager::GetAssetIds(red.data(), ASSET_SPRITE, 1), (std::vector<int32_t>{3}));
}

TEST_F(AssetQueryTest, TheTagsChunkAndTheTagMembers)
{
    ASSERT_TRUE(Load(Build([](datapack::FormWriter& f) {
        datapack::WritePATH(f, {{true, "pth_a", 0, false, 4, {}}, {true, "pth_b", 0, false, 4, {}}});
        // The third record tags path 7, which the file does not contain. It lets the test tell
        // apart the member that gives names from the one that gives ids.
        datapack::WriteTAGS(f, {"enemy", "boss"}, {{ASSET_PATH, 0, {"enemy"}}, {ASSET_PATH, 1, {"enemy", "boss"}},
                                                   {ASSET_PATH, 7, {"boss"}}});
    }))) << GameData_LastError();
    EXPECT_EQ(TagsOf(1, ASSET_PATH), (std::vector<std::string>{"enemy", "boss"}));
    // A name is enough, since looking it up also yields the asset type; a number needs the type as
    // a second argument, as in the next call.
    EXPECT_EQ(Strings(Call("asset_get_tags", {S("pth_b")})), (std::vector<std::string>{"enemy", "boss"}));
    EXPECT_EQ(Strings(Call("asset_get_tags", {N(0), N(ASSET_PATH)})), (std::vector<std::string>{"enemy"}));
    // The type is part of the key: path 0 is tagged, sprite 0 is not.
    EXPECT_EQ(Strings(Call("asset_get_tags", {N(0), N(ASSET_SPRITE)})), std::vector<std::string>{});
    EXPECT_EQ(Real("asset_has_tags", {S("pth_b"), Array({S("enemy"), S("boss")})}), 1.0);
    EXPECT_EQ(Real("asset_has_tags", {S("pth_a"), Array({S("enemy"), S("boss")})}), 0.0);
    // The number among the texts is passed over, and "enemy" after it still matches.
    EXPECT_EQ(Real("asset_has_any_tag", {S("pth_a"), Array({S("boss"), N(3), S("enemy")})}), 1.0);
    // A single string is accepted in place of an array. Index 0 as a path is pth_a, so the calls
    // by name below see this tag.
    EXPECT_EQ(Real("asset_add_tags", {N(0), S("flying"), N(ASSET_PATH)}), 1.0);
    EXPECT_EQ(Real("asset_remove_tags", {S("pth_a"), S("enemy")}), 1.0);
    EXPECT_EQ(Strings(Call("asset_get_tags", {S("pth_a")})), (std::vector<std::string>{"flying"}));
    // Names: path 7 does not exist, so only the existing ones are named; ids are given whether or not.
    EXPECT_EQ(Strings(Call("tag_get_assets", {S("boss")})), (std::vector<std::string>{"pth_b"}));
    std::vector<double> ids = Reals(Call("tag_get_asset_ids", {S("boss"), N(-1)}));
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<double>{1, 7}));
    EXPECT_TRUE(Reals(Call("tag_get_asset_ids", {S("boss"), N(ASSET_SPRITE)})).empty());
    EXPECT_EQ(Real("asset_clear_tags", {S("pth_b")}), 1.0);
    EXPECT_EQ(Real("asset_clear_tags", {S("pth_b")}), 1.0) << "the list stays, empty";
    // No path 3 was ever tagged, so there is no list to clear.
    EXPECT_EQ(Real("asset_clear_tags", {N(3), N(ASSET_PATH)}), 0.0);
}

TEST_F(AssetQueryTest, TagMemberErrorsAndWarnings)
{
    ASSERT_TRUE(Load(Build([](datapack::FormWriter&) {})));
    struct Case
    {
        const char* member;
        std::vector<double> args;
        const char* error;
    };
    std::string error;
    // A bare number does not say which kind of asset it means, so leaving out the type is an
    // error, where a name would have been enough.
    Real("asset_add_tags", {N(5), S("tag")}, &error);
    EXPECT_EQ(error, "asset_add_tags() - asset type argument is required");
    Real("asset_has_tags", {N(5), S("tag")}, &error);
    // The message spells the member without its final s; the test holds the exact text.
    EXPECT_EQ(error, "asset_has_tag() - asset type argument is required");
    Real("asset_clear_tags", {N(5)}, &error);
    EXPECT_EQ(error, "asset_clear_tags() - asset type argument is required");
    Call("asset_get_tags", {N(5)}, &error);
    EXPECT_EQ(error, "asset_get_tags() - asset type argument is required");
    Real("asset_remove_tags", {N(5), S("a"), N(1), N(2)}, &error);
    EXPECT_EQ(error, "asset_remove_tags() - wrong number of arguments");
    Call("tag_get_assets", {S("a"), N(1)}, &error);
    EXPECT_EQ(error, "tag_get_assets() - wrong number of arguments");
    Call("tag_get_asset_ids", {S("a")}, &error);
    EXPECT_EQ(error, "tag_get_asset_ids() - wrong number of arguments");

    // The number 7 is neither a string nor an array. That is no script error: the member returns 0
    // and writes a line to the debug log.
    EXPECT_EQ(Real("asset_add_tags", {N(1), N(7), N(ASSET_SPRITE)}, &error), 0.0);
    EXPECT_EQ(error, "");
    EXPECT_NE(DebugLog().find("asset_add_tags: parameter 2 should be string or array of strings\n"),
              std::string::npos);
    // An empty array counts as an invalid parameter. The log line names asset_has_tag although
    // asset_has_any_tag was called.
    EXPECT_EQ(Real("asset_has_any_tag", {N(1), Array({}), N(ASSET_SPRITE)}), 0.0);
    EXPECT_NE(DebugLog().find("asset_has_tag: array parameter 2 invalid\n"), std::string::npos) << DebugLog();
}

TEST_F(AssetQueryTest, NoTagsChunkStillGivesWorkingTagMembers)
{
    // Found in planning: the tag maps were made by the TAGS chunk only, and every tag member read a missing map.
    ASSERT_TRUE(Load(Build([](datapack::FormWriter& f) {
        datapack::WritePATH(f, {{true, "pth_a", 0, false, 4, {}}});
    })));
    EXPECT_TRUE(Strings(Call("asset_get_tags", {S("pth_a")})).empty());
    EXPECT_EQ(Real("asset_has_tags", {S("pth_a"), S("x")}), 0.0);
    EXPECT_TRUE(Reals(Call("tag_get_asset_ids", {S("x"), N(-1)})).empty());
    // The first tag for this path at run time creates its list, and the lookup by tag below then
    // finds the path.
    EXPECT_EQ(Real("asset_add_tags", {S("pth_a"), S("x")}), 1.0);
    EXPECT_EQ(Strings(Call("tag_get_assets", {S("x")})), (std::vector<std::string>{"pth_a"}));
}

TEST_F(AssetQueryTest, AnUnknownTagsVersionLeavesNoTags)
{
    ASSERT_TRUE(Load(Build([](datapack::FormWriter& f) {
        // The last argument is the version written into the chunk, 2 where the loader expects 1.
        // The load as a whole still succeeds, without the tags.
        datapack::WriteTAGS(f, {"enemy"}, {{ASSET_PATH, 0, {"enemy"}}}, 2);
    })));
    EXPECT_NE(OutputLog().find("unknown TAGS_VERSION:2 expected:1\n"), std::string::npos) << OutputLog();
    EXPECT_EQ(TagManager::GetTags(0, ASSET_PATH), nullptr);
    EXPECT_TRUE(Add(0, ASSET_PATH, {"enemy"})) << "run-time tagging works on the empty maps";
}

TEST_F(AssetQueryTest, LookupByNameFollowsTheOrderOfTrial)
{
    // Builds the same content twice, and only the tool version differs, so a changed answer
    // between the two loads can come from nothing else.
    auto file = [](bool newerTool) {
        return Build(
            [](datapack::FormWriter& f) {
                datapack::ObjectType shared;
                // The object in slot 0 and the background in slot 2 share this name, which puts
                // the order of trial to the test.
                shared.name = "shared";
                datapack::ObjectType solo;
                solo.name = "obj_solo";
                datapack::WriteOBJT(f, {shared, solo}, 17);
                datapack::WriteBGND(f, {Background("bg_sky"), std::nullopt,
                                        Background("shared")},
                                    {});
                datapack::WritePATH(f, {{true, "pth_a", 0, false, 4, {}}});
                datapack::WriteTMLN(f, {{true, "tl_a", {}}});
                datapack::CurveRecord curve;
                curve.name = "curve_a";
                datapack::WriteACRV(f, {curve});
                datapack::SeqRecord seq;
                seq.name = "seq_a";
                datapack::WriteSEQN(f, {seq});
            },
            {"qil_Script_scr_a", "scr_b"}, newerTool);
    };
    ASSERT_TRUE(Load(file(true))) << GameData_LastError();
    struct Case
    {
        const char* name;
        int32_t index, type;
    };
    const Case cases[] = {
        {"shared", 0, ASSET_OBJECT}, // an object type beats a background of the same name
        {"obj_solo", 1, ASSET_OBJECT},
        {"bg_sky", 0, ASSET_TILESET}, // the newer tool version reports backgrounds as tilesets
        {"pth_a", 0, ASSET_PATH},
        {"tl_a", 0, ASSET_TIMELINE},
        {"scr_a", 100000, ASSET_SCRIPT},
        {"scr_b", 100001, ASSET_SCRIPT},
        {"seq_a", 0, ASSET_SEQUENCE},
        {"curve_a", 0, ASSET_ANIMCURVE},
        {"nothing", -1, -1},
    };
    for (const Case& c : cases) {
        // Set anew for every case, so the type found for one name cannot pass for the result of
        // the next.
        int32_t type = -1;
        // The C++ lookup and the two script members must agree on each name. Script ids start at
        // 100000 in list order, and the prefix on the first script is dropped before its name is
        // compared.
        EXPECT_EQ(Asset_FindByName(c.name, &type), c.index) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(Real("asset_get_type", {S(c.name)}), c.type) << c.name;
        EXPECT_EQ(Real("asset_get_index", {S(c.name)}), c.index) << c.name;
    }
    // Both types name an entry of the same background table, so either of them gives the same
    // text.
    EXPECT_STREQ(Asset_GetName(0, ASSET_TILESET), "bg_sky");
    EXPECT_STREQ(Asset_GetName(0, ASSET_BACKGROUND), "bg_sky");
    EXPECT_EQ(Asset_GetName(1, ASSET_BACKGROUND), nullptr) << "an empty slot has no name";
    EXPECT_STREQ(Asset_GetName(100001, ASSET_SCRIPT), "scr_b");
    EXPECT_STREQ(Asset_GetName(0, ASSET_SEQUENCE), "seq_a");
    // A type number that no asset kind uses gives null, and so does an index past the end on the
    // next line.
    EXPECT_EQ(Asset_GetName(0, 42), nullptr);
    EXPECT_EQ(Asset_GetName(5, ASSET_PATH), nullptr);
    // A named constant answers asset_get_index when no asset has the name.
    Code_Constant_InitBuiltIns();
    EXPECT_EQ(Real("asset_get_index", {S("c_red")}), 255.0);

    // The second load replaces the tables of the first. The same background is now reported under
    // the older type.
    ASSERT_TRUE(Load(file(false))) << GameData_LastError();
    EXPECT_EQ(Real("asset_get_type", {S("bg_sky")}), ASSET_BACKGROUND);
}

TEST_F(AssetQueryTest, BackgroundTableWithAnEmptySlotAndTheTilesetBlock)
{
    datapack::BackgroundRecord tiles = Background("ts_a");
    tiles.tileWidth = 8;
    tiles.tiles = {1, 2, 3};
    auto file = [&](bool newerTool) {
        return Build([&](datapack::FormWriter& f) { datapack::WriteBGND(f, {tiles, std::nullopt}, {}); }, {},
                     newerTool);
    };
    ASSERT_TRUE(Load(file(true))) << GameData_LastError();
    // The count covers the slots, the empty one included, so a loop up to it must ask
    // Background_Exists for each index.
    EXPECT_EQ(Background_Number(), 2);
    EXPECT_FALSE(Background_Exists(1));
    EXPECT_STREQ(Background_GetName(1), "<undefined>");
    EXPECT_STREQ(Background_GetName(0), "ts_a");
    EXPECT_EQ(Background_Find("ts_a"), 0);
    EXPECT_EQ(Background_Find("missing"), -1);
    EXPECT_EQ(Background_Get(0)->tileWidth, 8);
    // The count is taken from the three entries in tiles.
    EXPECT_EQ(Background_Get(0)->tileCount, 3);
    EXPECT_EQ(Text("tileset_get_name", {N(0)}), "ts_a");
    ASSERT_TRUE(Load(file(false))) << GameData_LastError();
    EXPECT_EQ(Background_Get(0)->tileWidth, 0) << "an older data file has no tileset block";
}

TEST_F(AssetQueryTest, LanguageTables)
{
    ASSERT_TRUE(Load(Build([](datapack::FormWriter& f) {
        // Two entry ids, but the second language brings only one text; the entry it lacks must
        // read as empty and not run past the end.
        datapack::WriteLANG(f, {"hello", "bye"}, {{"English", "GB", {"Hello", "Bye"}}, {"Deutsch", "DE", {"Hallo"}}});
    }))) << GameData_LastError();
    const LanguageTables& t = Language_Tables();
    // With languages present the first is current; a file with none gives -1, as the second load
    // shows, so the value must be checked before it is used as an index.
    EXPECT_EQ(t.current, 0);
    ASSERT_EQ(t.languages.size(), 2u);
    EXPECT_EQ(t.entryIds[1], "bye");
    EXPECT_EQ(t.languages[1].name, "Deutsch");
    EXPECT_EQ(t.languages[1].region, "DE");
    EXPECT_EQ(t.languages[1].texts[0], "Hallo");
    EXPECT_EQ(t.languages[1].texts[1], "") << "no text";
    ASSERT_TRUE(Load(Build([](datapack::FormWriter& f) { datapack::WriteLANG(f, {"hello"}, {}); })));
    EXPECT_EQ(Language_Tables().current, -1);
    EXPECT_TRUE(Language_Tables().languages.empty());
}

TEST_F(AssetQueryTest, ScriptMembers)
{
    ASSERT_TRUE(Load(Build([](datapack::FormWriter&) {}, {"qil_Script_scr_first", "scr_second"})));
    EXPECT_EQ(Real("script_exists", {N(0)}), 1.0);
    // Two scripts take the ids 100000 and 100001, so 100002 is the first that does not exist.
    EXPECT_EQ(Real("script_exists", {N(100001)}), 1.0);
    EXPECT_EQ(Real("script_exists", {N(100002)}), 0.0);
    EXPECT_EQ(Text("script_get_name", {N(100000)}), "scr_first");
    EXPECT_EQ(Text("script_get_name", {N(100005)}), "<undefined>");
    // A negative index gives a different placeholder from an index past the last script.
    EXPECT_EQ(Text("script_get_name", {N(-1)}), "<unknown>");
    int32_t abs = -1;
    // The index of a built-in is looked up by name because it depends on how the functions were
    // registered.
    ASSERT_TRUE(Code_Function_Find("abs", &abs));
    EXPECT_EQ(Text("script_get_name", {N(abs)}), "abs");

    // A built-in index calls the built-in with the arguments after the first.
    int32_t max = -1;
    ASSERT_TRUE(Code_Function_Find("max", &max));
    EXPECT_EQ(Real("script_execute", {N(max), N(3), N(8), N(5)}), 8.0);
    // The last two numbers are the offset and the count: elements 2 and 3 are passed, which are 3
    // and 4, so the 9 is left out. The next call passes elements 1 and 2, which are 9 and 3.
    EXPECT_EQ(Real("script_execute_ext", {N(max), Array({N(1), N(9), N(3), N(4)}), N(2), N(2)}), 4.0);
    EXPECT_EQ(Real("script_execute_ext", {N(max), Array({N(1), N(9), N(3), N(4)}), N(1), N(2)}), 9.0);
    std::string error;
    Call("script_execute_ext", {N(max), Array({N(1), N(2), N(3), N(4)}), N(5)}, &error);
    // The upper limit in the message is the length of the array, here 4; an offset of 5 lies
    // beyond it.
    EXPECT_EQ(error, "array base offset 5 is out of range 0..4");
    Call("script_execute_ext", {N(max), Array({N(1), N(2)}), N(-1)}, &error);
    EXPECT_EQ(error, "array base offset -1 is out of range 0..2");
    Call("script_execute", {N(100009)}, &error);
    EXPECT_EQ(error, "Trying to execute non-existing script.");
    // There is no array argument at all, yet the error is about the script: the index is judged
    // first.
    Call("script_execute_ext", {N(-5)}, &error);
    EXPECT_EQ(error, "Trying to execute non-existing script.");
}

} // namespace
