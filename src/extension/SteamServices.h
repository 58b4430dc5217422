// The smaller store features: files in the user's cloud storage, the overlay, screenshots handed to the store's
// screenshot library, and facts about the user, the game and other users. Each operation gives what the
// built-in of the same name returns once the client is initialised.
#pragma once

#include <cstdint>
#include <string>

void Steam_RemoteStorage_Init();
void Steam_RemoteStorage_Shutdown();
void Steam_Screenshots_Init();
void Steam_Screenshots_Shutdown();
void Steam_Friends_Init();
void Steam_Friends_Shutdown();

// Cloud files. `size` must not exceed the data's length: a larger size is refused (0), nothing is sent.
double SteamCloud_FileWrite(const char* name, const char* data, size_t dataLength, int32_t size);
double SteamCloud_FileWriteFile(const char* name, const char* localFile);
std::string SteamCloud_FileRead(const char* name);
double SteamCloud_FileExists(const char* name);
double SteamCloud_FileDelete(const char* name);
double SteamCloud_FilePersisted(const char* name);
double SteamCloud_FileSize(const char* name);
double SteamCloud_FileShare(const char* name);
double SteamCloud_QuotaTotal();
double SteamCloud_QuotaFree();
double SteamCloud_EnabledForAccount();
double SteamCloud_EnabledForApp();

// Overlay.
double SteamOverlay_Activate(int32_t dialog);
double SteamOverlay_Browser(const char* url);
double SteamOverlay_Store(int32_t appId);
double SteamOverlay_User(const char* dialog, int64_t steamId);
double SteamOverlay_IsActivated();
double SteamOverlay_IsEnabled();

// Screenshots.
double SteamScreenshot_IsRequested();
double SteamScreenshot_Send(const char* file, int32_t width, int32_t height);

// User and game.
std::string SteamUser_PersonaName();
double SteamUser_RequestPersonaName(int64_t steamId);
int64_t SteamUser_SteamId();
double SteamUser_AccountId();
double SteamUser_LoggedOn();
double SteamUser_AppId();
std::string SteamApps_CurrentLanguage();
std::string SteamApps_AvailableLanguages();

// The path of a file in the save area, else in the bundle; false when it is in neither.
bool Steam_FindLocalFile(const char* name, std::string& path);
