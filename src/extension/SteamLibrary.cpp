/*
 * Loads and starts the Steam client library, hands its entry points and interfaces to the other
 * Steam code, and shuts it down again. Steam_Init reads the app id, LoadSteamLib opens the library
 * and fills the entry points, and _steamInit starts the client, collects the interfaces and
 * initialises the services. g_steam holds the state they share, which Steam_Api and
 * Steam_Interfaces expose for reading. Steam_Update has to run regularly after that, since answers
 * are delivered from it. Shutdown goes in the order services, client, library, because each relies
 * on the next.
 */
#include "extension/SteamLibrary.h"

#include "platform/SeamRegistry.h"

#include <string>

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/Mutex.h"
#include "core/SupportText.h"
#include "core/Timing.h"
#include "datafile/GeneralInfo.h"
#include "extension/SteamLeaderboards.h"
#include "extension/SteamServices.h"
#include "extension/SteamUserStats.h"
#include "extension/SteamWorkshop.h"
#include "io/AsyncRequests.h"
#include "io/Folders.h"
#include "io/LoadSave.h"
#include "platform/dynlib/DynamicLibrary.h"

namespace {

// A successful start goes from enabled through an open library to initialised. startUpFailed
// records a failed attempt, which Steam_Init does not repeat.
struct SteamState
{
    int32_t appId = 0;
    bool enabled = false;
    bool initialised = false;
    bool startUpFailed = false;
    const char* lastError = nullptr;
    void* library = nullptr;
    // Collected over all Resolve calls, so that one failed load logs every missing name.
    bool entryMissing = false;
    SteamApiEntryPoints api;
    // The table is owned here, while the interface objects it points to belong to the library.
    SteamInterfaces* interfaces = nullptr;
    const platform::store::LibraryLoader* loader = nullptr;
};

SteamState g_steam;
SEAM_REGISTER(g_steam.loader);
std::string g_executableFolder; // empty: the executable's own

const platform::store::LibraryLoader& Loader()
{
    return g_steam.loader != nullptr ? *g_steam.loader : platform::store::SystemLoader();
}

// Takes the table's place while there is none, so callers test one interface for null and never
// the table.
const SteamInterfaces kNoInterfaces{};

// The library's name as the data's platform knows it, and the file this platform opens for it.
constexpr const char* kLibraryName = "steam_api64.dll";

std::string ExecutableFolder()
{
    if (!g_executableFolder.empty()) return g_executableFolder;
    char* folder = Support_ExtractFilePath(GetExecutablePathUTF8().c_str(), false);
    std::string path = folder != nullptr ? folder : "";
    MM_FREE(folder);
    return path;
}

// F is deduced from the slot, so the cast gives the slot's own function type. The library must
// already be open.
template <class F> void Resolve(const char* name, F& slot)
{
    slot = reinterpret_cast<F>(Loader().symbol(g_steam.library, name));
    if (slot == nullptr) {
        DiagnosticConsole.Output("ERROR: Failed to find function %s error %d\n", name, Loader().lastErrorCode());
        g_steam.entryMissing = true;
    }
}

// The app id in decimal, nothing else, replacing whatever the file held.
void WriteAppIdFile(const std::string& path, int32_t appId)
{
    // The Steam library can take the app id from this file when the client did not start the game.
    // A failed write is logged and start-up goes on.
    const std::string text = std::to_string(appId);
    if (!LoadSave_WriteFile(path, text.data(), text.size()))
        DiagnosticConsole.Output("Failed to open %s\n", path.c_str());
}

} // namespace

void Steam_SetExecutableFolder(const std::string& folder)
{
    g_executableFolder = folder;
}

// The loader must stay the same while a library is open, because FreeSteamLib closes through
// whichever loader is set then. Null selects the system's.
void Steam_SetLibraryLoader(const platform::store::LibraryLoader* loader)
{
    g_steam.loader = loader;
}

// Puts g_steam back to its defaults but keeps the installed loader. The services go down before
// FreeSteamLib clears the entry points, and the interface table is deleted before the assignment
// would lose its pointer.
void Steam_ResetForTests()
{
    if (g_steam.initialised) {
        Steam_UserStats_Shutdown();
        Steam_RemoteStorage_Shutdown();
        Steam_Screenshots_Shutdown();
        Steam_Friends_Shutdown();
        Steam_UGC_Shutdown();
    }
    FreeSteamLib();
    delete g_steam.interfaces;
    const platform::store::LibraryLoader* loader = g_steam.loader;
    g_steam = SteamState{};
    g_steam.loader = loader;
}

const SteamApiEntryPoints& Steam_Api()
{
    return g_steam.api;
}

const SteamInterfaces& Steam_Interfaces()
{
    return g_steam.interfaces != nullptr ? *g_steam.interfaces : kNoInterfaces;
}

AppId_t Steam_OwnAppId()
{
    ISteamUtils* utils = Steam_Interfaces().utils;
    return utils != nullptr ? utils->GetAppID() : 0;
}

bool Steam_IsInitialised()
{
    return g_steam.initialised;
}

void Steam_Init()
{
    // One attempt is made: after a failure, or while the client is running, a further call only
    // logs.
    if (g_steam.initialised || g_steam.startUpFailed) {
        DiagnosticConsole.Output("Steam already initialised\n");
        return;
    }
    g_steam.appId = static_cast<int32_t>(GeneralInfo_Get().steamAppId);
    // An id of 480 is written to the file and -480 is logged as 480 without touching the file, and
    // both enable Steam. 0 leaves it off.
    if (g_steam.appId != 0) {
        std::string path = ExecutableFolder() + "/steam_appid.txt";
        if (path.size() >= 1024) path.resize(1023); // the path buffer's room
        DiagnosticConsole.Output("steamfile:%s\n", path.c_str());
        g_steam.enabled = true;
        // Widened before the negation, because the lowest 32-bit value has no positive counterpart
        // in 32 bits.
        if (g_steam.appId < 0)
            DiagnosticConsole.Output("Steam being initialised with appId %lld\n", -static_cast<long long>(g_steam.appId));
        else
            WriteAppIdFile(path, g_steam.appId);
    }
    if (!g_steam.enabled) return;

    DiagnosticConsole.Output("Steam_Init\n");
    if (LoadSteamLib()) {
        const bool started = _steamInit();
        DiagnosticConsole.Output("Steam_Init\n");
        if (started) {
            DiagnosticConsole.Output("LoadSteamLib and _steamInit both ok\n");
            return;
        }
    } else {
        DiagnosticConsole.Output("Failed LoadSteamLib() call: %s\n",
                                 g_steam.lastError != nullptr ? g_steam.lastError : "");
    }
    // Both kinds of failure end here. The library can still be open, as after a missing function
    // or a refused start, so it is closed below.
    g_steam.startUpFailed = true;
    if (g_steam.lastError != nullptr)
        DiagnosticConsole.Output("SteamInit failed: %s\n", g_steam.lastError);
    else
        DiagnosticConsole.Output("SteamInit failed with no msg\n");
    FreeSteamLib();
}

bool LoadSteamLib()
{
    // Beside the executable first, then the system's own search; never the current folder.
    const std::string file = platform::dynlib::PlatformFileName(kLibraryName);
    g_steam.library = Loader().open((ExecutableFolder() + "/" + file).c_str());
    if (g_steam.library == nullptr) g_steam.library = Loader().open(file.c_str());
    if (g_steam.library == nullptr) {
        DiagnosticConsole.Output("ERROR: Failed to load steam_api.dll error %d\n", Loader().lastErrorCode());
        g_steam.lastError = "Error loading steam_api.dll";
        return false;
    }
    SteamApiEntryPoints& api = g_steam.api;
    Resolve("SteamAPI_Init", api.Init);
    Resolve("SteamAPI_InitSafe", api.InitSafe);
    Resolve("SteamClient", api.Client);
    Resolve("SteamAPI_RunCallbacks", api.RunCallbacks);
    Resolve("SteamAPI_Shutdown", api.Shutdown);
    Resolve("SteamAPI_GetHSteamUser", api.GetHSteamUser);
    Resolve("SteamAPI_GetHSteamPipe", api.GetHSteamPipe);
    Resolve("SteamAPI_RegisterCallback", api.RegisterCallback);
    Resolve("SteamAPI_UnregisterCallback", api.UnregisterCallback);
    Resolve("SteamAPI_RegisterCallResult", api.RegisterCallResult);
    Resolve("SteamAPI_UnregisterCallResult", api.UnregisterCallResult);
    // Tested once after all eleven lookups. A single missing name refuses the library, so later
    // code can call the pointers without checking each.
    if (g_steam.entryMissing) {
        g_steam.lastError = "Failed to find steam api functions";
        return false;
    }
    return true;
}

// Also handles the case where nothing is open. Clearing api matters as much as closing: its
// pointers would lead into unloaded code, and handler destructors skip unregistering when they
// find null.
void FreeSteamLib()
{
    if (g_steam.library != nullptr) Loader().close(g_steam.library);
    g_steam.library = nullptr;
    g_steam.api = SteamApiEntryPoints{};
}

// Needs a started client, which supplies the user and pipe handles. It stops at the first
// interface refused and leaves the later fields as they were: if ugc fails, controller is set but
// appList and those after it stay null.
bool Steam_GetInterfaces(SteamInterfaces* table)
{
    const SteamApiEntryPoints& api = g_steam.api;
    const HSteamUser user = api.GetHSteamUser();
    const HSteamPipe pipe = api.GetHSteamPipe();
    // A version string fixes the virtual function layout of the object returned, so the string and
    // the class it is cast to must change together.
    auto generic = [&](const char* version) { return api.Client()->GetISteamGenericInterface(user, pipe, version); };
    // The table's order, except that the matchmaking servers come right after matchmaking.
    if ((table->user = static_cast<ISteamUser*>(generic("SteamUser018"))) == nullptr) return false;
    if ((table->friends = static_cast<ISteamFriends*>(generic("SteamFriends015"))) == nullptr) return false;
    if ((table->utils = api.Client()->GetISteamUtils(pipe, "SteamUtils007")) == nullptr) return false;
    if ((table->matchmaking = generic("SteamMatchMaking009")) == nullptr) return false;
    if ((table->matchmakingServers = generic("SteamMatchMakingServers002")) == nullptr) return false;
    if ((table->userStats = static_cast<ISteamUserStats*>(generic("STEAMUSERSTATS_INTERFACE_VERSION011"))) == nullptr)
        return false;
    if ((table->apps = static_cast<ISteamApps*>(generic("STEAMAPPS_INTERFACE_VERSION007"))) == nullptr) return false;
    if ((table->networking = generic("SteamNetworking005")) == nullptr) return false;
    if ((table->remoteStorage =
             static_cast<ISteamRemoteStorage*>(generic("STEAMREMOTESTORAGE_INTERFACE_VERSION013"))) == nullptr)
        return false;
    if ((table->screenshots = static_cast<ISteamScreenshots*>(generic("STEAMSCREENSHOTS_INTERFACE_VERSION002"))) ==
        nullptr)
        return false;
    if ((table->http = generic("STEAMHTTP_INTERFACE_VERSION002")) == nullptr) return false;
    if ((table->unifiedMessages = generic("STEAMUNIFIEDMESSAGES_INTERFACE_VERSION001")) == nullptr) return false;
    if ((table->controller = generic("SteamController003")) == nullptr) return false;
    if ((table->ugc = static_cast<ISteamUGC*>(generic("STEAMUGC_INTERFACE_VERSION007"))) == nullptr) return false;
    if ((table->appList = generic("STEAMAPPLIST_INTERFACE_VERSION001")) == nullptr) return false;
    if ((table->music = generic("STEAMMUSIC_INTERFACE_VERSION001")) == nullptr) return false;
    if ((table->musicRemote = generic("STEAMMUSICREMOTE_INTERFACE_VERSION001")) == nullptr) return false;
    if ((table->htmlSurface = generic("STEAMHTMLSURFACE_INTERFACE_VERSION_003")) == nullptr) return false;
    if ((table->inventory = generic("STEAMINVENTORY_INTERFACE_V001")) == nullptr) return false;
    if ((table->video = generic("STEAMVIDEO_INTERFACE_V001")) == nullptr) return false;
    return true;
}

bool _steamInit()
{
    DiagnosticConsole.Output("Steam - SteamAPI_InitSafe\n");
    if (!g_steam.api.InitSafe()) {
        DiagnosticConsole.Output("SteamAPI_InitSafe() failed\n");
        g_steam.lastError = "Steam must be running to play this game (SteamAPI_InitSafe() failed)";
        return false;
    }
    delete g_steam.interfaces;
    // Value-initialised, so that interfaces Steam_GetInterfaces does not reach are null.
    g_steam.interfaces = new SteamInterfaces{};
    Steam_GetInterfaces(g_steam.interfaces); // start-up goes on with the interfaces obtained so far
    DiagnosticConsole.Output("Steam - SteamClient()->SetWarningMessageHook()\n");
    g_steam.api.Client()->SetWarningMessageHook(Steam_WarningHook);
    DiagnosticConsole.Output("Steam - Steam_UserStats_Init()\n");
    Steam_UserStats_Init();
    DiagnosticConsole.Output("Steam - Steam_RemoteStorage_Init()\n");
    Steam_RemoteStorage_Init();
    DiagnosticConsole.Output("Steam - Steam_Screenshots_Init()\n");
    Steam_Screenshots_Init();
    DiagnosticConsole.Output("Steam - Steam_Friends_Init()\n");
    Steam_Friends_Init();
    DiagnosticConsole.Output("Steam - Steam_UGC_Init()\n");
    Steam_UGC_Init();
    // Set after the services, so Steam_IsInitialised is still false inside their init functions
    // and Steam_Update does nothing until they are ready.
    g_steam.initialised = true;
    DiagnosticConsole.Output("g_bSteamInitialised being set to true");
    return true;
}

void Steam_WarningHook(int, const char* text)
{
    // Passed through %s and not as the format, so a percent sign in a warning prints as it is.
    DiagnosticConsole.Output("%s", text != nullptr ? text : "");
}

// RunCallbacks is where waiting handlers such as the leaderboard ones get their answers. The stats
// step follows, after those handlers have run.
void Steam_Update()
{
    if (!g_steam.initialised) return;
    g_steam.api.RunCallbacks();
    Steam_UserStats_StoreStep();
}

void Steam_Shutdown()
{
    if (!g_steam.initialised) {
        OutputConsole.Output("Not shutting down steam as it is not initialised\n");
        return;
    }
    OutputConsole.Output("Steam_Shutdown1\n");
    Steam_UserStats_Shutdown();
    OutputConsole.Output("Steam_Shutdown2\n");
    Steam_RemoteStorage_Shutdown();
    OutputConsole.Output("Steam_Shutdown3\n");
    Steam_Screenshots_Shutdown();
    OutputConsole.Output("Steam_Shutdown4\n");
    Steam_Friends_Shutdown();
    OutputConsole.Output("Steam_Shutdown5\n");
    Steam_UGC_Shutdown();
    OutputConsole.Output("Steam_Shutdown6\n");
    // Comes after the services, which may still call the library while they shut down, and before
    // FreeSteamLib, which clears this very pointer.
    g_steam.api.Shutdown();
    OutputConsole.Output("Steam_Shutdown7\n");
    g_steam.initialised = false;
    OutputConsole.Output("Steam_Shutdown8\n");
    FreeSteamLib();
    delete g_steam.interfaces;
    // Makes Steam_Interfaces fall back to the empty table.
    g_steam.interfaces = nullptr;
    OutputConsole.Output("Steam_Shutdown9\n");
    Timing_Sleep(1000000, false);
}

// Shares the counter of the async requests, so its ids do not repeat theirs. With the counter at 7
// it returns 7 and leaves 8, and the lock keeps two threads from taking the same number.
int32_t Steam_TakeAsyncId()
{
    MutexLock lock(Http_Mutex());
    return (*AsyncRequest_IdCounter())++;
}
