// The achievement cache file and the online-service built-ins, in a save area of the test's own.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/Console.h"
#include "extension/AchievementCache.h"
#include "extension/CloudResults.h"
#include "extension/OnlineBuiltins.h"
#include "io/AsyncRequests.h"
#include "io/LoadSave.h"
#include "library/DsMap.h"
#include "library/DsTables.h"
#include "library/LibraryFixture.h"
#include "support/SaveAreaScope.h"

namespace {

// A file that cannot be read gives no bytes, the same as an empty one. Tests that must tell them
// apart use LoadSave_ExistsInSaveArea.
std::vector<uint8_t> FileBytes(const std::string& name)
{
    std::vector<uint8_t> bytes;
    if (!LoadSave_ReadSaveFile(name.c_str(), bytes)) bytes.clear();
    return bytes;
}

// The cache lives in memory across tests while its file lives in the save area, so each test needs
// both a fresh area and an Init.
class AchievementCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must come first: adding an entry writes the file at once, and a failure here keeps the
        // test from running outside its own area.
        ASSERT_TRUE(m_area.Enter("achievement-test"));
        AchievementCache_Init();
    }
    void TearDown() override
    {
        AchievementCache_Init();
        EXPECT_TRUE(m_area.Leave());
    }
    SaveAreaScope m_area;
};

TEST_F(AchievementCacheTest, TwoEntriesAreWrittenAsTwentyOneBytes)
{
    EXPECT_EQ(AchievementCache_FileName(), "playerachievementcache.dat");
    AchievementCache_Add(1, "a", 5);
    AchievementCache_Add(2, "bc", 7);
    // Each entry is a four-byte kind, the name with its NUL and a four-byte value, low byte first.
    // That makes 4 + 2 + 4 = 10 bytes for "a" and 4 + 3 + 4 = 11 for "bc".
    const std::vector<uint8_t> expected = {0x01, 0x00, 0x00, 0x00, 0x61, 0x00, 0x05, 0x00, 0x00, 0x00, 0x02,
                                           0x00, 0x00, 0x00, 0x62, 0x63, 0x00, 0x07, 0x00, 0x00, 0x00};
    // There is no call to Save here: Add wrote the file by itself.
    EXPECT_EQ(FileBytes(AchievementCache_FileName()), expected);
}

TEST_F(AchievementCacheTest, AFileIsLoadedOnlyIntoAnEmptyCache)
{
    AchievementCache_Add(3, "loaded", -2);
    AchievementCache_Init(); // a new run: the cache is empty, the file stays
    AchievementCache_Load();
    std::vector<AchievementCacheEntry> entries = AchievementCache_Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].kind, 3);
    EXPECT_EQ(entries[0].name, "loaded");
    // A negative value also shows that the sign survives the file.
    EXPECT_EQ(entries[0].value, -2);
    AchievementCache_Load(); // not empty any more: nothing is added
    EXPECT_EQ(AchievementCache_Entries().size(), 1u);
}

TEST_F(AchievementCacheTest, AnEmptyCacheWritesNoFile)
{
    AchievementCache_Save();
    EXPECT_FALSE(LoadSave_ExistsInSaveArea(AchievementCache_FileName().c_str()));
}

TEST_F(AchievementCacheTest, RemovingTheLastEntryDeletesTheFileSoItDoesNotComeBack)
{
    AchievementCache_Add(1, "gone", 1);
    ASSERT_TRUE(LoadSave_ExistsInSaveArea(AchievementCache_FileName().c_str()));
    // By position, not by kind or name.
    AchievementCache_Remove(0);
    EXPECT_FALSE(LoadSave_ExistsInSaveArea(AchievementCache_FileName().c_str()));
    // Plays a new run: with the memory emptied, an entry could come back only from a file that was
    // left behind.
    AchievementCache_Init();
    AchievementCache_Load();
    EXPECT_TRUE(AchievementCache_Entries().empty());
}

TEST_F(AchievementCacheTest, ATruncatedFileLoadsItsCompleteEntriesOnly)
{
    std::vector<uint8_t> full = AchievementCache_Encode({{1, "a", 5}, {2, "bc", 7}});
    ASSERT_EQ(full.size(), 21u);
    // Cut inside the second entry's kind, name and value; and a name without its NUL.
    for (size_t cut : {12u, 15u, 16u, 19u}) {
        std::vector<AchievementCacheEntry> entries = AchievementCache_Decode(full.data(), cut);
        ASSERT_EQ(entries.size(), 1u) << cut;
        EXPECT_EQ(entries[0].name, "a");
    }
    EXPECT_EQ(AchievementCache_Decode(full.data(), 21).size(), 2u);
    // Too short even for the first kind.
    EXPECT_TRUE(AchievementCache_Decode(full.data(), 3).empty());

    // The same cut once more through the file, to show that Load accepts what Decode could save.
    std::vector<uint8_t> cut(full.begin(), full.begin() + 16);
    ASSERT_TRUE(LoadSave_WriteSaveFile(AchievementCache_FileName().c_str(), cut.data(), cut.size()));
    AchievementCache_Load();
    EXPECT_EQ(AchievementCache_Entries().size(), 1u);
}

TEST_F(AchievementCacheTest, AddsStopOnceTheCacheIsOverItsLimit)
{
    // The full cache is written as one file, because filling it with Add would rewrite the file
    // for each entry.
    std::vector<AchievementCacheEntry> many(ACHIEVEMENT_CACHE_LIMIT, AchievementCacheEntry{1, "x", 1});
    std::vector<uint8_t> bytes = AchievementCache_Encode(many);
    ASSERT_TRUE(LoadSave_WriteSaveFile(AchievementCache_FileName().c_str(), bytes.data(), bytes.size()));
    AchievementCache_Load();
    AchievementCache_Add(1, "one more", 1); // 2049th: still taken
    AchievementCache_Add(1, "too many", 1);
    // The limit is compared before adding, and only a cache already above it refuses: at the limit
    // one more goes in, then no more do.
    EXPECT_EQ(AchievementCache_Entries().size(), ACHIEVEMENT_CACHE_LIMIT + 1);
}

// Runs the built-ins by name, as a script would, with the save area kept apart as in the cache
// tests.
class OnlineBuiltinsTest : public LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        ASSERT_TRUE(m_area.Enter("online-test"));
        Online_Init();
        InitOnlineFunctions();
    }
    void TearDown() override
    {
        AchievementCache_Init();
        EXPECT_TRUE(m_area.Leave());
        LibraryFixture::TearDown();
    }
    SaveAreaScope m_area;
};

TEST_F(OnlineBuiltinsTest, AchievementPostsCheckTheirArguments)
{
    // The service reports itself as unavailable, yet the posts below still check their arguments.
    EXPECT_EQ(Real("achievement_available", {}), 0);
    // A correct post answers 0 and raises no error.
    EXPECT_EQ(Real("achievement_post", {S("ach"), R(50)}), 0);
    EXPECT_EQ(ErrorOf("achievement_post", {R(1), R(50)}), "Illegal argument type");
    EXPECT_EQ(ErrorOf("achievement_post", {S("ach"), S("50")}), "Illegal argument type");
    EXPECT_EQ(ErrorOf("achievement_post", {S("ach"), R(50), R(1)}), "Illegal argument count");
    EXPECT_EQ(ErrorOf("achievement_post_score", {S("board")}), "Illegal argument count");
    EXPECT_EQ(ErrorOf("Zubo_PostAchievement", {R(1), R(2)}), "Illegal argument type");
    EXPECT_EQ(Text("openfeint_accept_challenge", {}), "");
}

TEST_F(OnlineBuiltinsTest, AnalyticsParametersComeInNameNumberPairs)
{
    // An empty error text means the call went through. Pairs start after the event name.
    EXPECT_EQ(ErrorOf("analytics_event_ext", {S("e"), S("k"), R(1), S("j")}), ""); // the unpaired "j" is ignored
    // Here the name of the pair is a number; in the next call its value is a text.
    EXPECT_EQ(ErrorOf("analytics_event_ext", {S("e"), R(1), R(1)}),
              "malformed analytics parameter must be string, number pair");
    EXPECT_EQ(ErrorOf("analytics_event_ext", {S("e"), S("k"), S("v")}),
              "malformed analytics parameter must be string, number pair");
}

// The bytes this process has read from files and pipes so far (the kernel's count).
long long BytesReadByProcess()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}

// There is no cloud service here: every request answers -1, which no request id takes, so a game can tell it
// from a queued request; the argument errors stay, and a file to save is looked for but never read.
TEST_F(OnlineBuiltinsTest, CloudRequestsFailWithMinusOneAndReadNoFile)
{
    // Compared again after the two requests: an unchanged counter shows that neither took an id.
    const int32_t id = *AsyncRequest_IdCounter();
    EXPECT_EQ(Real("cloud_string_save", {S("text"), S("desc")}), -1);
    EXPECT_EQ(Real("cloud_synchronise", {}), -1);
    EXPECT_EQ(*AsyncRequest_IdCounter(), id);
    EXPECT_EQ(ErrorOf("cloud_string_save", {S("text")}), "Illegal argument count");
    EXPECT_EQ(ErrorOf("cloud_string_save", {R(1), R(2)}), "Illegal argument type");
    EXPECT_EQ(ErrorOf("cloud_file_save", {S("a"), S("b"), S("c")}), "Illegal argument count");

    // A file of 256 MB (sparse: it takes no disk) would be read whole before being dropped.
    ASSERT_TRUE(LoadSave_WriteSaveFile("cloud.bin", "data", 4));
    std::string path;
    LoadSave_TranslateSavePath(path, "cloud.bin");
    // Grows the four-byte file to 268435456 bytes; the added part reads as zeros.
    std::filesystem::resize_file(path, std::uintmax_t{256} << 20);
    const long long before = BytesReadByProcess();
    // A count of -1 would make the difference below meaningless.
    ASSERT_GE(before, 0);
    EXPECT_EQ(Real("cloud_file_save", {S("cloud.bin"), S("desc")}), -1);
    // Not compared with 0, because reading the counter itself counts as well. One megabyte leaves
    // room for that and is still far below the 256 a full read would add.
    EXPECT_LT(BytesReadByProcess() - before, 1 << 20);

    std::vector<std::string> lines;
    // Static, because the hook's lambda cannot capture the local vector.
    static std::vector<std::string>* sink = nullptr;
    sink = &lines;
    Console_SetDebuggerHook([](const char* text) { sink->emplace_back(text); });
    EXPECT_EQ(Real("cloud_file_save", {S("nothing.txt"), S("desc")}), -1);
    // Must be taken off before lines goes out of scope, or the hook would write through a dangling
    // pointer.
    Console_SetDebuggerHook(nullptr);
    ASSERT_EQ(lines.size(), 1u);
    // The answer is -1 with or without the file; only this line tells the script's author that it
    // was not found.
    EXPECT_EQ(lines[0], "ERROR!!! :: Failed to open file: nothing.txt\n");
}

// A cloud answer: the description in the first splitOffset bytes of the request's data, the answer after them,
// the service's status in the request. Which texts reach the map depends on the status.
struct CloudCase
{
    const char* bytes;
    int32_t splitOffset;
    int32_t status;
    const char* errorString;  // null: the entry holds the real 0
    const char* resultString;
    const char* description;
    const char* printed; // the buffer size, offset and text of the console line
};

TEST_F(OnlineBuiltinsTest, CloudCompletionSplitsDescriptionAndAnswerByStatus)
{
    // With status 0 the data is split at the offset: "savedone" at 4 gives "save" and "done". A
    // negative status turns the second part into the error and drops the description; 200 passes
    // on the description alone. An offset past the end, 9 for the two bytes of "ab", makes the
    // whole data the description, and an empty part leaves the real 0.
    const CloudCase cases[] = {
        {"savedone", 4, 0, nullptr, "done", "save", "8. nDownloadOffset: 4. Buffer: savedone"},
        {"savefailed", 4, -1, "failed", nullptr, nullptr, "10. nDownloadOffset: 4. Buffer: savefailed"},
        {"save", 4, 0, nullptr, nullptr, "save", "4. nDownloadOffset: 4. Buffer: save"},
        {"savebusy", 4, 200, nullptr, nullptr, "save", "8. nDownloadOffset: 4. Buffer: savebusy"},
        {"ab", 9, 0, nullptr, nullptr, "ab", "2. nDownloadOffset: 9. Buffer: ab"},
        {"", 0, 0, nullptr, nullptr, nullptr, "0. nDownloadOffset: 0. Buffer: "},
    };
    static std::vector<std::string>* sink = nullptr;
    std::vector<std::string> lines;
    sink = &lines;
    Console_SetDebuggerHook([](const char* text) { sink->emplace_back(text); });
    for (const CloudCase& c : cases) {
        SCOPED_TRACE(c.bytes);
        lines.clear();
        HTTP_REQ_CONTEXT request;
        request.id = 41;
        // Copied without the closing NUL, so the function under test has to go by the size of the
        // data.
        request.data.assign(c.bytes, c.bytes + std::strlen(c.bytes));
        request.splitOffset = c.splitOffset;
        request.httpStatus = c.status;
        // Starts as -1, so the map looked up below must be one the function has written here.
        int32_t map = -1;
        EXPECT_EQ(CloudFuncAsync(&request, nullptr, &map), 67);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], std::string("CloudFuncAsync. nDownloadBufferSize: ") + c.printed + ".\n");
        // Taken before the map is looked up and held to the end of the pass, so it covers the
        // reads and the destroy.
        DS_Lock ds;
        CDS_Map* m = DsMap_Get(map);
        ASSERT_NE(m, nullptr);
        // The five entries checked below and no others.
        EXPECT_EQ(m->Size(), 5);
        // Gives an entry as kind and value in one text, so the real 0 and the text "0" differ and
        // a missing key cannot pass for 0. The key is freed right after the search because setting
        // it made a string.
        auto entry = [&](const char* key) {
            RValue k = RValue_MakeUndefined();
            RValue_SetString(&k, key);
            const DsMapEntry* e = m->Find(&k);
            RValue_Free(&k);
            if (e == nullptr) return std::string("<missing>");
            if (RValue_Kind(&e->value) == KIND_STRING) return "text " + std::string(e->value.str->Text());
            return "real " + std::to_string(static_cast<int>(e->value.real));
        };
        auto text = [](const char* t) { return t != nullptr ? "text " + std::string(t) : std::string("real 0"); };
        EXPECT_EQ(entry("id"), "real 41");
        EXPECT_EQ(entry("status"), "real " + std::to_string(c.status));
        EXPECT_EQ(entry("errorString"), text(c.errorString));
        EXPECT_EQ(entry("resultString"), text(c.resultString));
        EXPECT_EQ(entry("description"), text(c.description));
        // The function leaves the map to its caller, so each pass destroys its own.
        DsMap_Destroy(map);
    }
    // The hook writes to the local lines through sink, so it must not outlive this test.
    Console_SetDebuggerHook(nullptr);
}

} // namespace
