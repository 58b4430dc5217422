// The drain of the asynchronous request list: which requests it reports, in what order, what it hands on and
// what it frees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/AsyncRequests.h"
#include "library/DsMap.h"
#include "library/DsTables.h"
#include "library/LibraryFixture.h"

namespace {

std::vector<std::string> g_log;

void LogProgress(HTTP_REQ_CONTEXT* r)
{
    g_log.push_back("progress " + r->url);
}
void LogCleanup(HTTP_REQ_CONTEXT* r)
{
    g_log.push_back("cleanup " + r->url);
}
int32_t CompleteWithMap(HTTP_REQ_CONTEXT* r, void*, int32_t* asyncLoad)
{
    *asyncLoad = DsMap_CreateWithPairs(1, "n", static_cast<double>(r->id), nullptr);
    return 70;
}

HTTP_REQ_CONTEXT* Request(const char* name, int32_t state, bool completes)
{
    HTTP_REQ_CONTEXT* r = AsyncRequest_New();
    r->url = name;
    r->state = state;
    r->progress = LogProgress;
    r->cleanup = LogCleanup;
    if (completes) r->completion = CompleteWithMap;
    AsyncRequest_Add(r);
    return r;
}

class Recorder final : public AsyncReceiver
{
public:
    void Receiving(HTTP_REQ_CONTEXT& r) override { g_log.push_back("receiving " + r.url); }
    void Finished(HTTP_REQ_CONTEXT& r, int32_t number, int32_t map) override
    {
        // The map is alive while the receiver runs; the request is already off the list.
        g_log.push_back("finished " + r.url + " " + std::to_string(number) + (DsMap_Get(map) ? " map" : " no map"));
        maps.push_back(map);
        if (r.url == "done" && queueOnFinish) Request("queued", ASYNC_STATE_DONE, true);
    }
    std::vector<int32_t> maps;
    bool queueOnFinish = false;
};

class AsyncDrainTest : public LibraryFixture
{
protected:
    void TearDown() override
    {
        AsyncRequest_FreeAll();
        DS_FreeAll();
        g_log.clear();
        LibraryFixture::TearDown();
    }
};

TEST_F(AsyncDrainTest, ReportsReceivingAndFinishedRequestsInOrderAndFreesTheFinished)
{
    Request("silent", ASYNC_STATE_DONE, true)->report = false;
    Request("receiving", ASYNC_STATE_RECEIVING, true);
    Request("plain", ASYNC_STATE_RECEIVING, false); // no completion: nothing to report while receiving
    Request("done", ASYNC_STATE_DONE, true);
    Request("bare", ASYNC_STATE_DONE, false);
    Recorder recorder;
    EXPECT_EQ(AsyncRequest_Drain(recorder), 2);
    // Each request is looked at once: the walk goes on behind a finished one, so the requests before it are not
    // reported again (one progress report a drain for the request still receiving).
    EXPECT_EQ(g_log, (std::vector<std::string>{"progress receiving", "receiving receiving", "progress plain",
                                               "progress done", "finished done 70 map", "cleanup done", "progress bare",
                                               "finished bare 0 no map", "cleanup bare"}));
    // The finished requests are gone with the map of their event; the others stay queued.
    ASSERT_EQ(recorder.maps.size(), 2u);
    EXPECT_EQ(DsMap_Get(recorder.maps[0]), nullptr);
    EXPECT_EQ(recorder.maps[1], -1);
    EXPECT_EQ(AsyncRequest_Count(), 3);
    HTTP_REQ_CONTEXT* head = AsyncRequest_Head();
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->url, "silent");
}

TEST_F(AsyncDrainTest, ARequestQueuedWhileOneIsDeliveredIsDeliveredInTheSameDrain)
{
    Request("done", ASYNC_STATE_DONE, true);
    Recorder recorder;
    recorder.queueOnFinish = true;
    EXPECT_EQ(AsyncRequest_Drain(recorder), 2);
    EXPECT_EQ(g_log, (std::vector<std::string>{"progress done", "finished done 70 map", "cleanup done",
                                               "progress queued", "finished queued 70 map", "cleanup queued"}));
    EXPECT_EQ(AsyncRequest_Count(), 0);
    // The default receiver takes nothing, but the drain still completes and frees.
    Request("done", ASYNC_STATE_DONE, true);
    AsyncReceiver discard;
    EXPECT_EQ(AsyncRequest_Drain(discard), 1);
    EXPECT_EQ(AsyncRequest_Count(), 0);
}

// Many events waiting behind a request still receiving and one linked at the head: the events are delivered in the
// order they were queued, the receiving request is reported once, and the list keeps its last record right
// through the drain (an event queued after it goes to the end, the count follows).
TEST_F(AsyncDrainTest, ManyEventsAreDeliveredInQueueOrderWithOneReportOfTheRequestStillReceiving)
{
    Request("receiving", ASYNC_STATE_RECEIVING, true);
    constexpr int kEvents = 5000;
    for (int i = 0; i < kEvents; ++i)
        Request(("e" + std::to_string(i)).c_str(), ASYNC_STATE_DONE, true);
    HTTP_REQ_CONTEXT* head = AsyncRequest_New();
    head->url = "head";
    head->state = ASYNC_STATE_DONE;
    head->cleanup = LogCleanup;
    AsyncRequest_AddAtHead(head);
    EXPECT_EQ(AsyncRequest_Count(), kEvents + 2);
    Recorder recorder;
    EXPECT_EQ(AsyncRequest_Drain(recorder), kEvents + 1);
    std::vector<std::string> finished;
    size_t receivingReports = 0;
    for (const std::string& line : g_log) {
        if (line.rfind("finished ", 0) == 0) finished.push_back(line.substr(9, line.find(' ', 9) - 9));
        receivingReports += line == "receiving receiving";
    }
    ASSERT_EQ(finished.size(), static_cast<size_t>(kEvents + 1));
    EXPECT_EQ(finished[0], "head");
    for (int i = 0; i < kEvents; ++i)
        ASSERT_EQ(finished[static_cast<size_t>(i) + 1], "e" + std::to_string(i));
    EXPECT_EQ(receivingReports, 1u);
    EXPECT_EQ(AsyncRequest_Count(), 1);
    // The last record was unlinked: a new event goes behind the one left, not behind a freed record.
    g_log.clear();
    Request("after", ASYNC_STATE_DONE, true);
    EXPECT_EQ(AsyncRequest_Count(), 2);
    EXPECT_EQ(AsyncRequest_Drain(recorder), 1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"progress receiving", "receiving receiving", "progress after",
                                               "finished after 70 map", "cleanup after"}));
    ASSERT_NE(AsyncRequest_Head(), nullptr);
    EXPECT_EQ(AsyncRequest_Head()->next, nullptr);
}

} // namespace
