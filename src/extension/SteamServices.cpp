/*
 * Puts the store's cloud files, overlay, screenshots and user facts behind plain functions that
 * return a number or a string. The calls fetch their interface pointer afresh from the shared
 * table and do without it when it is null. Screenshot requests and overlay changes come the other
 * way: two heap handlers, made by the Init functions and freed by the Shutdown ones, keep them as
 * flags that the game polls. The outcome of a cloud share arrives through a third handler, which
 * owns itself and only prints.
 */
#include "extension/SteamServices.h"

#include <vector>

#include "core/Console.h"
#include "extension/SteamCallbacks.h"
#include "io/AsyncRequests.h"
#include "io/LoadSave.h"
#include "library/DsBuiltins.h"
#include "library/DsMap.h"

namespace {

const SteamInterfaces& I()
{
    return Steam_Interfaces();
}

double Flag(bool b)
{
    return b ? 1.0 : 0.0;
}

// Turns a screenshot request into a flag that stays set until SteamScreenshot_IsRequested reads
// it, so several requests between two polls count as one.
class ScreenshotCallbacks
{
public:
    void OnRequested(ScreenshotRequested_t*) { requested = true; }
    bool requested = false;
    CCallback<ScreenshotCallbacks, ScreenshotRequested_t> callback{this, &ScreenshotCallbacks::OnRequested, 2302};
};

class CSteamFriendsCallbacks
{
public:
    void OnOverlay(GameOverlayActivated_t* p)
    {
        active = p->m_bActive != 0;
        DiagnosticConsole.Output(active ? "Steam overlay now active\n" : "Steam overlay now inactive\n");
    }
    // Starts false and changes only when a notification comes in, so it is as fresh as the last
    // pump.
    bool active = false;
    CCallback<CSteamFriendsCallbacks, GameOverlayActivated_t> callback{this, &CSteamFriendsCallbacks::OnOverlay,
                                                                       331};
};

// Waits for the result of one share and frees itself, so it must be created with new and left
// alone after Bind.
class CFileShareResultHandler
{
public:
    void Bind(SteamAPICall_t call)
    {
        m_result.Set(call, this, &CFileShareResultHandler::OnResult);
        // With nothing bound OnResult will not run, so this is the only place left to free the
        // handler.
        if (!m_result.IsBound()) delete this;
    }
    void OnResult(RemoteStorageFileShareResult_t* p, bool ioFailure)
    {
        if (ioFailure)
            DiagnosticConsole.Output("File share failed : IO Failure\n");
        else if (p->m_eResult == 1)
            DiagnosticConsole.Output("File share success\n");
        else
            DiagnosticConsole.Output("File share failed with error: %d\n", p->m_eResult);
        // Must stay last, since no member may be touched afterwards.
        delete this;
    }

private:
    CCallResult<CFileShareResultHandler, RemoteStorageFileShareResult_t> m_result{1307};
};

ScreenshotCallbacks* g_screenshots = nullptr;
CSteamFriendsCallbacks* g_friends = nullptr;

const char* const kOverlayDialogs[] = {"Friends", "Community", "Players", "Settings", "OfficialGameGroup",
                                       "Achievements"};

// Shared by both write functions. The answer of FileForget is not looked at, so a name the cloud
// does not hold yet does not stop the write.
bool WriteToCloud(const char* name, const void* data, int32_t size)
{
    ISteamRemoteStorage* storage = I().remoteStorage;
    if (storage == nullptr) return false;
    storage->FileForget(name);
    if (!storage->FileWrite(name, data, size)) return false;
    // -1 has every bit set, so the file is synced to all platforms. This runs only once the write
    // has succeeded.
    storage->SetSyncPlatforms(name, -1);
    return true;
}

} // namespace

bool Steam_FindLocalFile(const char* name, std::string& path)
{
    // The save area wins: a file of the same name in the bundle is found only when the save area
    // has none.
    if (LoadSave_ExistsInSaveArea(name)) {
        LoadSave_TranslateSavePath(path, name);
    } else if (LoadSave_ExistsInBundle(name)) {
        LoadSave_TranslateBundlePath(path, name);
    } else {
        return false;
    }
    // Keeps the path within 1023 bytes, which leaves room for the closing NUL in a 1024-byte
    // buffer.
    if (path.size() >= 1024) path.resize(1023);
    return !path.empty();
}

void Steam_RemoteStorage_Init() {}
void Steam_RemoteStorage_Shutdown() {}

void Steam_Screenshots_Init()
{
    // A second Init replaces the handler instead of leaving two registered for the same
    // notification.
    delete g_screenshots;
    g_screenshots = new ScreenshotCallbacks();
    // With the hook on, Steam leaves taking the picture to the game and sends the request that
    // ScreenshotCallbacks records.
    if (I().screenshots != nullptr) I().screenshots->HookScreenshots(true);
}

void Steam_Screenshots_Shutdown()
{
    delete g_screenshots;
    g_screenshots = nullptr;
}

void Steam_Friends_Init()
{
    delete g_friends;
    g_friends = new CSteamFriendsCallbacks();
}

void Steam_Friends_Shutdown()
{
    delete g_friends;
    g_friends = nullptr;
}

double SteamCloud_FileWrite(const char* name, const char* data, size_t dataLength, int32_t size)
{
    // Only the text's own bytes are ever handed on: a size beyond them (or below zero) would read past the text.
    if (size < 0 || static_cast<size_t>(size) > dataLength) {
        DiagnosticConsole.Output("steam_file_write: size %d is outside the %d bytes of the data\n", size,
                                 static_cast<int32_t>(dataLength));
        return 0.0;
    }
    // A size below the data's length sends just the front part: with 5 bytes of data and size 3,
    // the first 3 go out.
    return Flag(WriteToCloud(name, data, size));
}

double SteamCloud_FileWriteFile(const char* name, const char* localFile)
{
    std::string path;
    if (!Steam_FindLocalFile(localFile, path)) {
        DiagnosticConsole.Output("Failed to find local file %s\n", localFile);
        return 0.0;
    }
    std::vector<uint8_t> bytes;
    if (!LoadSave_ReadWholeFile(path, bytes)) {
        DiagnosticConsole.Output("ERROR!!! :: Failed to open file: %s\n", path.c_str());
        return 0.0;
    }
    // The bytes go up as they are, zeros included, although SteamCloud_FileRead gives back only
    // the part before the first NUL.
    return Flag(WriteToCloud(name, bytes.data(), static_cast<int32_t>(bytes.size())));
}

std::string SteamCloud_FileRead(const char* name)
{
    ISteamRemoteStorage* storage = I().remoteStorage;
    if (storage == nullptr) return "";
    if (!storage->FileExists(name)) {
        DiagnosticConsole.Output("File read failed: file does not exist\n");
        return "";
    }
    const int32_t size = storage->GetFileSize(name);
    // An empty file gives the same empty string as a missing one, but without the console message.
    if (size <= 0) return "";
    // One byte more than the file, so that the text is terminated even if the file holds no NUL.
    std::vector<char> buffer(static_cast<size_t>(size) + 1, 0);
    // A short read counts as a failure, so the game does not get part of a file.
    if (storage->FileRead(name, buffer.data(), size) != size) return "";
    buffer[static_cast<size_t>(size)] = 0;
    return std::string(buffer.data()); // ends at the file's first NUL
}

double SteamCloud_FileExists(const char* name)
{
    return Flag(I().remoteStorage != nullptr && I().remoteStorage->FileExists(name));
}

double SteamCloud_FileDelete(const char* name)
{
    return Flag(I().remoteStorage != nullptr && I().remoteStorage->FileDelete(name));
}

double SteamCloud_FilePersisted(const char* name)
{
    return Flag(I().remoteStorage != nullptr && I().remoteStorage->FilePersisted(name));
}

double SteamCloud_FileSize(const char* name)
{
    return I().remoteStorage != nullptr ? I().remoteStorage->GetFileSize(name) : 0.0;
}

double SteamCloud_FileShare(const char* name)
{
    // Sharing needs a logged-on user and a file already in the cloud storage; both are tested
    // before a handler is created.
    if (I().user == nullptr || !I().user->BLoggedOn()) {
        DiagnosticConsole.Output("File share failed: must be logged on\n");
        return 0.0;
    }
    ISteamRemoteStorage* storage = I().remoteStorage;
    if (storage == nullptr || !storage->FileExists(name)) {
        DiagnosticConsole.Output("File share failed: \"%s\" does not exist, must write first\n", name);
        return 0.0;
    }
    DiagnosticConsole.Output("Uploading %s to cloud...\n", name);
    (new CFileShareResultHandler())->Bind(storage->FileShare(name));
    // Tells that the share was asked for, not that it worked; the outcome shows up later on the
    // console only.
    return 1.0;
}

double SteamCloud_QuotaTotal()
{
    // Both start at zero, which is the answer when there is no storage interface. GetQuota fills
    // the two together, and SteamCloud_QuotaFree returns the other one.
    int32_t total = 0, available = 0;
    if (I().remoteStorage != nullptr) I().remoteStorage->GetQuota(&total, &available);
    return total;
}

double SteamCloud_QuotaFree()
{
    int32_t total = 0, available = 0;
    if (I().remoteStorage != nullptr) I().remoteStorage->GetQuota(&total, &available);
    return available;
}

double SteamCloud_EnabledForAccount()
{
    return Flag(I().remoteStorage != nullptr && I().remoteStorage->IsCloudEnabledForAccount());
}

double SteamCloud_EnabledForApp()
{
    return Flag(I().remoteStorage != nullptr && I().remoteStorage->IsCloudEnabledForApp());
}

double SteamOverlay_Activate(int32_t dialog)
{
    // The limits match the six names in kOverlayDialogs: 2 opens "Players", while 6 and -1 are
    // refused with 0.
    if (dialog < 0 || dialog > 5 || I().friends == nullptr) return 0.0;
    I().friends->ActivateGameOverlay(kOverlayDialogs[dialog]);
    return 1.0;
}

double SteamOverlay_Browser(const char* url)
{
    if (I().friends != nullptr) I().friends->ActivateGameOverlayToWebPage(url);
    // Given with or without a friends interface, so the answer does not tell whether a page
    // opened. The store and user variants below do the same.
    return 1.0;
}

double SteamOverlay_Store(int32_t appId)
{
    if (I().friends != nullptr) I().friends->ActivateGameOverlayToStore(static_cast<AppId_t>(appId), 0);
    return 1.0;
}

double SteamOverlay_User(const char* dialog, int64_t steamId)
{
    if (I().friends != nullptr) I().friends->ActivateGameOverlayToUser(dialog, static_cast<SteamId_t>(steamId));
    return 1.0;
}

double SteamOverlay_IsActivated()
{
    // Also false before Steam_Friends_Init and after the shutdown, when there is no handler to
    // ask.
    return Flag(g_friends != nullptr && g_friends->active);
}

double SteamOverlay_IsEnabled()
{
    return Flag(I().utils != nullptr && I().utils->IsOverlayEnabled());
}

double SteamScreenshot_IsRequested()
{
    if (g_screenshots == nullptr || !g_screenshots->requested) return 0.0;
    // Reading uses the request up: the first poll after it gives 1, the next gives 0 until the
    // user asks again.
    g_screenshots->requested = false;
    return 1.0;
}

double SteamScreenshot_Send(const char* file, int32_t width, int32_t height)
{
    std::string path;
    if (!Steam_FindLocalFile(file, path)) {
        DiagnosticConsole.Output("steam_send_screenshot: failed to find file %s\n", file);
        return -1.0;
    }
    if (I().screenshots == nullptr) return -1.0;
    // Gives Steam's handle for the new screenshot. The null argument means that no thumbnail file
    // is supplied.
    return I().screenshots->AddScreenshotToLibrary(path.c_str(), nullptr, width, height);
}

std::string SteamUser_PersonaName()
{
    if (I().friends == nullptr) return "Unknown";
    const char* name = I().friends->GetPersonaName();
    // A std::string must not be built from a null pointer, so null becomes an empty text.
    return name != nullptr ? name : "";
}

double SteamUser_RequestPersonaName(int64_t steamId)
{
    const int32_t id = Steam_TakeAsyncId();
    ISteamFriends* friends = I().friends;
    // True means that Steam still has to fetch the name. On false it is known already, and the
    // event is queued right here.
    if (friends == nullptr || friends->RequestUserInformation(static_cast<SteamId_t>(steamId), true)) return id;
    const char* name = friends->GetFriendPersonaName(static_cast<SteamId_t>(steamId));
    const int32_t map = DsMap_CreateWithPairs(3, "id", static_cast<double>(id), nullptr, "event_type", 0.0,
                                              "user_persona_name", "persona_name", 0.0, name != nullptr ? name : "");
    // Added apart from the pairs, whose numbers are doubles: at the size of a Steam id doubles lie
    // 16 apart, so neighbouring ids would become one.
    DsMap_AddInt64(map, "steamid", steamId);
    Async_QueueEvent(map, STEAM_ASYNC_EVENT);
    return id;
}

int64_t SteamUser_SteamId()
{
    return I().user != nullptr ? static_cast<int64_t>(I().user->GetSteamID()) : 0;
}

double SteamUser_AccountId()
{
    // The account number is the low half of the Steam id: 0x0110000100000005 gives 5. Unsigned, so
    // large numbers do not turn negative; 0 without a user.
    return static_cast<uint32_t>(SteamUser_SteamId() & 0xFFFFFFFF);
}

double SteamUser_LoggedOn()
{
    return Flag(I().user != nullptr && I().user->BLoggedOn());
}

double SteamUser_AppId()
{
    return Steam_OwnAppId();
}

std::string SteamApps_CurrentLanguage()
{
    const char* text = I().apps != nullptr ? I().apps->GetCurrentGameLanguage() : nullptr;
    return text != nullptr ? text : "";
}

std::string SteamApps_AvailableLanguages()
{
    const char* text = I().apps != nullptr ? I().apps->GetAvailableGameLanguages() : nullptr;
    return text != nullptr ? text : "";
}
