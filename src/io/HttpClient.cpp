#include "io/HttpClient.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <vector>

#include "core/Console.h"
#include "core/Environment.h"
#include "core/MemoryManager.h"
#include "core/Mutex.h"
#include "core/RefString.h"
#include "core/ValueText.h"
#include "io/Buffer.h"
#include "io/LoadSave.h"
#include "library/DsBuiltins.h"
#include "library/DsMap.h"
#include "library/DsTables.h"
#include "platform/Clock.h"
#include "platform/Threads.h"
#include "platform/http/HttpTransport.h"

namespace {

constexpr char kUserAgent[] = "Quillmont HTTP";

enum HttpKind
{
    HTTP_KIND_GET,
    HTTP_KIND_FORM,
    HTTP_KIND_GENERAL,
};

// A text result received in place: a memory-manager block with room for the string record before the bytes and
// for the closing NUL after them, so that the finished body becomes the result string without a copy (a 10 MB
// answer was copied and measured once more). Not cleared: every byte that counts is written.
struct HttpTextBody
{
    static constexpr size_t kRecord = sizeof(RefString);
    char* block = nullptr;
    size_t size = 0;             // body bytes
    size_t capacity = 0;         // body bytes the block holds (besides the record and the NUL)
    size_t firstZero = SIZE_MAX; // where the text ends: the first NUL byte, looked for as the bytes arrive

    HttpTextBody() = default;
    HttpTextBody(const HttpTextBody&) = delete;
    HttpTextBody& operator=(const HttpTextBody&) = delete;
    ~HttpTextBody() { Clear(); }

    void Clear()
    {
        if (block != nullptr) MM_FREE(block);
        block = nullptr;
        size = capacity = 0;
        firstZero = SIZE_MAX;
    }
    // Appends the bytes; the block grows to the announced length at once, else by doubling.
    void Append(const uint8_t* bytes, size_t count, int64_t announced)
    {
        if (size + count > capacity) {
            size_t wanted = std::max({size + count, capacity * 2, size_t{64} << 10});
            if (announced > 0 && static_cast<size_t>(announced) >= size + count && capacity == 0)
                wanted = static_cast<size_t>(announced);
            // The first block is taken uncleared (a reallocation from nothing would clear it).
            block = static_cast<char*>(block == nullptr ? MM_ALLOC(kRecord + wanted + 1, false)
                                                        : MM_REALLOC(block, kRecord + wanted + 1));
            capacity = wanted;
        }
        char* to = block + kRecord + size;
        std::memcpy(to, bytes, count);
        if (firstZero == SIZE_MAX)
            if (const void* zero = std::memchr(to, 0, count))
                firstZero = size + static_cast<size_t>(static_cast<const char*>(zero) - to);
        size += count;
    }
    // The body as a string record up to its first NUL byte (the caller takes the reference); the block goes
    // with it. Null when nothing was received.
    RefString* TakeString()
    {
        if (block == nullptr) return nullptr;
        char* bytes = block + kRecord;
        const size_t length = std::min(firstZero, size);
        bytes[length] = '\0';
        auto* record = new (block) RefString;
        record->m_text = bytes;
        record->m_refCount.store(1, std::memory_order_relaxed);
        record->m_length = static_cast<int32_t>(length);
        block = nullptr;
        size = capacity = 0;
        firstZero = SIZE_MAX;
        return record;
    }
};

// One request: what the worker sends, what it receives, and the caller's completion. The queue record's user
// data points here; the caller's own user data is kept in `userData`.
struct HttpJob
{
    HTTP_REQ_CONTEXT* record = nullptr;
    HttpKind kind = HTTP_KIND_GET;
    std::string url;
    std::string method;
    std::vector<std::string> headers;
    std::vector<uint8_t> body;
    HttpCompletion onComplete = nullptr;
    HttpCleanup onCleanup = nullptr;

    // A text result's body is received in place into `text` (see HttpTextBody); the other results' bodies into
    // `data`, which becomes the request's.
    bool textResult = false;

    // Written by the worker; the main thread reads the atomics at any time and the rest once it is joined.
    std::vector<uint8_t> data;
    HttpTextBody text;
    std::atomic<int64_t> received{0};
    std::atomic<int64_t> headerBytes{0};
    std::atomic<int64_t> announced{-1};
    std::atomic<bool> receiving{false};
    std::atomic<bool> finished{false};
    int32_t httpStatus = 200;
    std::string errorText;
    std::mutex headerLock;
    std::vector<std::string> headerLines; // of the latest response
    bool headersTaken = false;
    // The body bytes this job adds to g_heldBytes (the worker's until it has finished, then the main thread's).
    int64_t held = 0;
};

struct Worker
{
    uint32_t thread;
    HttpJob* job;
    // When the worker took its place, and the rate window the main thread measures: when it began and what the
    // job had moved by then.
    int64_t startedMs = 0;
    int64_t windowStartMs = 0;
    int64_t windowBytes = 0;
    bool stalled = false;
};

std::vector<Worker> g_workers;
std::deque<HttpJob*> g_waiting; // oldest first
std::atomic<bool> g_stopping{false};
// The body bytes of all workers not yet reaped, against HttpLimits::maxHeldBytes.
std::atomic<int64_t> g_heldBytes{0};
bool g_httpUsed = false;

HttpLimits ReadHttpLimits()
{
    HttpLimits limits;
    limits.maxBodyBytes = Platform_GetEnvNumber("TAVRINE_HTTP_MAX_BODY_MB", 64, 1, 1023) << 20;
    limits.minBytesPerSecond = static_cast<int32_t>(
        Platform_GetEnvNumber("TAVRINE_HTTP_MIN_RATE_BYTES", limits.minBytesPerSecond, 1, 1 << 30));
    limits.rateWindowSeconds = static_cast<int32_t>(
        Platform_GetEnvNumber("TAVRINE_HTTP_RATE_WINDOW_SECONDS", limits.rateWindowSeconds, 1, 86400));
    limits.stallSeconds =
        static_cast<int32_t>(Platform_GetEnvNumber("TAVRINE_HTTP_STALL_SECONDS", limits.stallSeconds, 1, 3600));
    limits.slotSeconds =
        static_cast<int32_t>(Platform_GetEnvNumber("TAVRINE_HTTP_SLOT_SECONDS", limits.slotSeconds, 1, 3600));
    limits.totalTimeoutSeconds = static_cast<int32_t>(
        Platform_GetEnvNumber("TAVRINE_HTTP_TIMEOUT_SECONDS", limits.totalTimeoutSeconds, 1, 86400 * 7));
    limits.maxThreads = static_cast<int32_t>(
        Platform_GetEnvNumber("TAVRINE_HTTP_MAX_THREADS", limits.maxThreads, HTTP_MAX_WORKERS, 4096));
    limits.maxHeldBytes = Platform_GetEnvNumber("TAVRINE_HTTP_MAX_HELD_MB", limits.maxHeldBytes >> 20, 1, 1 << 20)
                          << 20;
    return limits;
}

std::string TextOf(const RValue* value)
{
    GrowableText text;
    text.Init(32);
    RValue_AppendText(&text, value);
    return text.Text();
}

HttpJob* JobOf(HTTP_REQ_CONTEXT* request)
{
    return static_cast<HttpJob*>(request->owner);
}

// Moves the worker's header lines into the map (main thread, once the headers are complete).
void TakeHeaders(HttpJob* job)
{
    if (job->headersTaken || !job->receiving.load(std::memory_order_acquire)) return;
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> lock(job->headerLock);
        lines = job->headerLines;
    }
    job->headersTaken = true;
    DS_Lock ds;
    CDS_Map* map = DsMap_Get(job->record->responseHeaders);
    if (map == nullptr) return;
    for (const std::string& line : lines) {
        size_t split = line.find(": ");
        if (split == std::string::npos) continue;
        // A header repeated by the response keeps its first value.
        map->AddEntry(line.substr(0, split).c_str(), 0.0, line.substr(split + 2).c_str());
    }
}

void JobPoll(HTTP_REQ_CONTEXT* request)
{
    HttpJob* job = JobOf(request);
    if (job->receiving.load(std::memory_order_acquire) && request->state != ASYNC_STATE_DONE)
        request->state = ASYNC_STATE_RECEIVING;
    request->contentLength = static_cast<double>(job->announced.load(std::memory_order_relaxed));
    request->sizeDownloaded = static_cast<double>(job->received.load(std::memory_order_relaxed));
    TakeHeaders(job);
}

int32_t JobComplete(HTTP_REQ_CONTEXT* request, void*, int32_t* asyncLoad)
{
    HttpJob* job = JobOf(request);
    TakeHeaders(job);
    if (job->onComplete == nullptr) return 0;
    return job->onComplete(request, request->userData, asyncLoad);
}

void JobCleanup(HTTP_REQ_CONTEXT* request)
{
    HttpJob* job = JobOf(request);
    if (job->onCleanup != nullptr) job->onCleanup(request);
    if (request->responseHeaders >= 0) DsMap_Destroy(request->responseHeaders);
    request->responseHeaders = -1;
    request->userData = nullptr;
    request->owner = nullptr;
    delete job;
}

void RunTransfer(void* arg)
{
    auto* job = static_cast<HttpJob*>(arg);
    platform::http::Request request;
    request.url = job->url;
    request.method = job->method;
    request.headers = job->headers;
    request.body = job->body.data();
    request.bodySize = job->body.size();
    request.userAgent = kUserAgent;
    const HttpLimits limits = Http_Limits();
    request.minBytesPerSecond = limits.minBytesPerSecond;
    request.rateWindowSeconds = limits.rateWindowSeconds;
    request.totalTimeoutSeconds = limits.totalTimeoutSeconds;
    platform::http::Callbacks callbacks;
    // Shut-down abandons a transfer that waits for bytes, not only one that receives them.
    callbacks.keepGoing = [] { return !g_stopping.load(std::memory_order_relaxed); };
    callbacks.onStatus = [job](int32_t status) {
        job->httpStatus = status;
        std::lock_guard<std::mutex> lock(job->headerLock);
        job->headerLines.clear();
    };
    callbacks.onHeader = [job](const std::string& line) {
        job->headerBytes.fetch_add(static_cast<int64_t>(line.size()) + 2, std::memory_order_relaxed);
        std::lock_guard<std::mutex> lock(job->headerLock);
        job->headerLines.push_back(line);
    };
    callbacks.onHeadersDone = [job](int64_t length) {
        job->announced.store(length, std::memory_order_relaxed);
        job->receiving.store(true, std::memory_order_release);
    };
    callbacks.onData = [job, limits](const uint8_t* data, size_t size) {
        if (g_stopping.load(std::memory_order_relaxed)) return false;
        const int64_t announced = job->announced.load(std::memory_order_relaxed);
        const size_t held = job->textResult ? job->text.size : job->data.size();
        if (static_cast<int64_t>(held + size) > limits.maxBodyBytes || announced > limits.maxBodyBytes) {
            job->errorText = "InternetReadFile: the response is larger than the client keeps in memory (" +
                             std::to_string(limits.maxBodyBytes >> 20) + " MB)\n";
            return false;
        }
        const int64_t count = static_cast<int64_t>(size);
        if (g_heldBytes.fetch_add(count, std::memory_order_relaxed) + count > limits.maxHeldBytes) {
            g_heldBytes.fetch_sub(count, std::memory_order_relaxed);
            job->errorText = "InternetReadFile: the responses under way would hold more than the client keeps in "
                             "memory (" +
                             std::to_string(limits.maxHeldBytes >> 20) + " MB)\n";
            return false;
        }
        job->held += count;
        // An announced length within the limit sizes the block once; otherwise it grows with what arrives.
        if (job->textResult) {
            job->text.Append(data, size, announced);
            job->received.store(static_cast<int64_t>(job->text.size), std::memory_order_relaxed);
            return true;
        }
        if (job->data.empty() && announced > 0) job->data.reserve(static_cast<size_t>(announced) + 1);
        job->data.insert(job->data.end(), data, data + size);
        job->received.store(static_cast<int64_t>(job->data.size()), std::memory_order_relaxed);
        return true;
    };
    std::string error;
    if (!platform::http::Perform(request, callbacks, &error) && job->errorText.empty()) job->errorText = error + "\n";
    // A failed transfer gives no body: what came before the failure is not passed on as the answer.
    if (!job->errorText.empty()) {
        std::vector<uint8_t>().swap(job->data);
        job->text.Clear();
        g_heldBytes.fetch_sub(job->held, std::memory_order_relaxed);
        job->held = 0;
    }
    job->finished.store(true, std::memory_order_release);
}

// Hands a joined worker's response to its request, which the completion callbacks read.
void FinishJob(HttpJob* job)
{
    g_heldBytes.fetch_sub(job->held, std::memory_order_relaxed);
    job->held = 0;
    HTTP_REQ_CONTEXT* record = job->record;
    record->data = std::move(job->data);
    job->data.clear();
    record->httpStatus = job->httpStatus;
    record->sizeDownloaded = static_cast<double>(job->textResult ? job->text.size : record->data.size());
    record->state = ASYNC_STATE_DONE;
}

int64_t NowMs()
{
    return platform::SystemClock().TickCountMs();
}

// Ends each worker's rate window that has lasted the stall time: a worker that moved fewer bytes than the useful
// rate over it counts as stalled until a later window shows it moving again. The useful rate is the floor and,
// for a body of announced length, the rate that would finish what is left of it within the slot time. A worker
// that has held its place for the slot time counts as stalled from then on.
void MeasureWorkerRates()
{
    const HttpLimits& limits = Http_Limits();
    const int64_t now = NowMs();
    const int64_t slotMs = int64_t{limits.slotSeconds} * 1000;
    for (Worker& w : g_workers) {
        if (now - w.startedMs >= slotMs) {
            w.stalled = true;
            continue;
        }
        const int64_t elapsed = now - w.windowStartMs;
        if (elapsed < int64_t{limits.stallSeconds} * 1000) continue;
        const int64_t received = w.job->received.load(std::memory_order_relaxed);
        const int64_t moved = received + w.job->headerBytes.load(std::memory_order_relaxed);
        const int64_t inWindow = moved - w.windowBytes;
        const bool belowFloor = inWindow * 1000 < int64_t{limits.minBytesPerSecond} * elapsed;
        const int64_t announced = w.job->announced.load(std::memory_order_relaxed);
        // What is left of the body against what the worker would move in the slot time at its rate.
        const bool slowForSize = announced > received && (announced - received) * elapsed > inWindow * slotMs;
        w.stalled = belowFloor || slowForSize;
        w.windowStartMs = now;
        w.windowBytes = moved;
    }
}

// A worker may start: fewer than HTTP_MAX_WORKERS are moving bytes, and the threads in all stay within their
// bound. Stalled workers keep their threads beside the counting ones, so they hold back a waiting request only
// once the bound itself is reached; none is ended early to make room.
bool WorkerSlotFree()
{
    const int32_t maxThreads = std::max(Http_Limits().maxThreads, HTTP_MAX_WORKERS);
    if (static_cast<int32_t>(g_workers.size()) >= maxThreads) return false;
    int32_t moving = 0;
    for (const Worker& w : g_workers)
        if (!w.stalled) ++moving;
    return moving < HTTP_MAX_WORKERS;
}

// Starts the worker of a job: false when no slot is free. A worker that cannot be made completes its request
// with a failure instead of leaving its id without an event.
bool StartWorker(HttpJob* job)
{
    if (!WorkerSlotFree()) return false;
    job->record->state = ASYNC_STATE_CREATED;
    uint32_t handle = 0;
    if (platform::StartThread(RunTransfer, job, "HTTP worker", platform::ThreadPriority::Default, &handle) != 0) {
        DebugConsole->Output("HttpError:Create Http Thread: the thread could not be started\n");
        job->errorText = "Create Http Thread\n";
        job->record->state = ASYNC_STATE_DONE;
        return true;
    }
    Worker worker{handle, job};
    worker.startedMs = NowMs();
    worker.windowStartMs = worker.startedMs;
    g_workers.push_back(worker);
    return true;
}

int32_t WaitingState(HttpKind kind)
{
    switch (kind) {
    case HTTP_KIND_FORM:
        return HTTP_STATE_WAIT_FORM;
    case HTTP_KIND_GET:
        return HTTP_STATE_WAIT_GET;
    default:
        return HTTP_STATE_WAIT_REQUEST;
    }
}

int32_t Queue(HttpJob* job, const char* url, void* userData, HttpBody keep)
{
    g_httpUsed = true;
    if (!Http_Available()) {
        DebugConsole->Output("HttpError:InternetOpen: the HTTP transport could not start\n");
        delete job;
        return -1;
    }
    job->url = url;
    job->textResult = keep == HttpBody::Text;
    HTTP_REQ_CONTEXT* record = AsyncRequest_New();
    record->state = ASYNC_STATE_CREATED;
    record->url = url;
    record->contentLength = -1;
    record->userData = userData;
    record->owner = job;
    record->progress = JobPoll;
    record->completion = JobComplete;
    record->cleanup = JobCleanup;
    job->record = record;
    record->responseHeaders = DsMap_CreateWithPairs(0);
    AsyncRequest_AddAtHead(record);
    if (!StartWorker(job)) {
        record->state = WaitingState(job->kind);
        g_waiting.push_back(job);
    }
    return record->id;
}

// Adds the standard entries of every result map.
int32_t ResultMap(HTTP_REQ_CONTEXT* request)
{
    int32_t map = DsMap_CreateWithPairs(0);
    DsMap_AddRealFast(map, "id", request->id);
    DsMap_AddStringFast(map, "url", request->url.c_str());
    return map;
}

} // namespace

HttpLimits& Http_Limits()
{
    static HttpLimits limits = ReadHttpLimits();
    return limits;
}

bool Http_Available()
{
    return platform::http::Init();
}

int32_t Http_Get(const char* url, HttpCompletion onComplete, HttpCleanup onCleanup, void* userData, HttpBody keep)
{
    auto* job = new HttpJob;
    job->kind = HTTP_KIND_GET;
    job->method = "GET";
    job->onComplete = onComplete;
    job->onCleanup = onCleanup;
    return Queue(job, url, userData, keep);
}

int32_t Http_PostForm(const char* url, const char* body, HttpCompletion onComplete, HttpCleanup onCleanup,
                      void* userData, HttpBody keep)
{
    auto* job = new HttpJob;
    job->kind = HTTP_KIND_FORM;
    job->method = "POST";
    job->headers.push_back("Content-Type: application/x-www-form-urlencoded");
    if (body != nullptr) job->body.assign(body, body + std::strlen(body));
    job->onComplete = onComplete;
    job->onCleanup = onCleanup;
    return Queue(job, url, userData, keep);
}

int32_t Http_Request(const char* url, const char* method, const std::string& headerText, const void* body,
                     int32_t bodySize, HttpCompletion onComplete, HttpCleanup onCleanup, void* userData, HttpBody keep)
{
    auto* job = new HttpJob;
    job->kind = HTTP_KIND_GENERAL;
    job->method = method != nullptr ? method : "GET";
    size_t at = 0;
    while (at < headerText.size()) {
        size_t end = headerText.find("\r\n", at);
        if (end == std::string::npos) end = headerText.size();
        if (end > at) job->headers.push_back(headerText.substr(at, end - at));
        at = end + 2;
    }
    if (body != nullptr) {
        const auto* bytes = static_cast<const uint8_t*>(body);
        size_t size = bodySize < 0 ? std::strlen(static_cast<const char*>(body)) : static_cast<size_t>(bodySize);
        job->body.assign(bytes, bytes + size);
    }
    job->onComplete = onComplete;
    job->onCleanup = onCleanup;
    return Queue(job, url, userData, keep);
}

void Http_ReapThreads()
{
    for (size_t i = 0; i < g_workers.size();) {
        Worker w = g_workers[i];
        if (!w.job->finished.load(std::memory_order_acquire)) {
            ++i;
            continue;
        }
        platform::JoinThread(w.thread);
        if (!w.job->errorText.empty() && g_httpUsed) DebugConsole->Output("HttpError:%s", w.job->errorText.c_str());
        FinishJob(w.job);
        g_workers[i] = g_workers.back();
        g_workers.pop_back();
    }
    // Every free slot takes the oldest waiting request; a stalled worker's slot is free.
    MeasureWorkerRates();
    while (!g_waiting.empty() && WorkerSlotFree()) {
        HttpJob* job = g_waiting.front();
        g_waiting.pop_front();
        StartWorker(job);
    }
}

void Http_Shutdown()
{
    g_stopping.store(true);
    for (Worker& w : g_workers) {
        platform::JoinThread(w.thread);
        FinishJob(w.job);
    }
    g_workers.clear();
    g_waiting.clear();
    g_stopping.store(false);
}

int32_t Http_RunningWorkers()
{
    return static_cast<int32_t>(g_workers.size());
}

int32_t Http_WaitingRequests()
{
    return static_cast<int32_t>(g_waiting.size());
}

int32_t Http_OnTextResult(HTTP_REQ_CONTEXT* request, void* userData, int32_t* asyncLoad)
{
    HttpJob* job = JobOf(request);
    const size_t bodySize = job->textResult ? job->text.size : request->data.size();
    const bool received = job->errorText.empty() && bodySize > 0;
    // The text ends at the first NUL byte of the response; a body received in place becomes the string itself.
    int32_t map = ResultMap(request);
    if (RefString* text = job->text.TakeString()) {
        DsMap_AddStringRecordFast(map, "result", text);
    } else if (!request->data.empty()) {
        const auto* bytes = reinterpret_cast<const char*>(request->data.data());
        const void* zero = std::memchr(bytes, 0, request->data.size());
        const size_t length =
            zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - bytes) : request->data.size();
        DsMap_AddStringFast(map, "result", std::string(bytes, length).c_str());
    } else {
        DsMap_AddStringFast(map, "result", "");
    }
    DsMap_AddRealFast(map, "http_status", request->httpStatus);
    DsMap_AddRealFast(map, "response_headers", request->responseHeaders);
    DsMap_AddRealFast(map, "status", received ? 0 : -1);
    *asyncLoad = map;
    (void)userData;
    return HTTP_EVENT;
}

int32_t Http_OnFileResult(HTTP_REQ_CONTEXT* request, void* userData, int32_t* asyncLoad)
{
    HttpJob* job = JobOf(request);
    auto* path = static_cast<std::string*>(userData);
    // The file counts as received only when the transfer itself succeeded and the file could be written.
    bool written = job->errorText.empty() && !path->empty() &&
                   LoadSave_WriteFile(*path, request->data.data(), request->data.size());
    int32_t map = ResultMap(request);
    DsMap_AddStringFast(map, "result", path->c_str());
    DsMap_AddRealFast(map, "http_status", request->httpStatus);
    DsMap_AddRealFast(map, "response_headers", request->responseHeaders);
    DsMap_AddRealFast(map, "status", written ? 0 : -1);
    delete path;
    *asyncLoad = map;
    return HTTP_EVENT;
}

int32_t Http_OnBufferResult(HTTP_REQ_CONTEXT* request, void* userData, int32_t* asyncLoad)
{
    auto* buffer = static_cast<IBuffer*>(userData);
    int32_t count = static_cast<int32_t>(request->data.size());
    if (count > 0 && buffer->WriteArray(BUFFER_U8, request->data.data(), count) != 0) {
        // A buffer that cannot grow keeps what fits.
        int32_t room = std::max(0, buffer->Size() - buffer->Position());
        if (room > 0) buffer->WriteArray(BUFFER_U8, request->data.data(), std::min(room, count));
    }
    int32_t map = ResultMap(request);
    DsMap_AddRealFast(map, "result", buffer->Position());
    DsMap_AddRealFast(map, "http_status", request->httpStatus);
    DsMap_AddRealFast(map, "response_headers", request->responseHeaders);
    DsMap_AddRealFast(map, "contentLength", count);
    DsMap_AddRealFast(map, "sizeDownloaded", count);
    DsMap_AddRealFast(map, "status", count > 0 && JobOf(request)->errorText.empty() ? 0 : -1);
    buffer->Release();
    *asyncLoad = map;
    return HTTP_EVENT;
}

std::string Http_HeadersFromMap(int32_t mapIndex, int32_t* size, bool textBody)
{
    DS_Lock ds;
    CDS_Map* map = DsMap_Get(mapIndex);
    std::string out;
    if (map == nullptr) return out;
    for (const RValue* key = map->FindFirst(); key != nullptr; key = map->FindNext(key)) {
        const DsMapEntry* entry = map->Find(key);
        std::string k = TextOf(key);
        std::string v = TextOf(&entry->value);
        if (RValue_Kind(key) == KIND_STRING && k == "Content-Length") {
            if (!textBody) {
                int32_t wanted = RValue_Kind(&entry->value) == KIND_REAL
                                     ? static_cast<int32_t>(entry->value.real)
                                     : static_cast<int32_t>(std::strtol(v.c_str(), nullptr, 10));
                if (*size < 0 || wanted < *size) *size = std::max(wanted, 0);
            }
            // A text body is always sent whole: its line gives its real length.
            v = std::to_string(std::max(*size, 0));
        }
        out += k + ": " + v + "\r\n";
    }
    return out;
}
