#include "io/AsyncRequests.h"

#include "core/Mutex.h"
#include "io/BufferTable.h"
#include "library/DsTables.h"

namespace {

// The list, with its last record and its length kept beside it: appending a ready event and counting take the
// same time however many requests wait.
HTTP_REQ_CONTEXT* g_head = nullptr;
HTTP_REQ_CONTEXT* g_tail = nullptr;
int32_t g_count = 0;
int32_t g_nextId = 0;

struct QueuedEvent
{
    int32_t map;
    int32_t number;
    int32_t buffer;
    // A count of bytes held by events not yet delivered, which this one adds to until it is gone (or none).
    std::atomic<int64_t>* held = nullptr;
    int64_t amount = 0;
};

int32_t QueuedCompletion(HTTP_REQ_CONTEXT*, void* userData, int32_t* asyncLoad)
{
    auto* e = static_cast<QueuedEvent*>(userData);
    *asyncLoad = e->map;
    return e->number;
}

void QueuedCleanup(HTTP_REQ_CONTEXT* request)
{
    auto* e = static_cast<QueuedEvent*>(request->userData);
    // The drain runs on the main thread inside the frame, where buffers are touched without a further lock.
    if (e != nullptr && e->buffer >= 0) Buffer_Free(e->buffer);
    if (e != nullptr && e->held != nullptr) e->held->fetch_sub(e->amount, std::memory_order_relaxed);
    delete e;
    request->userData = nullptr;
}

} // namespace

Mutex& Http_Mutex()
{
    static Mutex mutex("HttpMutex");
    return mutex;
}

void AsyncRequest_Add(HTTP_REQ_CONTEXT* request)
{
    MutexLock lock(Http_Mutex());
    request->next = nullptr;
    if (g_tail == nullptr)
        g_head = request;
    else
        g_tail->next = request;
    g_tail = request;
    ++g_count;
}

void AsyncRequest_AddAtHead(HTTP_REQ_CONTEXT* request)
{
    MutexLock lock(Http_Mutex());
    request->next = g_head;
    g_head = request;
    if (g_tail == nullptr) g_tail = request;
    ++g_count;
}

namespace {

// Unlinks a record from behind `previous` (null: the record is the head). "HttpMutex" held.
void UnlinkAfter(HTTP_REQ_CONTEXT* previous, HTTP_REQ_CONTEXT* request)
{
    if (previous == nullptr)
        g_head = request->next;
    else
        previous->next = request->next;
    if (g_tail == request) g_tail = previous;
    request->next = nullptr;
    --g_count;
}

} // namespace

HTTP_REQ_CONTEXT* AsyncRequest_Head()
{
    return g_head;
}

void AsyncRequest_Unlink(HTTP_REQ_CONTEXT* request)
{
    MutexLock lock(Http_Mutex());
    HTTP_REQ_CONTEXT* previous = nullptr;
    for (HTTP_REQ_CONTEXT* r = g_head; r != nullptr; previous = r, r = r->next) {
        if (r == request) {
            UnlinkAfter(previous, request);
            return;
        }
    }
    request->next = nullptr;
}

int32_t AsyncRequest_Count()
{
    MutexLock lock(Http_Mutex());
    return g_count;
}

void AsyncRequest_FreeAll()
{
    MutexLock lock(Http_Mutex());
    while (g_head != nullptr) {
        HTTP_REQ_CONTEXT* r = g_head;
        g_head = r->next;
        if (g_head == nullptr) g_tail = nullptr;
        --g_count;
        if (r->cleanup != nullptr) r->cleanup(r);
        delete r;
    }
}

int32_t AsyncRequest_Drain(AsyncReceiver& receiver)
{
    MutexLock http(Http_Mutex());
    DS_Lock ds;
    int32_t finished = 0;
    // The record before the one looked at, so that a finished one is unlinked without a search.
    HTTP_REQ_CONTEXT* previous = nullptr;
    HTTP_REQ_CONTEXT* request = g_head;
    while (request != nullptr) {
        HTTP_REQ_CONTEXT* next = request->next;
        if (!request->report) {
            previous = request;
            request = next;
            continue;
        }
        if (request->progress != nullptr) request->progress(request);
        if (request->state == ASYNC_STATE_RECEIVING && request->completion != nullptr) {
            receiver.Receiving(*request);
        } else if (request->state == ASYNC_STATE_DONE) {
            UnlinkAfter(previous, request);
            int32_t asyncLoad = -1;
            int32_t number = 0;
            if (request->completion != nullptr) number = request->completion(request, request->userData, &asyncLoad);
            receiver.Finished(*request, number, asyncLoad);
            if (asyncLoad >= 0) DS_DestroyMap(asyncLoad);
            if (request->cleanup != nullptr) request->cleanup(request);
            delete request;
            ++finished;
            // The walk goes on behind the record before it, which only the drain unlinks: events the receiver
            // queued are appended and met later in this walk, and the records already passed are not reported
            // again, so a request still receiving gives one progress report a drain however many events finish.
            request = previous != nullptr ? previous->next : g_head;
            continue;
        }
        previous = request;
        request = next;
    }
    return finished;
}

int32_t* AsyncRequest_IdCounter()
{
    return &g_nextId;
}

HTTP_REQ_CONTEXT* AsyncRequest_New()
{
    auto* request = new HTTP_REQ_CONTEXT;
    MutexLock lock(Http_Mutex());
    request->id = g_nextId++;
    return request;
}

int32_t AsyncRequest_NextId()
{
    MutexLock lock(Http_Mutex());
    return g_nextId;
}

void AsyncRequest_Remove(HTTP_REQ_CONTEXT* request)
{
    AsyncRequest_Unlink(request);
    if (request->cleanup != nullptr) request->cleanup(request);
    delete request;
}

void Async_QueueBufferEvent(int32_t mapIndex, int32_t bufferIndex, int32_t eventNumber)
{
    Async_QueueHeldBufferEvent(mapIndex, bufferIndex, eventNumber, nullptr, 0);
}

void Async_QueueHeldBufferEvent(int32_t mapIndex, int32_t bufferIndex, int32_t eventNumber, std::atomic<int64_t>* held,
                                int64_t amount)
{
    HTTP_REQ_CONTEXT* request = AsyncRequest_New();
    request->state = ASYNC_STATE_DONE;
    if (held != nullptr) held->fetch_add(amount, std::memory_order_relaxed);
    request->userData = new QueuedEvent{mapIndex, eventNumber, bufferIndex, held, amount};
    request->completion = QueuedCompletion;
    request->cleanup = QueuedCleanup;
    AsyncRequest_Add(request);
}

void Async_QueueEvent(int32_t mapIndex, int32_t eventNumber)
{
    Async_QueueBufferEvent(mapIndex, -1, eventNumber);
}
