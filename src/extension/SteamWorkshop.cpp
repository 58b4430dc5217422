/*
 * Lets the game create, update, query, subscribe to and download Workshop items. Direct calls go
 * to ISteamUGC and return at once. Slow ones go through Start, which returns a fresh request id
 * and leaves a self-deleting handler behind; when the result arrives, the handler's build function
 * fills a map with that id and queues it as an async event. Notifications nobody asked for come in
 * through CUGCCallbacks and raise events without an id. Folders of installed items are added to
 * the file whitelist at start-up, on installation and when the game asks for them.
 */
#include "extension/SteamWorkshop.h"

#include <cstring>

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/SupportText.h"
#include "extension/SteamCallbacks.h"
#include "extension/SteamServices.h"
#include "io/AsyncRequests.h"
#include "io/Folders.h"
#include "io/LoadSave.h"
#include "library/DsBuiltins.h"
#include "library/DsMap.h"

namespace {

// Null when the client has no such interface. The SteamUGC_ operations that use it do so without a
// test, so it must be there before they are called.
ISteamUGC* Ugc()
{
    return Steam_Interfaces().ugc;
}

double Flag(bool b)
{
    return b ? 1.0 : 0.0;
}

// A text field of a record that may fill its whole array: read up to its first NUL or its end.
template <size_t N> std::string FieldText(const char (&field)[N])
{
    // A field of 8 bytes holding "abc" and a NUL gives 3 characters; one filled to the end gives
    // all 8, without reading into the next field.
    return std::string(field, strnlen(field, N));
}

// The 27 item-details entries, in their order.
void AddItemDetails(int32_t map, const SteamUGCDetails_t& d)
{
    // File ids, the owner and the handles are added as 64-bit integers, because a double is exact
    // only up to 2^53. The counts, times and sizes are 32-bit and fit a real.
    DsMap_AddInt64(map, "published_file_id", static_cast<int64_t>(d.m_nPublishedFileId));
    DsMap_AddReal(map, "result", d.m_eResult);
    DsMap_AddReal(map, "file_type", d.m_eFileType);
    DsMap_AddReal(map, "creator_app_id", d.m_nCreatorAppID);
    DsMap_AddReal(map, "consumer_app_id", d.m_nConsumerAppID);
    DsMap_AddString(map, "title", FieldText(d.m_rgchTitle).c_str());
    DsMap_AddString(map, "description", FieldText(d.m_rgchDescription).c_str());
    DsMap_AddInt64(map, "steam_id_owner", static_cast<int64_t>(d.m_ulSteamIDOwner));
    DsMap_AddReal(map, "time_created", d.m_rtimeCreated);
    DsMap_AddReal(map, "time_updated", d.m_rtimeUpdated);
    DsMap_AddReal(map, "time_added_to_user_list", d.m_rtimeAddedToUserList);
    DsMap_AddReal(map, "visibility", d.m_eVisibility);
    DsMap_AddReal(map, "banned", Flag(d.m_bBanned));
    DsMap_AddReal(map, "accepted_for_use", Flag(d.m_bAcceptedForUse));
    DsMap_AddReal(map, "tags_truncated", Flag(d.m_bTagsTruncated));
    DsMap_AddString(map, "tags", FieldText(d.m_rgchTags).c_str());
    DsMap_AddInt64(map, "handle_file", static_cast<int64_t>(d.m_hFile));
    DsMap_AddInt64(map, "handle_preview_file", static_cast<int64_t>(d.m_hPreviewFile));
    DsMap_AddString(map, "filename", FieldText(d.m_pchFileName).c_str());
    DsMap_AddReal(map, "file_size", d.m_nFileSize);
    DsMap_AddReal(map, "preview_file_size", d.m_nPreviewFileSize);
    DsMap_AddString(map, "url", FieldText(d.m_rgchURL).c_str());
    DsMap_AddReal(map, "votes_up", d.m_unVotesUp);
    DsMap_AddReal(map, "votes_down", d.m_unVotesDown);
    DsMap_AddReal(map, "score", static_cast<double>(d.m_flScore));
    DsMap_AddReal(map, "num_children", d.m_unNumChildren);
    // The low half of the owner's 64-bit id, the form SteamUGC_CreateQueryUserEx takes:
    // 0x0110000100000005 gives 5.
    DsMap_AddReal(map, "account_id_owner", static_cast<uint32_t>(d.m_ulSteamIDOwner & 0xFFFFFFFF));
}

// When the transfer itself failed, the payload's code means nothing, so 0 takes its place. As 1 is
// success, a code of 1 with an I/O failure gives 0 and is not taken for one.
double ResultOf(int32_t result, bool ioFailure)
{
    return ioFailure ? 0.0 : result;
}

// One handler per asynchronous call: raises its event and deletes itself.
template <class Payload> class CUGCResultHandler
{
public:
    using Build = void (*)(CUGCResultHandler& handler, Payload* p, bool ioFailure);
    // Only stores what the event will need. Nothing is awaited until Bind gets the call's handle.
    CUGCResultHandler(int32_t id, int callback, Build build, std::string destination = {})
        : id(id), destination(std::move(destination)), m_build(build), m_result(callback)
    {
    }
    // The handler may be gone when this returns, so the caller must not use it afterwards.
    void Bind(SteamAPICall_t call)
    {
        m_result.Set(call, this, &CUGCResultHandler::OnResult);
        if (!m_result.IsBound()) delete this; // refused: no event follows
    }
    void OnResult(Payload* p, bool ioFailure)
    {
        // The build function reads id and destination from the handler, so it has to finish before
        // the delete.
        m_build(*this, p, ioFailure);
        delete this;
    }
    // The number the game got from Start; the event repeats it so that the game can match the two.
    int32_t id;
    // Used by downloads only; empty for the other calls.
    std::string destination;

private:
    // A plain function pointer, so the lambdas passed for it cannot capture; what they need must
    // be in the handler or the payload.
    Build m_build;
    CCallResult<CUGCResultHandler, Payload> m_result;
};

int32_t NewEventMap(int32_t id, const char* type, double result)
{
    // The pairs come in threes: key, number, text. A null text marks the number as the value,
    // otherwise the text is the value.
    return DsMap_CreateWithPairs(3, "id", static_cast<double>(id), nullptr, "event_type", 0.0, type, "result",
                                 result, nullptr);
}

// Runs one asynchronous call from start to event. The function pointer `call` gets its arguments
// through `context` and is run before Start returns, so callers may pass the address of a local or
// a parameter. The id is returned even if Steam refuses the call, in which case no event with that
// id follows.
template <class Payload>
double Start(int callback, typename CUGCResultHandler<Payload>::Build build, SteamAPICall_t (*call)(void*),
             void* context, std::string destination = {})
{
    const int32_t id = Steam_TakeAsyncId();
    auto* handler = new CUGCResultHandler<Payload>(id, callback, build, std::move(destination));
    handler->Bind(call(context));
    // Taken from the local variable, since Bind may already have deleted the handler.
    return id;
}

// Listens for changes that can also start outside the game, such as in the Steam client. Steam
// reports other games' items too, so each handler first compares the app id.
class CUGCCallbacks
{
public:
    void OnSubscribed(RemoteStoragePublishedFileSubscribed_t* p)
    {
        if (p->m_nAppID != Steam_OwnAppId()) return;
        DiagnosticConsole.Output("Steam UGC - an item was subscribed (%ld)\n", static_cast<long>(p->m_nPublishedFileId));
        Raise("ugc_item_subscribed", p->m_nPublishedFileId);
    }
    void OnUnsubscribed(RemoteStoragePublishedFileUnsubscribed_t* p)
    {
        if (p->m_nAppID != Steam_OwnAppId()) return;
        DiagnosticConsole.Output("Steam UGC - an item was unsubscribed (%ld)\n",
                                 static_cast<long>(p->m_nPublishedFileId));
        Raise("ugc_item_unsubscribed", p->m_nPublishedFileId);
    }
    void OnInstalled(ItemInstalled_t* p)
    {
        if (p->m_unAppID != Steam_OwnAppId()) return;
        DiagnosticConsole.Output("SteamUGC - an item was installed (%x)\n",
                                 static_cast<unsigned>(p->m_nPublishedFileId));
        // Comes before the event, so the game can open the item's files as soon as it handles the
        // event.
        Workshop_WhitelistItem(p->m_nPublishedFileId);
        Raise("ugc_item_installed", p->m_nPublishedFileId);
    }
    static void Raise(const char* type, PublishedFileId_t item)
    {
        // There is no request behind these events, hence no "id" and no "result"; the game tells
        // them apart by their type.
        const int32_t map = DsMap_CreateWithPairs(1, "event_type", 0.0, type);
        DsMap_AddInt64(map, "published_file_id", static_cast<int64_t>(item));
        Async_QueueEvent(map, STEAM_ASYNC_EVENT);
    }

    // Registered in this order; they unregister in the reverse one.
    CCallback<CUGCCallbacks, RemoteStoragePublishedFileSubscribed_t> subscribed{
        this, &CUGCCallbacks::OnSubscribed, 1321};
    CCallback<CUGCCallbacks, RemoteStoragePublishedFileUnsubscribed_t> unsubscribed{
        this, &CUGCCallbacks::OnUnsubscribed, 1322};
    CCallback<CUGCCallbacks, ItemInstalled_t> installed{this, &CUGCCallbacks::OnInstalled, 3405};
};

// Owned here: made by Steam_UGC_Init, and null again after the shutdown.
CUGCCallbacks* g_ugcCallbacks = nullptr;

// Opens an item's folder to the game's file access. The folder is taken by value because the
// legacy case rewrites it.
void WhitelistFolder(std::string folder, bool legacy)
{
    if (legacy) {
        // For a legacy item Steam reports the path of the item's single file, so it is cut back to
        // the directory around it.
        char* directory = Support_ExtractFilePath(folder.c_str(), false);
        folder = directory != nullptr ? directory : "";
        // Freed only now, after the assignment above has copied the characters.
        MM_FREE(directory);
    }
    // The same item comes by here at start-up, on installation and at each query of its install
    // info; this test keeps it from being listed again.
    if (folder.empty() || FileWhitelist_Covers(true, folder, true)) return;
    DiagnosticConsole.Output("Adding Workshop Item to whitelist: %s\n", folder.c_str());
    FileWhitelist_AddWrite(folder, true);
}

std::vector<PublishedFileId_t> SubscribedIds(uint32_t n)
{
    std::vector<PublishedFileId_t> ids(n);
    // n is only the room offered. Steam answers with how many ids it wrote, and the list is cut to
    // that: room for 5 and an answer of 4 leaves 4 ids, with no zero at the end.
    ids.resize(Ugc()->GetSubscribedItems(ids.data(), n));
    return ids;
}

} // namespace

// Does nothing for an item that is not installed, because Steam then has no folder to give.
void Workshop_WhitelistItem(uint64_t item)
{
    if (Ugc() == nullptr) return;
    const uint32_t state = Ugc()->GetItemState(item);
    uint64_t size = 0;
    uint32_t stamp = 0;
    char folder[1024] = {};
    if (!Ugc()->GetItemInstallInfo(item, &size, folder, sizeof folder, &stamp)) return;
    // Ends the text inside the buffer even if a long path filled it completely.
    folder[sizeof folder - 1] = 0;
    // Bit 2 of the state marks a legacy item.
    WhitelistFolder(folder, (state & 2) != 0);
}

void Steam_UGC_Init()
{
    delete g_ugcCallbacks;
    // Done before the interface is tested, so the handlers are registered even when the rest of
    // the start-up is skipped.
    g_ugcCallbacks = new CUGCCallbacks();
    ISteamUser* user = Steam_Interfaces().user;
    if (user != nullptr && user->BLoggedOn())
        DiagnosticConsole.Output("Logged in steam user id %ld\n", static_cast<long>(user->GetSteamID()));
    if (Ugc() == nullptr) {
        DiagnosticConsole.Output("SteamUGC is NULL, stopping init\n");
        return;
    }
    const uint32_t n = Ugc()->GetNumSubscribedItems();
    DiagnosticConsole.Output("Found %d subscribed items\n", static_cast<int32_t>(n));
    if (n == 0) return;
    // Items installed in earlier sessions bring no notification, so their folders are added here.
    for (PublishedFileId_t id : SubscribedIds(n))
        Workshop_WhitelistItem(id);
}

void Steam_UGC_Shutdown()
{
    delete g_ugcCallbacks;
    g_ugcCallbacks = nullptr;
}

// ---- creating and updating ----

double SteamUGC_CreateItem(int32_t consumerApp, int32_t fileType)
{
    // Bundles both arguments behind the one pointer that Start passes on. It lives on the stack,
    // which is enough because the call is made before Start returns.
    struct Args
    {
        int32_t app, type;
    } a{consumerApp, fileType};
    return Start<CreateItemResult_t>(
        3403,
        [](CUGCResultHandler<CreateItemResult_t>& h, CreateItemResult_t* p, bool io) {
            const int32_t map = NewEventMap(h.id, "ugc_create_item", ResultOf(p->m_eResult, io));
            DsMap_AddReal(map, "legal_agreement_required", Flag(p->m_bUserNeedsToAcceptWorkshopLegalAgreement));
            // The new item's id, which SteamUGC_StartItemUpdate needs to give it content.
            DsMap_AddInt64(map, "published_file_id", static_cast<int64_t>(p->m_nPublishedFileId));
            Async_QueueEvent(map, STEAM_ASYNC_EVENT);
        },
        [](void* c) {
            auto* a = static_cast<Args*>(c);
            return Ugc()->CreateItem(static_cast<AppId_t>(a->app), a->type);
        },
        &a);
}

// First step of an update: this handle goes to the SetItem functions and finally to
// SteamUGC_SubmitItemUpdate. The casts keep all 64 bits, so a handle with every bit set shows up
// as -1 and is turned back unchanged.
int64_t SteamUGC_StartItemUpdate(int32_t app, int64_t item)
{
    return static_cast<int64_t>(Ugc()->StartItemUpdate(static_cast<AppId_t>(app), static_cast<uint64_t>(item)));
}

double SteamUGC_SetItemTitle(int64_t update, const char* title)
{
    return Flag(Ugc()->SetItemTitle(static_cast<uint64_t>(update), title));
}

double SteamUGC_SetItemDescription(int64_t update, const char* text)
{
    return Flag(Ugc()->SetItemDescription(static_cast<uint64_t>(update), text));
}

double SteamUGC_SetItemVisibility(int64_t update, int32_t visibility)
{
    return Flag(Ugc()->SetItemVisibility(static_cast<uint64_t>(update), visibility));
}

double SteamUGC_SetItemTags(int64_t update, const std::vector<std::string>& tags)
{
    // An empty list is refused without a call, so it cannot be used to remove an item's tags.
    if (tags.empty()) return 0.0;
    // Holds pointers into the strings of `tags`, which stay valid as long as that vector is not
    // changed; the call below is over before then.
    std::vector<const char*> texts;
    for (const std::string& t : tags)
        texts.push_back(t.c_str());
    const SteamParamStringArray_t list{texts.data(), static_cast<int32_t>(texts.size())};
    return Flag(Ugc()->SetItemTags(static_cast<uint64_t>(update), &list));
}

double SteamUGC_SetItemContent(int64_t update, const char* directory)
{
    std::string path;
    // The save area is tried first and the bundle second, as in Steam_FindLocalFile, but here the
    // target has to be a directory.
    LoadSave_TranslateSavePath(path, directory);
    // Cut before the test, so a path too long for 1023 bytes is accepted only if its shortened
    // form is a directory too.
    if (path.size() >= 1024) path.resize(1023);
    if (path.empty() || !DirectoryExists(path)) {
        LoadSave_TranslateBundlePath(path, directory);
        if (path.size() >= 1024) path.resize(1023);
        if (path.empty() || !DirectoryExists(path)) {
            DiagnosticConsole.Output("ERROR:failed to find content directory %s\n", directory);
            return 0.0;
        }
    }
    DiagnosticConsole.Output("Found content directory: %s\n", path.c_str());
    // Held as 1 or 0 so that the same number can be printed and returned.
    const int32_t ok = Ugc()->SetItemContent(static_cast<uint64_t>(update), path.c_str()) ? 1 : 0;
    DiagnosticConsole.Output("SetItemContent result=%d\n", ok);
    return ok;
}

double SteamUGC_SetItemPreview(int64_t update, const char* file)
{
    std::string path;
    // A single file, so the shared search can be used; it applies the same limit of 1023 bytes.
    if (!Steam_FindLocalFile(file, path)) {
        DiagnosticConsole.Output("ERROR:failed to find preview file %s\n", file);
        return 0.0;
    }
    DiagnosticConsole.Output("found preview file: %s\n", path.c_str());
    const int32_t ok = Ugc()->SetItemPreview(static_cast<uint64_t>(update), path.c_str()) ? 1 : 0;
    DiagnosticConsole.Output("SetItemPreview result=%d\n", ok);
    return ok;
}

double SteamUGC_SubmitItemUpdate(int64_t update, const char* changeNote)
{
    // The note is only pointed to, not copied; the caller's text has to last just until Start
    // returns.
    struct Args
    {
        int64_t update;
        const char* note;
    } a{update, changeNote};
    return Start<SubmitItemUpdateResult_t>(
        3404,
        [](CUGCResultHandler<SubmitItemUpdateResult_t>& h, SubmitItemUpdateResult_t* p, bool io) {
            // The event has no item id, so the game has to match it by the request id.
            const int32_t map = NewEventMap(h.id, "ugc_update_item", ResultOf(p->m_eResult, io));
            DsMap_AddReal(map, "legal_agreement_required", Flag(p->m_bUserNeedsToAcceptWorkshopLegalAgreement));
            Async_QueueEvent(map, STEAM_ASYNC_EVENT);
        },
        [](void* c) {
            auto* a = static_cast<Args*>(c);
            return Ugc()->SubmitItemUpdate(static_cast<uint64_t>(a->update), a->note);
        },
        &a);
}

double SteamUGC_GetItemUpdateProgress(int64_t update, int32_t map)
{
    // Indexed by Steam's status number, so the order must not change.
    static const char* const kNames[] = {"Invalid",           "PreparingConfig",      "PreparingContent",
                                         "UploadingContent", "UploadingPreviewFile", "CommittingChanges"};
    uint64_t processed = 0, total = 0;
    const int32_t status = Ugc()->GetItemUpdateProgress(static_cast<uint64_t>(update), &processed, &total);
    // A negative map means that the caller wants no details; the answer is 1 all the same.
    if (map < 0) return 1.0;
    DsMap_Clear(map);
    DsMap_AddReal(map, "status_code", status);
    // Status 3 gives "UploadingContent"; a number outside 0 to 5, such as 6, gives "unknown"
    // instead of reading past the table.
    DsMap_AddString(map, "status_string", status >= 0 && status <= 5 ? kNames[status] : "unknown");
    DsMap_AddReal(map, "bytes_processed", static_cast<double>(processed));
    DsMap_AddReal(map, "bytes_total", static_cast<double>(total));
    return 1.0;
}

// ---- queries ----

int64_t SteamUGC_CreateQueryUser(int32_t listType, int32_t matchType, int32_t sortOrder, int32_t page)
{
    ISteamUser* user = Steam_Interfaces().user;
    // The query wants the account number, the low half of the Steam id; 0 when there is no user
    // interface.
    const uint32_t account = user != nullptr ? static_cast<uint32_t>(user->GetSteamID() & 0xFFFFFFFF) : 0;
    // Creator app 0 and the own app as consumer; SteamUGC_CreateQueryUserEx lets the game choose
    // both, and the account too.
    return static_cast<int64_t>(Ugc()->CreateQueryUserUGCRequest(account, listType, matchType, sortOrder, 0,
                                                                 Steam_OwnAppId(), static_cast<uint32_t>(page)));
}

int64_t SteamUGC_CreateQueryUserEx(int32_t listType, int32_t matchType, int32_t sortOrder, int32_t page,
                                   int32_t accountId, int32_t creatorApp, int32_t consumerApp)
{
    return static_cast<int64_t>(Ugc()->CreateQueryUserUGCRequest(
        static_cast<uint32_t>(accountId), listType, matchType, sortOrder, static_cast<AppId_t>(creatorApp),
        static_cast<AppId_t>(consumerApp), static_cast<uint32_t>(page)));
}

int64_t SteamUGC_CreateQueryAll(int32_t queryType, int32_t matchType, int32_t page)
{
    // Uses the same fixed apps as SteamUGC_CreateQueryUser, creator 0 and the own one as consumer.
    return static_cast<int64_t>(
        Ugc()->CreateQueryAllUGCRequest(queryType, matchType, 0, Steam_OwnAppId(), static_cast<uint32_t>(page)));
}

int64_t SteamUGC_CreateQueryAllEx(int32_t queryType, int32_t matchType, int32_t page, int32_t creatorApp,
                                  int32_t consumerApp)
{
    return static_cast<int64_t>(Ugc()->CreateQueryAllUGCRequest(queryType, matchType,
                                                                static_cast<AppId_t>(creatorApp),
                                                                static_cast<AppId_t>(consumerApp),
                                                                static_cast<uint32_t>(page)));
}

// Sets one option of a query that has been created but not yet sent. The name decides whether
// `text` or `number` is used; the other is ignored.
double SteamUGC_QuerySetting(const char* setting, int64_t query, const char* text, int32_t number)
{
    const auto q = static_cast<UGCQueryHandle_t>(query);
    const std::string s = setting;
    // Stays false for a name that matches none of the branches, so an unknown setting gives 0. The
    // comparison is exact, upper and lower case included.
    bool ok = false;
    if (s == "add_required_tag") ok = Ugc()->AddRequiredTag(q, text);
    else if (s == "add_excluded_tag") ok = Ugc()->AddExcludedTag(q, text);
    else if (s == "set_return_long_description") ok = Ugc()->SetReturnLongDescription(q, number != 0);
    else if (s == "set_return_total_only") ok = Ugc()->SetReturnTotalOnly(q, number != 0);
    else if (s == "set_allow_cached_response") ok = Ugc()->SetAllowCachedResponse(q, static_cast<uint32_t>(number));
    else if (s == "set_cloud_filename_filter") ok = Ugc()->SetCloudFileNameFilter(q, text);
    else if (s == "set_match_any_tag") ok = Ugc()->SetMatchAnyTag(q, number != 0);
    else if (s == "set_search_text") ok = Ugc()->SetSearchText(q, text);
    else if (s == "set_ranked_by_trend_days") ok = Ugc()->SetRankedByTrendDays(q, static_cast<uint32_t>(number));
    return Flag(ok);
}

double SteamUGC_SendQuery(int64_t query)
{
    // A single argument needs no struct: the address of the parameter itself is the context.
    return Start<SteamUGCQueryCompleted_t>(
        3401,
        [](CUGCResultHandler<SteamUGCQueryCompleted_t>& h, SteamUGCQueryCompleted_t* p, bool io) {
            const double result = ResultOf(p->m_eResult, io);
            // "num_results" counts the items of this page, "total_matching" those of all pages.
            // With 120 matches and pages of 50, the third page gives 20 and 120.
            const int32_t map =
                DsMap_CreateWithPairs(5, "id", static_cast<double>(h.id), nullptr, "event_type", 0.0, "ugc_query",
                                      "result", result, nullptr, "num_results",
                                      static_cast<double>(p->m_unNumResultsReturned), nullptr, "total_matching",
                                      static_cast<double>(p->m_unTotalMatchingResults), nullptr);
            DsMap_AddInt64(map, "ugc_query_handle", static_cast<int64_t>(p->m_handle));
            DsMap_AddReal(map, "cached_data", Flag(p->m_bCachedData));
            // Without a success or without items the map has no "results_list" key, so the game
            // must check for it first.
            if (result == 1.0 && p->m_unNumResultsReturned > 0) {
                const int32_t list = DsList_New();
                // The list can be attached while still empty, because it is addressed by its
                // number and the items added below go into that same list.
                DsMap_AddList(map, "results_list", list);
                for (uint32_t i = 0; i < p->m_unNumResultsReturned; ++i) {
                    auto* details = new SteamUGCDetails_t{};
                    // An item that cannot be read is left out, so the list may be shorter than
                    // "num_results".
                    if (Ugc()->GetQueryUGCResult(p->m_handle, i, details)) {
                        const int32_t item = DsMap_New();
                        AddItemDetails(item, *details);
                        DsList_AddMap(list, item);
                    }
                    // Runs for each item, read or not, so the record does not leak on failure.
                    delete details;
                }
            }
            // Has to come after the loop, which still reads from the query. When the game gets the
            // event, the handle in the map only serves to recognise the query and cannot be used
            // again.
            Ugc()->ReleaseQueryUGCRequest(p->m_handle);
            Async_QueueEvent(map, STEAM_ASYNC_EVENT);
        },
        [](void* c) { return Ugc()->SendQueryUGCRequest(*static_cast<UGCQueryHandle_t*>(c)); }, &query);
}

double SteamUGC_RequestItemDetails(int64_t item, int32_t maxAgeSeconds)
{
    struct Args
    {
        int64_t item;
        int32_t age;
    } a{item, maxAgeSeconds};
    return Start<SteamUGCRequestUGCDetailsResult_t>(
        3402,
        [](CUGCResultHandler<SteamUGCRequestUGCDetailsResult_t>& h, SteamUGCRequestUGCDetailsResult_t* p, bool io) {
            // This payload has no code of its own; the one inside the details record is used.
            const double result = ResultOf(p->m_details.m_eResult, io);
            const int32_t map = NewEventMap(h.id, "ugc_item_details", result);
            DsMap_AddReal(map, "cached_data", Flag(p->m_bCachedData));
            // AddItemDetails adds "result" a second time, to the same map. Both values are 1 here,
            // so they cannot disagree.
            if (result == 1.0) AddItemDetails(map, p->m_details);
            Async_QueueEvent(map, STEAM_ASYNC_EVENT);
        },
        [](void* c) {
            auto* a = static_cast<Args*>(c);
            return Ugc()->RequestUGCDetails(static_cast<uint64_t>(a->item), static_cast<uint32_t>(a->age));
        },
        &a);
}

// ---- subscriptions, downloads and item state ----

double SteamUGC_SubscribeItem(int64_t item)
{
    return Start<RemoteStorageSubscribePublishedFileResult_t>(
        1313,
        [](CUGCResultHandler<RemoteStorageSubscribePublishedFileResult_t>& h,
           RemoteStorageSubscribePublishedFileResult_t* p, bool io) {
            // Answers this very request and carries its id. The "ugc_item_subscribed" event of
            // CUGCCallbacks is a separate one, without an id.
            const int32_t map = NewEventMap(h.id, "ugc_subscribe_item", ResultOf(p->m_eResult, io));
            DsMap_AddInt64(map, "published_file_id", static_cast<int64_t>(p->m_nPublishedFileId));
            Async_QueueEvent(map, STEAM_ASYNC_EVENT);
        },
        [](void* c) { return Ugc()->SubscribeItem(static_cast<uint64_t>(*static_cast<int64_t*>(c))); }, &item);
}

double SteamUGC_UnsubscribeItem(int64_t item)
{
    return Start<RemoteStorageUnsubscribePublishedFileResult_t>(
        1315,
        [](CUGCResultHandler<RemoteStorageUnsubscribePublishedFileResult_t>& h,
           RemoteStorageUnsubscribePublishedFileResult_t* p, bool io) {
            // As with subscribing, the request's own answer is separate from the
            // "ugc_item_unsubscribed" notification.
            const int32_t map = NewEventMap(h.id, "ugc_unsubscribe_item", ResultOf(p->m_eResult, io));
            DsMap_AddInt64(map, "published_file_id", static_cast<int64_t>(p->m_nPublishedFileId));
            Async_QueueEvent(map, STEAM_ASYNC_EVENT);
        },
        [](void* c) { return Ugc()->UnsubscribeItem(static_cast<uint64_t>(*static_cast<int64_t*>(c))); }, &item);
}

double SteamUGC_NumSubscribedItems()
{
    return Ugc()->GetNumSubscribedItems();
}

double SteamUGC_GetSubscribedItems(int32_t list)
{
    const uint32_t n = Ugc()->GetNumSubscribedItems();
    if (list < 0) return 0.0;
    // Emptied before the count is tested, so ids from an earlier call do not remain when there are
    // no subscriptions.
    DsList_Clear(list);
    if (n == 0) return 0.0;
    const std::vector<PublishedFileId_t> ids = SubscribedIds(n);
    for (PublishedFileId_t id : ids)
        DsList_AddInt64(list, static_cast<int64_t>(id));
    // The number of ids actually delivered, which may be below the count asked for at the start.
    return static_cast<double>(ids.size());
}

double SteamUGC_GetItemInstallInfo(int64_t item, int32_t map)
{
    const auto id = static_cast<uint64_t>(item);
    const uint32_t state = Ugc()->GetItemState(id);
    uint64_t size = 0;
    uint32_t stamp = 0;
    char folder[512] = {};
    const bool installed = Ugc()->GetItemInstallInfo(id, &size, folder, sizeof folder, &stamp);
    folder[sizeof folder - 1] = 0;
    if (map >= 0) {
        // Cleared even when the item is not installed, so the map then ends up empty, not with
        // another item's data.
        DsMap_Clear(map);
        if (!installed) return 0.0;
        DsMap_AddReal(map, "size_on_disk", static_cast<double>(size));
        DsMap_AddReal(map, "legacy_item", Flag((state & 2) != 0));
        DsMap_AddString(map, "folder", folder);
    }
    // Reached with a negative map as well, so asking without a map still opens the folder to the
    // game.
    if (installed) WhitelistFolder(folder, (state & 2) != 0);
    return Flag(installed);
}

double SteamUGC_GetItemUpdateInfo(int64_t item, int32_t map)
{
    const auto id = static_cast<uint64_t>(item);
    uint64_t downloaded = 0, total = 0;
    const bool ok = Ugc()->GetItemDownloadInfo(id, &downloaded, &total);
    // The state is a set of bits, and the map gets one flag for each bit tested: a state of 12 is
    // 4 + 8, so "is_installed" and "needs_update" are 1 and the other flags 0.
    const uint32_t state = Ugc()->GetItemState(id);
    if (map >= 0) {
        DsMap_Clear(map);
        // Without download information the map stays empty and the function gives 0.
        if (ok) {
            DsMap_AddReal(map, "needs_update", Flag((state & 8) != 0));
            DsMap_AddReal(map, "is_downloading", Flag((state & 16) != 0));
            DsMap_AddReal(map, "bytes_downloaded", static_cast<double>(downloaded));
            DsMap_AddReal(map, "bytes_total", static_cast<double>(total));
            DsMap_AddReal(map, "is_legacy", Flag((state & 2) != 0));
            DsMap_AddReal(map, "is_download_pending", Flag((state & 32) != 0));
            DsMap_AddReal(map, "is_installed", Flag((state & 4) != 0));
        }
    }
    return Flag(ok);
}

double SteamUGC_Download(int64_t content, const char* destination)
{
    // Steam gets a full path below the save folder, while the event returns the name as the game
    // gave it, cut to 1023 bytes.
    std::string target = GetSavePrePend() + (destination != nullptr ? destination : "");
    if (target.size() >= 2048) target.resize(2047);
    struct Args
    {
        // Points to the local string above, which outlives the call made inside Start.
        int64_t content;
        const std::string* target;
    } a{content, &target};
    return Start<RemoteStorageDownloadUGCResult_t>(
        1317,
        [](CUGCResultHandler<RemoteStorageDownloadUGCResult_t>& h, RemoteStorageDownloadUGCResult_t* p, bool io) {
            const int32_t map = DsMap_CreateWithPairs(
                5, "id", static_cast<double>(h.id), nullptr, "event_type", 0.0, "ugc_download", "result",
                ResultOf(p->m_eResult, io), nullptr, "original_filename", 0.0, FieldText(p->m_pchFileName).c_str(),
                "dest_filename", 0.0, h.destination.c_str());
            DsMap_AddInt64(map, "ugc_handle", static_cast<int64_t>(p->m_hFile));
            Async_QueueEvent(map, STEAM_ASYNC_EVENT);
        },
        [](void* c) {
            auto* a = static_cast<Args*>(c);
            ISteamRemoteStorage* storage = Steam_Interfaces().remoteStorage;
            // Downloads go through the remote storage interface, not through ISteamUGC. Without it
            // the call handle is 0, Steam's invalid one, so the game gets an id but no event.
            return storage != nullptr
                       ? storage->UGCDownloadToLocation(static_cast<uint64_t>(a->content), a->target->c_str(), 0)
                       : SteamAPICall_t{0};
        },
        &a, destination != nullptr ? std::string(destination).substr(0, 1023) : std::string());
}
