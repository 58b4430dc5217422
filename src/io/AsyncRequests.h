// The list of asynchronous requests: HTTP transfers, file dialogs, save and load jobs and plain queued events
// put their results here, from any thread, under the "HttpMutex" lock; the game step drains the list on the main
// thread and delivers each finished request to the scripts as an asynchronous Other event (numbers 60 to 75)
// with `async_load` naming the event's map.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class Mutex;

constexpr int32_t ASYNC_STATE_CREATED = 1;
constexpr int32_t ASYNC_STATE_RECEIVING = 3;
constexpr int32_t ASYNC_STATE_DONE = 7;

struct HTTP_REQ_CONTEXT
{
    int32_t id = 0;
    int32_t state = 0;
    bool report = true; // the drain looks at the request
    std::string url;
    double contentLength = 0.0;
    double sizeDownloaded = 0.0;
    void* userData = nullptr; // the creator's, handed to the callbacks as it was given
    void* owner = nullptr;    // the record of the module that made the request (the HTTP client's transfer)
    // The result, complete once the state is ASYNC_STATE_DONE: the response bytes (or a service's answer), the
    // HTTP status (200 until an answer says otherwise; a service's own status for requests not made over HTTP)
    // and the ds_map of the response headers (-1 when none; it goes with the request). A two-part payload keeps
    // its first part in the first `splitOffset` bytes of `data` and its second part after them.
    std::vector<uint8_t> data;
    int32_t httpStatus = 200;
    int32_t responseHeaders = -1;
    int32_t splitOffset = 0;
    // Optional callbacks. completion returns the Other event number to raise (above 59) and may store the map
    // of the event in *asyncLoad; the drain destroys that map after the event.
    void (*progress)(HTTP_REQ_CONTEXT* request) = nullptr;
    int32_t (*completion)(HTTP_REQ_CONTEXT* request, void* userData, int32_t* asyncLoad) = nullptr;
    void (*cleanup)(HTTP_REQ_CONTEXT* request) = nullptr;
    HTTP_REQ_CONTEXT* next = nullptr;
};

// What a drain of the request list hands on. The default receiver drops everything.
class AsyncReceiver
{
public:
    virtual ~AsyncReceiver() = default;
    // A request still receiving (it has a completion), after its progress callback ran.
    virtual void Receiving(HTTP_REQ_CONTEXT& /*request*/) {}
    // A finished request, unlinked and completed: the event number its completion returned (0 without one) and
    // the map it gave for the event (-1 for none). After this returns the map is destroyed and the request is
    // cleaned up and deleted.
    virtual void Finished(HTTP_REQ_CONTEXT& /*request*/, int32_t /*eventNumber*/, int32_t /*asyncLoad*/) {}
};

// "HttpMutex": guards the request list (made on first use). Take it before the data-structure lock.
Mutex& Http_Mutex();

// The shared async request id counter: each new async request takes its current value, then it advances.
// Other areas take ids from it too (or only read it); change it under Http_Mutex.
int32_t* AsyncRequest_IdCounter();

// Appends a request (taken over; deleted by the drain or by AsyncRequest_FreeAll). Any thread.
void AsyncRequest_Add(HTTP_REQ_CONTEXT* request);
// Links a request at the head of the list (HTTP requests; the drain meets them first). Any thread.
void AsyncRequest_AddAtHead(HTTP_REQ_CONTEXT* request);
// The list, for the drain on the main thread (which holds the lock).
HTTP_REQ_CONTEXT* AsyncRequest_Head();
void AsyncRequest_Unlink(HTTP_REQ_CONTEXT* request);
int32_t AsyncRequest_Count();
// Deletes every request (their clean-up callbacks run).
void AsyncRequest_FreeAll();
// Walks the list in order on the main thread, holding "HttpMutex" then "DsMutex". A request that does not report
// is passed over; every other one runs its progress callback; one still receiving goes to the receiver's
// Receiving; a finished one is unlinked, completed and handed to Finished, and the walk goes on with the record
// that followed it (requests the receiver queued are appended and delivered in the same walk). Each request is
// looked at once a walk, so a walk takes time in proportion to the requests it meets. Returns the number of
// finished requests.
int32_t AsyncRequest_Drain(AsyncReceiver& receiver);
// Queues a finished request that raises Other event `eventNumber` with `async_load` = mapIndex; the map is
// destroyed after the event. Any thread.
void Async_QueueEvent(int32_t mapIndex, int32_t eventNumber);
// The same with a buffer of the buffer table that is freed after the event (when 0 or more).
void Async_QueueBufferEvent(int32_t mapIndex, int32_t bufferIndex, int32_t eventNumber);
// The same, adding `amount` to *held until the event has been delivered (or dropped), so that its sender can
// bound what its undelivered events hold.
void Async_QueueHeldBufferEvent(int32_t mapIndex, int32_t bufferIndex, int32_t eventNumber, std::atomic<int64_t>* held,
                                int64_t amount);
// Unlinks a request and deletes it (its clean-up runs) without an event.
void AsyncRequest_Remove(HTTP_REQ_CONTEXT* request);
// The id the next request will get.
int32_t AsyncRequest_NextId();
// Makes a request with the next id (not queued).
HTTP_REQ_CONTEXT* AsyncRequest_New();
