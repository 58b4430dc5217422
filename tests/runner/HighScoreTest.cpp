/*
 * Tests the table of best scores, from inserting entries to its file on disk. HighScore_Add sorts
 * an entry in and marks the table as changed, HighScore_Save writes the serialized bytes when
 * there is a change, and HighScore_Load reads them back through the same checks as
 * HighScore_Parse. The table is shared state, so tests call HighScore_Clear before reading a file
 * to be sure that the values come from it.
 */
#include "RunnerFixture.h"
#include "platform/fs/FileSystem.h"

namespace {

class HighScoreTest : public RunnerFixture
{
protected:
    void SetUp() override
    {
        RunnerFixture::SetUp();
        GeneralInfo_Mutable().projectName = "Scores";
        // The folder carries the project name set just above, so the name must be in place before
        // the first save or load.
        m_file = m_dir + "/data/Scores/hiscore.dat";
    }
    std::string m_file;
};

// Places count from 1, so the loop includes HIGHSCORE_PLACES itself.
std::vector<int32_t> Values()
{
    std::vector<int32_t> v;
    for (int p = 1; p <= HIGHSCORE_PLACES; ++p)
        v.push_back(HighScore_GetValue(p));
    return v;
}

} // namespace

TEST_F(HighScoreTest, FreshTableAndNothingWrittenWithoutAChange)
{
    HighScore_Clear();
    HighScore_Load();
    for (int p = 1; p <= HIGHSCORE_PLACES; ++p) {
        EXPECT_STREQ(HighScore_GetName(p), "<nobody>");
        EXPECT_EQ(HighScore_GetValue(p), 0);
    }
    // Clearing does not count as a change, so the save that follows must leave the disk alone.
    HighScore_Clear(); // highscore_clear alone
    HighScore_Save();
    EXPECT_FALSE(platform::FileExists(m_file));
}

TEST_F(HighScoreTest, InsertionGoesBelowEqualValues)
{
    HighScore_Add("a", 100);
    HighScore_Add("b", 50);
    HighScore_Add("c", 50);
    HighScore_Add("new", 50);
    EXPECT_EQ(Values(), (std::vector<int32_t>{100, 50, 50, 50, 0, 0, 0, 0, 0, 0}));
    EXPECT_STREQ(HighScore_GetName(4), "new");
    EXPECT_STREQ(HighScore_GetName(5), "<nobody>");
    // Each score beats the one before and enters at place 1. After ten of them the older entries
    // are pushed out, with 1009 first and 1000 last.
    for (int i = 0; i < 10; ++i)
        HighScore_Add("top", 1000 + i);
    EXPECT_EQ(HighScore_GetValue(1), 1009);
    EXPECT_EQ(HighScore_GetValue(10), 1000);
    HighScore_Add("low", 5); // below everything: nothing changes
    EXPECT_EQ(HighScore_GetValue(10), 1000);
    HighScore_Add(nullptr, 2000);
    // A null name is kept as null and not replaced by "<nobody>". Places 0 and 11 lie outside the
    // table and give null and 0.
    EXPECT_EQ(HighScore_GetName(1), nullptr);
    EXPECT_EQ(HighScore_GetName(0), nullptr);
    EXPECT_EQ(HighScore_GetValue(11), 0);
}

TEST_F(HighScoreTest, FileFormatOfOneEntry)
{
    HighScore_Add("abcde", 7);
    std::vector<uint8_t> bytes = HighScore_Serialize();
    ASSERT_GE(bytes.size(), 24u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "HISC");
    EXPECT_EQ(GameData_U32(bytes.data() + 4), bytes.size());
    // Place 1: length 5, the 5 bytes, 3 padding bytes 0xF0, the value: 16 bytes.
    const std::vector<uint8_t> entry = {5, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 0xF0, 0xF0, 0xF0, 7, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 8, bytes.begin() + 24), entry);
    // "<nobody>" is 8 bytes: no padding.
    EXPECT_EQ(GameData_U32(bytes.data() + 24), 8u);
    // 8 header bytes, 16 for "abcde" and nine empty places of 4 + 8 + 4 bytes make 168.
    EXPECT_EQ(bytes.size(), 8u + 16u + 9u * 16u);
}

TEST_F(HighScoreTest, SaveAndLoadRoundTrip)
{
    HighScore_Add("Ann", 300);
    HighScore_Add("", 200);
    HighScore_Save();
    ASSERT_TRUE(platform::FileExists(m_file));
    // No temporary file may remain beside the finished one.
    EXPECT_FALSE(platform::FileExists(m_file + ".tmp"));
    EXPECT_FALSE(HighScore_IsChanged());
    HighScore_Clear();
    HighScore_Load();
    EXPECT_STREQ(HighScore_GetName(1), "Ann");
    EXPECT_EQ(HighScore_GetValue(1), 300);
    EXPECT_EQ(HighScore_GetName(2), nullptr); // length 0: an entry without name
    EXPECT_EQ(HighScore_GetValue(2), 200);
    EXPECT_STREQ(HighScore_GetName(3), "<nobody>");
}

TEST_F(HighScoreTest, DamagedFilesAreIgnored)
{
    HighScore_Add("Ann", 300);
    std::vector<uint8_t> good = HighScore_Serialize();
    HighScore_Clear();

    std::vector<uint8_t> larger = good;
    // The stored size claims one byte more than the buffer holds, so parsing must refuse before it
    // touches the table.
    GameData_PutU32(larger.data() + 4, static_cast<uint32_t>(good.size() + 1));
    EXPECT_FALSE(HighScore_Parse(larger.data(), larger.size()));
    EXPECT_EQ(HighScore_GetValue(1), 0);

    std::vector<uint8_t> foreign = good;
    foreign[0] = 'X';
    EXPECT_FALSE(HighScore_Parse(foreign.data(), foreign.size()));

    // A name length above 256 stops reading: that place and the later ones keep what they had.
    std::vector<uint8_t> longName = good;
    GameData_PutU32(longName.data() + 8 + 12 + 16, 1000); // place 3 (after "Ann" entry 12 bytes, place 2 16)
    HighScore_Clear();
    EXPECT_TRUE(HighScore_Parse(longName.data(), longName.size()));
    EXPECT_STREQ(HighScore_GetName(1), "Ann");
    EXPECT_EQ(HighScore_GetValue(3), 0);

    // A stored size that cuts an entry: reading never goes past it.
    std::vector<uint8_t> cut = good;
    // 26 bytes end inside place 2, after its length and two characters of the name. Place 1 is
    // complete and is taken, and place 2 keeps "<nobody>".
    GameData_PutU32(cut.data() + 4, 8 + 12 + 6);
    HighScore_Clear();
    EXPECT_TRUE(HighScore_Parse(cut.data(), cut.size()));
    EXPECT_EQ(HighScore_GetValue(1), 300);
    EXPECT_STREQ(HighScore_GetName(2), "<nobody>");

    // Nothing has been saved in this test, so the folder has to be made by hand before the damaged
    // file can be written.
    ASSERT_TRUE(CreateDirectoryRecursive(m_dir + "/data/Scores"));
    ASSERT_TRUE(platform::WriteWholeFile(m_file, larger.data(), larger.size()));
    HighScore_Clear();
    HighScore_Load();
    EXPECT_EQ(HighScore_GetValue(1), 0);
}
