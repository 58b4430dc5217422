#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "IoFixture.h"
#include "io/GameOptions.h"
#include "io/LoadSave.h"
#include "platform/fs/FileSystem.h"

namespace {

class SandboxTest : public IoFixture
{
protected:
    void TearDown() override
    {
        Options_Mutable().bits &= ~(uint64_t{1} << OPTION_SANDBOX_OFF);
        FileWhitelist_Clear();
        IoFixture::TearDown();
    }

    static std::string Save(const std::string& name)
    {
        std::string path;
        LoadSave_TranslateSavePath(path, name.c_str());
        return path;
    }
};

TEST_F(SandboxTest, SaveRuleTable)
{
    const std::string d = m_area.dir;
    FileWhitelist_AddWrite(d + "/chosen", true);
    FileWhitelist_AddWrite(d + "/Picked.TXT", false);
    struct Case
    {
        std::string name;
        std::string expected;
    };
    const Case cases[] = {
        {"save.txt", m_save + "save.txt"},
        {"./a/../save.txt", m_save + "save.txt"},
        {m_save + "inside/x.json", m_save + "inside/x.json"},
        {"../escape.txt", ""},
        {"/etc/passwd", ""},
        // Folders whose names only begin like the save area or the current folder are outside both.
        {d + "/data/Game2/x", ""},
        {d + "/data/Gam", ""},
        {d + "/work2/x", ""},
        // A whitelisted folder holds what lies in it, not its namesakes; exact entries ignore case.
        {d + "/chosen/file.bin", d + "/chosen/file.bin"},
        {d + "/chosen-not/file.bin", ""},
        {d + "/picked.txt", d + "/picked.txt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Save(c.name), c.expected) << c.name;
    std::string path;
    EXPECT_EQ(LoadSave_TranslateSavePath(path, ""), -1);
    EXPECT_EQ(path, "");
    Options_Mutable().bits |= uint64_t{1} << OPTION_SANDBOX_OFF;
    EXPECT_EQ(Save("/etc/passwd"), "/etc/passwd");
}

TEST_F(SandboxTest, CurrentFolderHoldingTheSaveAreaTranslatesOnce)
{
    // The current folder is the one that holds the save area ("data/Game" below it).
    ASSERT_EQ(chdir(m_area.dir.c_str()), 0);
    const std::string once = Save("data.json");
    EXPECT_EQ(once, m_save + "data.json");
    // A path the rule already gave stays where it is: no nested "data/Game/data/Game".
    EXPECT_EQ(Save(once), once);
    // A sibling of the save area under the current folder is mapped into the save area, not left outside it.
    EXPECT_EQ(Save(m_area.dir + "/data/Game2/x"), m_save + "data/Game2/x");

    const char text[] = "{ \"score\": 7.0 }";
    ASSERT_TRUE(LoadSave_WriteSaveFile("data.json", text, sizeof text - 1));
    ASSERT_TRUE(LoadSave_WriteSaveFile(once.c_str(), text, sizeof text - 1));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(LoadSave_ReadSaveFile("data.json", bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);
    EXPECT_FALSE(platform::DirectoryExists(m_save + "data"));
}

TEST_F(SandboxTest, ReplacingAFileKeepsNoTemporaryFile)
{
    ASSERT_TRUE(LoadSave_WriteSaveFile("slot/data.json", "old", 3));
    ASSERT_TRUE(LoadSave_WriteSaveFile("slot/data.json", "newer", 5));
    std::vector<platform::DirectoryEntry> entries;
    ASSERT_TRUE(platform::ListDirectory(m_save + "slot", entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "data.json");
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(LoadSave_ReadSaveFile("slot/data.json", bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "newer");
}

TEST_F(SandboxTest, WriteKilledMidwayLeavesTheOldFile)
{
    const std::string old = "{ \"best\": 12.0 }";
    ASSERT_TRUE(LoadSave_WriteSaveFile("data.json", old.data(), old.size()));
    const int status = SaveKilledAfter4K("data.json", std::string(256 * 1024, 'x'));
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(LoadSave_ReadSaveFile("data.json", bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), old);
}

TEST_F(SandboxTest, BundleRuleReadsTheGameFolder)
{
    std::string path;
    LoadSave_TranslateBundlePath(path, "../outside.txt");
    EXPECT_EQ(path, "");
    EXPECT_EQ(LoadSave_TranslateBundlePath(path, nullptr), -1);
}

} // namespace
