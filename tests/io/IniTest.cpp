/*
 * Drives the ini built-ins by their registered names and compares the described results, the
 * run-time errors and the bytes left in the save area; the parsing table goes to IniFile directly.
 * The built-ins share one current file, so the calls in a test depend on their order: open, read
 * or change, then close. Closing returns the text and writes it to the save area when something
 * changed.
 */
#include <memory>
#include <string>
#include <vector>

#include "IoFixture.h"
#include "core/StringValues.h"
#include "io/IniBuiltins.h"
#include "io/IniFile.h"
#include "script/BuiltinFunctions.h"

using dstest::Describe;
using dstest::ErrorOf;
using dstest::Val;

namespace {

class IniTest : public IoFixture
{
protected:
    // The base comes first because it enters the save area. The function table is then emptied, so
    // that the ini built-ins are registered into a clean one.
    void SetUp() override
    {
        IoFixture::SetUp();
        Code_Function_Free();
        InitIniFunctions();
    }
    void TearDown() override
    {
        InitIniFunctions(); // forgets the current file
        Code_Function_Free();
        IoFixture::TearDown();
    }
};

TEST_F(IniTest, WrittenBackNewestFirstWithEveryValueQuoted)
{
    // The text mixes line endings, spaces around '=', a trailing comment, single quotes and text
    // after a closing quote. The key before the first section is dropped, so reading "ignored"
    // from [video] gives the default, 3.0 as the text "3".
    PutSaveFile("options.ini", "; settings\nignored=1\n[video]\na=1\r\nb = two  ; note\n[audio]\nvolume='0.5' x\n");
    Result("ini_open", {"options.ini"});
    EXPECT_EQ(Result("ini_read_string", {"video", "b", "none"}), "\"two\"");
    EXPECT_EQ(Result("ini_read_real", {"audio", "volume", 0.0}), "real 0.500000");
    EXPECT_EQ(Result("ini_read_string", {"video", "ignored", 3.0}), "\"3\"");
    Result("ini_write_string", {"video", "a", "say \"hi\""});
    Result("ini_write_real", {"game", "level", 2.0});
    // Sections and keys come out in reverse order of arrival: game was added last and is written
    // first. Overwriting a keeps its place, so b, which came later, still precedes it. The
    // outermost quotes come from Describe and are absent from the file.
    EXPECT_EQ(Result("ini_close", {}),
              "\"[game]\r\nlevel=\"2.000000\"\r\n[audio]\r\nvolume=\"0.5\"\r\n[video]\r\nb=\"two\"\r\na=\"say \"hi\"\"\r\n\"");
    EXPECT_EQ(ReadFile(m_save + "options.ini"),
              "[game]\r\nlevel=\"2.000000\"\r\n[audio]\r\nvolume=\"0.5\"\r\n[video]\r\nb=\"two\"\r\na=\"say \"hi\"\"\r\n");
    // A value holding a double quote reads back up to that quote.
    Result("ini_open", {"options.ini"});
    EXPECT_EQ(Result("ini_read_string", {"video", "a", ""}), "\"say \"");
    Result("ini_close", {});
}

TEST_F(IniTest, UnchangedFilesAreNotWritten)
{
    PutBundleFile("shipped.ini", "[s]\nk=v\n");
    Result("ini_open", {"shipped.ini"});
    EXPECT_EQ(Result("ini_key_exists", {"s", "k"}), "real 1.000000");
    EXPECT_EQ(Result("ini_section_exists", {"t"}), "real 0.000000");
    Result("ini_close", {});
    EXPECT_FALSE(platform::FileExists(m_save + "shipped.ini"));

    Result("ini_open", {"fresh.ini"});
    Result("ini_close", {});
    EXPECT_FALSE(platform::FileExists(m_save + "fresh.ini"));
    Result("ini_open", {"fresh.ini"});
    Result("ini_write_string", {"s", "k", "v"});
    // These three arguments write the open file to disk instead of storing a key, as the read
    // before ini_close shows.
    Result("ini_write_string", {"SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW"});
    EXPECT_EQ(ReadFile(m_save + "fresh.ini"), "[s]\r\nk=\"v\"\r\n");
    Result("ini_key_delete", {"s", "k"});
    Result("ini_section_delete", {"s"});
    EXPECT_EQ(Result("ini_close", {}), "\"\"");
    // An empty file, not an absent one: ReadFile would give "<missing>" for that.
    EXPECT_EQ(ReadFile(m_save + "fresh.ini"), "");
}

TEST_F(IniTest, ParsingTable)
{
    struct Case
    {
        const char* text;
        const char* key;
        const char* expected; // null: no such key
    };
    // An empty value followed by a line break makes no key, while "k=" at the very end of the text
    // makes one with an empty value. A repeated key keeps its last value, and a leading UTF-8 byte
    // order mark is skipped.
    const Case cases[] = {
        {"[s]\r\n; comment\r\nk=v\r\n", "k", "v"},
        {"[s]\n# comment\nk=v\n", "k", "v"},
        {"[s]\nk=   ; only a comment\n", "k", nullptr},
        {"[s]\nk=\nnext=1\n", "k", nullptr},
        {"[s]\nk=", "k", ""},
        {"[s]\nk = \"quoted ; kept\" trailing\n", "k", "quoted ; kept"},
        {"k=before\n[s]\n", "k", nullptr},
        {"\xEF\xBB\xBF[s]\nk=bom\n", "k", "bom"},
        {"[s]\nk=1\nk=2\n", "k", "2"},
    };
    for (const Case& c : cases) {
        IniFile ini;
        ini.ParseText(c.text, std::char_traits<char>::length(c.text));
        const IniFile::Key* k = ini.Find("s", c.key);
        if (c.expected == nullptr) {
            EXPECT_EQ(k, nullptr) << c.text;
        } else {
            ASSERT_NE(k, nullptr) << c.text;
            EXPECT_EQ(k->value, c.expected) << c.text;
        }
    }
}

TEST_F(IniTest, NoCurrentFile)
{
    // Closing with nothing open gives an empty text and no error, unlike the calls below.
    EXPECT_EQ(Result("ini_close", {}), "\"\"");
    EXPECT_EQ(Result("ini_read_string", {"a", "b", "c"}), "error: Trying to read from undefined INI file");
    EXPECT_EQ(Result("ini_write_real", {"a", "b", 1.0}), "error: Trying to write to undefined INI file");
    EXPECT_EQ(Result("ini_section_delete", {"a"}), "error: Trying to change undefined INI file");
    // A text opened this way has no file name; closing still returns the changed text.
    Result("ini_open_from_string", {"[a]\nb=c\n"});
    Result("ini_write_string", {"a", "b", "d"});
    EXPECT_EQ(Result("ini_close", {}), "\"[a]\r\nb=\"d\"\r\n\"");
}

} // namespace
