// A store client library for the tests: a loader that opens it (or fails to), its entry points, a client object
// with one fake of each interface the runner calls, and the callback registry. Notifications and call results
// are queued by the test and delivered inside the pump, as the real library does.
#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/store/StoreClient.h"

struct FakeStoreClient;
// The one shared object, made on first use. The entry points reach it through this function
// because plain library functions have no object argument.
FakeStoreClient& FakeStore();

// One object plays the client and its interfaces. Some fields are answers that a test sets
// beforehand, others record what was called. Requests that finish later go through NewCall, and
// the test completes them by passing the returned id to Complete and then running the pump.
struct FakeStoreClient : ISteamUser,
                         ISteamFriends,
                         ISteamUtils,
                         ISteamUserStats,
                         ISteamApps,
                         ISteamRemoteStorage,
                         ISteamScreenshots,
                         ISteamUGC,
                         ISteamClient
{
    // ---- the library ----
    bool present = true;
    // Entry names for which the symbol lookup gives null, as if the library did not export them.
    std::set<std::string> missingEntries;
    bool initSafe = true;
    std::vector<std::string> openedPaths;
    int shutdowns = 0;
    // Handlers by callback number, in the order of registration, which is also the order they run
    // in.
    std::map<int, std::vector<CCallbackBase*>> notifications;
    // One handler for each pending call: registering again for the same id replaces it, and
    // delivery removes it.
    std::map<SteamAPICall_t, CCallbackBase*> callResults;
    // Filled by Notify and Complete, emptied by RunCallbacks.
    std::vector<std::function<void()>> deliveries;
    // The first accepted call gets 100, the next 101. Zero is kept for a refused call.
    SteamAPICall_t nextCall = 100;
    std::vector<std::string> calls; // what the runner called, in order
    SteamWarningHook_t warningHook = nullptr;

    static const platform::store::LibraryLoader& Loader();
    // Assigns a default object in place, so the address and the interface pointers already given
    // out stay valid. Registered handlers and queued deliveries are dropped as well, and call ids
    // start at 100 again.
    void Reset() { *this = FakeStoreClient{}; }

    // Logs the request and gives it an id. A refused request is logged too, but answers 0 and uses
    // up no id.
    SteamAPICall_t NewCall(const std::string& what)
    {
        calls.push_back(what);
        return refuseCalls ? 0 : nextCall++;
    }
    // Queues a notification. The payload is copied because the caller's object may be gone when
    // the pump runs, and the lambda is mutable because Run gets a pointer it may write through.
    // Handlers are looked up at delivery, so one registered after this call but before the pump
    // still gets it.
    template <class P> void Notify(int number, const P& payload)
    {
        deliveries.push_back([this, number, p = payload]() mutable {
            // A copy, because a handler may register or unregister while it runs, and that would
            // change the list under the loop.
            std::vector<CCallbackBase*> handlers = notifications[number];
            for (CCallbackBase* h : handlers)
                h->Run(&p);
        });
    }
    // Queues the result of one call, with the payload copied as in Notify. With ioFailure set, the
    // handler still gets the payload along with the flag.
    template <class P> void Complete(SteamAPICall_t call, const P& payload, bool ioFailure = false)
    {
        deliveries.push_back([this, call, p = payload, ioFailure]() mutable {
            auto it = callResults.find(call);
            // No handler was registered for this call, or it was unregistered before the pump ran:
            // the result is dropped.
            if (it == callResults.end()) return;
            CCallbackBase* handler = it->second;
            // Removed before the handler runs, since the handler may itself unregister this call
            // or start another, and the iterator might not survive that. It also makes the result
            // one-shot: a second Complete for the same id finds nothing.
            callResults.erase(it);
            handler->Run(&p, ioFailure, call);
        });
    }
    void RunCallbacks()
    {
        std::vector<std::function<void()>> now;
        // Takes the queue away before running it. A handler may queue more deliveries; they go
        // into the emptied member and wait for the next pump instead of growing the vector being
        // walked.
        now.swap(deliveries);
        for (auto& d : now)
            d();
    }
    // Makes NewCall answer 0, the id that stands for a request the library did not accept.
    bool refuseCalls = false;

    // ---- user, friends, utils, apps ----
    bool loggedOn = true;
    SteamId_t steamId = 0x0110000100000042ull;
    std::map<SteamId_t, std::string> personaNames;
    // The answer of RequestUserInformation: true says the data has still to arrive, false that it
    // is already there. GetFriendPersonaName does not look at this flag, so a test that wants the
    // name to appear late fills personaNames later.
    bool personaNeedsFetch = false;
    bool BLoggedOn() override { return loggedOn; }
    SteamId_t GetSteamID() override { return steamId; }
    const char* GetPersonaName() override { return "Me"; }
    // An unknown user gets an empty name, not null, because operator[] adds an empty entry. Map
    // entries do not move, so the pointer stays good while that entry is left alone.
    const char* GetFriendPersonaName(SteamId_t user) override { return personaNames[user].c_str(); }
    bool RequestUserInformation(SteamId_t, bool) override { return personaNeedsFetch; }
    void ActivateGameOverlay(const char* dialog) override { calls.push_back(std::string("overlay ") + dialog); }
    void ActivateGameOverlayToWebPage(const char* url) override { calls.push_back(std::string("web ") + url); }
    // Only the app id reaches the log: app 480 gives "store 480".
    void ActivateGameOverlayToStore(AppId_t app, int32_t) override { calls.push_back("store " + std::to_string(app)); }
    void ActivateGameOverlayToUser(const char* dialog, SteamId_t) override { calls.push_back(std::string("user ") + dialog); }
    AppId_t appId = 480;
    AppId_t GetAppID() override { return appId; }
    bool IsOverlayEnabled() override { return true; }
    const char* GetCurrentGameLanguage() override { return "english"; }
    const char* GetAvailableGameLanguages() override { return "english,german"; }

    // ---- statistics and leaderboards ----
    std::map<std::string, int32_t> intStats;
    std::map<std::string, float> floatStats;
    std::set<std::string> achievements;
    int storeCalls = 0;
    bool storeAccepts = true;
    bool RequestCurrentStats() override { calls.push_back("RequestCurrentStats"); return true; }
    bool SetAchievement(const char* name) override { achievements.insert(name); return true; }
    bool GetAchievement(const char* name, bool* achieved) override { *achieved = achievements.count(name) != 0; return true; }
    bool ClearAchievement(const char* name) override { achievements.erase(name); return true; }
    bool SetStat(const char* name, int32_t value) override { intStats[name] = value; return true; }
    bool SetStat(const char* name, float value) override { floatStats[name] = value; return true; }
    // Stores the plain quotient and keeps no history: a count of 10 over a length of 4 leaves 2.5,
    // and the next call replaces it.
    bool UpdateAvgRateStat(const char* name, float count, double length) override
    {
        floatStats[name] = static_cast<float>(count / length);
        return true;
    }
    bool GetStat(const char* name, int32_t* value) override
    {
        auto it = intStats.find(name);
        // An unknown name fails and leaves the caller's value untouched.
        if (it == intStats.end()) return false;
        *value = it->second;
        return true;
    }
    bool GetStat(const char* name, float* value) override
    {
        auto it = floatStats.find(name);
        if (it == floatStats.end()) return false;
        *value = it->second;
        return true;
    }
    bool ResetAllStats(bool) override { intStats.clear(); return true; }
    // The attempt is counted even when storeAccepts makes it fail.
    bool StoreStats() override { ++storeCalls; return storeAccepts; }
    std::map<SteamLeaderboard_t, std::string> boardNames;
    SteamAPICall_t FindLeaderboard(const char* name) override { return NewCall(std::string("find ") + name); }
    SteamAPICall_t FindOrCreateLeaderboard(const char* name, int32_t sort, int32_t display) override
    {
        // Sort and display go into the log as numbers: "Best" with 2 and 1 gives "findorcreate
        // Best 2 1".
        return NewCall("findorcreate " + std::string(name) + " " + std::to_string(sort) + " " + std::to_string(display));
    }
    const char* GetLeaderboardName(SteamLeaderboard_t board) override { return boardNames[board].c_str(); }
    std::vector<std::vector<int32_t>> uploadedDetails;
    SteamAPICall_t UploadLeaderboardScore(SteamLeaderboard_t board, int32_t method, int32_t score,
                                          const int32_t* details, int32_t count) override
    {
        // Copied because the array belongs to the caller. A score without details adds an empty
        // list, so the lists stay in step with the uploads, refused ones included.
        uploadedDetails.emplace_back(details, details + count);
        return NewCall("upload " + boardNames[board] + " " + std::to_string(method) + " " + std::to_string(score) +
                       " " + std::to_string(count));
    }
    SteamAPICall_t DownloadLeaderboardEntries(SteamLeaderboard_t board, int32_t kind, int32_t start,
                                              int32_t end) override
    {
        // The log line holds board name, kind, start and end, in that order.
        return NewCall("download " + boardNames[board] + " " + std::to_string(kind) + " " + std::to_string(start) +
                       " " + std::to_string(end));
    }
    std::vector<LeaderboardEntry_t> entries;
    std::vector<std::vector<int32_t>> entryDetails;
    // The handle is ignored: whichever download it came from, the rows are those the test put in
    // entries.
    bool GetDownloadedLeaderboardEntry(SteamLeaderboardEntries_t, int32_t index, LeaderboardEntry_t* entry,
                                       int32_t* details, int32_t maxDetails) override
    {
        // The sign is tested first, because a negative index cast to size_t would become a huge
        // one.
        if (index < 0 || index >= static_cast<int32_t>(entries.size())) return false;
        *entry = entries[static_cast<size_t>(index)];
        // entryDetails may be shorter than entries; a row without details leaves the caller's
        // array as it was. Otherwise the shorter length wins: three stored values with room for
        // two copy two.
        if (static_cast<size_t>(index) < entryDetails.size())
            for (size_t i = 0; i < entryDetails[static_cast<size_t>(index)].size() && i < size_t(maxDetails); ++i)
                details[i] = entryDetails[static_cast<size_t>(index)][i];
        return true;
    }

    // ---- cloud and screenshots ----
    std::map<std::string, std::string> cloud;
    bool FileWrite(const char* name, const void* data, int32_t size) override
    {
        // Built from pointer and size, so zero bytes inside the data are kept. An existing file is
        // replaced whole.
        cloud[name] = std::string(static_cast<const char*>(data), static_cast<size_t>(size));
        return true;
    }
    int32_t FileRead(const char* name, void* data, int32_t size) override
    {
        const std::string& bytes = cloud[name];
        // The smaller of buffer and file: a 10-byte buffer and a 4-byte file copy 4 bytes and
        // return 4.
        const int32_t n = std::min(size, static_cast<int32_t>(bytes.size()));
        std::memcpy(data, bytes.data(), static_cast<size_t>(n));
        return n;
    }
    bool FileForget(const char*) override { return true; }
    bool FileDelete(const char* name) override { return cloud.erase(name) != 0; }
    SteamAPICall_t FileShare(const char* name) override { return NewCall(std::string("share ") + name); }
    bool SetSyncPlatforms(const char*, int32_t) override { return true; }
    bool FileExists(const char* name) override { return cloud.count(name) != 0; }
    bool FilePersisted(const char* name) override { return cloud.count(name) != 0; }
    int32_t GetFileSize(const char* name) override
    {
        // The name is looked for first because operator[] would add an empty file, which
        // FileExists would then report.
        return cloud.count(name) != 0 ? static_cast<int32_t>(cloud[name].size()) : 0;
    }
    // Fixed figures; writing to cloud does not lower what is available.
    bool GetQuota(int32_t* total, int32_t* available) override
    {
        *total = 1000;
        *available = 600;
        return true;
    }
    bool IsCloudEnabledForAccount() override { return true; }
    // Differs from the account's answer above, so a runner that asks the wrong one of the two
    // gives a visibly wrong result.
    bool IsCloudEnabledForApp() override { return false; }
    SteamAPICall_t UGCDownloadToLocation(UGCHandle_t, const char* location, uint32_t) override
    {
        return NewCall(std::string("ugcdownload ") + location);
    }
    bool hooked = false;
    // Logs the file name only and answers a fixed handle, so a test can look for 77 where the
    // runner passes it on.
    ScreenshotHandle AddScreenshotToLibrary(const char* file, const char*, int32_t, int32_t) override
    {
        calls.push_back(std::string("screenshot ") + file);
        return 77;
    }
    void HookScreenshots(bool hook) override { hooked = hook; }

    // ---- workshop ----
    std::vector<SteamUGCDetails_t> queryResults;
    std::vector<PublishedFileId_t> subscribed;
    std::map<PublishedFileId_t, std::pair<uint32_t, std::string>> installed; // state, folder
    std::vector<std::string> lastTags;
    // The two query constructors answer different handles, so the log shows which kind was sent:
    // "query 9001" for a user's items, "query 9002" for the general one.
    UGCQueryHandle_t CreateQueryUserUGCRequest(uint32_t, int32_t, int32_t, int32_t, AppId_t, AppId_t, uint32_t) override
    {
        return 9001;
    }
    UGCQueryHandle_t CreateQueryAllUGCRequest(int32_t, int32_t, AppId_t, AppId_t, uint32_t) override { return 9002; }
    SteamAPICall_t SendQueryUGCRequest(UGCQueryHandle_t q) override { return NewCall("query " + std::to_string(q)); }
    bool GetQueryUGCResult(UGCQueryHandle_t, uint32_t index, SteamUGCDetails_t* details) override
    {
        // The index is unsigned, so the upper bound is the only check needed.
        if (index >= queryResults.size()) return false;
        *details = queryResults[index];
        return true;
    }
    bool ReleaseQueryUGCRequest(UGCQueryHandle_t q) override
    {
        // Logged so that a test can check that the runner gives its query handles back, and when.
        calls.push_back("release " + std::to_string(q));
        return true;
    }
    bool AddRequiredTag(UGCQueryHandle_t, const char*) override { return true; }
    bool AddExcludedTag(UGCQueryHandle_t, const char*) override { return true; }
    bool SetReturnLongDescription(UGCQueryHandle_t, bool) override { return true; }
    bool SetReturnTotalOnly(UGCQueryHandle_t, bool) override { return true; }
    bool SetAllowCachedResponse(UGCQueryHandle_t, uint32_t) override { return true; }
    bool SetCloudFileNameFilter(UGCQueryHandle_t, const char*) override { return true; }
    bool SetMatchAnyTag(UGCQueryHandle_t, bool) override { return true; }
    bool SetSearchText(UGCQueryHandle_t, const char*) override { return true; }
    bool SetRankedByTrendDays(UGCQueryHandle_t, uint32_t) override { return true; }
    SteamAPICall_t RequestUGCDetails(PublishedFileId_t, uint32_t) override { return NewCall("details"); }
    SteamAPICall_t CreateItem(AppId_t, int32_t) override { return NewCall("createitem"); }
    // Two to the power 32, the smallest value that needs more than 32 bits: a runner that cuts the
    // handle to 32 bits ends up with 0.
    UGCUpdateHandle_t StartItemUpdate(AppId_t, PublishedFileId_t) override { return 0x100000000ull; }
    bool SetItemTitle(UGCUpdateHandle_t, const char*) override { return true; }
    bool SetItemDescription(UGCUpdateHandle_t, const char*) override { return true; }
    bool SetItemVisibility(UGCUpdateHandle_t, int32_t) override { return true; }
    bool SetItemTags(UGCUpdateHandle_t, const SteamParamStringArray_t* tags) override
    {
        // The strings are copied, so lastTags stays readable after the caller's array is gone.
        // Each call replaces the earlier tags.
        lastTags.assign(tags->m_ppStrings, tags->m_ppStrings + tags->m_nNumStrings);
        return true;
    }
    bool SetItemContent(UGCUpdateHandle_t, const char*) override { return true; }
    bool SetItemPreview(UGCUpdateHandle_t, const char*) override { return true; }
    SteamAPICall_t SubmitItemUpdate(UGCUpdateHandle_t, const char*) override { return NewCall("submit"); }
    int32_t updateStatus = 7;
    // The progress is always 5 of 10; only the status can be set by a test.
    int32_t GetItemUpdateProgress(UGCUpdateHandle_t, uint64_t* processed, uint64_t* total) override
    {
        *processed = 5;
        *total = 10;
        return updateStatus;
    }
    SteamAPICall_t SubscribeItem(PublishedFileId_t) override { return NewCall("subscribe"); }
    SteamAPICall_t UnsubscribeItem(PublishedFileId_t) override { return NewCall("unsubscribe"); }
    uint32_t GetNumSubscribedItems() override { return static_cast<uint32_t>(subscribed.size()); }
    uint32_t GetSubscribedItems(PublishedFileId_t* items, uint32_t max) override
    {
        uint32_t n = 0;
        // Stops at the smaller of the two limits and returns how many were written: three
        // subscriptions with room for two give 2.
        for (; n < max && n < subscribed.size(); ++n)
            items[n] = subscribed[n];
        return n;
    }
    uint32_t GetItemState(PublishedFileId_t item) override
    {
        // An item that is not installed has state 0, and the check keeps operator[] from adding
        // it.
        return installed.count(item) != 0 ? installed[item].first : 0;
    }
    bool GetItemInstallInfo(PublishedFileId_t item, uint64_t* size, char* folder, uint32_t folderSize,
                            uint32_t* stamp) override
    {
        // Fails before any output is written, so the caller's variables keep their values.
        if (installed.count(item) == 0) return false;
        *size = 1234;
        *stamp = 1;
        // Cuts a folder that is too long and still ends it with a NUL: "/mods" into 4 bytes gives
        // "/mo".
        std::snprintf(folder, folderSize, "%s", installed[item].second.c_str());
        return true;
    }
    // Other figures than GetItemUpdateProgress gives, so the two cannot be mistaken for each other
    // in a result.
    bool GetItemDownloadInfo(PublishedFileId_t, uint64_t* downloaded, uint64_t* total) override
    {
        *downloaded = 3;
        *total = 9;
        return true;
    }

    // ---- the client object ----
    std::set<std::string> missingInterfaces;
    void* GetISteamGenericInterface(HSteamUser, HSteamPipe, const char* version) override;
    // Has a getter of its own and takes any version that is not listed as missing.
    ISteamUtils* GetISteamUtils(HSteamPipe, const char* version) override
    {
        return missingInterfaces.count(version) != 0 ? nullptr : static_cast<ISteamUtils*>(this);
    }
    // Kept so that a test can call the runner's hook itself.
    void SetWarningMessageHook(SteamWarningHook_t hook) override { warningHook = hook; }
};
