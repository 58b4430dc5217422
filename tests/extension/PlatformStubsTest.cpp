// The platform stubs called by name: their fixed results, the console lines some groups print and the argument
// messages of the phone-tile setters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Console.h"
#include "extension/PlatformStubs.h"
#include "library/LibraryFixture.h"

namespace {

// Calls stub built-ins by their script names and compares the returned value and the printed text
// with fixed expectations. SetUp registers the function groups and installs a console hook that
// appends each printed line to this vector, which a test then reads after its calls. The vector
// sits at namespace scope because the hook is a lambda without captures and so can't reach a
// fixture member.
std::vector<std::string> g_lines;

class PlatformStubsTest : public LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        InitPushFunctions();
        InitSharedStubFunctions();
        InitWindowsPhoneFunctions();
        InitStoreFunctions();
        // The vector outlives each fixture, so it is emptied before the hook goes in.
        g_lines.clear();
        Console_SetDebuggerHook([](const char* text) { g_lines.emplace_back(text); });
    }
    void TearDown() override
    {
        // Unhooked first, so nothing printed by the base tear-down lands in g_lines.
        Console_SetDebuggerHook(nullptr);
        LibraryFixture::TearDown();
    }
};

TEST_F(PlatformStubsTest, ResultsAndConsoleLinesOfEachGroup)
{
    const char* phone = "Windows Phone functionality not supported on this platform\n";
    struct Case
    {
        const char* name;
        std::vector<RValue> args;
        // When false, the call must leave an undefined result, and the `result` column is not
        // looked at.
        bool writesResult;
        double result;
        const char* line; // the one line printed, or null for none
    } cases[] = {
        {"ps4_share_screenshot_enable", {R(1)}, true, -1, nullptr},
        {"xboxlive_fire_event", {S("a"), R(1), R(2)}, true, -1, nullptr},
        {"switch_controller_get_default joycon_assignment", {}, true, -1, nullptr},
        {"video_open", {S("movie.mp4")}, true, -1, nullptr},
        {"push_local_notification",
         {R(1), R(2), S("t"), S("m")},
         true,
         0,
         "Push notification functionality not supported on this platform\n"},
        {"push_get_first_local_notification", {R(1)}, true, -1, nullptr},
        {"push_get_application_badge_number", {}, true, -1, nullptr},
        {"win8_share_url", {S("a"), S("b"), S("c")}, true, 0, "Windows8 functionality not supported\n"},
        {"uwp_appbar_enable", {R(1)}, true, 0, "Windows UWP functionality not supported\n"},
        {"winphone_tile_count", {R(1)}, false, 0, phone},
        {"winphone_tile_wide_content", {S("a"), S("b")}, true, 0, phone},
        {"winphone_tile_title", {S("Title")}, true, 0, phone},
        {"winphone_tile_title", {R(5)}, true, 0, "incorrect arguments to winphone_tile_title( title )\n"},
        {"winphone_tile_back_content_wide",
         {R(5)},
         true,
         0,
         "incorrect arguments to winphone_tile_back_content_wide( content )\n"},
        {"winphone_tile_small_background_image",
         {R(5)},
         true,
         0,
         "incorrect arguments to winphone_tile_small_background_image( filename )\n"},
        {"winphone_tile_cycle_images", {S("a"), S("b")}, true, 0, phone},
        {"clickable_add", {R(0), R(0), R(1), S("u"), S("t"), S("s")}, false, 0, nullptr},
    };
    for (Case& c : cases) {
        // Emptied per row, so a line found below can only come from this row's call.
        g_lines.clear();
        RValue result = CallWith(c.name, c.args);
        if (c.writesResult) {
            // The kind is checked apart from the number: a row expecting 0 must get a real 0, not
            // an undefined value.
            EXPECT_EQ(RValue_Kind(&result), KIND_REAL) << c.name;
            EXPECT_EQ(result.real, c.result) << c.name;
        } else {
            EXPECT_EQ(RValue_Kind(&result), KIND_UNDEFINED) << c.name;
        }
        if (c.line == nullptr) {
            EXPECT_TRUE(g_lines.empty()) << c.name;
        } else {
            // An ASSERT, because the next line reads element 0. If it fails, the remaining rows
            // don't run.
            ASSERT_EQ(g_lines.size(), 1u) << c.name;
            EXPECT_EQ(g_lines[0], c.line) << c.name;
        }
    }
}

TEST_F(PlatformStubsTest, CyclingTenTileImagesIsAnArgumentCountError)
{
    // One more than the nine file names that the message allows.
    std::vector<RValue> ten;
    for (int i = 0; i < 10; ++i)
        ten.push_back(S("image.png"));
    const char* message = "incorrect arguments to winphone_tile_cycle_images( filename1, filename2, ... up to "
                          "filename9 )\n";
    // Two outputs are checked: the built-in's own message goes to the console, while the error
    // raised carries the general text.
    EXPECT_EQ(ErrorOf("winphone_tile_cycle_images", ten), "Illegal argument count");
    ASSERT_FALSE(g_lines.empty());
    EXPECT_EQ(g_lines[0], message);
    g_lines.clear();
    EXPECT_EQ(ErrorOf("winphone_tile_cycle_images", {R(1)}), "Illegal argument count");
    EXPECT_EQ(ErrorOf("winphone_tile_cycle_images", {}), "Illegal argument count");
}

TEST_F(PlatformStubsTest, SharedStubNamesTakeAnyNumberOfArguments)
{
    int32_t shared = 0;
    // Walks the whole registration table, stubs or not. A lookup by name gives one index, so if
    // two entries shared a name, at least one of them would fail the comparison with its own
    // position.
    for (int32_t i = 0; i < Code_Function_Count(); ++i) {
        const BuiltinFunctionDef* def = Code_Function_Entry(i);
        int32_t id = -1;
        ASSERT_TRUE(Code_Function_Find(def->name, &id)) << def->name;
        EXPECT_EQ(id, i) << def->name << " is registered twice";
        // rfind with position 0 is a starts-with test. "xbox" has no underscore, so it takes in
        // both the xboxlive_ and the xboxone_ names.
        if (std::string(def->name).rfind("xbox", 0) == 0 || std::string(def->name).rfind("switch_", 0) == 0) {
            // -1 stands for any number of arguments; the calls after the loop try it with none and
            // with five.
            EXPECT_EQ(def->argumentCount, -1) << def->name;
            ++shared;
        }
    }
    // Without this floor the loop would also pass if no name matched the prefixes.
    EXPECT_GT(shared, 200);
    EXPECT_EQ(Real("xboxone_get_user", {}), -1);
    EXPECT_EQ(Real("xboxone_get_user", {R(1), R(2), R(3), R(4), R(5)}), -1);
}

} // namespace
