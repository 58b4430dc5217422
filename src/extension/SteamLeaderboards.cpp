/*
 * Turns leaderboard calls by name into asynchronous Steam calls by handle, and their answers into
 * async events. A call first consults g_table: a known handle is used at once, otherwise the
 * request waits in g_pending until a find handler gets its answer. Handlers run when the client
 * library delivers results, and delete themselves after reporting. A download's scores travel
 * inside its async request, guarded by Http_Mutex, and a completion function builds the event from
 * them later, while an upload queues its event straight away. Shutdown belongs before the library
 * is freed, so that handlers in flight can still unregister.
 */
#include "extension/SteamLeaderboards.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <new>
#include <string>
#include <vector>

#include "core/Base64.h"
#include "core/Console.h"
#include "core/Mutex.h"
#include "extension/SteamCallbacks.h"
#include "io/AsyncRequests.h"
#include "io/BufferTable.h"
#include "library/DsBuiltins.h"
#include "library/DsMap.h"

namespace {

// A name kept as text: the first 128 bytes of what the script gave (the fixed name fields of the record this
// mirrors had no room for a terminator at 128 bytes; a std::string always has one).
std::string BoardName(const char* name)
{
    // Null gives the empty name. The cut counts bytes: a 130-byte name keeps its first 128, and
    // two names that differ only after that share one table entry.
    const std::string text = name != nullptr ? name : "";
    return text.substr(0, std::min(text.size(), STEAM_LEADERBOARD_NAME_BYTES));
}

// An entry exists from the moment its lookup starts, with found false and handle 0. It becomes
// usable when found turns true, and a lookup that finds no board removes it.
struct SteamLeaderboardEntry
{
    SteamLeaderboard_t handle = 0;
    std::string name;
    bool found = false;
    // Keeps repeated create calls for one name from each issuing a lookup.
    bool createRequested = false;
};

// A call held back until its board has a handle. isUpload decides which fields count: score,
// uploadId and scoreData for an upload, requestKind, the range and downloadId for a download.
struct SteamLeaderboardRequest
{
    std::string name;
    bool isUpload = false;
    int32_t requestKind = 0;
    int32_t score = 0;
    int32_t rangeStart = 0;
    int32_t rangeEnd = 0;
    int32_t downloadId = -1; // the download's async request
    int32_t uploadId = 0;
    std::vector<int32_t> scoreData; // at most 64 words
};

// What a download's async request carries until its event is built.
struct SteamLeaderboardDownload
{
    // The record is constructed inside the request's byte vector and read back through a cast, so
    // it holds fixed arrays and nothing that would need a destructor.
    SteamLeaderboard_t handle;
    char name[STEAM_LEADERBOARD_NAME_BYTES + 1];
    int32_t entryCount;
    LeaderboardEntry_t entries[STEAM_LEADERBOARD_MAX_ENTRIES];
    struct Details
    {
        int32_t count;
        int32_t words[STEAM_LEADERBOARD_MAX_DETAILS];
    } details[STEAM_LEADERBOARD_MAX_ENTRIES];
};

// Entries move when the vector grows or a failed lookup closes its gap, so a pointer from
// FindEntry holds only until the next insertion or removal.
std::vector<SteamLeaderboardEntry> g_table;
std::list<SteamLeaderboardRequest> g_pending; // new requests at the front
int32_t g_nextUploadId = 1;                   // never reset while the process runs

// Null without a client. The three script calls test for that before going on, and the code behind
// them uses the pointer directly.
ISteamUserStats* Stats()
{
    return Steam_Interfaces().userStats;
}

bool LoggedOn()
{
    ISteamUser* user = Steam_Interfaces().user;
    return user != nullptr && user->BLoggedOn();
}

std::string NameOfBoard(SteamLeaderboard_t handle)
{
    const char* name = Stats()->GetLeaderboardName(handle);
    return BoardName(name);
}

// Compares whole names, so the argument must already be cut by BoardName or a long name would
// never match its entry.
SteamLeaderboardEntry* FindEntry(const std::string& name)
{
    for (SteamLeaderboardEntry& e : g_table)
        if (e.name == name) return &e;
    return nullptr;
}

// A handler of one call in flight. Each deletes itself when its result comes; those whose results never came
// are deleted when the leaderboards shut down (each unbinds from its call as it goes).
class CLeaderboardHandler
{
public:
    // The constructor and destructor keep g_inFlight equal to the set of living handlers. Handlers
    // must be made with new, because OnResult and DeleteAll both end in delete.
    CLeaderboardHandler() { g_inFlight.push_back(this); }
    virtual ~CLeaderboardHandler() { g_inFlight.erase(std::find(g_inFlight.begin(), g_inFlight.end(), this)); }
    CLeaderboardHandler(const CLeaderboardHandler&) = delete;
    CLeaderboardHandler& operator=(const CLeaderboardHandler&) = delete;

    static void DeleteAll()
    {
        // Each delete shortens the list through the destructor, which is what ends the loop.
        while (!g_inFlight.empty())
            delete g_inFlight.back();
    }

private:
    static inline std::vector<CLeaderboardHandler*> g_inFlight;
};

class CLeaderboardFindHandler : public CLeaderboardHandler
{
public:
    CLeaderboardFindHandler(std::string name, int32_t sortMethod, int32_t displayType, bool create)
        : m_name(std::move(name)), m_sortMethod(sortMethod), m_displayType(displayType), m_create(create)
    {
    }
    // The handler may be gone when this returns, since a call handle of 0 makes it delete itself.
    // Callers do nothing with it afterwards.
    void Issue()
    {
        SteamAPICall_t call = m_create
                                  ? Stats()->FindOrCreateLeaderboard(m_name.c_str(), m_sortMethod, m_displayType)
                                  : Stats()->FindLeaderboard(m_name.c_str());
        m_result.Set(call, this, &CLeaderboardFindHandler::OnResult);
        if (!m_result.IsBound()) delete this; // refused: it would never run
    }
    void OnResult(LeaderboardFindResult_t* p, bool ioFailure);

private:
    // The arguments are kept because an I/O failure makes the handler issue the same call again.
    std::string m_name;
    int32_t m_sortMethod;
    int32_t m_displayType;
    bool m_create;
    // The number has to belong to the payload type beside it, since CCallResult casts the raw
    // result to that type.
    CCallResult<CLeaderboardFindHandler, LeaderboardFindResult_t> m_result{1104};
};

// Holds the async request's id and not its pointer: the request sits in a shared list and may have
// left it before the answer comes, so OnResult searches again.
class CLeaderboardDownloadHandler : public CLeaderboardHandler
{
public:
    explicit CLeaderboardDownloadHandler(int32_t id) : m_id(id) {}
    void Bind(SteamAPICall_t call)
    {
        m_result.Set(call, this, &CLeaderboardDownloadHandler::OnResult);
        if (!m_result.IsBound()) delete this;
    }
    void OnResult(LeaderboardScoresDownloaded_t* p, bool ioFailure);

private:
    int32_t m_id;
    CCallResult<CLeaderboardDownloadHandler, LeaderboardScoresDownloaded_t> m_result{1105};
};

class CLeaderboardUploadHandler : public CLeaderboardHandler
{
public:
    explicit CLeaderboardUploadHandler(int32_t id) : m_id(id) {}
    void Bind(SteamAPICall_t call)
    {
        m_result.Set(call, this, &CLeaderboardUploadHandler::OnResult);
        if (!m_result.IsBound()) delete this;
    }
    void OnResult(LeaderboardScoreUploaded_t* p, bool ioFailure);

private:
    int32_t m_id;
    CCallResult<CLeaderboardUploadHandler, LeaderboardScoreUploaded_t> m_result{1106};
};

// The known flag and handle of a name; starts a lookup for a name never seen.
bool Leaderboard_Find(const std::string& name, SteamLeaderboard_t* handle)
{
    // handle is written only when the result is true. On false the caller queues its request, and
    // the answer to the running lookup releases it.
    if (SteamLeaderboardEntry* e = FindEntry(name)) {
        if (!e->found) return false; // a lookup is in flight
        *handle = e->handle;
        return true;
    }
    // The entry goes in before the call is issued: OnResult finds it by name, and a second request
    // for this board must see that a lookup is running.
    g_table.push_back(SteamLeaderboardEntry{0, name, false, false});
    (new CLeaderboardFindHandler(name, 0, 0, false))->Issue();
    return false;
}

void Leaderboard_FindOrCreate(const std::string& name, int32_t sortMethod, int32_t displayType)
{
    // A plain lookup in flight is not enough for a create, as it would not make a missing board.
    // The entry is marked and a second, creating call goes out.
    if (SteamLeaderboardEntry* e = FindEntry(name)) {
        if (e->found || e->createRequested) return;
        e->createRequested = true;
    } else {
        g_table.push_back(SteamLeaderboardEntry{0, name, false, true});
    }
    (new CLeaderboardFindHandler(name, sortMethod, displayType, true))->Issue();
}

// The caller holds Http_Mutex during the walk and for as long as it uses the returned pointer.
HTTP_REQ_CONTEXT* FindRequest(int32_t id)
{
    for (HTTP_REQ_CONTEXT* r = AsyncRequest_Head(); r != nullptr; r = r->next)
        if (r->id == id) return r;
    return nullptr;
}

// Ends a download's async request at once with status -1 (its event follows in the step's async pass).
void FailDownload(int32_t id)
{
    MutexLock lock(Http_Mutex());
    if (HTTP_REQ_CONTEXT* r = FindRequest(id)) {
        // The status comes before the state, because ASYNC_STATE_DONE marks the request as ready
        // for its event, and a negative status then selects the failure event.
        r->httpStatus = -1;
        r->state = ASYNC_STATE_DONE;
    }
}

void Leaderboard_SendRequest(const SteamLeaderboardRequest& request, SteamLeaderboard_t handle)
{
    const std::string name = NameOfBoard(handle);
    if (request.isUpload) {
        DiagnosticConsole.Output("Sending queued LB post: %s, %d \n", name.c_str(), request.score);
        const int32_t* data = request.scoreData.empty() ? nullptr : request.scoreData.data();
        // A queued upload keeps the best score whatever force update was asked for.
        SteamAPICall_t call = Stats()->UploadLeaderboardScore(handle, 1, request.score, data,
                                                              static_cast<int32_t>(request.scoreData.size()));
        (new CLeaderboardUploadHandler(request.uploadId))->Bind(call);
    } else {
        DiagnosticConsole.Output("Sending queued LB get: %s, %d, %d, %d, %d \n", name.c_str(), request.downloadId,
                                 request.requestKind, request.rangeStart, request.rangeEnd);
        SteamAPICall_t call =
            Stats()->DownloadLeaderboardEntries(handle, request.requestKind, request.rangeStart, request.rangeEnd);
        (new CLeaderboardDownloadHandler(request.downloadId))->Bind(call);
    }
}

void CLeaderboardFindHandler::OnResult(LeaderboardFindResult_t* p, bool ioFailure)
{
    // Looked up again by name, since the table may have moved its entries after the call was
    // issued.
    SteamLeaderboardEntry* entry = FindEntry(m_name);
    if (entry == nullptr) {
        DiagnosticConsole.Output("ERROR: failed to find entry for leaderboard: %s\n", m_name.c_str());
        delete this;
        return;
    }
    // Tested before p is read. The entry stays in the table as not found, so new requests keep
    // queueing while the repeated call runs.
    if (ioFailure) {
        DiagnosticConsole.Output("IO Error finding leaderboard \"%s\" - retrying\n", m_name.c_str());
        Issue(); // the same handler, bound to the repeated call
        return;
    }
    if (p->m_bLeaderboardFound != 0) {
        DiagnosticConsole.Output("found leaderboard: %s\n", m_name.c_str());
        entry->handle = p->m_hSteamLeaderboard;
        entry->found = true;
        // Sends every waiting request whose board is known, not just those for this name. New
        // requests join at the front, so if A was queued before B, B is sent first.
        for (auto it = g_pending.begin(); it != g_pending.end();) {
            const SteamLeaderboardEntry* e = FindEntry(it->name);
            if (e != nullptr && e->found) {
                // Copied because the erase destroys the list node, and the send needs the request
                // after that.
                const SteamLeaderboardRequest request = *it;
                it = g_pending.erase(it);
                Leaderboard_SendRequest(request, e->handle);
            } else {
                ++it;
            }
        }
    } else {
        DiagnosticConsole.Output("Failed to find leaderboard \"%s\"\n", m_name.c_str());
        for (auto it = g_pending.begin(); it != g_pending.end();) {
            if (it->name != m_name) {
                ++it;
                continue;
            }
            // A download cannot just be erased: its async request is already in the list and would
            // stay unfinished.
            if (!it->isUpload) FailDownload(it->downloadId);
            it = g_pending.erase(it);
        }
        // The last entry takes the removed one's place.
        const size_t at = static_cast<size_t>(entry - g_table.data());
        if (g_table.size() > 1) g_table[at] = g_table.back();
        g_table.pop_back();
    }
    delete this;
}

void CLeaderboardDownloadHandler::OnResult(LeaderboardScoresDownloaded_t* p, bool ioFailure)
{
    {
        MutexLock lock(Http_Mutex());
        HTTP_REQ_CONTEXT* request = FindRequest(m_id);
        if (request == nullptr) {
            DiagnosticConsole.Output("ERROR: failed to identify context for leaderboard download result\n");
        } else if (ioFailure) {
            request->httpStatus = -1;
            DiagnosticConsole.Output("Download leaderboard scores: IO Failure\n");
            request->state = ASYNC_STATE_DONE;
        } else {
            // Steam_DownloadScores sized the vector for this record and constructed it there,
            // which is what makes the cast valid.
            auto* record = reinterpret_cast<SteamLeaderboardDownload*>(request->data.data());
            request->httpStatus = 1;
            // Holds the loop below to the record's 100 slots: 250 entries become 100, and a
            // negative count becomes 0.
            record->entryCount = std::clamp(p->m_cEntryCount, 0, STEAM_LEADERBOARD_MAX_ENTRIES);
            record->handle = p->m_hSteamLeaderboard;
            const std::string name = NameOfBoard(p->m_hSteamLeaderboard);
            // Copies the terminator too. NameOfBoard gives at most 128 bytes, so at most 129 are
            // written, the size of the field.
            std::memcpy(record->name, name.c_str(), name.size() + 1);
            DiagnosticConsole.Output("got scores for lb:%s %d entries\n", record->name, record->entryCount);
            for (int32_t i = 0; i < record->entryCount; ++i) {
                // Cleared first, so that an entry the library does not fill in reads as zeros with
                // no details.
                record->entries[i] = LeaderboardEntry_t{};
                Stats()->GetDownloadedLeaderboardEntry(p->m_hSteamLeaderboardEntries, i, &record->entries[i],
                                                       record->details[i].words, STEAM_LEADERBOARD_MAX_DETAILS);
                record->details[i].count =
                    std::clamp(record->entries[i].m_cDetails, 0, STEAM_LEADERBOARD_MAX_DETAILS);
            }
            // Comes last, because a request marked done can be turned into its event and the
            // record must be complete by then.
            request->state = ASYNC_STATE_DONE;
        }
    }
    delete this;
}

void CLeaderboardUploadHandler::OnResult(LeaderboardScoreUploaded_t* p, bool ioFailure)
{
    const std::string name = NameOfBoard(p->m_hSteamLeaderboard);
    // Both stay 0 unless the upload succeeded. success 1 with updated 0 means that it worked but
    // the stored score did not change.
    double success = 0.0;
    double updated = 0.0;
    if (ioFailure) {
        DiagnosticConsole.Output("IO Error uploading score %d to \"%s\"\n", p->m_nScore, name.c_str());
    } else if (p->m_bSuccess != 0) {
        DiagnosticConsole.Output(p->m_bScoreChanged != 0 ? "uploaded score %d to lb %s - score was updated\n"
                                                         : "uploaded score %d to lb %s - score was not updated\n",
                                 p->m_nScore, name.c_str());
        success = 1.0;
        updated = p->m_bScoreChanged != 0 ? 1.0 : 0.0;
    } else {
        DiagnosticConsole.Output("Failed to upload score %d to \"%s\"\n", p->m_nScore, name.c_str());
    }
    // Each value is a key, a number and a string, with a null string for a numeric one. The 6 has
    // to match the number of these triples.
    const int32_t map = DsMap_CreateWithPairs(6, "event_type", 0.0, "leaderboard_upload", "lb_name", 0.0,
                                              name.c_str(), "success", success, nullptr, "updated", updated, nullptr,
                                              "post_id", static_cast<double>(m_id), nullptr, "score",
                                              static_cast<double>(p->m_nScore), nullptr);
    Async_QueueEvent(map, STEAM_ASYNC_EVENT);
    delete this;
}

// A persona name inside the entries text: quotes and backslashes escaped, nothing else.
std::string EscapedName(const char* name)
{
    // Keeps a quote in a name from ending its JSON string early: a"b becomes a\"b. Null gives an
    // empty name.
    std::string out;
    for (const char* c = name != nullptr ? name : ""; *c != 0; ++c) {
        if (*c == '"' || *c == '\\') out += '\\';
        out += *c;
    }
    return out;
}

std::string EntriesText(const SteamLeaderboardDownload& record)
{
    ISteamFriends* friends = Steam_Interfaces().friends;
    std::string text = "{\n\"entries\": [\n";
    char line[160];
    for (int32_t i = 0; i < record.entryCount; ++i) {
        const LeaderboardEntry_t& e = record.entries[i];
        const std::string name = EscapedName(friends != nullptr ? friends->GetFriendPersonaName(e.m_steamIDUser) : "");
        text += "{ \"name\":\"" + name + "\" , ";
        // The name is appended outside this buffer because its length varies. The two labelled
        // numbers need at most 40 characters.
        std::snprintf(line, sizeof line, "\"score\":%d , \"rank\":%d", e.m_nScore, e.m_nGlobalRank);
        text += line;
        const int32_t count = record.details[i].count;
        if (count > 0) {
            uint8_t bytes[STEAM_LEADERBOARD_MAX_DETAILS * 4];
            for (int32_t w = 0; w < count; ++w) {
                // Splits each word lowest byte first, the reverse of ScoreData: 0x04030201 gives
                // 1, 2, 3, 4. Data comes back in whole words, so five uploaded bytes return as
                // eight, the last three zero.
                const uint32_t word = static_cast<uint32_t>(record.details[i].words[w]);
                for (int b = 0; b < 4; ++b)
                    bytes[w * 4 + b] = static_cast<uint8_t>(word >> (8 * b));
            }
            text += ", \"data\":\"" + Base64_EncodeString(bytes, static_cast<size_t>(count) * 4) + "\" }";
        } else {
            text += " }";
        }
        text += i + 1 < record.entryCount ? ",\n" : "\n";
    }
    text += "]}";
    return text;
}

// Runs in the step's async pass once the download's request is complete.
int32_t Leaderboard_BuildDownloadEvent(HTTP_REQ_CONTEXT* request, void*, int32_t* asyncLoad)
{
    const double id = request->id;
    // The script sees status 0 for success, although the request itself holds 1. The failure event
    // does not read the record, which was never filled.
    if (request->httpStatus < 0) {
        *asyncLoad = DsMap_CreateWithPairs(6, "event_type", 0.0, "leaderboard_download", "id", id, nullptr, "status",
                                           -1.0, nullptr, "lb_name", 0.0, nullptr, "num_entries", 0.0, nullptr,
                                           "entries", 0.0, nullptr);
        return STEAM_ASYNC_EVENT;
    }
    const auto& record = *reinterpret_cast<const SteamLeaderboardDownload*>(request->data.data());
    const std::string entries = EntriesText(record);
    *asyncLoad = DsMap_CreateWithPairs(6, "event_type", 0.0, "leaderboard_download", "id", id, nullptr, "status",
                                       0.0, nullptr, "lb_name", 0.0, record.name, "num_entries",
                                       static_cast<double>(record.entryCount), nullptr, "entries", 0.0,
                                       entries.c_str());
    return STEAM_ASYNC_EVENT;
}

// The extra data of an upload: the written part of the buffer, at most 256 bytes, as zero-padded words.
std::vector<int32_t> ScoreData(int32_t bufferIndex)
{
    std::vector<int32_t> words;
    if (bufferIndex < 0) return words;
    IBuffer* buffer = Buffer_Get(bufferIndex);
    if (buffer == nullptr) {
        DiagnosticConsole.Output("buffer index %d does not exist - no data will be uploaded\n", bufferIndex);
        return words;
    }
    // The buffer's position counts as the size, so after seeking back only the bytes before the
    // new position are uploaded.
    int32_t size = buffer->Position();
    if (size <= 0) return words;
    if (size > STEAM_LEADERBOARD_MAX_DETAILS * 4) {
        DiagnosticConsole.Output(
            "steam_upload_score_buffer: requested upload of %d bytes was truncated to max of 256 bytes\n", size);
        size = STEAM_LEADERBOARD_MAX_DETAILS * 4;
    }
    uint8_t block[STEAM_LEADERBOARD_MAX_DETAILS * 4] = {};
    std::memcpy(block, buffer->Data(), static_cast<size_t>(size));
    // Rounds up to whole words. Bytes 1, 2, 3, 4, 5 give (5 + 3) / 4 = 2 words, 0x04030201 and
    // 0x00000005, with the padding taken from the zeroed block.
    words.resize(static_cast<size_t>((size + 3) / 4));
    for (size_t w = 0; w < words.size(); ++w)
        words[w] = static_cast<int32_t>(block[w * 4] | (block[w * 4 + 1] << 8) | (block[w * 4 + 2] << 16) |
                                        (static_cast<uint32_t>(block[w * 4 + 3]) << 24));
    return words;
}

} // namespace

void SteamLeaderboards_Init()
{
    g_table.clear();
    g_table.reserve(64);
    g_pending.clear();
}

// Handlers go first, so that no later answer works on the emptied tables. Each unregisters through
// Steam_Api, which is skipped once the entry points are cleared.
void SteamLeaderboards_Shutdown()
{
    // Pending downloads' async requests stay in the async list and are never completed.
    CLeaderboardHandler::DeleteAll();
    g_table.clear();
    g_pending.clear();
}

int32_t SteamLeaderboards_TableCount()
{
    return static_cast<int32_t>(g_table.size());
}

int32_t SteamLeaderboards_PendingCount()
{
    return static_cast<int32_t>(g_pending.size());
}

// A result of 1 does not say that the board exists: that answer comes later, in
// CLeaderboardFindHandler::OnResult.
double Steam_CreateLeaderboard(const char* name, int32_t sortMethod, int32_t displayType)
{
    if (!LoggedOn() || Stats() == nullptr) {
        DiagnosticConsole.Output("Create leaderboard failed: must be logged on\n");
        return 0.0;
    }
    Leaderboard_FindOrCreate(BoardName(name), sortMethod, displayType);
    return 1.0;
}

double Steam_UploadScore(const char* name, int32_t score, int32_t bufferIndex, bool forceUpdate)
{
    if (!LoggedOn() || Stats() == nullptr) {
        DiagnosticConsole.Output("Upload score failed: must be logged on\n");
        return -1.0;
    }
    // Read now and not when the request is sent, so the script may change or delete the buffer
    // while the upload waits.
    std::vector<int32_t> data = ScoreData(bufferIndex);
    const std::string board = BoardName(name);
    // Upload ids count separately from async request ids, so an upload and a download may share a
    // number. The event_type in the event tells them apart.
    const int32_t id = g_nextUploadId++;
    SteamLeaderboard_t handle = 0;
    if (Leaderboard_Find(board, &handle)) {
        SteamAPICall_t call = Stats()->UploadLeaderboardScore(handle, forceUpdate ? 2 : 1, score,
                                                              data.empty() ? nullptr : data.data(),
                                                              static_cast<int32_t>(data.size()));
        (new CLeaderboardUploadHandler(id))->Bind(call);
    } else {
        SteamLeaderboardRequest request;
        request.name = board;
        request.isUpload = true;
        request.score = score;
        request.uploadId = id;
        request.scoreData = std::move(data);
        g_pending.push_front(std::move(request));
    }
    return id;
}

double Steam_DownloadScores(const char* name, int32_t kind, int32_t start, int32_t end)
{
    if (!LoggedOn() || Stats() == nullptr) {
        DiagnosticConsole.Output("Download scores failed: must be logged on\n");
        return -1.0;
    }
    HTTP_REQ_CONTEXT* request = AsyncRequest_New(); // takes the counter's id and advances it
    request->data.resize(sizeof(SteamLeaderboardDownload));
    // Constructs an empty record in the bytes just sized for it. A later resize could move them,
    // so the size is settled here.
    new (request->data.data()) SteamLeaderboardDownload{};
    request->httpStatus = 0;
    request->completion = Leaderboard_BuildDownloadEvent;
    const int32_t id = request->id;
    // The request joins the list before any Steam call is made, because both the score handler and
    // FailDownload find it there by id.
    AsyncRequest_AddAtHead(request);

    const std::string board = BoardName(name);
    SteamLeaderboard_t handle = 0;
    if (Leaderboard_Find(board, &handle)) {
        SteamAPICall_t call = Stats()->DownloadLeaderboardEntries(handle, kind, start, end);
        (new CLeaderboardDownloadHandler(id))->Bind(call);
    } else {
        SteamLeaderboardRequest pending;
        pending.name = board;
        pending.requestKind = kind;
        pending.rangeStart = start;
        pending.rangeEnd = end;
        pending.downloadId = id;
        g_pending.push_front(std::move(pending));
    }
    return id;
}
