/*
 * Lets code that opens a store client through a LibraryLoader run against one in-process object
 * instead of a real library. Loader() hands out the open, symbol, close and last-error functions.
 * The symbol lookup turns entry names into the local functions here, and those that need state
 * read or change the single object behind FakeStore(). GetISteamGenericInterface gives out that
 * same object, cast to the interface that the version string asks for. The object lives as long as
 * the process, so what one test leaves in it stays until Reset().
 */
#include "extension/FakeStoreClient.h"

#include <string>

namespace {

int g_fakeLibrary = 0; // its address is the library handle

void* FakeOpen(const char* path)
{
    FakeStoreClient& f = FakeStore();
    // Recorded before the outcome is decided, so failed attempts are listed too.
    f.openedPaths.emplace_back(path);
    return f.present ? &g_fakeLibrary : nullptr;
}

bool FakeInit()
{
    return true;
}
bool FakeInitSafe()
{
    return FakeStore().initSafe;
}
ISteamClient* FakeClient()
{
    return &FakeStore();
}
void FakeRunCallbacks()
{
    FakeStore().RunCallbacks();
}
void FakeShutdown()
{
    ++FakeStore().shutdowns;
}
HSteamUser FakeUser()
{
    return 1;
}
HSteamPipe FakePipe()
{
    return 2;
}
void FakeRegisterCallback(CCallbackBase* handler, int number)
{
    FakeStore().notifications[number].push_back(handler);
}
void FakeUnregisterCallback(CCallbackBase* handler)
{
    // The number is not passed in, so the handler is taken out of each list it may be in.
    for (auto& [number, list] : FakeStore().notifications)
        std::erase(list, handler);
}
void FakeRegisterCallResult(CCallbackBase* handler, SteamAPICall_t call)
{
    FakeStore().callResults[call] = handler;
}
void FakeUnregisterCallResult(CCallbackBase*, SteamAPICall_t call)
{
    FakeStore().callResults.erase(call);
}

void* FakeSymbol(void*, const char* name)
{
    FakeStoreClient& f = FakeStore();
    // Checked ahead of the table below, so a test can hide an entry that the fake does have.
    if (f.missingEntries.count(name) != 0) return nullptr;
    const std::string n = name;
    if (n == "SteamAPI_Init") return reinterpret_cast<void*>(FakeInit);
    if (n == "SteamAPI_InitSafe") return reinterpret_cast<void*>(FakeInitSafe);
    if (n == "SteamClient") return reinterpret_cast<void*>(FakeClient);
    if (n == "SteamAPI_RunCallbacks") return reinterpret_cast<void*>(FakeRunCallbacks);
    if (n == "SteamAPI_Shutdown") return reinterpret_cast<void*>(FakeShutdown);
    if (n == "SteamAPI_GetHSteamUser") return reinterpret_cast<void*>(FakeUser);
    if (n == "SteamAPI_GetHSteamPipe") return reinterpret_cast<void*>(FakePipe);
    if (n == "SteamAPI_RegisterCallback") return reinterpret_cast<void*>(FakeRegisterCallback);
    if (n == "SteamAPI_UnregisterCallback") return reinterpret_cast<void*>(FakeUnregisterCallback);
    if (n == "SteamAPI_RegisterCallResult") return reinterpret_cast<void*>(FakeRegisterCallResult);
    if (n == "SteamAPI_UnregisterCallResult") return reinterpret_cast<void*>(FakeUnregisterCallResult);
    return nullptr;
}

void FakeClose(void*) {}

int FakeLastError()
{
    return 126;
}

} // namespace

FakeStoreClient& FakeStore()
{
    static FakeStoreClient client;
    return client;
}

const platform::store::LibraryLoader& FakeStoreClient::Loader()
{
    static const platform::store::LibraryLoader loader{FakeOpen, FakeSymbol, FakeClose, FakeLastError};
    return loader;
}

void* FakeStoreClient::GetISteamGenericInterface(HSteamUser, HSteamPipe, const char* version)
{
    const std::string v = version;
    if (missingInterfaces.count(v) != 0) return nullptr;
    // Each base sits at its own offset in the object and void* drops the type, so the cast must
    // name the interface the caller will convert back to.
    if (v == "SteamUser018") return static_cast<ISteamUser*>(this);
    if (v == "SteamFriends015") return static_cast<ISteamFriends*>(this);
    if (v == "STEAMUSERSTATS_INTERFACE_VERSION011") return static_cast<ISteamUserStats*>(this);
    if (v == "STEAMAPPS_INTERFACE_VERSION007") return static_cast<ISteamApps*>(this);
    if (v == "STEAMREMOTESTORAGE_INTERFACE_VERSION013") return static_cast<ISteamRemoteStorage*>(this);
    if (v == "STEAMSCREENSHOTS_INTERFACE_VERSION002") return static_cast<ISteamScreenshots*>(this);
    if (v == "STEAMUGC_INTERFACE_VERSION007") return static_cast<ISteamUGC*>(this);
    return this; // an interface the runner asks for but never calls
}
