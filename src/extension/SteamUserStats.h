// The current user's statistics and achievements for this game: requested when the client starts, read and
// changed by the built-ins once they have arrived, and handed back by one store call in the first step after any
// number of changes (a refused store is tried again at the next step).
#pragma once

#include <cstdint>

void Steam_UserStats_Init();
void Steam_UserStats_StoreStep();
void Steam_UserStats_Shutdown();

bool SteamStats_Ready();
// Each gives what the built-in of the same name returns once the client is initialised.
double SteamStats_SetAchievement(const char* name);
double SteamStats_GetAchievement(const char* name);
double SteamStats_ClearAchievement(const char* name);
double SteamStats_SetStatInt(const char* name, int32_t value);
double SteamStats_SetStatFloat(const char* name, double value);
double SteamStats_SetStatAvgRate(const char* name, double countThisSession, double sessionLength);
double SteamStats_GetStatInt(const char* name);
double SteamStats_GetStatFloat(const char* name);
double SteamStats_ResetAll(bool achievementsToo);
