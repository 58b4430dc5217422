/*
 * Checks that asynchronous events reach an object's handlers during a frame, with their data map
 * readable while the handler runs. A test starts a small game through the frame driver, queues an
 * event or a buffer save or load, runs one frame and compares the log the handlers wrote. The
 * handlers find their map through the async_load variable, so the log shows both the order of
 * delivery and what was delivered. Nothing is logged until RunFrames is called, so the expected
 * text must be read after it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RunnerFixture.h"
#include "core/BuiltinVariables.h"
#include "core/CInstance.h"
#include "core/RunTimeError.h"
#include "core/StringValues.h"
#include "io/AsyncRequests.h"
#include "io/BufferAsync.h"
#include "io/BufferTable.h"
#include "io/LoadSave.h"
#include "library/DsMap.h"
#include "library/DsTables.h"
#include "platform/fs/FileSystem.h"
#include "room/EventDispatch.h"
#include "support/FrameDriver.h"

namespace {

// Reads the variable through its registered getter, as a real. The -12345 stands for a failed
// lookup or read and differs from the -1 that the first test expects between events, so the two
// cannot be confused.
double AsyncLoad()
{
    const BuiltinVariableDef* def = Variable_BuiltIn_Entry(Variable_BuiltIn_Find("async_load"));
    RValue value = RValue_MakeUndefined();
    if (def == nullptr || def->getter == nullptr || !def->getter(nullptr, static_cast<int32_t>(0x80000000), &value))
        return -12345;
    double out = RValue_ToReal(&value);
    RValue_Free(&value);
    return out;
}

// The real of a key of the event's map.
std::string Field(int32_t map, const char* key)
{
    // A missing map or key comes back as a text in angle brackets, so it shows up in the compared
    // log instead of stopping the handler.
    CDS_Map* m = DsMap_Get(map);
    if (m == nullptr) return "<no map>";
    RValue k = RValue_MakeUndefined();
    RValue_InitString(&k, key);
    DsMapEntry* e = m->Find(&k);
    RValue_Free(&k);
    if (e == nullptr) return "<none>";
    return std::to_string(static_cast<int64_t>(RValue_ToReal(&e->value)));
}

class AsyncQueueTest : public RunnerFixture
{
protected:
    void TearDown() override
    {
        // The driver is reset here and not left to the destructor, which would run only after the
        // base fixture's TearDown.
        BufferAsync_Reset();
        Buffer_FreeAll();
        driver.reset();
        RunnerFixture::TearDown();
    }
    FrameDriver& D() { return *driver; }
    std::unique_ptr<FrameDriver> driver = std::make_unique<FrameDriver>();

    // One object with Other events 70 and 72 that log what they see; the room holds one instance.
    void StartWithListener(bool requeue)
    {
        // Static because the handlers capture nothing and still have to read it. It is set again
        // at each start, so one test's choice does not carry over to the next.
        static bool s_requeue;
        s_requeue = requeue;
        int32_t user = D().Code("qil_Object_obj_a_Other_70", [](CInstance*, CInstance*) {
            int32_t map = static_cast<int32_t>(AsyncLoad());
            FrameDriver::Current()->Log("ev70 n=" + Field(map, "n"));
            // Only n=1 queues a follow-up. The new event carries n=3, which fails this test, so
            // the chain ends after one step.
            if (s_requeue && Field(map, "n") == "1")
                Async_QueueEvent(DsMap_CreateWithPairs(1, "n", 3.0, nullptr), 70);
        });
        int32_t saved = D().Code("qil_Object_obj_a_Other_72", [](CInstance*, CInstance*) {
            int32_t map = static_cast<int32_t>(AsyncLoad());
            FrameDriver::Current()->Log("ev72 id=" + Field(map, "id") + " status=" + Field(map, "status") +
                                        " error=" + Field(map, "error"));
        });
        int32_t a = D().AddObject("obj_a", {{EVENT_OTHER, 70, user}, {EVENT_OTHER, 72, saved}});
        D().AddRoom("room_a", {{a}});
        ASSERT_TRUE(D().Start()) << D().Error();
        D().RunFrames(1);
        // Drops what the first frame logged, so a test compares only the events it caused itself.
        D().ClearLog();
    }
};

TEST_F(AsyncQueueTest, EventsFromOtherThreadsArriveInOrderOnTheNextStep)
{
    StartWithListener(false);
    std::thread first([] { Async_QueueEvent(DsMap_CreateWithPairs(1, "n", 1.0, nullptr), 70); });
    // Joining before the second thread starts fixes the queue order, so 1 must come before 2.
    first.join();
    std::thread second([] { Async_QueueEvent(DsMap_CreateWithPairs(1, "n", 2.0, nullptr), 70); });
    second.join();
    EXPECT_EQ(D().Joined(), "");
    D().RunFrames(1);
    EXPECT_EQ(D().Joined(), "ev70 n=1 ev70 n=2");
    // Once the events are over, the variable no longer names a map.
    EXPECT_EQ(AsyncLoad(), -1);
    EXPECT_EQ(AsyncRequest_Count(), 0);
}

TEST_F(AsyncQueueTest, AnEventQueuedByAHandlerIsDeliveredInTheSameStep)
{
    StartWithListener(true);
    Async_QueueEvent(DsMap_CreateWithPairs(1, "n", 1.0, nullptr), 70);
    D().RunFrames(1);
    EXPECT_EQ(D().Joined(), "ev70 n=1 ev70 n=3");
}

TEST_F(AsyncQueueTest, ABufferThatCameWithAnEventIsFreedAfterIt)
{
    StartWithListener(false);
    int32_t buffer = Buffer_Create(8, 1, 1);
    Async_QueueBufferEvent(DsMap_CreateWithPairs(1, "n", 5.0, nullptr), buffer, 70);
    D().RunFrames(1);
    EXPECT_EQ(D().Joined(), "ev70 n=5");
    // The handle no longer resolves, so the queue has taken over the buffer and the caller must
    // not use it after the event.
    EXPECT_EQ(Buffer_Get(buffer), nullptr);
}

TEST_F(AsyncQueueTest, AsynchronousSavesAndLoadsReportThroughEvent72)
{
    StartWithListener(false);
    int32_t buffer = Buffer_Create(4, 0, 1);
    std::memcpy(Buffer_Get(buffer)->Data(), "save", 4);
    int32_t id = BufferAsync_Save(buffer, "slot.bin", 0, -1);
    // What is saved is what the buffer held at the call.
    Buffer_Get(buffer)->Data()[0] = 'X';
    D().RunFrames(1);
    EXPECT_EQ(D().Joined(), "ev72 id=" + std::to_string(id) + " status=1 error=0");
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(platform::ReadWholeFile(m_dir + "/data/DriverGame/default/slot.bin", bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "save");

    // A group writes its files into its own folder with one event.
    D().ClearLog();
    BufferAsync_GroupBegin("slots");
    // Inside a group a save returns -1, since the id that event 72 reports comes from GroupEnd.
    EXPECT_EQ(BufferAsync_Save(buffer, "a.bin", 0, 2), -1);
    EXPECT_EQ(BufferAsync_Save(buffer, "b.bin", 2, -1), -1);
    int32_t group = BufferAsync_GroupEnd();
    D().RunFrames(1);
    EXPECT_EQ(D().Joined(), "ev72 id=" + std::to_string(group) + " status=1 error=0");
    EXPECT_TRUE(platform::FileExists(m_dir + "/data/DriverGame/slots/a.bin"));
    EXPECT_TRUE(platform::FileExists(m_dir + "/data/DriverGame/slots/b.bin"));

    // A load of a missing file reports status 0 and releases the buffer.
    D().ClearLog();
    int32_t load = BufferAsync_Load(buffer, "missing.bin", 0, -1);
    // The pending load holds a reference to the buffer until its event has been delivered, even
    // when the load fails.
    EXPECT_EQ(Buffer_Get(buffer)->RefCount(), 1);
    D().RunFrames(1);
    EXPECT_EQ(D().Joined(), "ev72 id=" + std::to_string(load) + " status=0 error=0");
    EXPECT_EQ(Buffer_Get(buffer)->RefCount(), 0);

    // A load of the saved file fills the buffer.
    int32_t target = Buffer_Create(0, 1, 1);
    // The path names the "default" folder, where the earlier save outside a group was written.
    BufferAsync_Load(target, "default/slot.bin", 0, -1);
    D().RunFrames(1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(Buffer_Get(target)->Data()), 4), "save");
}

TEST_F(AsyncQueueTest, GroupRulesAndTheWriteWhitelist)
{
    StartWithListener(false);
    int32_t buffer = Buffer_Create(4, 0, 1);
    // Turns a raised script error into true. Another kind of exception is not caught and fails the
    // test.
    auto error = [](auto fn) {
        try {
            fn();
        } catch (const ZBQILException&) {
            return true;
        }
        return false;
    };
    EXPECT_TRUE(error([] { BufferAsync_GroupBegin("has space"); }));
    BufferAsync_GroupBegin("g");
    EXPECT_TRUE(error([] { BufferAsync_GroupBegin("h"); }));
    EXPECT_TRUE(error([] { BufferAsync_GroupEnd(); })); // nothing queued: the group stays open
    BufferAsync_Save(buffer, "x.bin", 0, -1);
    // The open group already holds a save, and a load is refused in it.
    EXPECT_TRUE(error([buffer] { BufferAsync_Load(buffer, "y.bin", 0, -1); }));
    BufferAsync_GroupEnd();
    D().RunFrames(1);
    // "temprloc" cannot open a write location outside the save area.
    RValue where = RValue_MakeUndefined();
    RValue_InitString(&where, "/tmp");
    EXPECT_EQ(BufferAsync_GroupOption("temprloc", &where), 0);
    RValue_Free(&where);
    std::string path;
    LoadSave_TranslateSavePath(path, "/tmp/escape.bin");
    // An empty path is how the translation refuses the location.
    EXPECT_EQ(path, "");
}

} // namespace
