#include "io/AsyncRequests.h"

#include "core/Mutex.h"
#include "io/BufferTable.h"
#include "library/DsTables.h"

namespace {

HTTP_REQ_CONTEXT* g_head = nullptr;
int32_t g_nextId = 0;

struct QueuedEvent
{
    int32_t map;
    int32_t number;
    int32_t buffer;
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
    if (g_head == nullptr) {
        g_head = request;
        return;
    }
    HTTP_REQ_CONTEXT* last = g_head;
    while (last->next != nullptr)
        last = last->next;
    last->next = request;
}

void AsyncRequest_AddAtHead(HTTP_REQ_CONTEXT* request)
{
    MutexLock lock(Http_Mutex());
    request->next = g_head;
    g_head = request;
}

HTTP_REQ_CONTEXT* AsyncRequest_Head()
{
    return g_head;
}

void AsyncRequest_Unlink(HTTP_REQ_CONTEXT* request)
{
    MutexLock lock(Http_Mutex());
    HTTP_REQ_CONTEXT** at = &g_head;
    while (*at != nullptr && *at != request)
        at = &(*at)->next;
    if (*at == request) *at = request->next;
    request->next = nullptr;
}

int32_t AsyncRequest_Count()
{
    MutexLock lock(Http_Mutex());
    int32_t n = 0;
    for (HTTP_REQ_CONTEXT* r = g_head; r != nullptr; r = r->next)
        ++n;
    return n;
}

void AsyncRequest_FreeAll()
{
    MutexLock lock(Http_Mutex());
    while (g_head != nullptr) {
        HTTP_REQ_CONTEXT* r = g_head;
        g_head = r->next;
        if (r->cleanup != nullptr) r->cleanup(r);
        delete r;
    }
}

int32_t AsyncRequest_Drain(AsyncReceiver& receiver)
{
    MutexLock http(Http_Mutex());
    DS_Lock ds;
    int32_t finished = 0;
    HTTP_REQ_CONTEXT* request = g_head;
    while (request != nullptr) {
        HTTP_REQ_CONTEXT* next = request->next;
        if (!request->report) {
            request = next;
            continue;
        }
        if (request->progress != nullptr) request->progress(request);
        if (request->state == ASYNC_STATE_RECEIVING && request->completion != nullptr) {
            receiver.Receiving(*request);
        } else if (request->state == ASYNC_STATE_DONE) {
            AsyncRequest_Unlink(request);
            int32_t asyncLoad = -1;
            int32_t number = 0;
            if (request->completion != nullptr) number = request->completion(request, request->userData, &asyncLoad);
            receiver.Finished(*request, number, asyncLoad);
            if (asyncLoad >= 0) DS_DestroyMap(asyncLoad);
            if (request->cleanup != nullptr) request->cleanup(request);
            delete request;
            ++finished;
            next = g_head;
        }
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
    HTTP_REQ_CONTEXT* request = AsyncRequest_New();
    request->state = ASYNC_STATE_DONE;
    request->userData = new QueuedEvent{mapIndex, eventNumber, bufferIndex};
    request->completion = QueuedCompletion;
    request->cleanup = QueuedCleanup;
    AsyncRequest_Add(request);
}

void Async_QueueEvent(int32_t mapIndex, int32_t eventNumber)
{
    Async_QueueBufferEvent(mapIndex, -1, eventNumber);
}
