/*
 * Exposes Steam to game scripts as builtin functions. Apart from F_SteamInitialised, each handler
 * first asks a guard whether the client is initialised; if not, the guard stores a fallback
 * result, or leaves the result alone, and the handler returns without calling the service.
 * Otherwise it fetches its arguments by index, calls one service function and stores the answer as
 * a real, a text or a 64-bit integer. Workshop handlers also check that the workshop interface
 * exists. kSteamFunctions ties script names to handlers and argument counts, and
 * InitSteamFunctions starts Steam before registering it.
 */
#include "extension/SteamBuiltins.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/ArgumentFetch.h"
#include "core/RValue.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/RefString.h"
#include "core/RunTimeError.h"
#include "extension/SteamLeaderboards.h"
#include "extension/SteamLibrary.h"
#include "extension/SteamServices.h"
#include "extension/SteamUserStats.h"
#include "extension/SteamWorkshop.h"
#include "script/BuiltinFunctions.h"
#include "script/BuiltinResults.h"
#include "script/BuiltinTable.h"

namespace {

// The not-initialised results: each returns true (and stores its result) while the client is not initialised.
bool OffReal(RValue& result, double value)
{
    // False leaves result untouched, and the handler goes on to set it. True means the fallback is
    // already stored, so the handler has to stop there or it would overwrite it.
    if (Steam_IsInitialised()) return false;
    Builtin_SetReal(result, value);
    return true;
}
// The usual guard for handlers that answer with a real. Its -1 stays distinct from the 0 and 1 of
// a yes-or-no answer.
bool Off(RValue& result)
{
    return OffReal(result, -1.0);
}
// For handlers that answer with text, so that a script gets the same kind of value whether or not
// Steam is running.
bool OffText(RValue& result)
{
    if (Steam_IsInitialised()) return false;
    Builtin_SetText(result, "");
    return true;
}
// For ids and handles: the fallback is a 64-bit -1, the same kind that SetInt64 stores on success.
bool OffInt64(RValue& result)
{
    if (Steam_IsInitialised()) return false;
    // The assignment below replaces the value without releasing it, so a string or array held from
    // before has to be let go first.
    RValue_Free(&result);
    result = RValue_MakeInt64(-1);
    return true;
}
// Takes no result and stores none. A handler that returns on it leaves result as its caller
// prepared it.
bool OffNothing()
{
    return !Steam_IsInitialised();
}

// Keeps all 64 bits. A real is exact for every whole number only up to 2^53, 9007199254740992, and
// Steam ids of users are larger, so storing one as a real could change its last digits.
void SetInt64(RValue& result, int64_t value)
{
    RValue_Free(&result);
    result = RValue_MakeInt64(value);
}

// The workshop's calls need its interface; a client without one answers 0 (handles 0) instead of calling.
bool NoWorkshop(RValue& result)
{
    // Handlers ask this after the client guard, so an uninitialised client gives its own fallback
    // and the 0 means that only the workshop is absent. The 0 is a real even in handlers whose
    // normal answer is a 64-bit integer.
    if (Steam_Interfaces().ugc != nullptr) return false;
    Builtin_SetReal(result, 0.0);
    return true;
}

const char* S(RValue* args, int i)
{
    return Arg_GetString(args, i);
}
int32_t I(RValue* args, int i)
{
    return Arg_GetInt32(args, i);
}
int64_t L(RValue* args, int i)
{
    return Arg_GetInt64(args, i);
}

// ---- overlay, cloud, screenshots, user ----

void F_SteamActivateOverlay(BUILTIN_ARGS)
{
    // The fetch runs even when Steam is off, so any complaint about a bad argument appears with or
    // without the client. The other handlers fetch only after their guard has let them through.
    const int32_t dialog = I(args, 0); // fetched before the test
    if (Off(result)) return;
    Builtin_SetReal(result, SteamOverlay_Activate(dialog));
}
void F_SteamIsOverlayEnabled(BUILTIN_ARGS)
{
    if (!Off(result)) Builtin_SetReal(result, SteamOverlay_IsEnabled());
}
void F_SteamIsOverlayActivated(BUILTIN_ARGS)
{
    if (!Off(result)) Builtin_SetReal(result, SteamOverlay_IsActivated());
}
void F_SteamGetPersonaName(BUILTIN_ARGS)
{
    if (!OffText(result)) Builtin_SetText(result, SteamUser_PersonaName());
}
// Has no guard, because it must answer in both states: 1 when the client is initialised, 0 when
// not. Scripts can ask it before relying on the other functions.
void F_SteamInitialised(BUILTIN_ARGS)
{
    Builtin_SetReal(result, Steam_IsInitialised() ? 1.0 : 0.0);
}
void F_SteamIsCloudEnabledForApp(BUILTIN_ARGS)
{
    if (!Off(result)) Builtin_SetReal(result, SteamCloud_EnabledForApp());
}
void F_SteamIsCloudEnabledForAccount(BUILTIN_ARGS)
{
    if (!Off(result)) Builtin_SetReal(result, SteamCloud_EnabledForAccount());
}
void F_SteamFilePersisted(BUILTIN_ARGS)
{
    if (!Off(result)) Builtin_SetReal(result, SteamCloud_FilePersisted(S(args, 0)));
}
void F_SteamGetQuotaTotal(BUILTIN_ARGS)
{
    if (!Off(result)) Builtin_SetReal(result, SteamCloud_QuotaTotal());
}
void F_SteamGetQuotaFree(BUILTIN_ARGS)
{
    if (!Off(result)) Builtin_SetReal(result, SteamCloud_QuotaFree());
}
void F_SteamFileWrite(BUILTIN_ARGS)
{
    if (Off(result)) return;
    // Fetched once into a local because both the pointer and its length are needed. The length
    // comes from strlen, so the data ends at the first NUL: "save" counts as 4 bytes. The script's
    // own size, argument 2, is passed on beside it.
    const char* data = S(args, 1);
    Builtin_SetReal(result, SteamCloud_FileWrite(S(args, 0), data, std::strlen(data), I(args, 2)));
}
void F_SteamFileWriteFile(BUILTIN_ARGS)
{
    if (!Off(result)) Builtin_SetReal(result, SteamCloud_FileWriteFile(S(args, 0), S(args, 1)));
}
// The content comes back as text, hence the text guard and not the -1 of the other file functions.
void F_SteamFileRead(BUILTIN_ARGS)
{
    if (!OffText(result)) Builtin_SetText(result, SteamCloud_FileRead(S(args, 0)));
}
void F_SteamFileDelete(BUILTIN_ARGS)
{
    if (!Off(result)) Builtin_SetReal(result, SteamCloud_FileDelete(S(args, 0)));
}
void F_SteamFileExists(BUILTIN_ARGS)
{
    if (!Off(result)) Builtin_SetReal(result, SteamCloud_FileExists(S(args, 0)));
}
void F_SteamFileSize(BUILTIN_ARGS)
{
    if (!Off(result)) Builtin_SetReal(result, SteamCloud_FileSize(S(args, 0)));
}
void F_SteamFileShare(BUILTIN_ARGS)
{
    if (!Off(result)) Builtin_SetReal(result, SteamCloud_FileShare(S(args, 0)));
}
void F_SteamIsScreenshotRequested(BUILTIN_ARGS)
{
    if (!Off(result)) Builtin_SetReal(result, SteamScreenshot_IsRequested());
}
void F_SteamSendScreenshot(BUILTIN_ARGS)
{
    if (!Off(result)) Builtin_SetReal(result, SteamScreenshot_Send(S(args, 0), I(args, 1), I(args, 2)));
}
void F_SteamIsUserLoggedOn(BUILTIN_ARGS)
{
    if (!Off(result)) Builtin_SetReal(result, SteamUser_LoggedOn());
}
// The id is stored through SetInt64 and the matching guard, so neither the success nor the
// fallback passes through a real.
void F_SteamGetUserSteamId(BUILTIN_ARGS)
{
    if (!OffInt64(result)) SetInt64(result, SteamUser_SteamId());
}
void F_SteamCurrentGameLanguage(BUILTIN_ARGS)
{
    if (!OffText(result)) Builtin_SetText(result, SteamApps_CurrentLanguage());
}
void F_SteamAvailableLanguages(BUILTIN_ARGS)
{
    if (!OffText(result)) Builtin_SetText(result, SteamApps_AvailableLanguages());
}
// This handler and the next three fall back to 0 and not to -1, so a script that tests for -1 does
// not notice here that Steam is off.
void F_SteamActivateOverlayBrowser(BUILTIN_ARGS)
{
    if (!OffReal(result, 0.0)) Builtin_SetReal(result, SteamOverlay_Browser(S(args, 0)));
}
// The user is given by a 64-bit id, so argument 1 is fetched with L.
void F_SteamActivateOverlayUser(BUILTIN_ARGS)
{
    if (!OffReal(result, 0.0)) Builtin_SetReal(result, SteamOverlay_User(S(args, 0), L(args, 1)));
}
void F_SteamActivateOverlayStore(BUILTIN_ARGS)
{
    if (!OffReal(result, 0.0)) Builtin_SetReal(result, SteamOverlay_Store(I(args, 0)));
}
// Answers with a number and not with the name itself, which is why it uses the real guard while
// F_SteamGetPersonaName uses the text one.
void F_SteamGetUserPersonaName(BUILTIN_ARGS)
{
    if (!OffReal(result, 0.0)) Builtin_SetReal(result, SteamUser_RequestPersonaName(L(args, 0)));
}

// ---- statistics and achievements ----

void F_SteamSetAchievement(BUILTIN_ARGS)
{
    if (!Off(result)) Builtin_SetReal(result, SteamStats_SetAchievement(S(args, 0)));
}
void F_SteamGetAchievement(BUILTIN_ARGS)
{
    if (!Off(result)) Builtin_SetReal(result, SteamStats_GetAchievement(S(args, 0)));
}
void F_SteamClearAchievement(BUILTIN_ARGS)
{
    if (!Off(result)) Builtin_SetReal(result, SteamStats_ClearAchievement(S(args, 0)));
}
void F_SteamSetStatInt(BUILTIN_ARGS)
{
    if (!Off(result)) Builtin_SetReal(result, SteamStats_SetStatInt(S(args, 0), I(args, 1)));
}
// The value is fetched as a real, so its fraction survives; F_SteamSetStatInt takes the same
// position as a 32-bit integer.
void F_SteamSetStatFloat(BUILTIN_ARGS)
{
    if (!Off(result)) Builtin_SetReal(result, SteamStats_SetStatFloat(S(args, 0), Arg_GetReal(args, 1)));
}
// Takes two reals after the name, in the order the script gives them, and passes both on without
// dividing one by the other.
void F_SteamSetStatAvgRate(BUILTIN_ARGS)
{
    if (Off(result)) return;
    Builtin_SetReal(result, SteamStats_SetStatAvgRate(S(args, 0), Arg_GetReal(args, 1), Arg_GetReal(args, 2)));
}
void F_SteamGetStatInt(BUILTIN_ARGS)
{
    if (!Off(result)) Builtin_SetReal(result, SteamStats_GetStatInt(S(args, 0)));
}
void F_SteamGetStatFloat(BUILTIN_ARGS)
{
    if (!Off(result)) Builtin_SetReal(result, SteamStats_GetStatFloat(S(args, 0)));
}
// Steam hands out an average-rate statistic as a float, so reading one takes the same route as
// F_SteamGetStatFloat. Only setting it needs a call of its own.
void F_SteamGetStatAvgRate(BUILTIN_ARGS)
{
    if (!Off(result)) Builtin_SetReal(result, SteamStats_GetStatFloat(S(args, 0)));
}
// Resets the statistics and passes false to keep achievements out of it; the handler below passes
// true to include them. Both leave result untouched when Steam is off.
void F_SteamResetAllStats(BUILTIN_ARGS)
{
    if (!OffNothing()) Builtin_SetReal(result, SteamStats_ResetAll(false));
}
void F_SteamResetAllStatsAchievements(BUILTIN_ARGS)
{
    if (!OffNothing()) Builtin_SetReal(result, SteamStats_ResetAll(true));
}
void F_SteamStatsReady(BUILTIN_ARGS)
{
    if (!Off(result)) Builtin_SetReal(result, SteamStats_Ready() ? 1.0 : 0.0);
}

// ---- leaderboards ----

void F_SteamCreateLeaderboard(BUILTIN_ARGS)
{
    if (!Off(result)) Builtin_SetReal(result, Steam_CreateLeaderboard(S(args, 0), I(args, 1), I(args, 2)));
}
// The four upload handlers share Steam_UploadScore and differ in its last two arguments. Without a
// buffer the third is -1, and without the script's own flag the fourth is false: a score of 250 on
// "board" becomes ("board", 250, -1, false).
void F_SteamUploadScore(BUILTIN_ARGS)
{
    if (!Off(result)) Builtin_SetReal(result, Steam_UploadScore(S(args, 0), I(args, 1), -1, false));
}
// The second argument of Steam_DownloadScores picks the kind of range: 0 for the whole board, 1
// around the user, 2 for friends. The two numbers that follow are signed, so a range such as -4 to
// 5 reaches the service as given.
void F_SteamDownloadScoresAroundUser(BUILTIN_ARGS)
{
    if (!Off(result)) Builtin_SetReal(result, Steam_DownloadScores(S(args, 0), 1, I(args, 1), I(args, 2)));
}
void F_SteamDownloadScores(BUILTIN_ARGS)
{
    if (!Off(result)) Builtin_SetReal(result, Steam_DownloadScores(S(args, 0), 0, I(args, 1), I(args, 2)));
}
// A friends download takes no range from the script, so both range numbers are passed as 0.
void F_SteamDownloadFriendsScores(BUILTIN_ARGS)
{
    if (!Off(result)) Builtin_SetReal(result, Steam_DownloadScores(S(args, 0), 2, 0, 0));
}
void F_SteamUploadScoreBuffer(BUILTIN_ARGS)
{
    if (!Off(result)) Builtin_SetReal(result, Steam_UploadScore(S(args, 0), I(args, 1), I(args, 2), false));
}
// Keeps -1 in the buffer position and lets the script choose the last flag, which
// F_SteamUploadScore fixes at false.
void F_SteamUploadScoreExt(BUILTIN_ARGS)
{
    if (!Off(result)) Builtin_SetReal(result, Steam_UploadScore(S(args, 0), I(args, 1), -1, Arg_GetBool(args, 2)));
}
// The buffer sits at index 2, which moves the flag to index 3; in F_SteamUploadScoreExt the flag
// is at index 2.
void F_SteamUploadScoreBufferExt(BUILTIN_ARGS)
{
    if (Off(result)) return;
    Builtin_SetReal(result, Steam_UploadScore(S(args, 0), I(args, 1), I(args, 2), Arg_GetBool(args, 3)));
}
// App ids and account ids are 32-bit numbers in Steam, which a real holds exactly, so unlike the
// user's Steam id they need no 64-bit result.
void F_SteamGetAppId(BUILTIN_ARGS)
{
    if (!Off(result)) Builtin_SetReal(result, SteamUser_AppId());
}
void F_SteamGetUserAccountId(BUILTIN_ARGS)
{
    if (!Off(result)) Builtin_SetReal(result, SteamUser_AccountId());
}

// ---- workshop ----

void F_SteamUgcDownload(BUILTIN_ARGS)
{
    // The order of the two guards matters. && stops at the first one that fails, so when Steam is
    // off the stored -1 stays; asking NoWorkshop as well could replace it with 0.
    if (!Off(result) && !NoWorkshop(result)) Builtin_SetReal(result, SteamUGC_Download(L(args, 0), S(args, 1)));
}
void F_SteamUgcCreateItem(BUILTIN_ARGS)
{
    if (!Off(result) && !NoWorkshop(result)) Builtin_SetReal(result, SteamUGC_CreateItem(I(args, 0), I(args, 1)));
}
// Opens an item update and returns the 64-bit handle that the set_item functions and
// steam_ugc_submit_item_update take as argument 0. When Steam is off the result is left untouched,
// but without the workshop interface it becomes 0.
void F_SteamUgcStartItemUpdate(BUILTIN_ARGS)
{
    if (OffNothing() || NoWorkshop(result)) return;
    SetInt64(result, SteamUGC_StartItemUpdate(I(args, 0), L(args, 1)));
}
// The setters from here to F_SteamUgcSetItemPreview act on an open update, so argument 0 is the
// handle from steam_ugc_start_item_update and not the item's id.
void F_SteamUgcSetItemTitle(BUILTIN_ARGS)
{
    if (!Off(result) && !NoWorkshop(result)) Builtin_SetReal(result, SteamUGC_SetItemTitle(L(args, 0), S(args, 1)));
}
void F_SteamUgcSetItemDescription(BUILTIN_ARGS)
{
    if (Off(result) || NoWorkshop(result)) return;
    Builtin_SetReal(result, SteamUGC_SetItemDescription(L(args, 0), S(args, 1)));
}
void F_SteamUgcSetItemVisibility(BUILTIN_ARGS)
{
    if (Off(result) || NoWorkshop(result)) return;
    Builtin_SetReal(result, SteamUGC_SetItemVisibility(L(args, 0), I(args, 1)));
}
// Takes the tags as a script array and turns them into a list of strings for the service. An empty
// array is accepted and passes an empty list.
void F_SteamUgcSetItemTags(BUILTIN_ARGS)
{
    if (Off(result) || NoWorkshop(result)) return;
    const int64_t update = L(args, 0);
    // Both tests are needed before the loop reads the array: the kind says which member of the
    // value is in use, and the pointer can still be null. The index is 1, while the error text
    // counts arguments from 1 and calls it 2.
    if (RValue_Kind(&args[1]) != KIND_ARRAY || args[1].arr == nullptr) {
        VM_ThrowError("steam_ugc_set_item_tags() - argument 2 must be an array of strings");
        // Ends the handler without calling the service if the error call comes back; no result is
        // stored in that case.
        return;
    }
    std::vector<std::string> tags;
    const RefDynamicArrayOfRValue* array = args[1].arr;
    for (int32_t i = 0; i < array->m_length; ++i) {
        const RValue& e = array->m_elements[i];
        // Elements that are not strings are skipped without an error, so ["a", 5, "b"] gives two
        // tags, "a" and "b". A string element without text still counts and is added as an empty
        // tag, as std::string must not be built from null.
        if (RValue_Kind(&e) == KIND_STRING) tags.emplace_back(e.str != nullptr && e.str->m_text ? e.str->m_text : "");
    }
    Builtin_SetReal(result, SteamUGC_SetItemTags(update, tags));
}
void F_SteamUgcSetItemContent(BUILTIN_ARGS)
{
    if (Off(result) || NoWorkshop(result)) return;
    Builtin_SetReal(result, SteamUGC_SetItemContent(L(args, 0), S(args, 1)));
}
void F_SteamUgcSetItemPreview(BUILTIN_ARGS)
{
    if (Off(result) || NoWorkshop(result)) return;
    Builtin_SetReal(result, SteamUGC_SetItemPreview(L(args, 0), S(args, 1)));
}
// Last step of an update: it takes the same handle as the setters, so they have to run before it.
void F_SteamUgcSubmitItemUpdate(BUILTIN_ARGS)
{
    if (Off(result) || NoWorkshop(result)) return;
    Builtin_SetReal(result, SteamUGC_SubmitItemUpdate(L(args, 0), S(args, 1)));
}
void F_SteamUgcGetItemUpdateProgress(BUILTIN_ARGS)
{
    if (Off(result) || NoWorkshop(result)) return;
    Builtin_SetReal(result, SteamUGC_GetItemUpdateProgress(L(args, 0), I(args, 1)));
}
void F_SteamUgcSubscribeItem(BUILTIN_ARGS)
{
    if (!Off(result) && !NoWorkshop(result)) Builtin_SetReal(result, SteamUGC_SubscribeItem(L(args, 0)));
}
void F_SteamUgcUnsubscribeItem(BUILTIN_ARGS)
{
    if (!Off(result) && !NoWorkshop(result)) Builtin_SetReal(result, SteamUGC_UnsubscribeItem(L(args, 0)));
}
void F_SteamUgcNumSubscribedItems(BUILTIN_ARGS)
{
    if (!Off(result) && !NoWorkshop(result)) Builtin_SetReal(result, SteamUGC_NumSubscribedItems());
}
void F_SteamUgcGetSubscribedItems(BUILTIN_ARGS)
{
    if (!Off(result) && !NoWorkshop(result)) Builtin_SetReal(result, SteamUGC_GetSubscribedItems(I(args, 0)));
}
void F_SteamUgcGetItemInstallInfo(BUILTIN_ARGS)
{
    if (Off(result) || NoWorkshop(result)) return;
    Builtin_SetReal(result, SteamUGC_GetItemInstallInfo(L(args, 0), I(args, 1)));
}
void F_SteamUgcGetItemUpdateInfo(BUILTIN_ARGS)
{
    if (Off(result) || NoWorkshop(result)) return;
    Builtin_SetReal(result, SteamUGC_GetItemUpdateInfo(L(args, 0), I(args, 1)));
}
void F_SteamUgcRequestItemDetails(BUILTIN_ARGS)
{
    if (Off(result) || NoWorkshop(result)) return;
    Builtin_SetReal(result, SteamUGC_RequestItemDetails(L(args, 0), I(args, 1)));
}
// Creates a query and returns its 64-bit handle, which the query setters and steam_ugc_send_query
// take as argument 0. An uninitialised client gives a 64-bit -1, an absent workshop interface a
// real 0.
void F_SteamUgcCreateQueryUser(BUILTIN_ARGS)
{
    if (OffInt64(result) || NoWorkshop(result)) return;
    SetInt64(result, SteamUGC_CreateQueryUser(I(args, 0), I(args, 1), I(args, 2), I(args, 3)));
}
// Reads indexes 0 to 6, which matches the 7 registered in kSteamFunctions. Adding or removing an
// argument means changing both places.
void F_SteamUgcCreateQueryUserEx(BUILTIN_ARGS)
{
    if (OffInt64(result) || NoWorkshop(result)) return;
    SetInt64(result, SteamUGC_CreateQueryUserEx(I(args, 0), I(args, 1), I(args, 2), I(args, 3), I(args, 4),
                                                I(args, 5), I(args, 6)));
}
void F_SteamUgcCreateQueryAll(BUILTIN_ARGS)
{
    if (OffInt64(result) || NoWorkshop(result)) return;
    SetInt64(result, SteamUGC_CreateQueryAll(I(args, 0), I(args, 1), I(args, 2)));
}
void F_SteamUgcCreateQueryAllEx(BUILTIN_ARGS)
{
    if (OffInt64(result) || NoWorkshop(result)) return;
    SetInt64(result, SteamUGC_CreateQueryAllEx(I(args, 0), I(args, 1), I(args, 2), I(args, 3), I(args, 4)));
}
// The query setters: a text or a number after the query handle.
void QueryText(RValue& result, RValue* args, const char* setting)
{
    // One service function handles all the query settings and tells them apart by name. The
    // numeric argument does not apply to a text setting and is filled with 0.
    if (Off(result) || NoWorkshop(result)) return;
    Builtin_SetReal(result, SteamUGC_QuerySetting(setting, L(args, 0), S(args, 1), 0));
}
// Counterpart of QueryText for settings held as a number, on-off switches included; here the text
// position is the filler.
void QueryNumber(RValue& result, RValue* args, const char* setting)
{
    if (Off(result) || NoWorkshop(result)) return;
    Builtin_SetReal(result, SteamUGC_QuerySetting(setting, L(args, 0), "", I(args, 1)));
}
void F_SteamUgcQuerySetCloudFilenameFilter(BUILTIN_ARGS)
{
    // The setting names in these wrappers equal the script name without "steam_ugc_query_". They
    // are plain strings, so the compiler does not catch a misspelt one.
    QueryText(result, args, "set_cloud_filename_filter");
}
void F_SteamUgcQuerySetMatchAnyTag(BUILTIN_ARGS)
{
    QueryNumber(result, args, "set_match_any_tag");
}
void F_SteamUgcQuerySetSearchText(BUILTIN_ARGS)
{
    QueryText(result, args, "set_search_text");
}
void F_SteamUgcQuerySetRankedByTrendDays(BUILTIN_ARGS)
{
    QueryNumber(result, args, "set_ranked_by_trend_days");
}
void F_SteamUgcQueryAddRequiredTag(BUILTIN_ARGS)
{
    QueryText(result, args, "add_required_tag");
}
void F_SteamUgcQueryAddExcludedTag(BUILTIN_ARGS)
{
    QueryText(result, args, "add_excluded_tag");
}
void F_SteamUgcQuerySetReturnLongDescription(BUILTIN_ARGS)
{
    QueryNumber(result, args, "set_return_long_description");
}
void F_SteamUgcQuerySetReturnTotalOnly(BUILTIN_ARGS)
{
    QueryNumber(result, args, "set_return_total_only");
}
void F_SteamUgcQuerySetAllowCachedResponse(BUILTIN_ARGS)
{
    QueryNumber(result, args, "set_allow_cached_response");
}
// Comes after the setters in a query's life: create it, adjust it through its handle, then send it
// here.
void F_SteamUgcSendQuery(BUILTIN_ARGS)
{
    if (!Off(result) && !NoWorkshop(result)) Builtin_SetReal(result, SteamUGC_SendQuery(L(args, 0)));
}

// In registration order.
const BuiltinTableEntry kSteamFunctions[] = {
    {"steam_activate_overlay", F_SteamActivateOverlay, 1},
    {"steam_is_overlay_enabled", F_SteamIsOverlayEnabled, 0},
    {"steam_is_overlay_activated", F_SteamIsOverlayActivated, 0},
    {"steam_get_persona_name", F_SteamGetPersonaName, 0},
    {"steam_initialised", F_SteamInitialised, 0},
    {"steam_is_cloud_enabled_for_app", F_SteamIsCloudEnabledForApp, 0},
    {"steam_is_cloud_enabled_for_account", F_SteamIsCloudEnabledForAccount, 0},
    {"steam_file_persisted", F_SteamFilePersisted, 1},
    {"steam_get_quota_total", F_SteamGetQuotaTotal, 0},
    {"steam_get_quota_free", F_SteamGetQuotaFree, 0},
    {"steam_file_write", F_SteamFileWrite, 3},
    {"steam_file_write_file", F_SteamFileWriteFile, 2},
    {"steam_file_read", F_SteamFileRead, 1},
    {"steam_file_delete", F_SteamFileDelete, 1},
    {"steam_file_exists", F_SteamFileExists, 1},
    {"steam_file_size", F_SteamFileSize, 1},
    {"steam_file_share", F_SteamFileShare, 1},
    {"steam_is_screenshot_requested", F_SteamIsScreenshotRequested, 0},
    {"steam_send_screenshot", F_SteamSendScreenshot, 3},
    {"steam_is_user_logged_on", F_SteamIsUserLoggedOn, 0},
    {"steam_get_user_steam_id", F_SteamGetUserSteamId, 0},
    {"steam_current_game_language", F_SteamCurrentGameLanguage, 1},
    {"steam_available_languages", F_SteamAvailableLanguages, 1},
    {"steam_activate_overlay_browser", F_SteamActivateOverlayBrowser, 1},
    {"steam_activate_overlay_user", F_SteamActivateOverlayUser, 2},
    {"steam_activate_overlay_store", F_SteamActivateOverlayStore, 1},
    {"steam_get_user_persona_name", F_SteamGetUserPersonaName, 1},
    {"steam_set_achievement", F_SteamSetAchievement, 1},
    {"steam_get_achievement", F_SteamGetAchievement, 1},
    {"steam_clear_achievement", F_SteamClearAchievement, 1},
    {"steam_set_stat_int", F_SteamSetStatInt, 2},
    {"steam_set_stat_float", F_SteamSetStatFloat, 2},
    {"steam_set_stat_avg_rate", F_SteamSetStatAvgRate, 3},
    {"steam_get_stat_int", F_SteamGetStatInt, 1},
    {"steam_get_stat_float", F_SteamGetStatFloat, 1},
    {"steam_get_stat_avg_rate", F_SteamGetStatAvgRate, 1},
    {"steam_reset_all_stats", F_SteamResetAllStats, 0},
    {"steam_reset_all_stats_achievements", F_SteamResetAllStatsAchievements, 0},
    {"steam_stats_ready", F_SteamStatsReady, 0},
    {"steam_create_leaderboard", F_SteamCreateLeaderboard, 3},
    {"steam_upload_score", F_SteamUploadScore, 2},
    {"steam_download_scores_around_user", F_SteamDownloadScoresAroundUser, 3},
    {"steam_download_scores", F_SteamDownloadScores, 3},
    {"steam_download_friends_scores", F_SteamDownloadFriendsScores, 1},
    {"steam_upload_score_buffer", F_SteamUploadScoreBuffer, 3},
    {"steam_upload_score_ext", F_SteamUploadScoreExt, 3},
    {"steam_upload_score_buffer_ext", F_SteamUploadScoreBufferExt, 4},
    {"steam_get_app_id", F_SteamGetAppId, 0},
    {"steam_get_user_account_id", F_SteamGetUserAccountId, 0},
    {"steam_ugc_download", F_SteamUgcDownload, 2},
    {"steam_ugc_create_item", F_SteamUgcCreateItem, 2},
    {"steam_ugc_start_item_update", F_SteamUgcStartItemUpdate, 2},
    {"steam_ugc_set_item_title", F_SteamUgcSetItemTitle, 2},
    {"steam_ugc_set_item_description", F_SteamUgcSetItemDescription, 2},
    {"steam_ugc_set_item_visibility", F_SteamUgcSetItemVisibility, 2},
    {"steam_ugc_set_item_tags", F_SteamUgcSetItemTags, 2},
    {"steam_ugc_set_item_content", F_SteamUgcSetItemContent, 2},
    {"steam_ugc_set_item_preview", F_SteamUgcSetItemPreview, 2},
    {"steam_ugc_submit_item_update", F_SteamUgcSubmitItemUpdate, 2},
    {"steam_ugc_get_item_update_progress", F_SteamUgcGetItemUpdateProgress, 2},
    {"steam_ugc_subscribe_item", F_SteamUgcSubscribeItem, 1},
    {"steam_ugc_unsubscribe_item", F_SteamUgcUnsubscribeItem, 1},
    {"steam_ugc_num_subscribed_items", F_SteamUgcNumSubscribedItems, 0},
    {"steam_ugc_get_subscribed_items", F_SteamUgcGetSubscribedItems, 1},
    {"steam_ugc_get_item_install_info", F_SteamUgcGetItemInstallInfo, 2},
    {"steam_ugc_get_item_update_info", F_SteamUgcGetItemUpdateInfo, 2},
    {"steam_ugc_request_item_details", F_SteamUgcRequestItemDetails, 2},
    {"steam_ugc_create_query_user", F_SteamUgcCreateQueryUser, 4},
    {"steam_ugc_create_query_user_ex", F_SteamUgcCreateQueryUserEx, 7},
    {"steam_ugc_create_query_all", F_SteamUgcCreateQueryAll, 3},
    {"steam_ugc_create_query_all_ex", F_SteamUgcCreateQueryAllEx, 5},
    {"steam_ugc_query_set_cloud_filename_filter", F_SteamUgcQuerySetCloudFilenameFilter, 2},
    {"steam_ugc_query_set_match_any_tag", F_SteamUgcQuerySetMatchAnyTag, 2},
    {"steam_ugc_query_set_search_text", F_SteamUgcQuerySetSearchText, 2},
    {"steam_ugc_query_set_ranked_by_trend_days", F_SteamUgcQuerySetRankedByTrendDays, 2},
    {"steam_ugc_query_add_required_tag", F_SteamUgcQueryAddRequiredTag, 2},
    {"steam_ugc_query_add_excluded_tag", F_SteamUgcQueryAddExcludedTag, 2},
    {"steam_ugc_query_set_return_long_description", F_SteamUgcQuerySetReturnLongDescription, 2},
    {"steam_ugc_query_set_return_total_only", F_SteamUgcQuerySetReturnTotalOnly, 2},
    {"steam_ugc_query_set_allow_cached_response", F_SteamUgcQuerySetAllowCachedResponse, 2},
    {"steam_ugc_send_query", F_SteamUgcSendQuery, 1},};

} // namespace

// Starts the client first and registers the table whatever came of that. The script names
// therefore exist even where Steam is not running, and calls to them end in the guards' fallback
// results and not in an unknown function.
void InitSteamFunctions()
{
    Steam_Init();
    Code_Function_AddTable(kSteamFunctions);
}
