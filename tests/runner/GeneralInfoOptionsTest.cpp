/*
 * Checks how the header chunk, the options chunk, the room sizes and the ini text become the
 * runner's global settings. The datapack writers build a game image in memory, Load or the
 * separate start-up steps read it, and the tests look at the outcome through GeneralInfo_Get,
 * Options_Get and Timing_GetSleepMargin. Those settings are shared state, so the case loops call
 * ResetAll before each load, and command line switches are set after a reset and before the load
 * or ini reading they should affect. The last tests give text straight to IniFile and need no
 * fixture.
 */
#include "RunnerFixture.h"
#include "core/SupportText.h"
#include "io/IniFile.h"
#include "datapack/RoomChunks.h"
#include "script/Constants.h"

namespace {

// Rooms of which only index 3 holds one (256 x 144), the window of a file that gives no size.
void WriteFixtureRooms(datapack::FormWriter& f)
{
    // Slots 0 to 2 are marked absent, so code that took slot 0 without checking for a room would
    // not arrive at 256 x 144.
    std::vector<datapack::Room> rooms(4);
    for (int i = 0; i < 3; ++i)
        rooms[static_cast<size_t>(i)].present = false;
    rooms[3].width = 256;
    rooms[3].height = 144;
    datapack::WriteROOM(f, rooms);
}

class GeneralInfoTest : public RunnerFixture
{
protected:
    // The image holds the header chunk alone. Load still succeeds for a version 7 header that
    // leaves the window at 0 x 0, because choosing a size from the rooms is a step of its own. The
    // tag can be changed to write the same header as an older chunk.
    bool LoadGen8(const datapack::Gen8& g, const std::string& tag = "GEN8")
    {
        datapack::FormWriter f;
        datapack::WriteGEN8(f, g, tag);
        return Load(f.Build());
    }
};

} // namespace

// Each version gets the same field values, and the booleans tell which of them must come through.
// A field that the version does not have keeps its default: 0 for the window, the info flags and
// steamAppId, null for displayName. Version 7 therefore shows a width of 0 although 320 was set,
// and version 8 shows 320.
TEST_F(GeneralInfoTest, FieldsByBytecodeVersion)
{
    struct Case
    {
        uint8_t version;
        // Also stands for infoFlags, which appear from the same version on.
        bool windowRead;
        bool displayNameRead;
        bool functionFlagsRead;
        bool steamIdRead;
        bool newLayouts;
    };
    const Case cases[] = {
        {7, false, false, false, false, false}, {8, true, false, false, false, false},
        {10, true, true, false, false, false},  {11, true, true, false, false, false},
        {12, true, true, true, false, false},   {13, true, true, true, true, false},
        {15, true, true, true, true, true},
    };
    for (const auto& c : cases) {
        ResetAll();
        datapack::Gen8 g;
        g.bytecodeVersion = c.version;
        g.windowWidth = 320;
        g.windowHeight = 200;
        g.infoFlags = INFO_BORDERLESS;
        g.displayName = "Shown";
        g.functionFlags = 0x5;
        g.steamAppId = 777;
        g.lastInstanceId = 123456;
        g.roomOrder = {3};
        ASSERT_TRUE(LoadGen8(g)) << int(c.version) << GameData_LastError();
        const GeneralInfo& i = GeneralInfo_Get();
        EXPECT_EQ(i.bytecodeVersion, c.version);
        // A file older than version 8 gives no window size (the start-up takes its first room's).
        EXPECT_EQ(i.windowWidth, c.windowRead ? 320u : 0u) << int(c.version);
        EXPECT_EQ(i.infoFlags, c.windowRead ? INFO_BORDERLESS : 0u) << int(c.version);
        EXPECT_EQ(i.displayName != nullptr, c.displayNameRead) << int(c.version);
        // Unlike the other fields, function flags that are not read have every bit set, so a test
        // of any bit succeeds for older files.
        EXPECT_EQ(i.functionFlags, c.functionFlagsRead ? 0x5ull : ~0ull) << int(c.version);
        EXPECT_EQ(i.steamAppId, c.steamIdRead ? 777u : 0u) << int(c.version);
        EXPECT_EQ(i.newLayouts, c.newLayouts) << int(c.version);
        // These two are expected in every version of the table, so they have no column of their
        // own.
        EXPECT_EQ(i.lastInstanceId, 123456u);
        EXPECT_EQ(i.roomOrder, std::vector<int32_t>{3});
    }
}

TEST_F(GeneralInfoTest, HeaderDetailsAndFlags)
{
    datapack::Gen8 g;
    g.configName = "";
    g.majorToolVersion = 1;
    g.infoFlags = INFO_FULLSCREEN | INFO_STEAM;
    g.debugDisabled = 0;
    ASSERT_TRUE(LoadGen8(g)) << GameData_LastError();
    const GeneralInfo& i = GeneralInfo_Get();
    // An empty name in the file is replaced by "Default".
    EXPECT_STREQ(i.configName, "Default");
    EXPECT_FALSE(i.newerTool);
    EXPECT_FALSE(i.debugDisabled);
    EXPECT_TRUE(i.steam);
    EXPECT_EQ(i.infoFlags & INFO_FULLSCREEN, INFO_FULLSCREEN);
    // Compatibility follows the chunk tag and not a field: the same header gives 800 under GEN8
    // and 700 under GEN7 below.
    EXPECT_EQ(i.compatibility, 800);

    ResetAll();
    // The header still asks for full screen. The switch has to remove that bit during the load, so
    // it is set before LoadGen8.
    g_CommandLine.inAWindow = true;
    ASSERT_TRUE(LoadGen8(g, "GEN7"));
    EXPECT_EQ(GeneralInfo_Get().infoFlags & INFO_FULLSCREEN, 0u);
    EXPECT_EQ(GeneralInfo_Get().compatibility, 700);
}

// The header's tool version reaches the text routines ('#' is a line break only in the older tool's texts) and the
// constant table of the next pass (the newer tool's names, and the calling conventions only before info flag
// 0x1000).
TEST_F(GeneralInfoTest, TheHeaderSetsTheTextFormatAndTheNextPassConstants)
{
    struct Case
    {
        uint32_t majorToolVersion;
        uint32_t infoFlags;
        const char* text; // "A#B" after Support_HashToNewline
        bool newerNames, psp, callingConventions;
    };
    // The last two rows differ in the info flags alone, so the loss of dll_cdecl in the third row
    // can come from nothing else.
    const Case cases[] = {
        {1, 0, "A\nB", false, true, true},
        {2, 0, "A#B", true, false, true},
        {2, INFO_STEAM, "A#B", true, false, false},
    };
    for (const Case& c : cases) {
        ResetAll();
        datapack::Gen8 g;
        g.majorToolVersion = c.majorToolVersion;
        g.infoFlags = c.infoFlags;
        ASSERT_TRUE(LoadGen8(g)) << GameData_LastError();
        // An array and not a pointer to a literal, because the conversion rewrites the characters
        // in place.
        char text[] = "A#B";
        Support_HashToNewline(text);
        EXPECT_STREQ(text, c.text) << c.majorToolVersion;
        // The set of names is decided while the table is being built, so it has to be freed and
        // built again after each load. A table left from the previous row would answer with that
        // row's names.
        Code_Constant_Free();
        Code_Constant_InitBuiltIns();
        RValue v = RValue_MakeUndefined();
        EXPECT_EQ(Code_Constant_Find("tf_linear", &v), c.newerNames) << c.majorToolVersion;
        EXPECT_EQ(Code_Constant_Find("ev_pre_create", &v), c.newerNames) << c.majorToolVersion;
        EXPECT_EQ(Code_Constant_Find("os_psp", &v), c.psp) << c.majorToolVersion;
        EXPECT_EQ(Code_Constant_Find("dll_cdecl", &v), c.callingConventions) << c.infoFlags;
        Code_Constant_Free();
    }
}

TEST_F(GeneralInfoTest, ShortChunkAndLyingRoomOrderAreRefused)
{
    // 100 zero bytes are fewer than the header needs, so the load must stop with an error instead
    // of reading beyond the chunk.
    datapack::FormWriter f;
    f.Chunk("GEN8").Zeros(100);
    EXPECT_FALSE(Load(f.Build()));
    EXPECT_NE(GameData_LastError().find("too short"), std::string::npos);

    ResetAll();
    datapack::FormWriter f2;
    datapack::Gen8 g;
    g.roomOrder = {1, 2};
    datapack::WriteGEN8(f2, g);
    auto bytes = f2.Build();
    // The writer stores a correct count, so the lie is patched in after the build: the count
    // becomes 3 while two entries were written. Trusting it would take whatever follows the
    // entries as a room number.
    for (const auto& c : datapack::ListChunks(bytes))
        if (c.tag == "GEN8") GameData_PutU32(bytes.data() + c.offset + 128, 3);
    EXPECT_FALSE(Load(bytes));
    EXPECT_NE(GameData_LastError().find("room order"), std::string::npos);
}

TEST_F(GeneralInfoTest, WindowSizesNoWindowCanHaveAreRefused)
{
    // A side of 0 gives no size: the window takes the first room's (256 x 144); 0 x 0 below means refused.
    struct Case
    {
        uint32_t width, height;
        uint32_t expectedWidth, expectedHeight;
    };
    // 16384 is the largest side accepted and 16385 the first one refused. 0x80000000 and
    // 0xFFFFFFFF would be negative as signed numbers and would slip under an upper limit compared
    // that way. With 0 x 480 the given height is dropped too, and both sides come from the room.
    const Case cases[] = {
        {1, 1, 1, 1},         {16384, 16384, 16384, 16384}, {0, 480, 256, 144},        {640, 0, 256, 144},
        {0, 0, 256, 144},     {16385, 480, 0, 0},           {640, 16385, 0, 0},        {640, 0xFFFFFFFFu, 0, 0},
        {0x80000000u, 480, 0, 0},
    };
    for (const auto& c : cases) {
        ResetAll();
        datapack::Gen8 g;
        g.windowWidth = c.width;
        g.windowHeight = c.height;
        datapack::FormWriter f;
        datapack::WriteGEN8(f, g);
        WriteFixtureRooms(f);
        // The image is stored in g_LoadedGame before the passes run, and both passes get pointers
        // into that stored copy and not into a temporary.
        g_LoadedGame.image = f.Build();
        const auto& img = g_LoadedGame.image;
        const bool accepted = c.expectedWidth != 0;
        // Both passes read the window size; the load pass keeps the size the start-up chose.
        EXPECT_EQ(LoadGameHeader(img.data(), static_cast<uint32_t>(img.size())) &&
                      GameData_ChooseWindowSize(img.data(), static_cast<uint32_t>(img.size())),
                  accepted)
            << c.width << "x" << c.height;
        if (accepted) GameData_ClearLoadError();
        EXPECT_EQ(ProcessChunks(img.data(), static_cast<uint32_t>(img.size())), accepted) << c.width << "x" << c.height;
        if (accepted) {
            EXPECT_EQ(GeneralInfo_Get().windowWidth, c.expectedWidth) << c.width << "x" << c.height;
            EXPECT_EQ(GeneralInfo_Get().windowHeight, c.expectedHeight) << c.width << "x" << c.height;
        } else {
            EXPECT_NE(GameData_LastError().find("GEN8: window size"), std::string::npos) << GameData_LastError();
        }
    }
}

TEST_F(GeneralInfoTest, AFileWithoutAWindowSizeOpensAWindowOfItsFirstRoomsSize)
{
    // The first room is the first of the room order, else the first the list holds; without one the start is
    // refused rather than opening a window of 0 x 0.
    struct Case
    {
        const char* what;
        uint8_t version;
        uint32_t width, height; // the file's window size (read from version 8)
        std::vector<int32_t> order;
        std::vector<std::pair<int32_t, int32_t>> rooms; // sizes; a width of -1 leaves the slot empty
        // False leaves the chunk out of the image altogether, which is a different case from a
        // list whose slots are all empty.
        bool withRoomChunk;
        uint32_t expectedWidth, expectedHeight; // 0: refused
    };
    // A room order is binding: {5} with a single room is refused and does not fall back to room 0.
    // The size taken from a room must pass the limits as well, so 0 x 240 and 20000 x 240 are
    // refused. A size given by the file wins over the room, as 800 x 600 does over 320 x 240.
    const Case cases[] = {
        {"version 7, no order", 7, 0, 0, {}, {{-1, 0}, {300, 100}}, true, 300, 100},
        {"version 7, order", 7, 0, 0, {1}, {{10, 10}, {400, 300}}, true, 400, 300},
        {"0 x 0, order", 17, 0, 0, {1}, {{10, 10}, {400, 300}}, true, 400, 300},
        {"0 x 480, no order", 17, 0, 480, {}, {{320, 240}}, true, 320, 240},
        {"no ROOM chunk", 17, 0, 0, {}, {}, false, 0, 0},
        {"no room in the list", 7, 0, 0, {}, {{-1, 0}}, true, 0, 0},
        {"order names a missing room", 17, 0, 0, {5}, {{320, 240}}, true, 0, 0},
        {"first room of size 0", 17, 0, 0, {}, {{0, 240}}, true, 0, 0},
        {"first room too large", 17, 0, 0, {}, {{20000, 240}}, true, 0, 0},
        {"size given", 17, 800, 600, {}, {{320, 240}}, true, 800, 600},
    };
    for (const auto& c : cases) {
        ResetAll();
        datapack::Gen8 g;
        g.bytecodeVersion = c.version;
        g.windowWidth = c.width;
        g.windowHeight = c.height;
        g.roomOrder = c.order;
        datapack::FormWriter f;
        datapack::WriteGEN8(f, g);
        if (c.withRoomChunk) {
            std::vector<datapack::Room> rooms;
            for (const auto& [w, h] : c.rooms) {
                datapack::Room r;
                // A width of 0 still counts as a present room, which lets the table tell a room of
                // size 0 from an empty slot.
                r.present = w >= 0;
                r.width = w;
                r.height = h;
                rooms.push_back(r);
            }
            datapack::WriteROOM(f, rooms);
        }
        g_LoadedGame.image = f.Build();
        const auto& img = g_LoadedGame.image;
        const bool accepted = c.expectedWidth != 0;
        // Must succeed in the refused cases too: reading the header does not object to a missing
        // size, and the refusal comes from GameData_ChooseWindowSize.
        ASSERT_TRUE(LoadGameHeader(img.data(), static_cast<uint32_t>(img.size()))) << c.what;
        ASSERT_EQ(GameData_ChooseWindowSize(img.data(), static_cast<uint32_t>(img.size())), accepted)
            << c.what << ": " << GameData_LastError();
        if (accepted) {
            EXPECT_EQ(GeneralInfo_Get().windowWidth, c.expectedWidth) << c.what;
            EXPECT_EQ(GeneralInfo_Get().windowHeight, c.expectedHeight) << c.what;
        } else {
            EXPECT_NE(GameData_LastError().find("GEN8: the file gives no window size"), std::string::npos)
                << c.what << ": " << GameData_LastError();
        }
    }
}

namespace {

class OptionsTest : public RunnerFixture
{
protected:
    // The image carries a header next to the options because the bytecode version stored there
    // affects how the options chunk is laid out.
    bool LoadOptions(const datapack::Options& o, uint8_t bytecode = 17)
    {
        datapack::FormWriter f;
        datapack::Gen8 g;
        g.bytecodeVersion = bytecode;
        datapack::WriteGEN8(f, g);
        datapack::WriteOPTN(f, o);
        return Load(f.Build());
    }
};

} // namespace

TEST_F(OptionsTest, DefaultsBeforeAnyChunk)
{
    Option_SetDefaults();
    for (int bit : {4, 9, 10, 11, 12, 13, 14, 16, 18})
        EXPECT_TRUE(Option_IsSet(bit)) << bit;
    for (int bit : {0, 2, 15, 21, 28})
        EXPECT_FALSE(Option_IsSet(bit)) << bit;
    // The default 255 is kept as it is, whereas a loaded value is reduced to a flag: the next test
    // writes 9 and reads back 1.
    EXPECT_EQ(Options_Get().value56, 255);
    EXPECT_EQ(Options_Get().windowColour, 0xFFFFFFu);
}

// The same options are written in both layouts and must read back alike, so code that uses them
// need not know which layout the file had.
TEST_F(OptionsTest, NewerAndOlderLayoutsGiveTheSameOptions)
{
    datapack::Options o;
    o.bits = (1ull << 0) | (1ull << 2) | (1ull << 9) | (1ull << 15) | (1ull << 21) | (1ull << 23);
    o.scale = 75;
    o.windowColour = 0x00FF00;
    o.setting36 = 3;
    o.setting40 = 4;
    o.name = "opts";
    o.value56 = 9;
    o.constants = {{"VersionMinor", "12"}, {"@@DrawColour", "0x00ff00"}};
    for (bool newer : {true, false}) {
        ResetAll();
        o.newLayout = newer;
        ASSERT_TRUE(LoadOptions(o)) << newer << GameData_LastError();
        const GameOptions& got = Options_Get();
        // The mask keeps bits 0 to 23, the range in which this test sets bits. Higher bits are
        // left out of the comparison.
        EXPECT_EQ(got.bits & 0x00FFFFFFull, o.bits) << newer;
        EXPECT_EQ(got.scale, 75);
        EXPECT_EQ(got.windowColour, 0x00FF00u);
        EXPECT_EQ(got.setting36, 3);
        EXPECT_EQ(got.setting40, 4);
        EXPECT_STREQ(got.name, "opts");
        EXPECT_EQ(got.value56, 1);
        EXPECT_EQ(got.versionMinor, 12);
        EXPECT_TRUE(got.drawColourSet);
        EXPECT_EQ(got.drawColour, 0x00FF00);
        // Two constants were written and both reached their fields, but just one stays in the
        // list.
        ASSERT_EQ(got.constants.size(), 1u);
    }
}

// Version 4 files lack the extra word, and the writer leaves it out through withBit23. Finding
// constant "A" intact shows that the reader did not consume a word too many and lose its position.
TEST_F(OptionsTest, OlderLayoutBeforeBytecodeFiveHasNoBit23Word)
{
    datapack::Options o;
    o.newLayout = false;
    o.withBit23 = false;
    o.bits = 1ull << 22;
    o.constants = {{"A", "1"}};
    ASSERT_TRUE(LoadOptions(o, 4)) << GameData_LastError();
    EXPECT_TRUE(Option_IsSet(22));
    ASSERT_EQ(Options_Get().constants.size(), 1u);
    EXPECT_STREQ(Options_Get().constants[0].name, "A");
}

// Counterpart of the header check above: the switch must win over the options chunk as well as
// over the header's info flag.
TEST_F(OptionsTest, InAWindowClearsFullScreen)
{
    g_CommandLine.inAWindow = true;
    datapack::Options o;
    o.bits = 1;
    ASSERT_TRUE(LoadOptions(o));
    EXPECT_FALSE(Option_IsSet(OPTION_FULLSCREEN));
}

// Three sources compete: 3 from the command line, 7 from the constant and 12 from the ini text.
// sleepMarginGiven marks the value as fixed, so 3 must survive both the load and the ini reading.
TEST_F(OptionsTest, SleepMarginFromTheCommandLineWins)
{
    datapack::Options o;
    o.constants = {{"@@SleepMargin", "7"}};
    g_CommandLine.sleepMarginGiven = true;
    Timing_SetSleepMargin(3);
    ASSERT_TRUE(LoadOptions(o));
    EXPECT_EQ(Timing_GetSleepMargin(), 3);
    IniFile ini;
    const char text[] = "[Windows]\nSleepMargin=12\n";
    // The size is reduced by one so that the terminating zero of the literal is not parsed as
    // text.
    ini.ParseText(text, sizeof text - 1);
    Options_ReadIni(ini);
    EXPECT_EQ(Timing_GetSleepMargin(), 3);
}

TEST_F(OptionsTest, OptionsIniSettings)
{
    IniFile ini;
    const char text[] = "[Windows]\r\nSleepMargin=-5\r\nVertexBufferMethod=2\r\nAlternateSyncMethod=1\r\n"
                        "[DEFAULT]\r\nOrientLandscape=true\r\nOrientPortrait=False\r\nOrientPortraitFlipped="
                        "True\r\nTrace=1\r\nDebug=1\r\n";
    ini.ParseText(text, sizeof text - 1);
    Options_ReadIni(ini);
    EXPECT_EQ(Timing_GetSleepMargin(), 0); // negative margins become 0
    EXPECT_EQ(Options_Get().vertexBufferMethod, 2);
    EXPECT_TRUE(Options_Get().alternateSyncMethod);
    EXPECT_EQ(Options_Get().orientations[0], 0); // "true" in lower case reads as a number
    EXPECT_EQ(Options_Get().orientations[1], 1); // absent: unchanged
    EXPECT_EQ(Options_Get().orientations[2], 0);
    EXPECT_EQ(Options_Get().orientations[3], 1);
    EXPECT_TRUE(g_CommandLine.scriptTrace);
    // Debug=1 switches on the bit with value 2. The mask leaves the other overlay bits out of the
    // check.
    EXPECT_EQ(g_CommandLine.overlayFlags & 2, 2);

    ResetAll();
    // The command line value is 0 on purpose: the "given" flag decides, not a value other than 0,
    // so the 2 of the ini text must not replace it. manualVSync likewise keeps
    // AlternateSyncMethod=1 from taking effect.
    g_CommandLine.vertexBufferMethodGiven = true;
    g_CommandLine.vertexBufferMethod = 0;
    g_CommandLine.manualVSync = true;
    Options_ReadIni(ini);
    EXPECT_EQ(Options_Get().vertexBufferMethod, 0);
    EXPECT_FALSE(Options_Get().alternateSyncMethod);
}

TEST_F(OptionsTest, OptionsIniBesideTheGameIsRead)
{
    datapack::FormWriter f;
    datapack::WriteGEN8(f, datapack::Gen8{});
    ASSERT_TRUE(f.WriteFile(m_dir + "/g.win"));
    // Written into the folder of the game file, because the loader is expected to find options.ini
    // there from the path in g_CommandLine.gameFile.
    WriteTextFile(m_dir + "/options.ini", "[Windows]\nSleepMargin=6\n");
    g_CommandLine.gameFile = m_dir + "/g.win";
    std::string failed;
    ASSERT_TRUE(RunnerLoadGame(failed));
    EXPECT_EQ(Timing_GetSleepMargin(), 6);
    EXPECT_NE(Log().find("INIFile " + m_dir + "/options.ini Exists, loading...."), std::string::npos);
}

TEST(IniFile, ParsesTheFormat)
{
    IniFile ini;
    // The text starts with the UTF-8 byte order mark, which must not spoil the parsing. The first
    // key stands before any section and is therefore dropped.
    const char text[] = "\xEF\xBB\xBF"
                        "ignored=1\n"
                        "[First]\n"
                        "; a comment\r\n"
                        "a = plain value   ; trailing comment\n"
                        "b=\"quoted ; value\" rest ignored\n"
                        "c='single'\n"
                        "empty=   ; only a comment\n"
                        "nextline=\n"
                        "d=4\n"
                        "[Second]\n"
                        "a=second\n"
                        "a=again\n"
                        "last=";
    ini.ParseText(text, sizeof text - 1);
    EXPECT_STREQ(ini.ReadString("First", "a", "?"), "plain value");
    EXPECT_STREQ(ini.ReadString("First", "b", "?"), "quoted ; value");
    EXPECT_STREQ(ini.ReadString("First", "c", "?"), "single");
    // A key followed by nothing but a comment or a line end is not stored, so Find gives null and
    // a default would apply.
    EXPECT_EQ(ini.Find("First", "empty"), nullptr);
    EXPECT_EQ(ini.Find("First", "nextline"), nullptr);
    EXPECT_EQ(ini.ReadInt("First", "d", 0), 4);
    EXPECT_EQ(ini.Find("First", "ignored"), nullptr);
    EXPECT_STREQ(ini.ReadString("Second", "a", "?"), "again"); // the key read last is found
    // "last=" ends the text without a line break and is stored with an empty value, unlike
    // "nextline=" above, which a line break follows.
    ASSERT_NE(ini.Find("Second", "last"), nullptr);
    EXPECT_STREQ(ini.ReadString("Second", "last", "?"), "");
    EXPECT_STREQ(ini.ReadString("Missing", "a", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadInt("First", "nothing", -3), -3);
}

// A section name without its closing bracket stops the parser. Keys read before it stay, and
// neither the broken section nor its x=y is entered.
TEST(IniFile, UnclosedSectionEndsParsing)
{
    IniFile ini;
    const char text[] = "[A]\nk=v\n[B\nx=y\n";
    ini.ParseText(text, sizeof text - 1);
    EXPECT_STREQ(ini.ReadString("A", "k", "?"), "v");
    EXPECT_EQ(ini.FindSection("B"), nullptr);
}
