// The store client over a fake client library: start-up and its failures, the not-initialised results of every
// built-in, statistics, leaderboards, cloud files, overlay, screenshots, user information and workshop items.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/Console.h"
#include "extension/FakeStoreClient.h"
#include "extension/SteamBuiltins.h"
#include "extension/SteamLeaderboards.h"
#include "extension/SteamLibrary.h"
#include "io/AsyncRequests.h"
#include "io/BufferTable.h"
#include "io/LoadSave.h"
#include "library/DsBuiltins.h"
#include "library/DsList.h"
#include "library/DsMap.h"
#include "library/DsTables.h"
#include "library/LibraryFixture.h"
#include "datafile/GeneralInfo.h"
#include "support/SaveAreaScope.h"

namespace {

// Drives the store built-ins by script calls while a fake client library gives the answers. A test
// usually starts the client with app id 480, calls a built-in, plants an answer with Complete or
// Notify and runs Step, which pumps the client and turns the finished requests into SteamEvent
// copies. Complete names a request by its call number; these count from 100 in the order sent, so
// an extra request shifts the numbers after it. The console hook writes through this pointer into
// the running fixture's own lines.
std::vector<std::string>* g_steamLines = nullptr;

// One async event as the scripts would see it: its number and its map's entries as texts.
struct SteamEvent
{
    int32_t number = 0;
    std::map<std::string, std::string> entries;
    std::vector<std::map<std::string, std::string>> results; // the maps of "results_list"
};

// Puts the kind in front of the value, so that a real 1 and an int64 1 compare as different. A
// string without text gives "text " with nothing behind it. Reals are printed with %g, which keeps
// six significant digits: 1234567 would come out as 1.23457e+06, so large numbers can't be told
// apart this way.
std::string ValueText(const RValue* v)
{
    switch (RValue_Kind(v)) {
    case KIND_STRING: return "text " + std::string(v->str != nullptr && v->str->Text() ? v->str->Text() : "");
    case KIND_INT64: return "int64 " + std::to_string(v->v64);
    default: {
        char t[64];
        std::snprintf(t, sizeof t, "real %g", RValue_ToReal(v));
        return t;
    }
    }
}

std::map<std::string, std::string> Entries(const CDS_Map* m)
{
    std::map<std::string, std::string> out;
    // Five characters is the length of the "text " put in front of a key. "real " is as long, but
    // an int64 key would keep a space in front.
    m->ForEachEntry([&](const RValue* k, const RValue* v) { out[ValueText(k).substr(5)] = ValueText(v); });
    return out;
}

// Copies each finished event into plain strings during the callback, so that a test can read it
// after the pass without needing the map to exist still.
class EventCollector : public AsyncReceiver
{
public:
    void Finished(HTTP_REQ_CONTEXT&, int32_t number, int32_t asyncLoad) override
    {
        SteamEvent e;
        e.number = number;
        // If the id names no map, the event is still recorded, with its number and no entries.
        if (const CDS_Map* m = DsMap_Get(asyncLoad)) {
            e.entries = Entries(m);
            RValue key = RValue_MakeUndefined();
            RValue_SetString(&key, "results_list");
            // The list is reached in steps of ids: the entry's value is a list id, and each
            // element of that list is a map id. An id that leads nowhere is skipped.
            if (const DsMapEntry* list = m->Find(&key)) {
                if (const CDS_List* l = DsList_Get(static_cast<int32_t>(RValue_ToReal(&list->value))))
                    for (int32_t i = 0; i < l->Size(); ++i)
                        if (const CDS_Map* item = DsMap_Get(static_cast<int32_t>(RValue_ToReal(l->Get(i)))))
                            e.results.push_back(Entries(item));
            }
            // The key owns the string set above, and it is freed whether or not the list was
            // found.
            RValue_Free(&key);
        }
        events.push_back(e);
    }
    std::vector<SteamEvent> events;
};

// Puts the fake library, a save area of its own and an unstarted client in place for each test,
// and takes these process-wide settings back afterwards, including the app id of the general
// information.
class SteamTest : public LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        ASSERT_TRUE(m_area.Enter("steam-test"));
        FakeStore().Reset();
        // Must be set before any start-up, or Steam_Init would look for a library elsewhere than
        // in the fake.
        Steam_SetLibraryLoader(&FakeStoreClient::Loader());
        // The id file is written to this folder, and the library is looked for there first, so
        // both stay within the test's own area.
        Steam_SetExecutableFolder(m_area.dir);
        // A start-up is tried only once, even if it fails, so without this reset a test would
        // inherit the outcome of an earlier one.
        Steam_ResetForTests();
        // Set before the hook, which writes through it.
        g_steamLines = &m_lines;
        Console_SetDebuggerHook([](const char* text) { g_steamLines->emplace_back(text); });
        m_appId = GeneralInfo_Get().steamAppId;
    }
    void TearDown() override
    {
        // Unhooked first, because the lines it writes to go away with the fixture.
        Console_SetDebuggerHook(nullptr);
        Steam_ResetForTests();
        FileWhitelist_Clear();
        Steam_SetLibraryLoader(nullptr);
        Steam_SetExecutableFolder("");
        GeneralInfo_Mutable().steamAppId = m_appId;
        AsyncRequest_FreeAll();
        DS_FreeAll();
        Buffer_FreeAll();
        EXPECT_TRUE(m_area.Leave());
        LibraryFixture::TearDown();
    }
    // Registers the group with the given app id (the start-up runs first).
    void Register(int32_t appId)
    {
        GeneralInfo_Mutable().steamAppId = static_cast<uint32_t>(appId);
        InitSteamFunctions();
    }
    // Brings up a working client, then drops the lines and calls of the start-up, so that a test
    // sees only its own.
    void Start()
    {
        Register(480);
        ASSERT_TRUE(Steam_IsInitialised());
        m_lines.clear();
        FakeStore().calls.clear();
    }
    // One step's pump, then the step's async pass.
    std::vector<SteamEvent> Step()
    {
        // The update must come first: it hands planted answers to their handlers, which queue the
        // events that the drain then delivers. One Step thus takes an answer all the way to the
        // script's side.
        Steam_Update();
        EventCollector collector;
        AsyncRequest_Drain(collector);
        return collector.events;
    }
    // Compares whole lines, so the trailing newline belongs to the text asked for.
    bool Printed(const std::string& line) const
    {
        for (const std::string& l : m_lines)
            if (l == line) return true;
        return false;
    }
    // Reports statistics for game 480 with result 1, success. The statistics test shows that
    // setting an achievement fails until this has come.
    void StatsArrive()
    {
        FakeStore().Notify(1101, UserStatsReceived_t{480, 1});
        Step();
    }
    // Gives the handle its name in the fake, then plants the lookup's answer; the 1 marks the
    // board as found. Nothing reaches the runner before the next Step.
    void BoardFound(SteamAPICall_t call, SteamLeaderboard_t handle, const std::string& name)
    {
        FakeStore().boardNames[handle] = name;
        FakeStore().Complete(call, LeaderboardFindResult_t{handle, 1});
    }

    SaveAreaScope m_area;
    std::vector<std::string> m_lines;
    uint32_t m_appId = 0;
};

std::string ReadFile(const std::string& path)
{
    std::vector<uint8_t> bytes;
    // The marker keeps a file that can't be read apart from an empty one.
    if (!LoadSave_ReadWholeFile(path, bytes)) return "<none>";
    return std::string(bytes.begin(), bytes.end());
}

// ---- start-up ----

TEST_F(SteamTest, WithoutAnAppIdNothingLoadsAndEveryBuiltinGivesItsNotInitialisedResult)
{
    Register(0);
    // With id 0 the start-up stops before the library is opened and before the id file is written.
    EXPECT_TRUE(FakeStore().openedPaths.empty());
    EXPECT_EQ(ReadFile(m_area.dir + "/steam_appid.txt"), "<none>");
    struct Case
    {
        const char* name;
        std::vector<RValue> args;
        const char* result; // as ValueText gives it; "undefined" for nothing stored
    };
    // Fills every numeric argument; its value plays no part in the expected results.
    const RValue n = R(1);
    // The failure value depends on the built-in, so a script can't test for one value throughout:
    // ids give -1, as int64 or real, texts are empty, some calls give 0 and others store nothing.
    const std::vector<Case> cases = {
        {"steam_initialised", {}, "real 0"},
        {"steam_get_user_steam_id", {}, "int64 -1"},
        {"steam_get_user_account_id", {}, "real -1"},
        {"steam_ugc_create_query_all", {n, n, n}, "int64 -1"},
        {"steam_ugc_create_query_user_ex", {n, n, n, n, n, n, n}, "int64 -1"},
        {"steam_get_persona_name", {}, "text "},
        {"steam_file_read", {S("a")}, "text "},
        {"steam_current_game_language", {n}, "text "},
        {"steam_activate_overlay_browser", {S("u")}, "real 0"},
        {"steam_activate_overlay_user", {S("u"), n}, "real 0"},
        {"steam_activate_overlay_store", {n}, "real 0"},
        {"steam_get_user_persona_name", {n}, "real 0"},
        {"steam_reset_all_stats", {}, "undefined"},
        {"steam_reset_all_stats_achievements", {}, "undefined"},
        {"steam_ugc_start_item_update", {n, n}, "undefined"},
        {"steam_activate_overlay", {n}, "real -1"},
        {"steam_upload_score", {S("b"), n}, "real -1"},
        {"steam_ugc_send_query", {n}, "real -1"},
    };
    for (const Case& c : cases) {
        RValue r = CallWith(c.name, c.args);
        // Undefined is sorted out first, because ValueText would print it as a number.
        EXPECT_EQ(RValue_Kind(&r) == KIND_UNDEFINED ? "undefined" : ValueText(&r), c.result) << c.name;
    }
    int32_t registered = 0;
    // The names are registered although the client never started, so scripts that use them still
    // find them. Seven are sampled.
    for (const char* name : {"steam_activate_overlay", "steam_file_share", "steam_stats_ready",
                             "steam_download_friends_scores", "steam_ugc_query_set_allow_cached_response",
                             "steam_ugc_get_item_update_info", "steam_get_app_id"}) {
        int32_t id = -1;
        registered += Code_Function_Find(name, &id) ? 1 : 0;
    }
    EXPECT_EQ(registered, 7);
}

TEST_F(SteamTest, FailedStartUpsPrintTheirReasonsAndAreFinal)
{
    struct Case
    {
        const char* what;
        bool present;
        std::vector<std::string> missing;
        bool initSafe;
        std::vector<std::string> lines; // after "Steam_Init\n"
    };
    // The rows stop at successive stages. Without a library only the load error appears; each
    // missing function is reported on its own before one common failure; the last row gets past
    // loading and fails in SteamAPI_InitSafe.
    const std::vector<Case> cases = {
        {"no library", false, {}, true,
         {"ERROR: Failed to load steam_api.dll error 126\n", "Failed LoadSteamLib() call: Error loading steam_api.dll\n",
          "SteamInit failed: Error loading steam_api.dll\n"}},
        {"only SteamAPI_Init missing", true, {"SteamAPI_Init"}, true,
         {"ERROR: Failed to find function SteamAPI_Init error 126\n",
          "Failed LoadSteamLib() call: Failed to find steam api functions\n",
          "SteamInit failed: Failed to find steam api functions\n"}},
        {"two missing", true, {"SteamClient", "SteamAPI_Shutdown"}, true,
         {"ERROR: Failed to find function SteamClient error 126\n",
          "ERROR: Failed to find function SteamAPI_Shutdown error 126\n",
          "Failed LoadSteamLib() call: Failed to find steam api functions\n",
          "SteamInit failed: Failed to find steam api functions\n"}},
        {"client not running", true, {}, false,
         {"Steam - SteamAPI_InitSafe\n", "SteamAPI_InitSafe() failed\n", "Steam_Init\n",
          "SteamInit failed: Steam must be running to play this game (SteamAPI_InitSafe() failed)\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Needed in every row, since a failed start-up is never tried again by itself.
        Steam_ResetForTests();
        FakeStore().Reset();
        FakeStore().present = c.present;
        FakeStore().missingEntries.insert(c.missing.begin(), c.missing.end());
        FakeStore().initSafe = c.initSafe;
        m_lines.clear();
        GeneralInfo_Mutable().steamAppId = 480;
        Steam_Init();
        EXPECT_FALSE(Steam_IsInitialised());
        // These two lines come first in every row, so the id file is dealt with before the load is
        // tried.
        std::vector<std::string> expected = {"steamfile:" + m_area.dir + "/steam_appid.txt\n", "Steam_Init\n"};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(m_lines, expected);
        m_lines.clear();
        // Taken before the second attempt, which must print its single line and open nothing,
        // although the first attempt failed.
        const size_t opens = FakeStore().openedPaths.size();
        Steam_Init();
        EXPECT_EQ(m_lines, std::vector<std::string>{"Steam already initialised\n"});
        EXPECT_EQ(FakeStore().openedPaths.size(), opens);
    }
    // The library is looked for beside the executable first, then by the system's search; never the current folder.
    EXPECT_EQ(FakeStore().openedPaths.front(), m_area.dir + "/steam_api64.so");
}

TEST_F(SteamTest, TheAppIdFileHoldsAPositiveIdAndANegativeIdLeavesItAlone)
{
    const std::string file = m_area.dir + "/steam_appid.txt";
    ASSERT_TRUE(LoadSave_WriteFile(file, "older content", 13));
    // Without a library the start-up fails, but only after the id file has been written, so this
    // test needs no working client.
    FakeStore().present = false;
    GeneralInfo_Mutable().steamAppId = 480;
    Steam_Init();
    // The old text must be gone completely: writing over its start would have left "480er
    // content".
    EXPECT_EQ(ReadFile(file), "480");

    Steam_ResetForTests();
    ASSERT_TRUE(LoadSave_WriteFile(file, "kept", 4));
    m_lines.clear();
    // Stored as unsigned 4294966816, this is read back as a negative id. The file is then left
    // alone, and the magnitude, 480, is what gets printed.
    GeneralInfo_Mutable().steamAppId = static_cast<uint32_t>(-480);
    Steam_Init();
    EXPECT_EQ(ReadFile(file), "kept");
    EXPECT_TRUE(Printed("Steam being initialised with appId 480\n"));
    // The most negative id has no positive counterpart in 32 bits: its magnitude is printed whole.
    Steam_ResetForTests();
    m_lines.clear();
    GeneralInfo_Mutable().steamAppId = 0x80000000u;
    Steam_Init();
    EXPECT_TRUE(Printed("Steam being initialised with appId 2147483648\n"));
}

TEST_F(SteamTest, AStartedClientHasItsInterfacesHandlersAndShutsDownInOrder)
{
    Register(480);
    ASSERT_TRUE(Steam_IsInitialised());
    EXPECT_TRUE(Printed("LoadSteamLib and _steamInit both ok\n"));
    EXPECT_TRUE(FakeStore().hooked);
    EXPECT_NE(FakeStore().warningHook, nullptr);
    // Notifications: the statistics' three, the screenshot key, the overlay and the workshop's three.
    int32_t handlers = 0;
    for (const auto& [number, list] : FakeStore().notifications)
        handlers += static_cast<int32_t>(list.size());
    EXPECT_EQ(handlers, 8);
    RValue r = CallWith("steam_initialised", {});
    EXPECT_EQ(r.real, 1.0);

    m_lines.clear();
    Steam_Shutdown(); // ends with its one-second pause

    EXPECT_FALSE(Steam_IsInitialised());
    EXPECT_EQ(FakeStore().shutdowns, 1);
    // The numbers may stay in the fake's map, but no handler may be left under any of them, or a
    // later notification would call into a client already shut down.
    for (const auto& [number, list] : FakeStore().notifications)
        EXPECT_TRUE(list.empty()) << number;
    // Only the first and the last mark are fixed; lines between them may be added without breaking
    // the test.
    ASSERT_GE(m_lines.size(), 9u);
    EXPECT_EQ(m_lines.front(), "Steam_Shutdown1\n");
    EXPECT_EQ(m_lines.back(), "Steam_Shutdown9\n");
    m_lines.clear();
    // A second shutdown is harmless and says so in one line.
    Steam_Shutdown();
    EXPECT_EQ(m_lines, std::vector<std::string>{"Not shutting down steam as it is not initialised\n"});
}

// ---- statistics and achievements ----

TEST_F(SteamTest, StatisticsWaitForTheirArrivalAndChangesInOneStepAreStoredOnce)
{
    Start();
    // Before the statistics arrive the call is refused with 0, and the next step has nothing to
    // store.
    EXPECT_EQ(CallWith("steam_set_achievement", {S("WIN")}).real, 0.0);
    Step();
    EXPECT_EQ(FakeStore().storeCalls, 0);

    FakeStore().Notify(1101, UserStatsReceived_t{999, 1}); // another game's
    Step();
    EXPECT_EQ(CallWith("steam_stats_ready", {}).real, 0.0);
    StatsArrive();
    EXPECT_EQ(CallWith("steam_stats_ready", {}).real, 1.0);

    EXPECT_EQ(CallWith("steam_set_achievement", {S("WIN")}).real, 1.0);
    // The fraction is cut off, not rounded: 2.9 is stored as 2.
    EXPECT_EQ(CallWith("steam_set_stat_int", {S("kills"), R(2.9)}).real, 1.0);
    EXPECT_EQ(FakeStore().intStats["kills"], 2);
    m_lines.clear();
    Step();
    // The achievement and the statistic changed within the same step and share one store call; a
    // step without changes adds none.
    EXPECT_EQ(FakeStore().storeCalls, 1);
    EXPECT_EQ(m_lines, std::vector<std::string>{"StoreStats called\n"});
    Step();
    EXPECT_EQ(FakeStore().storeCalls, 1);

    // Traced by the count: 1 so far, two refused steps make it 3, the accepted one makes it 4, and
    // the last step finds nothing left to store.
    FakeStore().storeAccepts = false;
    CallWith("steam_set_stat_float", {S("speed"), R(1.5)});
    Step();
    Step();
    EXPECT_EQ(FakeStore().storeCalls, 3); // refused: tried again at every step
    FakeStore().storeAccepts = true;
    Step();
    Step();
    EXPECT_EQ(FakeStore().storeCalls, 4);
    // The average-rate getter is expected to give the same number as the plain float getter.
    EXPECT_EQ(CallWith("steam_get_stat_avg_rate", {S("speed")}).real, CallWith("steam_get_stat_float", {S("speed")}).real);
    EXPECT_EQ(CallWith("steam_get_achievement", {S("WIN")}).real, 1.0);
}

// ---- leaderboards ----

TEST_F(SteamTest, DownloadsQueuedForOneLookupAreSentLaterFirstAndCarryTheirIds)
{
    Start();
    // This starts the lookup of the board. The second request finds it already on its way and only
    // joins the queue, so there is one "find" for two waiting downloads.
    const double first = CallWith("steam_download_scores", {S("Top"), R(1), R(10)}).real;
    const double second = CallWith("steam_download_scores_around_user", {S("Top"), R(-2), R(2)}).real;
    EXPECT_NE(first, second);
    ASSERT_EQ(FakeStore().calls, std::vector<std::string>{"find Top"});
    EXPECT_EQ(SteamLeaderboards_PendingCount(), 2);

    BoardFound(100, 7, "Top");
    Step();
    // The lookup was call 100. The later request is sent first and becomes call 101, the earlier
    // one 102. The number after the name is the kind of range: 1 around the user, 0 by rank.
    EXPECT_EQ(FakeStore().calls, (std::vector<std::string>{"find Top", "download Top 1 -2 2", "download Top 0 1 10"}));
    EXPECT_TRUE(Printed("Sending queued LB get: Top, " + std::to_string(static_cast<int>(second)) + ", 1, -2, 2 \n"));

    // A quote and a backslash in the name, so that the expected text shows both being escaped.
    FakeStore().personaNames[5] = "a\"b\\c";
    // An entry holds user, rank, score and the number of detail values. User 6 has no name in the
    // fake, which gives an empty one.
    FakeStore().entries = {LeaderboardEntry_t{5, 1, 900, 0, 0}, LeaderboardEntry_t{6, 2, 800, 2, 0}};
    // The two values lie in memory as the bytes of "abcde" and three zeros. All 8 bytes are
    // encoded, so the data ends in "AAA=". The first entry has no details and gets no "data" field
    // at all.
    FakeStore().entryDetails = {{}, {0x64636261, 0x65}};
    FakeStore().Complete(102, LeaderboardScoresDownloaded_t{7, 1, 2}); // the download of the first request
    std::vector<SteamEvent> events = Step();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].number, 69);
    // Call 102 must lead back to the first request's id, although it was sent last.
    EXPECT_EQ(events[0].entries["id"], "real " + std::to_string(static_cast<int>(first)));
    EXPECT_EQ(events[0].entries["status"], "real 0");
    EXPECT_EQ(events[0].entries["lb_name"], "text Top");
    EXPECT_EQ(events[0].entries["num_entries"], "real 2");
    EXPECT_EQ(events[0].entries["entries"],
              "text {\n\"entries\": [\n{ \"name\":\"a\\\"b\\\\c\" , \"score\":900 , \"rank\":1 },\n"
              "{ \"name\":\"\" , \"score\":800 , \"rank\":2, \"data\":\"YWJjZGUAAAA=\" }\n]}");
}

TEST_F(SteamTest, AnUnknownBoardFailsItsDownloadsSilencesItsUploadsAndIsLookedUpAgain)
{
    Start();
    // The download and the upload below both wait on the one lookup, call 100, which is then
    // answered as not found.
    const double download = CallWith("steam_download_scores", {S("Gone"), R(1), R(5)}).real;
    CallWith("steam_upload_score", {S("Gone"), R(50)});
    FakeStore().Complete(100, LeaderboardFindResult_t{0, 0});
    std::vector<SteamEvent> events = Step();
    // Only the download reports back. The waiting upload is dropped without an event.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].entries["id"], "real " + std::to_string(static_cast<int>(download)));
    EXPECT_EQ(events[0].entries["status"], "real -1");
    EXPECT_EQ(events[0].entries["num_entries"], "real 0");
    // A failure gives the number 0 here, not a text, which tells it from a board without entries.
    EXPECT_EQ(events[0].entries["entries"], "real 0");
    // The board is forgotten altogether, which is why the next upload sends a new "find" instead
    // of failing at once.
    EXPECT_EQ(SteamLeaderboards_TableCount(), 0);
    EXPECT_EQ(SteamLeaderboards_PendingCount(), 0);
    CallWith("steam_upload_score", {S("Gone"), R(1)});
    EXPECT_EQ(FakeStore().calls.back(), "find Gone");
}

TEST_F(SteamTest, DownloadsKeepAHundredEntriesAndZeroEntriesGiveAnEmptyList)
{
    Start();
    const double id = CallWith("steam_download_friends_scores", {S("Big")}).real;
    BoardFound(100, 3, "Big");
    Step();
    // Fifty more than are kept: both the reported number and the text must stop at 100.
    FakeStore().entries.assign(150, LeaderboardEntry_t{1, 1, 1, 0, 0});
    FakeStore().Complete(101, LeaderboardScoresDownloaded_t{3, 1, 150});
    std::vector<SteamEvent> events = Step();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].entries["num_entries"], "real 100");
    const std::string text = events[0].entries["entries"];
    size_t count = 0;
    // Each entry has the quoted key "score" once, so counting the key counts the entries.
    for (size_t at = text.find("\"score\""); at != std::string::npos; at = text.find("\"score\"", at + 1))
        ++count;
    EXPECT_EQ(count, 100u);

    CallWith("steam_download_scores", {S("Big"), R(1), R(1)}); // known now: sent at once
    // Call 102: the lookup was 100 and the friends' download 101.
    FakeStore().Complete(102, LeaderboardScoresDownloaded_t{3, 1, 0});
    events = Step();
    ASSERT_EQ(events.size(), 1u);
    // No entries is still a success: status 0 and a well-formed empty list.
    EXPECT_EQ(events[0].entries["status"], "real 0");
    EXPECT_EQ(events[0].entries["entries"], "text {\n\"entries\": [\n]}");
    EXPECT_NE(events[0].entries["id"], "real " + std::to_string(static_cast<int>(id)));
}

TEST_F(SteamTest, UploadsCountTheirIdsPadTheirDataAndKeepTheBestWhenQueued)
{
    Start();
    // Only 5 of the 16 bytes get written, and 300 of the 400 below. The uploads must go by what
    // was written: going by the size at creation, this buffer would send 4 values.
    const int32_t small = Buffer_Create(16, 1, 1);
    Buffer_WriteBytes(small, "abcde", 5);
    const int32_t large = Buffer_Create(400, 1, 1);
    std::vector<uint8_t> bytes(300, 0x11);
    Buffer_WriteBytes(large, bytes.data(), 300);

    // Upload ids count up across every upload built-in for the whole run; a refused call takes none.
    const double first = CallWith("steam_upload_score_ext", {S("B"), R(10), R(1)}).real;
    EXPECT_GE(first, 1.0);
    EXPECT_EQ(CallWith("steam_upload_score_buffer", {S("B"), R(20), R(small)}).real, first + 1);
    EXPECT_EQ(CallWith("steam_upload_score_buffer_ext", {S("B"), R(30), R(large), R(1)}).real, first + 2);
    EXPECT_TRUE(Printed("steam_upload_score_buffer: requested upload of 300 bytes was truncated to max of 256 bytes\n"));
    FakeStore().loggedOn = false;
    EXPECT_EQ(CallWith("steam_upload_score", {S("B"), R(1)}).real, -1.0);
    FakeStore().loggedOn = true;
    EXPECT_EQ(CallWith("steam_upload_score", {S("B"), R(40)}).real, first + 3);

    // The last number of each upload line is its count of 32-bit values. Five bytes round up to 2
    // values; 300 bytes are cut to 256, which makes 64; uploads without a buffer send 0.
    BoardFound(100, 9, "B");
    Step();
    // Sent later-first, every one with keep best (1), whatever force update asked.
    EXPECT_EQ(FakeStore().calls, (std::vector<std::string>{"find B", "upload B 1 40 0", "upload B 1 30 64",
                                                           "upload B 1 20 2", "upload B 1 10 0"}));
    ASSERT_EQ(FakeStore().uploadedDetails.size(), 4u);
    // Index 2 is the third upload sent, the score of 20. Its fifth byte sits in the second value,
    // and the three bytes after it are zero.
    EXPECT_EQ(FakeStore().uploadedDetails[2], (std::vector<int32_t>{0x64636261, 0x65}));

    // Call 101 is the upload sent first, which is the one made last: score 40 with the id first +
    // 3.
    FakeStore().Complete(101, LeaderboardScoreUploaded_t{1, 9, 40, 1});
    std::vector<SteamEvent> events = Step();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].entries["event_type"], "text leaderboard_upload");
    EXPECT_EQ(events[0].entries["post_id"], "real " + std::to_string(static_cast<int>(first + 3)));
    EXPECT_EQ(events[0].entries["updated"], "real 1");
    EXPECT_EQ(events[0].entries["lb_name"], "text B");

    // Sent at once, since the board is known now. The 2 in the fake's note is the forced method,
    // where the queued uploads had 1.
    CallWith("steam_upload_score_ext", {S("B"), R(50), R(1)}); // known: force update goes through
    EXPECT_EQ(FakeStore().calls.back(), "upload B 2 50 0");
}

TEST_F(SteamTest, BoardNamesAreSignificantUpToTheirFullLengthAndNoFurther)
{
    Start();
    // The longest name that is kept whole. The "tail" added below is cut off, so both calls mean
    // the same board and the second sends nothing.
    const std::string name128(128, 'n');
    CallWith("steam_create_leaderboard", {S((name128 + "tail").c_str()), R(1), R(2)});
    EXPECT_EQ(FakeStore().calls.back(), "findorcreate " + name128 + " 1 2");
    CallWith("steam_create_leaderboard", {S(name128.c_str()), R(1), R(2)}); // the same board, in flight
    EXPECT_EQ(FakeStore().calls.size(), 1u);
    EXPECT_EQ(SteamLeaderboards_TableCount(), 1);
}

// ---- cloud, overlay, screenshots, user ----

TEST_F(SteamTest, CloudFilesReadUpToTheirFirstNulAndAWriteNeverReadsPastItsText)
{
    Start();
    // Five bytes with a NUL in the middle; the script gets only the two in front of it.
    FakeStore().cloud["f"] = std::string("ab\0cd", 5);
    EXPECT_EQ(TextOf(CallWith("steam_file_read", {S("f")})), "ab");
    EXPECT_EQ(TextOf(CallWith("steam_file_read", {S("none")})), "");
    EXPECT_TRUE(Printed("File read failed: file does not exist\n"));
    // An empty file reads as an empty text just like a missing one, but without the message, so
    // the two differ only on the console.
    FakeStore().cloud["empty"] = "";
    m_lines.clear();
    EXPECT_EQ(TextOf(CallWith("steam_file_read", {S("empty")})), "");
    EXPECT_TRUE(m_lines.empty());

    // A length within the text cuts it: 3 of "hello" stores "hel".
    EXPECT_EQ(CallWith("steam_file_write", {S("w"), S("hello"), R(3)}).real, 1.0);
    EXPECT_EQ(FakeStore().cloud["w"], "hel");
    // A length beyond the text is refused as a whole, and nothing is stored, not even the two
    // characters there are.
    EXPECT_EQ(CallWith("steam_file_write", {S("x"), S("hi"), R(4096)}).real, 0.0);
    EXPECT_EQ(FakeStore().cloud.count("x"), 0u);

    // The local file comes from the save area, while the cloud name is given apart, so the two
    // needn't agree.
    ASSERT_TRUE(LoadSave_WriteSaveFile("local.txt", "LOCAL", 5));
    EXPECT_EQ(CallWith("steam_file_write_file", {S("c"), S("local.txt")}).real, 1.0);
    EXPECT_EQ(FakeStore().cloud["c"], "LOCAL");
    EXPECT_EQ(CallWith("steam_file_write_file", {S("c"), S("absent.txt")}).real, 0.0);
    EXPECT_TRUE(Printed("Failed to find local file absent.txt\n"));
    EXPECT_EQ(CallWith("steam_get_quota_free", {}).real, 600.0);

    EXPECT_EQ(CallWith("steam_file_share", {S("c")}).real, 1.0);
    // The earlier reads and writes took no call number, so the share is the first, 100.
    FakeStore().Complete(100, RemoteStorageFileShareResult_t{1});
    EXPECT_TRUE(Step().empty()); // a share only prints
    EXPECT_TRUE(Printed("File share success\n"));
}

TEST_F(SteamTest, OverlayScreenshotsAndUserInformation)
{
    Start();
    // The choice runs from 0 to 5. Both 6 and -1 give 0, and the fake's list below shows that
    // neither reached the client.
    EXPECT_EQ(CallWith("steam_activate_overlay", {R(6)}).real, 0.0);
    EXPECT_EQ(CallWith("steam_activate_overlay", {R(-1)}).real, 0.0);
    EXPECT_EQ(CallWith("steam_activate_overlay", {R(5)}).real, 1.0);
    EXPECT_EQ(FakeStore().calls, std::vector<std::string>{"overlay Achievements"});
    FakeStore().Notify(331, GameOverlayActivated_t{1});
    Step();
    EXPECT_EQ(CallWith("steam_is_overlay_activated", {}).real, 1.0);

    // Two requests before one step leave a single flag, not a count, and reading it clears it: the
    // first read gives 1, the second 0.
    FakeStore().Notify(2302, ScreenshotRequested_t{});
    FakeStore().Notify(2302, ScreenshotRequested_t{});
    Step();
    EXPECT_EQ(CallWith("steam_is_screenshot_requested", {}).real, 1.0);
    EXPECT_EQ(CallWith("steam_is_screenshot_requested", {}).real, 0.0);
    EXPECT_EQ(CallWith("steam_send_screenshot", {S("missing.png"), R(4), R(4)}).real, -1.0);

    // The full id stays an int64, because a real holds whole numbers exactly only up to 53 bits.
    // The shorter account id comes as a real.
    RValue id = CallWith("steam_get_user_steam_id", {});
    EXPECT_EQ(ValueText(&id), "int64 " + std::to_string(static_cast<int64_t>(FakeStore().steamId)));
    RValue account = CallWith("steam_get_user_account_id", {});
    EXPECT_EQ(ValueText(&account), "real 66");

    FakeStore().personaNames[12] = "Friend";
    // Asking twice for the same user makes two requests with ids of their own, and each raises its
    // own event in the next step.
    const double a = CallWith("steam_get_user_persona_name", {R(12)}).real;
    const double b = CallWith("steam_get_user_persona_name", {R(12)}).real;
    EXPECT_NE(a, b);
    std::vector<SteamEvent> events = Step();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].entries["persona_name"], "text Friend");
    EXPECT_EQ(events[0].entries["steamid"], "int64 12");
    EXPECT_NE(events[0].entries["id"], events[1].entries["id"]);
}

// ---- workshop ----

SteamUGCDetails_t Item(uint64_t id, const char* title)
{
    // Zeroed first, so the fields not set below have known values.
    SteamUGCDetails_t d{};
    d.m_nPublishedFileId = id;
    d.m_eResult = 1;
    std::snprintf(d.m_rgchTitle, sizeof d.m_rgchTitle, "%s", title);
    std::memset(d.m_rgchURL, 'u', sizeof d.m_rgchURL); // a field filled to its end: read without running past it
    // The low 32 bits are the owner's account number, here 7, which the query test expects in
    // "account_id_owner".
    d.m_ulSteamIDOwner = 0x0110000100000007ull;
    return d;
}

TEST_F(SteamTest, AQueryResultRaisesOneEventWithAMapPerItem)
{
    Start();
    FakeStore().queryResults = {Item(1, "one"), Item(2, "two"), Item(3, "three")};
    RValue query = CallWith("steam_ugc_create_query_all", {R(0), R(0), R(1)});
    // The fake's query handle, which the completions below have to carry.
    EXPECT_EQ(ValueText(&query), "int64 9002");
    const double id = CallWith("steam_ugc_send_query", {query}).real;
    // Result 1 is success, with 3 items in this answer out of 40 matches; "total_matching" must be
    // the 40.
    FakeStore().Complete(100, SteamUGCQueryCompleted_t{9002, 1, 3, 40, false});
    std::vector<SteamEvent> events = Step();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].entries["id"], "real " + std::to_string(static_cast<int>(id)));
    EXPECT_EQ(events[0].entries["event_type"], "text ugc_query");
    EXPECT_EQ(events[0].entries["total_matching"], "real 40");
    ASSERT_EQ(events[0].results.size(), 3u);
    // Pins the number of entries in an item's map, so a field added or dropped shows up here.
    EXPECT_EQ(events[0].results[2].size(), 27u);
    EXPECT_EQ(events[0].results[2]["title"], "text three");
    // The field has no terminator, so exactly its 256 characters must come out.
    EXPECT_EQ(events[0].results[2]["url"], "text " + std::string(256, 'u'));
    EXPECT_EQ(events[0].results[2]["account_id_owner"], "real 7");
    // The query is given back to the client once its items have been read.
    EXPECT_EQ(FakeStore().calls.back(), "release 9002");

    // The same query again, now call 101 and answered with result 2. The event still comes,
    // carrying the result but no list.
    CallWith("steam_ugc_send_query", {query});
    FakeStore().Complete(101, SteamUGCQueryCompleted_t{9002, 2, 3, 3, false});
    events = Step();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].entries.count("results_list"), 0u);
    EXPECT_EQ(events[0].entries["result"], "real 2");
}

TEST_F(SteamTest, TagsAreTheArraysStringsAndAnotherKindIsAClearError)
{
    Start();
    RValue update = CallWith("steam_ugc_start_item_update", {R(480), R(5)});
    // The handle is 2 to the power of 32, so it would turn into 0 if it passed through a 32-bit
    // integer anywhere.
    EXPECT_EQ(ValueText(&update), "int64 4294967296");
    // The number in the array is skipped, and only the strings reach the client. An array without
    // a string gives 0, whereas an argument that is no array raises an error.
    EXPECT_EQ(CallWith("steam_ugc_set_item_tags", {update, A({R(1), S("x"), S("y")})}).real, 1.0);
    EXPECT_EQ(FakeStore().lastTags, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(CallWith("steam_ugc_set_item_tags", {update, A({R(1)})}).real, 0.0);
    EXPECT_EQ(ErrorOf("steam_ugc_set_item_tags", {update, S("x,y")}),
              "steam_ugc_set_item_tags() - argument 2 must be an array of strings");

    // The caller supplies the map, and the built-in fills it through its id.
    const int32_t map = DsMap_New();
    CallWith("steam_ugc_get_item_update_progress", {update, R(map)});
    const std::map<std::string, std::string> progress = Entries(DsMap_Get(map));
    EXPECT_EQ(progress.at("status_string"), "text unknown");
    EXPECT_EQ(progress.at("bytes_total"), "real 10");
}

TEST_F(SteamTest, InstalledItemsJoinTheWriteWhitelistOnceAndALegacyItemByItsFolder)
{
    Start();
    const std::string folder = m_area.dir + "/workshop/item";
    // The state bits are 4 for installed and 2 for a legacy item. A legacy item's path names its
    // single file, so the folder above that file is what must be listed.
    FakeStore().installed[11] = {4 | 2, folder + "/only.bin"};
    // Checked beforehand, so that the cover found after the call is known to come from it.
    EXPECT_FALSE(FileWhitelist_Covers(true, folder + "/only.bin", true));
    // -1 is given in place of a map id; the call succeeds and lists the folder all the same.
    EXPECT_EQ(CallWith("steam_ugc_get_item_install_info", {R(11), R(-1)}).real, 1.0);
    EXPECT_TRUE(FileWhitelist_Covers(true, folder + "/only.bin", true));
    EXPECT_TRUE(Printed("Adding Workshop Item to whitelist: " + folder + "\n"));
    m_lines.clear();
    // The same item is announced after its folder has been listed. The event comes, but the only
    // line printed is the installation's, with no second "Adding".
    FakeStore().Notify(3405, ItemInstalled_t{480, 11});
    std::vector<SteamEvent> events = Step();
    EXPECT_TRUE(m_lines.size() == 1u && m_lines[0].rfind("SteamUGC - an item was installed", 0) == 0);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].entries["event_type"], "text ugc_item_installed");
    EXPECT_EQ(events[0].entries["published_file_id"], "int64 11");
    FakeStore().Notify(3405, ItemInstalled_t{999, 11}); // another game's
    EXPECT_TRUE(Step().empty());
}

} // namespace
