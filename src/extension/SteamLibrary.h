// The store's client library and its lifecycle: whether it is used at all (the game data's app id), loading it
// and resolving its entry points, starting the client, the table of its interfaces, the per-step pump inside
// which it delivers notifications and call results, and shutdown. A failed start-up is final for the process and
// never stops the game: every store built-in then gives its not-initialised result.
#pragma once

#include <cstdint>
#include <string>

#include "platform/store/StoreClient.h"

// The entry points, resolved by name when the library loads.
struct SteamApiEntryPoints
{
    SteamAPI_Init_t Init = nullptr;
    SteamAPI_InitSafe_t InitSafe = nullptr;
    SteamClient_t Client = nullptr;
    SteamAPI_RunCallbacks_t RunCallbacks = nullptr;
    SteamAPI_Shutdown_t Shutdown = nullptr;
    SteamAPI_GetHSteamUser_t GetHSteamUser = nullptr;
    SteamAPI_GetHSteamPipe_t GetHSteamPipe = nullptr;
    SteamAPI_RegisterCallback_t RegisterCallback = nullptr;
    SteamAPI_UnregisterCallback_t UnregisterCallback = nullptr;
    SteamAPI_RegisterCallResult_t RegisterCallResult = nullptr;
    SteamAPI_UnregisterCallResult_t UnregisterCallResult = nullptr;
};

// The interfaces obtained from the client object (null where it had none of the version).
struct SteamInterfaces
{
    ISteamUser* user = nullptr;
    ISteamFriends* friends = nullptr;
    ISteamUtils* utils = nullptr;
    void* matchmaking = nullptr;
    ISteamUserStats* userStats = nullptr;
    ISteamApps* apps = nullptr;
    void* matchmakingServers = nullptr;
    void* networking = nullptr;
    ISteamRemoteStorage* remoteStorage = nullptr;
    ISteamScreenshots* screenshots = nullptr;
    void* http = nullptr;
    void* unifiedMessages = nullptr;
    void* controller = nullptr;
    ISteamUGC* ugc = nullptr;
    void* appList = nullptr;
    void* music = nullptr;
    void* musicRemote = nullptr;
    void* htmlSurface = nullptr;
    void* inventory = nullptr;
    void* video = nullptr;
};

// Start-up, once, from the Steam built-ins' registration: writes the app id file beside the executable for a
// positive app id, loads the library and starts the client; prints what happens on the diagnostic console.
void Steam_Init();
bool LoadSteamLib();
void FreeSteamLib();
bool _steamInit();
bool Steam_GetInterfaces(SteamInterfaces* table);
bool Steam_IsInitialised();
// The per-step pump (the game step calls it after the network poll): deliveries, then the statistics store.
void Steam_Update();
// From the runner's module shutdown.
void Steam_Shutdown();
void Steam_WarningHook(int severity, const char* text);

// The resolved entry points and the interface table (valid while initialised).
const SteamApiEntryPoints& Steam_Api();
const SteamInterfaces& Steam_Interfaces();
// The own app id (the utils interface's answer; 0 without one).
AppId_t Steam_OwnAppId();

// A test double: the loader of the client library (null: the system's). Tests put a fake library in its place.
void Steam_SetLibraryLoader(const platform::store::LibraryLoader* loader);
// The folder the app id file and the library are looked for in (empty: the executable's own). For tests.
void Steam_SetExecutableFolder(const std::string& folder);
// Forgets every state of the lifecycle (not initialised, not failed, nothing loaded); for tests and a fresh run.
void Steam_ResetForTests();

// A fresh id from the shared async request id counter (its current value; the counter then advances).
int32_t Steam_TakeAsyncId();
// The async event number of every store result.
constexpr int32_t STEAM_ASYNC_EVENT = 69;
