/*
 * Keeps two flags between the game's calls and Steam: whether the statistics have arrived and
 * whether a change still has to be stored. Init registers the handlers and asks for the
 * statistics, and OnReceived opens the gate that CanCall tests. Accepted changes then only mark a
 * store as due, and Steam_UserStats_StoreStep, run once per step, makes the actual call. Until the
 * statistics arrive, reads and changes give 0 and nothing is kept for later.
 */
#include "extension/SteamUserStats.h"

#include "core/Console.h"
#include "extension/SteamCallbacks.h"
#include "extension/SteamLeaderboards.h"

namespace {

// Set by OnReceived alone and cleared by Init.
bool g_statsReady = false;
// Can become true only after CanCall has passed, and stays so until StoreStats accepts.
bool g_storeNeeded = false;

bool BelongsToThisGame(uint64_t gameId)
{
    // A game id carries the app id in its low bits and the kind of game and mod above them, so
    // only the plain game matches; a mod of it does not.
    return gameId == static_cast<uint64_t>(Steam_OwnAppId());
}

class UserStatCallbacks
{
public:
    // Only reports. g_storeNeeded is left alone, so a failure told here does not itself lead to
    // another store.
    void OnStored(UserStatsStored_t* p)
    {
        if (!BelongsToThisGame(p->m_nGameID)) return;
        if (p->m_eResult == 1)
            DiagnosticConsole.Output("StoreStats - success\n");
        else if (p->m_eResult == 8)
            DiagnosticConsole.Output("StoreStats - some failed to validate\n");
        else
            DiagnosticConsole.Output("Error storing stats\n");
    }
    void OnAchievementStored(UserAchievementStored_t* p)
    {
        if (BelongsToThisGame(p->m_nGameID)) DiagnosticConsole.Output("achievement store SUCCESS\n");
    }
    void OnReceived(UserStatsReceived_t* p)
    {
        if (!BelongsToThisGame(p->m_nGameID)) return;
        if (p->m_eResult != 1) {
            DiagnosticConsole.Output("RequestStats - failed: %d\n", p->m_eResult);
            return;
        }
        DiagnosticConsole.Output("Received stats and achievements from Steam\n");
        // A failed request returns above and leaves the flag as it was.
        g_statsReady = true;
    }

    // Registered in this order: stored, achievement stored, received.
    CCallback<UserStatCallbacks, UserStatsStored_t> stored{this, &UserStatCallbacks::OnStored, 1102};
    CCallback<UserStatCallbacks, UserAchievementStored_t> achievementStored{
        this, &UserStatCallbacks::OnAchievementStored, 1103};
    CCallback<UserStatCallbacks, UserStatsReceived_t> received{this, &UserStatCallbacks::OnReceived, 1101};
};

UserStatCallbacks* g_handlers = nullptr;

ISteamUserStats* Stats()
{
    return Steam_Interfaces().userStats;
}

// A change: 1 when the statistics are there and Steam took it (a store is then due), else 0.
double Changed(bool accepted)
{
    if (!accepted) return 0.0;
    g_storeNeeded = true;
    return 1.0;
}

bool CanCall()
{
    // Callers test this before they evaluate Stats()->, so the pointer is not null there.
    return g_statsReady && Stats() != nullptr;
}

} // namespace

void Steam_UserStats_Init()
{
    delete g_handlers;
    g_handlers = new UserStatCallbacks();
    SteamLeaderboards_Init();
    // Both flags are cleared before the request goes out, so its answer cannot be wiped, and the
    // handlers are already registered to receive it.
    g_statsReady = false;
    g_storeNeeded = false;
    if (Stats() != nullptr) Stats()->RequestCurrentStats();
}

void Steam_UserStats_StoreStep()
{
    if (!g_statsReady || !g_storeNeeded || Stats() == nullptr) return;
    DiagnosticConsole.Output("StoreStats called\n");
    // Acceptance clears the flag at once; whether the store succeeded is told later, in OnStored.
    g_storeNeeded = !Stats()->StoreStats();
}

void Steam_UserStats_Shutdown()
{
    // The members unregister in reverse order of their registration: received, achievement stored, stored.
    delete g_handlers;
    g_handlers = nullptr;
    SteamLeaderboards_Shutdown();
}

bool SteamStats_Ready()
{
    return g_statsReady;
}

double SteamStats_SetAchievement(const char* name)
{
    return CanCall() ? Changed(Stats()->SetAchievement(name)) : 0.0;
}

double SteamStats_GetAchievement(const char* name)
{
    bool achieved = false;
    // 1 needs all three: callable, a name Steam knows, and unlocked. A 0 therefore does not tell a
    // locked achievement from an unknown one.
    return CanCall() && Stats()->GetAchievement(name, &achieved) && achieved ? 1.0 : 0.0;
}

double SteamStats_ClearAchievement(const char* name)
{
    return CanCall() ? Changed(Stats()->ClearAchievement(name)) : 0.0;
}

double SteamStats_SetStatInt(const char* name, int32_t value)
{
    return CanCall() ? Changed(Stats()->SetStat(name, value)) : 0.0;
}

double SteamStats_SetStatFloat(const char* name, double value)
{
    // The cast picks the float overload; a plain double would be ambiguous between the int and the
    // float one.
    return CanCall() ? Changed(Stats()->SetStat(name, static_cast<float>(value))) : 0.0;
}

double SteamStats_SetStatAvgRate(const char* name, double countThisSession, double sessionLength)
{
    // Steam works out the average itself from the count and the session length.
    return CanCall() ? Changed(Stats()->UpdateAvgRateStat(name, static_cast<float>(countThisSession), sessionLength))
                     : 0.0;
}

double SteamStats_GetStatInt(const char* name)
{
    int32_t value = 0;
    // A failed read gives 0, the same as a statistic whose value is 0.
    return CanCall() && Stats()->GetStat(name, &value) ? value : 0.0;
}

double SteamStats_GetStatFloat(const char* name)
{
    float value = 0.0f;
    return CanCall() && Stats()->GetStat(name, &value) ? static_cast<double>(value) : 0.0;
}

double SteamStats_ResetAll(bool achievementsToo)
{
    if (!CanCall()) return 0.0;
    Stats()->ResetAllStats(achievementsToo); // its answer is not looked at
    // Set without going through Changed, so a store follows whatever ResetAllStats answered.
    g_storeNeeded = true;
    return 1.0;
}
