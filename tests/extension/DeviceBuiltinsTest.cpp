// The device and operating-system built-ins called by name through the function table: digests, Base64, the
// pause flag over game steps, URL opening with a recording program starter, the language table, release mode
// and the operating-system variables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/Console.h"
#include "extension/DeviceBuiltins.h"
#include "extension/OsBackEnd.h"
#include "extension/PauseEvent.h"
#include "io/LoadSave.h"
#include "library/LibraryFixture.h"
#include "platform/OsServices.h"
#include "render/VertexBufferBuiltins.h"
#include "runner/MainWindow.h"
#include "script/BuiltinVariableList.h"
#include "script/Constants.h"
#include "support/SaveAreaScope.h"

namespace {

// Runs built-ins by name through the inherited helpers (Real, Text, ErrorOf, Call) and compares
// both the answer and its side effects. The fixture puts two recorders in place before a test:
// console text lands in g_console and program starts land in g_started, so no browser is opened.
// Both lists and the start result sit at namespace scope because the recorders are plain functions
// without access to the fixture. The tests written with TEST need none of this and call the URL
// command and language functions directly.
std::vector<std::string> g_console;
std::vector<std::pair<std::string, std::string>> g_started;
// What RecordStart reports back; url_open answers 0 while this is true and 1 once a test sets it
// to false.
bool g_startSucceeds = true;

// Records the request before answering, so a start that is made to fail still shows up in
// g_started.
bool RecordStart(const std::string& program, const std::string& parameter)
{
    g_started.emplace_back(program, parameter);
    return g_startSucceeds;
}

class DeviceBuiltinsTest : public LibraryFixture
{
protected:
    // The pause state and the hooks belong to the process, not to the fixture object, so each test
    // begins by putting them in a known state.
    void SetUp() override
    {
        LibraryFixture::SetUp();
        InitZuboFunctions();
        g_console.clear();
        g_started.clear();
        g_startSucceeds = true;
        Console_SetDebuggerHook([](const char* text) { g_console.emplace_back(text); });
        platform::SetProgramStarter(RecordStart);
        Platform_ResetPause();
    }
    // Takes the recorders out before the base fixture shuts down, so output made during its
    // shutdown no longer reaches g_console.
    void TearDown() override
    {
        platform::SetProgramStarter(nullptr);
        Console_SetDebuggerHook(nullptr);
        Platform_ResetPause();
        LibraryFixture::TearDown();
    }
    // Compares with the whole text of one hook call, so a trailing newline counts: the pause
    // messages have one and the OpenURL message does not.
    bool Printed(const std::string& text) const
    {
        for (const std::string& line : g_console)
            if (line == text) return true;
        return false;
    }
};

// The group's constants, as a script meets them: one name of every family, the names that depend on the header's
// tool version, and how many the group adds in each pass.
TEST_F(DeviceBuiltinsTest, TheGroupsConstantsFollowTheToolVersion)
{
    struct Pass
    {
        bool newerTool;
        int32_t added;
    };
    for (const Pass pass : {Pass{false, 92}, Pass{true, 114}}) {
        // The flag has to be set before the registration below, which decides by it which names go
        // in.
        Code_Constant_SetHeaderFlags(pass.newerTool, false);
        // Counting the difference keeps constants that were already in the table out of the
        // result. The 22 between the passes is a net figure, because os_psp is dropped when the
        // newer names come in.
        const int32_t before = Code_Constant_Count();
        OS_RegisterConstants();
        EXPECT_EQ(Code_Constant_Count() - before, pass.added) << pass.newerTool;
        const std::pair<const char*, double> values[] = {
            {"os_amazon", 19},        {"os_llvm_win32", 65536},    {"os_llvm_winphone", 65543},
            {"device_tablet", 2},     {"device_emulator", 256},    {"browser_not_a_browser", -1},
            {"browser_ie_mobile", 10}, {"of_challenge_tie", 2},    {"leaderboard_type_time_mins_secs", 1},
            {"achievement_stat_event", 1015}, {"achievement_type_achievement_score", 1},
            {"asset_unknown", -1},    {"asset_sprite", 1},         {"asset_animationcurve", 12},
            {"ds_type_priority", 6},
        };
        for (const auto& [name, value] : values) {
            RValue v = RValue_MakeUndefined();
            // A missing name ends the test here, before the value of an unfilled v is compared.
            ASSERT_TRUE(Code_Constant_Find(name, &v)) << name;
            EXPECT_EQ(v.real, value) << name;
        }
        RValue v = RValue_MakeUndefined();
        EXPECT_EQ(Code_Constant_Find("os_psp", &v), !pass.newerTool);
        EXPECT_EQ(Code_Constant_Find("kbv_autocapitalize_characters", &v), pass.newerTool);
        // At this point v still holds kbv_autocapitalize_characters from the lookup just above,
        // which is where the 3 comes from.
        if (pass.newerTool) {
            EXPECT_EQ(v.real, 3.0);
            ASSERT_TRUE(Code_Constant_Find("kbv_returnkey_emergency", &v));
            EXPECT_EQ(v.real, 11.0);
        }
        // Empties the table between the passes; otherwise os_psp from the first pass would still
        // be found in the second.
        Code_Constant_Free();
    }
    // The header flags outlive the test, so they go back to the older-tool setting for whatever
    // runs next.
    Code_Constant_SetHeaderFlags(false, false);
}

TEST_F(DeviceBuiltinsTest, DigestsOfKnownTextsAreLowerCaseHex)
{
    struct Case
    {
        const char* builtin;
        const char* text;
        // SHA-1 gives 20 bytes and so 40 hex digits, MD5 gives 16 bytes and so 32. An empty text
        // still has a full digest.
        const char* digest;
    } cases[] = {
        {"sha1_string_utf8", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"sha1_string_utf8", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"md5_string_utf8", "", "d41d8cd98f00b204e9800998ecf8427e"},
        {"md5_string_utf8", "abc", "900150983cd24fb0d6963f7d28e17f72"},
        // 16-bit units: "abc" as 61 00 62 00 63 00.
        {"sha1_string_unicode", "abc", "9f04f41a848514162050e3d68c1a7abb441dc2b5"},
        // U+00E9 is one unit; U+1F600 gives its low 16 bits (F600) and then the bits above them (0001).
        {"md5_string_unicode", "\xC3\xA9\xF0\x9F\x98\x80", "c24e3831d1c04a6fb9bbb5af7f877167"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(c.builtin, {S(c.text)}), c.digest) << c.builtin << "(\"" << c.text << "\")";
}

TEST_F(DeviceBuiltinsTest, FileDigestsReadTheSaveAreaAndGiveEmptyTextForAMissingFile)
{
    SaveAreaScope area;
    ASSERT_TRUE(area.Enter("digest-test"));
    // Six bytes: five letters and the newline, without the terminating NUL, which would change the
    // digest.
    ASSERT_TRUE(LoadSave_WriteSaveFile("hello.txt", "hello\n", 6));
    // A file longer than one 2048-byte piece: its digest must cover every piece.
    std::string big(5000, 'x');
    // 5000 bytes make two full pieces of 2048 and a last one of 904, so both the repeat and the
    // short end are exercised.
    ASSERT_TRUE(LoadSave_WriteSaveFile("big.bin", big.data(), big.size()));
    EXPECT_EQ(Text("sha1_file", {S("hello.txt")}), "f572d396fae9206628714fb2ce00f72e94f2258f");
    EXPECT_EQ(Text("md5_file", {S("hello.txt")}), "b1946ac92492d2347c6235b4d2611184");
    // The same bytes digested in one go as a string serve as the expected value; a skipped or
    // repeated piece would make the two differ.
    EXPECT_EQ(Text("sha1_file", {S("big.bin")}), Text("sha1_string_utf8", {S(big.c_str())}));
    // A missing file gives an empty text and not the digest of zero bytes, so a script can tell
    // the two apart.
    EXPECT_EQ(Text("md5_file", {S("missing.txt")}), "");
    EXPECT_TRUE(area.Leave());
}

TEST_F(DeviceBuiltinsTest, Base64EncodesAndDecodesUpToTheFirstNulByte)
{
    // Four bytes are one full group of three and one byte over, hence the two padding characters.
    EXPECT_EQ(Text("base64_encode", {S("abcd")}), "YWJjZA==");
    EXPECT_EQ(Text("base64_decode", {S("YWJjZA==")}), "abcd");
    EXPECT_EQ(Text("base64_decode", {S("YQBi")}), "a"); // "a\0b"
    // The character outside the alphabet ends the decoding. If it were merely skipped, the ZA==
    // after it would add the "d".
    EXPECT_EQ(Text("base64_decode", {S("YWJj!ZA==")}), "abc");
}

TEST_F(DeviceBuiltinsTest, TwoDeactivationsBetweenStepsPauseExactlyOneStep)
{
    EXPECT_EQ(Real("os_is_paused", {}), 0);
    // Registering only marks a pause as pending. Two marks before a step count as one; if they
    // were queued, the second step below would be paused as well.
    Platform_RegisterPauseEvent();
    Platform_RegisterPauseEvent();
    EXPECT_EQ(Real("os_is_paused", {}), 0); // not before the next step
    Platform_StepHook();
    EXPECT_EQ(Real("os_is_paused", {}), 1);
    EXPECT_TRUE(Printed("Pause event has been registered for this frame\n"));
    // With nothing registered since the last step, this one ends the pause.
    Platform_StepHook();
    EXPECT_EQ(Real("os_is_paused", {}), 0);
    EXPECT_TRUE(Printed("Pause event has been unregistered\n"));
    // Clearing here makes the final check cover the third step alone: a step that changes nothing
    // must print nothing.
    g_console.clear();
    Platform_StepHook();
    EXPECT_EQ(Real("os_is_paused", {}), 0);
    EXPECT_TRUE(g_console.empty());
}

TEST_F(DeviceBuiltinsTest, TheWindowLosingTheFocusPausesTheNextStep)
{
    platform::window::Event lost;
    lost.type = platform::window::EventType::FocusLost;
    // The window procedure only registers the pause event, so the flag stays 0 until the step hook
    // runs, just as with a direct registration.
    Window_Proc(lost);
    EXPECT_EQ(Real("os_is_paused", {}), 0);
    Platform_StepHook();
    EXPECT_EQ(Real("os_is_paused", {}), 1);
}

TEST_F(DeviceBuiltinsTest, UrlsAreNormalisedAndHandedToTheBrowserCommand)
{
    struct Case
    {
        const char* url;
        const char* opened;
    } cases[] = {
        {"https://example.com//a\\b//c", "https://example.com/a/b/c"},
        {"http://example.com/x", "http://example.com/x"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
        {"ftp:////x//y", "ftp:///x/y"},
    };
    for (const Case& c : cases) {
        // Each row starts from an empty list, so the size check proves exactly one start per call.
        g_started.clear();
        EXPECT_EQ(Real("url_open", {S(c.url)}), 0) << c.url;
        ASSERT_EQ(g_started.size(), 1u) << c.url;
        EXPECT_EQ(g_started[0].first, "xdg-open");
        EXPECT_EQ(g_started[0].second, c.opened);
    }
    g_started.clear();
    // The extra target and options arguments do not stop the open; both variants start the program
    // once and answer 0 like url_open.
    EXPECT_EQ(Real("url_open_ext", {S("http://a.b/"), S("_blank")}), 0);
    EXPECT_EQ(Real("url_open_full", {S("http://a.b/"), S("_blank"), S("")}), 0);
    EXPECT_EQ(g_started.size(), 2u);

    g_startSucceeds = false;
    EXPECT_EQ(Real("url_open", {S("http://a.b/")}), 1);
    EXPECT_TRUE(Printed("OpenURL: ShellExecute failed."));
}

TEST_F(DeviceBuiltinsTest, UrlOpenRefusesBadArgumentsAndFileUrls)
{
    EXPECT_EQ(ErrorOf("url_open", {}), "Illegal argument count");
    EXPECT_EQ(ErrorOf("url_open", {S("http://a"), S("b")}), "Illegal argument count");
    EXPECT_EQ(ErrorOf("url_open", {R(3)}), "Illegal argument type");
    // The scheme is matched without regard to case, so mixed capitals do not get a file URL
    // through.
    EXPECT_EQ(ErrorOf("url_open", {S("FiLe:/etc/passwd")}), "file URI protocol not support.");
    const char* missing = "Protocol missing from URL. Should start with http, https, mailto etc or reference a saved "
                          "or included file.";
    EXPECT_EQ(ErrorOf("url_open", {S("www.example.com")}), missing);
    // A single letter before the colon is not accepted as a protocol, and no saved file has this
    // name, so the answer is the same as for a text with no colon.
    EXPECT_EQ(ErrorOf("url_open", {S("C:nothing-here.txt")}), missing);
    // Every refusal above happens before the program starter is reached.
    EXPECT_TRUE(g_started.empty());
}

TEST_F(DeviceBuiltinsTest, AFileNameInTheSaveAreaOpensAsAFileUrl)
{
    SaveAreaScope area;
    ASSERT_TRUE(area.Enter("url-test"));
    ASSERT_TRUE(LoadSave_WriteSaveFile("page.html", "<p>", 3));
    std::string path;
    // The expected path comes from the same translation the save area uses, so the test does not
    // depend on where that area lies.
    LoadSave_TranslateSavePath(path, "page.html");
    EXPECT_EQ(Real("url_open", {S("page.html")}), 0);
    ASSERT_EQ(g_started.size(), 1u);
    // A script may not pass a file URL itself, but the name of a saved file is turned into one and
    // then normalised like other URLs.
    EXPECT_EQ(g_started[0].second, OpenURL_Normalise("file:/" + path));
    EXPECT_TRUE(area.Leave());
}

TEST(OpenUrlCommandTest, CommandLinesAreBuiltAndSplit)
{
    // Without a "://" there is nothing to keep, so the leading pair of slashes shrinks too.
    EXPECT_EQ(OpenURL_Normalise("//server//share\\x"), "/server/share/x");
    // The URL replaces %1 where it stands and the surrounding quotes remain; a command without %1
    // gets the URL appended after a space.
    EXPECT_EQ(OpenURL_BuildCommand("browser --new \"%1\" -x", "http://a"), "browser --new \"http://a\" -x");
    EXPECT_EQ(OpenURL_BuildCommand("browser", "http://a"), "browser http://a");
    struct Case
    {
        const char* command;
        // Splitting fails when an opening quote is never closed or when there is no space to cut
        // at. A quoted program keeps its quotes, and the space inside "Program Files" does not end
        // it.
        bool splits;
        const char* program;
        const char* parameters;
    } cases[] = {
        {"\"C:/Program Files/b.exe\" -url http://a", true, "\"C:/Program Files/b.exe\"", "-url http://a"},
        {"xdg-open http://a", true, "xdg-open", "http://a"},
        {"\"unclosed http://a", false, "", ""},
        {"nospace", false, "", ""},
    };
    for (const Case& c : cases) {
        std::string program, parameters;
        EXPECT_EQ(OpenURL_SplitCommand(c.command, &program, &parameters), c.splits) << c.command;
        // The outputs are compared only after a successful split; on failure the test asks nothing
        // of them.
        if (!c.splits) continue;
        EXPECT_EQ(program, c.program);
        EXPECT_EQ(parameters, c.parameters);
    }
}

TEST(LanguageTableTest, PrimaryLanguagesGiveTheirFirstListedCode)
{
    EXPECT_STREQ(OS_LanguageCodeOfId(0x06), "da");
    EXPECT_STREQ(OS_LanguageCodeOfId(0x2e), "dsb"); // Lower and Upper Sorbian share the id
    EXPECT_STREQ(OS_LanguageCodeOfId(0x03), "ca");
    EXPECT_STREQ(OS_LanguageCodeOfId(0x6a), "yo");
    EXPECT_STREQ(OS_LanguageCodeOfId(0x99), "--");
    // Both Sorbian codes lead to 0x2e, but the id leads back only to the first, "dsb", so going
    // from code to id and back can change the code.
    EXPECT_EQ(OS_LanguageIdOfCode("hsb"), 0x2e);
    EXPECT_EQ(OS_LanguageIdOfCode("xx"), -1);
}

TEST(LanguageTableTest, TheUserLocaleGivesLanguageAndRegion)
{
    struct Case
    {
        const char* locale;
        // The language passes through the id table, which is why hsb comes out as dsb. Language
        // and region are judged separately: an unknown language still leaves its region, as in
        // tlh_XX.
        const char* language;
        const char* region;
    } cases[] = {
        {"da_DK.UTF-8", "da", "DK"}, {"hsb_DE.UTF-8", "dsb", "DE"}, {"C", "--", ""},
        {"tlh_XX", "--", "XX"},      {"en@euro", "en", ""},
    };
    // A null entry means the variable was not set, which differs from set but empty and is
    // restored differently at the end.
    const char* saved[3] = {};
    const char* names[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::string keep[3];
    // The text is copied into keep because the pointer from getenv may become invalid once the
    // environment is changed below.
    for (int i = 0; i < 3; ++i)
        if (const char* v = std::getenv(names[i])) saved[i] = (keep[i] = v).c_str();
    // Removes the other two variables so that LC_ALL alone decides the answers.
    unsetenv("LC_MESSAGES");
    unsetenv("LANG");
    for (const Case& c : cases) {
        setenv("LC_ALL", c.locale, 1);
        EXPECT_STREQ(OS_GetLanguageCode(), c.language) << c.locale;
        EXPECT_EQ(OS_GetRegionCode(), c.region) << c.locale;
    }
    for (int i = 0; i < 3; ++i)
        if (saved[i] != nullptr)
            setenv(names[i], keep[i].c_str(), 1);
        else
            unsetenv(names[i]);
}

// These answers hold in a test process with no window or display. The platform 0 and device -1
// agree with os_type and os_device in the variable test below.
TEST_F(DeviceBuiltinsTest, FixedAnswersOfTheQueries)
{
    EXPECT_EQ(Real("code_is_compiled", {}), 1);
    EXPECT_EQ(Real("extension_stubfunc_real", {}), 0);
    EXPECT_EQ(Text("extension_stubfunc_string", {}), "");
    EXPECT_EQ(Real("Zubo_GetPlatform", {}), 0);
    EXPECT_EQ(Real("Zubo_GetDevice", {}), -1);
    EXPECT_EQ(Real("device_get_tilt_z", {}), 0);
    EXPECT_EQ(Real("os_lock_orientation", {R(1)}), 0);
    EXPECT_EQ(Text("url_get_domain", {}), "localhost");
    EXPECT_EQ(Text("os_get_config", {}), "Default");
    EXPECT_EQ(Real("display_get_dpi_x", {}), 96); // no display
    EXPECT_EQ(Real("window_has_focus", {}), 0);   // no window
}

TEST_F(DeviceBuiltinsTest, ReleaseModeSelectsTheUncheckedVertexWriters)
{
    InitVertexBufferFunctions();
    // Uses EXPECT because the ASSERT macros return without a value and so cannot stand in a lambda
    // that returns one.
    auto routineOf = [](const char* name) {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        return Code_Function_Entry(id)->routine;
    };
    // The switch replaces the routine in the function table, so the entry is looked up anew after
    // each call. The 0.25 further down counts as off and brings the checked writer back.
    Call("qil_release_mode", {R(1)});
    EXPECT_EQ(routineOf("vertex_position"), VertexBuffer_FindBuiltin("vertex_position", false));
    Call("qil_release_mode", {R(0.25)});
    EXPECT_EQ(routineOf("vertex_position"), VertexBuffer_FindBuiltin("vertex_position", true));
}

TEST_F(DeviceBuiltinsTest, OperatingSystemVariablesAreReadOnlyWithTheirValues)
{
    // The table must exist before OS_ProvideVariables fills in the getters of its entries.
    Variable_BuiltIn_Init();
    OS_ProvideVariables();
    struct Case
    {
        const char* name;
        int32_t id;
        double value;
    } cases[] = {{"os_type", 207, 0}, {"os_device", 208, -1}, {"os_browser", 210, -1}};
    for (const Case& c : cases) {
        ASSERT_EQ(Variable_BuiltIn_Find(c.name), c.id) << c.name;
        const BuiltinVariableDef* def = Variable_BuiltIn_Entry(c.id);
        ASSERT_NE(def, nullptr);
        // A null setter is what makes the variable read-only.
        EXPECT_EQ(def->setter, nullptr) << c.name;
        RValue v = RValue_MakeUndefined();
        ASSERT_TRUE(def->getter(nullptr, ARRAY_INDEX_NONE, &v)) << c.name;
        EXPECT_EQ(v.real, c.value) << c.name;
    }
    // These values depend on the machine, so only the success of the getter and the kind of the
    // result are checked.
    for (const char* name : {"os_version", "browser_width", "browser_height"}) {
        const BuiltinVariableDef* def = Variable_BuiltIn_Entry(Variable_BuiltIn_Find(name));
        ASSERT_NE(def, nullptr) << name;
        RValue v = RValue_MakeUndefined();
        EXPECT_TRUE(def->getter(nullptr, ARRAY_INDEX_NONE, &v)) << name; // no longer "not available"
        EXPECT_EQ(RValue_Kind(&v), KIND_REAL) << name;
    }
}

} // namespace
