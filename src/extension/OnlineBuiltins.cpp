#include "extension/OnlineBuiltins.h"

#include <cstdio>

#include "core/ArgumentFetch.h"
#include "core/Console.h"
#include "core/RValue.h"
#include "core/RunTimeError.h"
#include "extension/AchievementCache.h"
#include "extension/BuiltinEntries.h"
#include "io/LoadSave.h"
#include "library/LibrarySupport.h"
#include "script/BuiltinFunctions.h"

namespace {

bool g_achievementsAvailable = false;

bool IsNumber(const RValue& v)
{
    uint32_t kind = RValue_Kind(&v);
    return kind == KIND_REAL || kind == KIND_INT32 || kind == KIND_INT64 || kind == KIND_BOOL;
}

// What a cloud request answers when it cannot be handed over: a value that no request id takes. This platform
// has no cloud service, so every cloud request ends here, and nothing that would only be dropped (a file's
// contents) is read for it.
constexpr double kCloudRequestFailed = -1.0;

void F_AchievementAvailable(BUILTIN_ARGS)
{
    Builtins_SetReal(result, g_achievementsAvailable ? 1.0 : 0.0);
}

// achievement_post, achievement_post_score and achievement_increment: a name and a number, handed to the
// service while achievements are available (there is no service to hand them to here).
void F_AchievementPost(BUILTIN_ARGS)
{
    Builtins_SetReal(result, 0.0);
    if (argc != 2) {
        VM_ThrowError("Illegal argument count");
        return;
    }
    if (RValue_Kind(&args[0]) != KIND_STRING || !IsNumber(args[1])) {
        VM_ThrowError("Illegal argument type");
        return;
    }
}

void F_AchievementEvent(BUILTIN_ARGS)
{
    OutputConsole.Output("Calling F_Zubo_AchievementEvent\n");
    Builtins_SetReal(result, 0.0);
}

void F_ReadTexts(BUILTIN_ARGS)
{
    for (int32_t i = 0; i < argc; ++i)
        Arg_GetString(args, i);
}

void F_MapLeaderboard(BUILTIN_ARGS)
{
    Arg_GetString(args, 0);
    Arg_GetString(args, 1);
    if (argc > 2) Arg_GetInt32(args, 2);
}

void F_SendResult(BUILTIN_ARGS)
{
    Arg_GetInt32(args, 0);
    Arg_GetString(args, 1);
}

void F_AcceptChallenge(BUILTIN_ARGS)
{
    RValue_Free(&result);
    result = RValue_MakeUndefined();
    RValue_SetString(&result, "");
}

void F_AnalyticsEventExt(BUILTIN_ARGS)
{
    Arg_GetString(args, 0);
    // Pairs of a name and a number follow; an unpaired last argument is ignored.
    for (int32_t i = 1; i + 1 < argc; i += 2) {
        if (RValue_Kind(&args[i]) != KIND_STRING || !IsNumber(args[i + 1])) {
            VM_ThrowError("malformed analytics parameter must be string, number pair");
            return;
        }
    }
}

bool CloudArgumentsBad(int32_t argc, const RValue* args)
{
    if (argc != 2) {
        VM_ThrowError("Illegal argument count");
        return true;
    }
    if (RValue_Kind(&args[0]) != KIND_STRING && RValue_Kind(&args[1]) != KIND_STRING) {
        VM_ThrowError("Illegal argument type");
        return true;
    }
    return false;
}

// The file is looked for as the save-the-file request would read it (the save area, then the bundle) and the
// usual line reports one it cannot open; it is not read, since there is no service to send it to.
void F_CloudFileSave(BUILTIN_ARGS)
{
    Builtins_SetReal(result, kCloudRequestFailed);
    if (CloudArgumentsBad(argc, args)) return;
    const char* name = Arg_GetString(args, 0);
    std::string path;
    if (LoadSave_ExistsInSaveArea(name)) {
        LoadSave_TranslateSavePath(path, name);
    } else if (LoadSave_ExistsInBundle(name)) {
        LoadSave_TranslateBundlePath(path, name);
    } else {
        DiagnosticConsole.Output("ERROR!!! :: Failed to open file: %s\n", name);
        return;
    }
    if (!LoadSave_FileExists(path)) DiagnosticConsole.Output("ERROR!!! :: Failed to open file: %s\n", path.c_str());
}

void F_CloudStringSave(BUILTIN_ARGS)
{
    Builtins_SetReal(result, kCloudRequestFailed);
    CloudArgumentsBad(argc, args);
}

void F_CloudSynchronise(BUILTIN_ARGS)
{
    Builtins_SetReal(result, kCloudRequestFailed);
}

const BuiltinTableEntry kOnlineFunctions[] = {
    {"achievement_available", F_AchievementAvailable, 0},
    {"Zubo_AchievementsAvailable", F_AchievementAvailable, 0},
    {"achievement_login_status", Builtin_RealZero, 0},
    {"Zubo_OF_IsOnline", Builtin_RealZero, 0},
    {"achievement_login", Builtin_Nothing, 0},
    {"Zubo_LoginAchievements", Builtin_Nothing, 0},
    {"achievement_logout", Builtin_Nothing, 0},
    {"Zubo_LogoutAchievements", Builtin_Nothing, 0},
    {"achievement_reset", Builtin_Nothing, 0},
    {"achievement_show_achievements", Builtin_Nothing, 0},
    {"achievement_show_leaderboards", Builtin_Nothing, 0},
    {"achievement_load_friends", Builtin_Nothing, 0},
    {"achievement_get_challenges", Builtin_Nothing, 0},
    {"openfeint_start", Builtin_Nothing, 0},
    {"Zubo_OF_StartDashboard", Builtin_Nothing, 0},
    {"achievement_post", F_AchievementPost, -1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"Zubo_PostAchievement", F_AchievementPost, -1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"achievement_post_score", F_AchievementPost, -1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"Zubo_PostScore", F_AchievementPost, -1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"achievement_map_achievement", F_ReadTexts, 2},
    {"Zubo_OF_AddAchievement", F_ReadTexts, 2},
    {"achievement_map_leaderboard", F_MapLeaderboard, -1},
    {"Zubo_OF_AddLeaderboard", F_MapLeaderboard, -1},
    {"openfeint_send_challenge", F_ReadTexts, 3},
    {"Zubo_OF_SendChallenge", F_ReadTexts, 3},
    {"openfeint_send_social", F_ReadTexts, 3},
    {"Zubo_OF_SendSocial", F_ReadTexts, 3},
    {"openfeint_send_result", F_SendResult, 2},
    {"Zubo_OF_SendChallengeResult", F_SendResult, 2},
    {"openfeint_send_invite", F_ReadTexts, 1},
    {"Zubo_OF_SendInvite", F_ReadTexts, 1},
    {"openfeint_set_url", F_ReadTexts, 1},
    {"Zubo_OF_SetURL", F_ReadTexts, 1},
    {"openfeint_accept_challenge", F_AcceptChallenge, 0},
    {"Zubo_OF_AcceptChallenge", F_AcceptChallenge, 0},
    {"achievement_increment", F_AchievementPost, -1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"achievement_event", F_AchievementEvent, 1},
    {"achievement_load_leaderboard", Builtin_RealZero, 4},
    {"achievement_load_progress", Builtin_RealZero, 0},
    {"achievement_send_challenge", Builtin_RealZero, 5},
    {"achievement_show_challenge_notifications", Builtin_Nothing, 3},
    {"achievement_get_info", Builtin_RealZero, 1},
    {"achievement_get_pic", Builtin_Nothing, 1},
    {"achievement_show", Builtin_Nothing, 3},
    {"shop_leave_rating", Builtin_Nothing, 4},
    {"analytics_event", F_ReadTexts, 1},
    {"analytics_event_ext", F_AnalyticsEventExt, -1},
    {"cloud_file_save", F_CloudFileSave, -1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"cloud_string_save", F_CloudStringSave, -1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"cloud_synchronise", F_CloudSynchronise, 0},
};

} // namespace

void Online_Init()
{
    AchievementCache_Init();
    AchievementCache_Load();
    g_achievementsAvailable = false;
}

void InitOnlineFunctions()
{
    Code_Function_AddTable(kOnlineFunctions);
}
