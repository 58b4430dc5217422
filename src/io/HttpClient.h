// The HTTP client: GET, form posts and general requests run on worker threads (at most HTTP_MAX_WORKERS that move
// bytes at a useful rate at a time, the rest wait), and each result reaches the scripts as async event 62: a
// progress event each step while the body arrives, then the completion event with the status, the response
// headers and the result as text, as a file in the save area or in a buffer.
#pragma once

#include <cstdint>
#include <string>

#include "io/AsyncRequests.h"

// Workers that count against the limit: those that moved bytes at a useful rate over their last stall time and
// have held their place for less than the slot time (HttpLimits). A useful rate is at least the floor and, for a
// body of announced length, one that would finish it within the slot time. A worker held by a peer that
// trickles, stays silent or sends a large body slowly counts as stalled and leaves its place to a waiting
// request; it keeps its own thread beside the counting ones and still ends at its request's limits, never
// earlier. Threads in all are bounded by HttpLimits::maxThreads (HTTP_MAX_THREADS unless set): a waiting request
// is held back by stalled workers only once that many threads run.
constexpr int32_t HTTP_MAX_WORKERS = 8;
constexpr int32_t HTTP_MAX_THREADS = 256;
constexpr int32_t HTTP_EVENT = 62;

// The states of a request waiting for a worker.
constexpr int32_t HTTP_STATE_WAIT_FORM = 8;
constexpr int32_t HTTP_STATE_WAIT_GET = 9;
constexpr int32_t HTTP_STATE_WAIT_REQUEST = 10;

// What one request may take, read once from the environment (the names in brackets); tests change them
// directly. A request that passes a limit fails: its completion has status -1 and the reason goes to the console.
struct HttpLimits
{
    // The largest response body kept [TAVRINE_HTTP_MAX_BODY_MB, default 64 MB].
    int64_t maxBodyBytes = int64_t(64) << 20;
    // The useful rate [TAVRINE_HTTP_MIN_RATE_BYTES, default 1024 bytes a second]: a request that moves less for
    // the whole rate window [TAVRINE_HTTP_RATE_WINDOW_SECONDS, default 30 s] fails (a silent peer included).
    int32_t minBytesPerSecond = 1024;
    int32_t rateWindowSeconds = 30;
    // A worker below the useful rate for this long no longer counts against HTTP_MAX_WORKERS
    // [TAVRINE_HTTP_STALL_SECONDS, default 2 s].
    int32_t stallSeconds = 2;
    // A worker that has held its place this long no longer counts against HTTP_MAX_WORKERS, however fast it moves
    // [TAVRINE_HTTP_SLOT_SECONDS, default 5 s]; a body of announced length that would not finish within this
    // time at the worker's rate makes it count as stalled at once.
    int32_t slotSeconds = 5;
    // The whole request, connection to last byte [TAVRINE_HTTP_TIMEOUT_SECONDS, default 300 s].
    int32_t totalTimeoutSeconds = 300;
    // Worker threads in all, counting and stalled [TAVRINE_HTTP_MAX_THREADS, default HTTP_MAX_THREADS, at least
    // HTTP_MAX_WORKERS]: each holds one connection, so the bound keeps a game's sockets and threads in reach.
    int32_t maxThreads = HTTP_MAX_THREADS;
    // The response bodies of all running requests together [TAVRINE_HTTP_MAX_HELD_MB, default 2048 MB, what 32
    // bodies at their limit hold]: a request whose bytes would take them past it fails, so that many threads do
    // not mean many times the memory.
    int64_t maxHeldBytes = int64_t(2048) << 20;
};
// The limits the client reads. The reference is writable for the tests alone, which change the limits for a
// case and put them back; the client itself only reads them.
HttpLimits& Http_Limits();

// Completion and clean-up callbacks receive the request with the user data given here as its `userData`; once the
// request is complete it holds the response bytes, the HTTP status and the response-header map.
using HttpCompletion = int32_t (*)(HTTP_REQ_CONTEXT* request, void* userData, int32_t* asyncLoad);
using HttpCleanup = void (*)(HTTP_REQ_CONTEXT* request);

// How a request keeps its response body for the completion: as bytes in the request's `data`, or received in
// place as the text that Http_OnTextResult hands on without a copy.
enum class HttpBody
{
    Bytes,
    Text,
};

// The transport can run: false means no request can be made (the built-ins then return -1).
bool Http_Available();
// Queue a request: the request id it took, or -1 when nothing was queued.
int32_t Http_Get(const char* url, HttpCompletion onComplete, HttpCleanup onCleanup, void* userData,
                 HttpBody keep = HttpBody::Bytes);
int32_t Http_PostForm(const char* url, const char* body, HttpCompletion onComplete, HttpCleanup onCleanup,
                      void* userData, HttpBody keep = HttpBody::Bytes);
// A body of `bodySize` bytes; a negative size sends the text `body` whole.
int32_t Http_Request(const char* url, const char* method, const std::string& headerText, const void* body,
                     int32_t bodySize, HttpCompletion onComplete, HttpCleanup onCleanup, void* userData,
                     HttpBody keep = HttpBody::Bytes);

// Each step on the main thread, before the async queue is drained: finished workers are joined and their
// requests completed; the workers' rates are measured, and waiting requests take the free worker slots, oldest
// first.
void Http_ReapThreads();
// Stops every transfer and joins the workers (runner shut-down), before the queue is freed.
void Http_Shutdown();
// The worker threads running and the requests waiting for one. Only the tests use them (the client keeps its
// own counts).
int32_t Http_RunningWorkers();
int32_t Http_WaitingRequests();

// The completion callbacks of the built-ins: they build the event's map and return 62. The text result reads the
// body whichever way it was kept (HttpBody::Text saves a copy).
int32_t Http_OnTextResult(HTTP_REQ_CONTEXT* request, void* userData, int32_t* asyncLoad);
int32_t Http_OnFileResult(HTTP_REQ_CONTEXT* request, void* userData, int32_t* asyncLoad);
int32_t Http_OnBufferResult(HTTP_REQ_CONTEXT* request, void* userData, int32_t* asyncLoad);

// Header lines ("key: value" and CR LF) of a map's entries in map order. *size is the body size (-1 for none):
// a "Content-Length" entry may lower it for a buffer body, and its line is written with the resulting size.
// For a text body (`textBody`), the line gives the text's real length.
std::string Http_HeadersFromMap(int32_t mapIndex, int32_t* size, bool textBody);
