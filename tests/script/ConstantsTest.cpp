/*
 * Checks the table of named constants: what it holds after set-up, how names are searched and
 * which new names are accepted. The header flags are set before the built-in constants are filled
 * in, since they decide which ones go in. Searches ask the asset finder first and then the table,
 * where a later entry hides an earlier one of the same name. Refused names are reported through
 * the message box, which the fixture replaces with a function that collects the texts. The flags,
 * finder and box are global, so each test has to leave them as it found them.
 */
#include "ScriptFixture.h"
#include "core/WindowMessages.h"

namespace {

std::vector<std::string> g_messages;
void CollectMessage(const char* text)
{
    g_messages.emplace_back(text);
}

int32_t FindAsset(const char* name)
{
    // Any other name gets -1, which means not found, and the search goes on to the table.
    return std::string(name) == "c_red" ? 12 : -1; // a sprite that shares a constant's name
}

class Constants : public ScriptFixture
{
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        // The list is global and would otherwise still hold the texts of the test before, which
        // breaks the exact counts below.
        g_messages.clear();
        WindowMessages_SetBox(CollectMessage);
    }
    void TearDown() override
    {
        WindowMessages_SetBox(nullptr);
        Code_Constant_SetHeaderFlags(false, false);
        Code_Constant_SetAssetFinder(nullptr);
        ScriptFixture::TearDown();
    }
    static double Real(const char* name)
    {
        RValue v = RValue_MakeUndefined();
        // A missing name fails the test here but does not stop it, because a function that returns
        // a number can't use the fatal form of the check.
        EXPECT_TRUE(Code_Constant_Find(name, &v)) << name;
        return v.real;
    }
    static bool Has(const char* name)
    {
        RValue v = RValue_MakeUndefined();
        return Code_Constant_Find(name, &v);
    }
};

TEST_F(Constants, CountsDependOnTheHeaderFlags)
{
    Code_Constant_InitBuiltIns();
    EXPECT_EQ(Code_Constant_Count(), 525);
    EXPECT_FALSE(Has("ev_pre_create"));
    EXPECT_FALSE(Has("tf_linear"));
    EXPECT_EQ(Real("os_psp"), 2.0);
    EXPECT_EQ(Real("dll_stdcall"), 1.0);
    // The table is emptied before each new pass, as the counts are totals and a second pass must
    // not add to the first.
    Code_Constant_Free();
    Code_Constant_SetHeaderFlags(true, false);
    Code_Constant_InitBuiltIns();
    // The difference of 34 is a net figure: this flag adds names such as ev_pre_create and also
    // takes some away, such as os_psp.
    EXPECT_EQ(Code_Constant_Count(), 559);
    EXPECT_FALSE(Has("os_psp"));
    EXPECT_EQ(Real("ev_pre_create"), 14.0);
    EXPECT_EQ(Real("ev_global_gesture_rotate_end"), 76.0);
    Code_Constant_Free();
    Code_Constant_SetHeaderFlags(true, true);
    Code_Constant_InitBuiltIns();
    EXPECT_EQ(Code_Constant_Count(), 557);
    EXPECT_FALSE(Has("dll_cdecl"));
}

TEST_F(Constants, ValuesOfTheFamilies)
{
    Code_Constant_InitBuiltIns();
    // Colours keep red in the lowest byte: 4235519 is 0x40A0FF, so red is 255, green 160 and blue
    // 64. The value of pi is the nearest single-precision number, so a full double would not
    // compare equal.
    struct Case
    {
        const char* name;
        double value;
    } cases[] = {{"self", -1},
                 {"noone", -4},
                 {"local", -7},
                 {"pi", 3.1415927410125732},
                 {"c_orange", 4235519},
                 {"c_silver", 12632256},
                 {"bm_inv_dest_colour", 10},
                 {"vk_f12", 123},
                 {"vk_numpad9", 105},
                 {"gp_axis_orientation_w", 32798},
                 {"ev_joystick2_button8", 43},
                 {"ev_user15", 25},
                 {"ev_boundary_view7", 57},
                 {"cr_size_all", -22},
                 {"ef_snow", 11},
                 {"os_operagx", 24},
                 {"phy_debug_render_collision_pairs", 64},
                 {"ugc_match_ControllerBindings", 11},
                 {"buffer_text", 13},
                 {"buffer_seek_end", 2},
                 {"audio_3d", 2}};
    for (const Case& c : cases)
        EXPECT_EQ(Real(c.name), c.value) << c.name;
}

TEST_F(Constants, CaseRulesAndTheEntryAddedLastWins)
{
    Code_Constant_InitBuiltIns();
    RValue v = RValue_MakeUndefined();
    EXPECT_FALSE(Code_Constant_Find("C_RED", &v));
    // A failed search still writes to the result: the number is -1, although the value started out
    // undefined.
    EXPECT_EQ(v.real, -1.0);
    const RValue* noCase = Code_Constant_FindNoCase("C_RED");
    ASSERT_NE(noCase, nullptr);
    EXPECT_EQ(noCase->real, 255.0);
    EXPECT_EQ(Code_Constant_FindNoCase("no_such_constant"), nullptr);
    Code_Constant_AddReal("c_red", 1); // a later definition hides the built-in one
    EXPECT_EQ(Real("c_red"), 1.0);
    Code_Constant_SetAssetFinder(FindAsset); // asset names come first
    EXPECT_EQ(Real("c_red"), 12.0);
}

TEST_F(Constants, ExtensionNamesAreTrimmedAndChecked)
{
    struct Case
    {
        const char* given;
        bool accepted;
        const char* stored;
    } cases[] = {
        {"  ext_value\t", true, "ext_value"},
        {"9lives", false, nullptr},
        // Letters outside ASCII are kept whole by the shared trimming, and are not name characters.
        {"\xC3\xA9_x", false, nullptr},
        {"has-hyphen", false, nullptr},
        {"inner blank", false, nullptr},
        {"", false, nullptr},
        {"   ", false, nullptr},
    };
    for (const Case& c : cases) {
        // The count before the call is also the position the new entry will get, so it serves to
        // read the stored name back.
        int32_t before = Code_Constant_Count();
        EXPECT_EQ(Code_Constant_AddExtension(c.given, "123"), c.accepted) << c.given;
        if (c.accepted) {
            EXPECT_STREQ(Code_Constant_Name(before), c.stored);
            EXPECT_EQ(Real(c.stored), 0.0);
        } else {
            EXPECT_EQ(Code_Constant_Count(), before);
        }
    }
    // Six of the seven names are refused, with one message for each.
    EXPECT_EQ(g_messages.size(), 6u);
    EXPECT_EQ(g_messages[0], "Constant name 9lives  is not valid.");
}

TEST_F(Constants, MacroListStopsAtTheFirstBadName)
{
    const char* macros[] = {"MAX_LIVES", "START_SECTOR", "bad name", "NEVER_ADDED"};
    EXPECT_FALSE(Code_Constant_Prepare(macros, 4));
    // The names before the bad one stay in the table. Preparing stops there but takes nothing
    // back, so the fourth name is never looked at.
    EXPECT_EQ(Code_Constant_Count(), 2);
    EXPECT_TRUE(Has("START_SECTOR"));
    EXPECT_FALSE(Has("NEVER_ADDED"));
    EXPECT_EQ(g_messages, (std::vector<std::string>{"Constant name bad name  is not valid."}));
}

TEST_F(Constants, FreeEmptiesTheTableAndANewPassStartsWithSelf)
{
    Code_Constant_InitBuiltIns();
    Code_Constant_Free();
    EXPECT_EQ(Code_Constant_Count(), 0);
    EXPECT_FALSE(Has("self"));
    Code_Constant_InitBuiltIns();
    // Position 0 is filled again, so the new pass starts from an empty table and does not carry on
    // behind old entries.
    EXPECT_STREQ(Code_Constant_Name(0), "self");
}

} // namespace
