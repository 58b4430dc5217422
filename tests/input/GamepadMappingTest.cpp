// Controller mapping texts: the parser and writer, the database with its lookup order, and the mapping
// built-ins.
#include "GamepadFixture.h"

#include <cstring>
#include <memory>

#include "io/LoadSave.h"
#include "support/SaveAreaScope.h"

namespace {

// The elements stand in alphabetical order with the platform last, unlike the order of the writer,
// so writing this text back shows the reordering. The GUID is that of vendor 0x046D and product
// 0xC216, low bytes first.
const char kGeneric[] =
    "6d0416c2000000000000504944564944,Generic DirectInput Controller,a:b1,b:b2,back:b8,dpdown:h0.4,dpleft:h0.8,"
    "dpright:h0.2,dpup:h0.1,leftshoulder:b4,leftstick:b10,lefttrigger:b6,leftx:a0,lefty:a1,rightshoulder:b5,"
    "rightstick:b11,righttrigger:b7,rightx:a2,righty:a3,start:b9,x:b0,y:b3,platform:Windows,";

std::string Written(const char* text)
{
    std::unique_ptr<CGamepadMapping> m(GamepadMapping_Parse(text));
    return m ? GamepadMapping_ToString(*m) : "<none>";
}

class GamepadMappingTest : public GamepadFixture
{
protected:
    // The environment belongs to the whole process, so the variable is removed here even when a
    // test stopped before doing so itself. Leaving the area must succeed also in tests that never
    // entered one.
    void TearDown() override
    {
        unsetenv("SDL_GAMECONTROLLERCONFIG");
        EXPECT_TRUE(area.Leave());
        GamepadFixture::TearDown();
    }
    // A save area of the test's own holding "gamecontrollerdb.txt" with `file`, and the environment variable naming
    // one more mapping: with the built-in text, the three sources of the defaults.
    void EnterAreaWithMappingSources(const char* project, const char* file)
    {
        ASSERT_TRUE(area.Enter(project));
        ASSERT_TRUE(LoadSave_WriteSaveFile("gamecontrollerdb.txt", file, std::strlen(file)));
        setenv("SDL_GAMECONTROLLERCONFIG", "cde,From Environment,a:b2,", 1);
    }

    SaveAreaScope area;
};

TEST_F(GamepadMappingTest, ParseAndWriteTable)
{
    struct Case
    {
        const char* text;
        const char* written;
    };
    // A text needs two commas, after GUID and name. An element without a colon ends the parsing,
    // so b:b2 after "broken" is lost, while an empty value, an unknown element or an unknown kind
    // such as x5 is merely skipped. Signs, the trailing ~ and spaces are dropped, names match
    // without case, and a missing number reads as 0. A missing or unknown platform becomes
    // Windows.
    const Case cases[] = {
        {"0123,only one comma", "<none>"},
        {"", "<none>"},
        {"abc,Pad,", "abc,Pad,platform:Windows,"},
        {"abc,Pad,b:b2,a:b1", "abc,Pad,platform:Windows,a:b1,b:b2,"},
        {"abc,Pad,a:b1,broken,b:b2,", "abc,Pad,platform:Windows,a:b1,"},
        {"abc,Pad,leftx:-a2~,", "abc,Pad,platform:Windows,leftx:a2,"},
        {"abc,Pad,LEFTY:+a 3,dpup:h1.8,", "abc,Pad,platform:Windows,dpup:h1.8,lefty:a3,"},
        {"abc,Pad,a:,unknown:b3,guide:x5,start:b,", "abc,Pad,platform:Windows,start:b0,"},
        {"abc,Pad,platform:LINUX,back:b7,", "abc,Pad,platform:linux,back:b7,"},
        {"abc,Pad,platform:Mac OS X,", "abc,Pad,platform:Mac OS X,"},
        {"abc,Pad,platform:android,", "abc,Pad,platform:android,"},
        {"abc,Pad,platform:Amiga,", "abc,Pad,platform:Windows,"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Written(c.text), c.written) << c.text;
}

TEST_F(GamepadMappingTest, BuiltinLinesWriteBackInElementOrder)
{
    EXPECT_EQ(Written(kGeneric),
              "6d0416c2000000000000504944564944,Generic DirectInput Controller,platform:Windows,a:b1,b:b2,x:b0,y:b3,"
              "leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,start:b9,leftstick:b10,rightstick:"
              "b11,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a3,back:b8,");
    std::unique_ptr<CGamepadMapping> m(GamepadMapping_Parse(kGeneric));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->bindings[13].kind, BindingKind::Hat);
    // Mask 4 occurs only in dpdown:h0.4, so index 13 is the downward direction. The number before
    // the dot is the hat, the one after it the direction bit.
    EXPECT_EQ(m->bindings[13].hatMask, 4);
    // Written text parses back to the same text.
    std::string once = GamepadMapping_ToString(*m);
    EXPECT_EQ(Written(once.c_str()), once);
}

TEST_F(GamepadMappingTest, LoadTextSkipsCommentsAndCountsParsedLines)
{
    // Blank lines, a doubled carriage return and a last line without a line end must all be
    // tolerated. Of the lines that are not comments, "no commas here" fails to parse and is not
    // counted.
    const char text[] = "# comment\r\n\r\nabc,One,a:b0,\r\r\nno commas here\nbcd,Two,b:b1,";
    // The length is passed explicitly, without the terminating zero.
    EXPECT_EQ(GamepadMapping_LoadText(text, sizeof text - 1), 2);
    // Each parsed entry goes to the front, so the text lists them in reverse order of loading. The
    // exact comparison relies on an empty database, which holds because Start was not called.
    EXPECT_EQ(GamepadMapping_DatabaseText(), "bcd,Two,platform:Windows,b:b1,\nabc,One,platform:Windows,a:b0,\n");
}

TEST_F(GamepadMappingTest, LookupFindsTheNewestEntryOfThisPlatform)
{
    Start(); // the built-in text
    uint8_t guid[16];
    // Yields the bytes 6d 04 16 c2 at the start, matching the GUID text of the built-in entry.
    platform::gamepad::MakeProductGuid(0x046D, 0xC216, guid);
    ASSERT_NE(GamepadMapping_Find(guid), nullptr);
    EXPECT_EQ(GamepadMapping_Find(guid)->name, "Generic DirectInput Controller");
    Call("gamepad_add_hardware_mapping_from_string", {S("6D0416C2000000000000504944564944,Script Pad,a:b5,")});
    EXPECT_EQ(GamepadMapping_Find(guid)->name, "Script Pad") << "scripts' entries win; GUIDs compare without case";
    // The entry is stored although it is for another platform: the listing below starts with it,
    // but the lookup passes over it to the older Script Pad.
    Call("gamepad_add_hardware_mapping_from_string",
         {S("6d0416c2000000000000504944564944,Linux Pad,a:b5,platform:linux,")});
    EXPECT_EQ(GamepadMapping_Find(guid)->name, "Script Pad") << "another platform's entry is never found";
    std::string all = TextOf(Call("gamepad_get_hardware_mappings", {}));
    EXPECT_EQ(all.find("6d0416c2000000000000504944564944,Linux Pad"), 0u) << "newest first";
    EXPECT_NE(all.find("Nintendo Switch Pro Controller"), std::string::npos);
    size_t before = static_cast<size_t>(GamepadMapping_DatabaseSize());
    // A text that does not parse is ignored without adding an entry.
    Call("gamepad_add_hardware_mapping_from_string", {S("not a mapping")});
    EXPECT_EQ(static_cast<size_t>(GamepadMapping_DatabaseSize()), before);
}

TEST_F(GamepadMappingTest, FileFromTheSaveAreaAndTheEnvironmentVariable)
{
    EnterAreaWithMappingSources("MappingGame", "abc,From File,a:b0,\nbcd,Second,a:b1,\n");
    if (HasFatalFailure()) return;
    Start();
    // The variable is read while Start loads the defaults, so removing it now does not affect the
    // table.
    unsetenv("SDL_GAMECONTROLLERCONFIG");
    std::string all = GamepadMapping_DatabaseText();
    size_t env = all.find("From Environment"), second = all.find("Second"), first = all.find("From File"),
           builtin = all.find("Nintendo");
    // As each entry goes to the front, this order means that the built-in text was loaded first,
    // then the file line by line, then the environment variable. Later sources therefore win a
    // lookup for the same GUID.
    EXPECT_TRUE(env < second && second < first && first < builtin) << all;
    // Returns the number of lines parsed; a missing file gives 0 and no error.
    EXPECT_EQ(Real("gamepad_add_hardware_mapping_from_file", {S("gamecontrollerdb.txt")}), 2);
    EXPECT_EQ(Real("gamepad_add_hardware_mapping_from_file", {S("missing.txt")}), 0);
}

TEST_F(GamepadMappingTest, TestMappingAttachesAndRemoves)
{
    Start();
    // Slot 0 has no controller, yet it can hold a mapping: the mapping belongs to the slot.
    EXPECT_EQ(TextOf(Call("gamepad_get_mapping", {R(0)})), "no mapping");
    EXPECT_EQ(TextOf(Call("gamepad_get_mapping", {R(-1)})), "device index out of range");
    Call("gamepad_test_mapping", {R(0), S("abc,Mine,x:b3,")});
    EXPECT_EQ(TextOf(Call("gamepad_get_mapping", {R(0)})), "abc,Mine,platform:Windows,x:b3,");
    // A text that does not parse clears the mapping the slot had instead of keeping it.
    Call("gamepad_test_mapping", {R(0), S("unparsable")});
    EXPECT_EQ(TextOf(Call("gamepad_get_mapping", {R(0)})), "no mapping");
    // Attached again so that the removal below has something to remove.
    Call("gamepad_test_mapping", {R(0), S("abc,Mine,x:b3,")});
    Call("gamepad_remove_mapping", {R(0)});
    EXPECT_EQ(TextOf(Call("gamepad_get_mapping", {R(0)})), "no mapping");
}

// Each game's load loads the defaults again (a second game in one process): the table after the second load is the
// table after one, the defaults newest, every entry once, and a pad keeps the entry it was given.
TEST_F(GamepadMappingTest, LoadingTheDefaultsAgainGivesTheSameTableAsOnce)
{
    EnterAreaWithMappingSources("MappingReload", "abc,From File,a:b0,\n");
    if (HasFatalFailure()) return;
    // The product numbers match a built-in entry, so the pad in slot 4 receives that mapping
    // during Start.
    fake->AddDevice(0x046D, 0xC216, "Generic Pad", 4, 12, 1);
    Start();
    const std::string once = GamepadMapping_DatabaseText();
    const int32_t size = GamepadMapping_DatabaseSize();
    uint8_t guid[16];
    platform::gamepad::MakeProductGuid(0x046D, 0xC216, guid);
    // The address is kept, not just the name: later checks compare pointers, because a reload that
    // replaced the entry would leave the pad with a different object from the one found.
    const CGamepadMapping* generic = GamepadMapping_Find(guid);
    ASSERT_NE(generic, nullptr);
    const std::string padMapping = TextOf(Call("gamepad_get_mapping", {R(4)}));
    EXPECT_EQ(padMapping.find("6d0416c2000000000000504944564944,Generic DirectInput Controller"), 0u) << padMapping;

    // The save file and the variable are still in place, so this second load sees the same three
    // sources as the first.
    InitGamepadFunctions();
    EXPECT_EQ(GamepadMapping_DatabaseSize(), size);
    EXPECT_EQ(GamepadMapping_DatabaseText(), once);
    EXPECT_EQ(GamepadMapping_Find(guid), generic) << "the entry the pad holds stays the one found";
    EXPECT_EQ(TextOf(Call("gamepad_get_mapping", {R(4)})), padMapping);

    // A script's entry of the first game: the next load puts the defaults before it again, each once.
    const char script[] = "6d0416c2000000000000504944564944,Script Pad,a:b5,";
    Call("gamepad_add_hardware_mapping_from_string", {S(script)});
    EXPECT_EQ(GamepadMapping_Find(guid)->name, "Script Pad");
    InitGamepadFunctions();
    // The variable may go only after the last load; without it that load would lack one default.
    unsetenv("SDL_GAMECONTROLLERCONFIG");
    EXPECT_EQ(GamepadMapping_DatabaseSize(), size + 1);
    // The script's entry survives behind the defaults, although it shares its GUID with one of
    // them, so entries are not merged by GUID. The lookup then finds the default again, as it now
    // stands in front.
    EXPECT_EQ(GamepadMapping_DatabaseText(), once + Written(script) + "\n");
    EXPECT_EQ(GamepadMapping_Find(guid), generic);
}

} // namespace
