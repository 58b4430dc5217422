// The runner interface table: its fixed layout, the data slots, and the adapters with rules of their own.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "extension/RunnerInterface.h"
#include "extension/RunnerInterfaceTable.h"
#include "io/AsyncRequests.h"
#include "io/BufferTable.h"
#include "io/LoadSave.h"
#include "library/DsMap.h"
#include "library/DsTables.h"
#include "library/LibraryFixture.h"

namespace {

// Fills a runner interface table afresh for each test, calls through its slots and checks the
// effect with the runner's own functions. Whitelist entries and buffers live outside the fixture,
// so TearDown clears them before the base fixture goes down. The buffer event test plays the async
// queue's part by hand: it runs the request's completion, then frees the requests, so that the
// buffer can be looked at between the two stages.
class RunnerInterfaceTest : public LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        Extension_FillRunnerInterface(&table);
    }
    void TearDown() override
    {
        FileWhitelist_Clear();
        Buffer_FreeAll();
        LibraryFixture::TearDown();
    }
    ZBRunnerInterface table;
};

TEST_F(RunnerInterfaceTest, EverySlotIsFilledExceptTheReservedOne)
{
    // Views the table as an array of pointers, which works only while its members are
    // pointer-sized and lie without gaps. A member added or moved shifts the slot numbers checked
    // here.
    auto slots = reinterpret_cast<void* const*>(&table);
    // The comparison works both ways: slot 31 must be null and the other 80 must not be.
    for (int i = 0; i < 81; ++i)
        EXPECT_EQ(slots[i] == nullptr, i == 31) << "slot " << i;
    EXPECT_EQ(table.AsyncIdCounter, AsyncRequest_IdCounter());
    ASSERT_NE(table.ReservedFlag, nullptr);
    EXPECT_EQ(*table.ReservedFlag, 0);
}

TEST_F(RunnerInterfaceTest, Base64AsksForOneGroupMoreThanTheTextNeeds)
{
    char out[16];
    // Three bytes encode to 4 characters. One spare group of 4 is asked for on top, so 8 is the
    // smallest size accepted and 7 is refused, although the text and its terminator take only 5.
    EXPECT_FALSE(table.Base64_EncodeChecked("abc", 3, out, 7));
    EXPECT_FALSE(table.Base64_EncodeChecked("abc", 3, out, 3));
    ASSERT_TRUE(table.Base64_EncodeChecked("abc", 3, out, 8));
    EXPECT_STREQ(out, "YWJj");
    // Four bytes encode to 8 characters, so the limit is 8 + 4 = 12.
    EXPECT_FALSE(table.Base64_EncodeChecked("abcd", 4, out, 11));
    EXPECT_TRUE(table.Base64_EncodeChecked("abcd", 4, out, 12));
    EXPECT_STREQ(out, "YWJjZA==");
}

TEST_F(RunnerInterfaceTest, BufferContentOfEmptyAndUnknownBuffers)
{
    int32_t buffer = table.Buffer_Create(16, 1, 1);
    ASSERT_GE(buffer, 0);
    // Starts as a dummy non-null pointer, and the size as -1, so the checks show that the call
    // wrote both.
    void* memory = reinterpret_cast<void*>(1);
    int32_t size = -1;
    // Nothing has been written yet: the call succeeds with null and 0, although 16 bytes were
    // asked for at creation.
    EXPECT_TRUE(table.Buffer_GetContent(buffer, &memory, &size));
    EXPECT_EQ(memory, nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_FALSE(table.Buffer_GetContent(buffer + 100, &memory, &size));
    EXPECT_EQ(table.Buffer_SetContent(buffer + 100, 0, "ab", 2, true, false), -1);

    // Three bytes at offset 2 end at 5, and that becomes the content size, not the 16 of the
    // creation.
    EXPECT_GE(table.Buffer_SetContent(buffer, 2, "xyz", 3, true, false), 0);
    ASSERT_TRUE(table.Buffer_GetContent(buffer, &memory, &size));
    ASSERT_EQ(size, 5);
    EXPECT_EQ(std::memcmp(static_cast<char*>(memory) + 2, "xyz", 3), 0);
    // The content is handed over as memory the caller must free through the table.
    table.Code_Free(memory);
}

TEST_F(RunnerInterfaceTest, WhitelistEntriesAreAddedOnceAndNotUnderAListedFolder)
{
    // Repeating a folder, or naming a file already beneath it, counts as success and not as an
    // error.
    EXPECT_TRUE(table.FileWhitelist_AddReadFolder("/data/games"));
    EXPECT_TRUE(table.FileWhitelist_AddReadFolder("/data/games"));
    EXPECT_TRUE(table.FileWhitelist_AddReadFile("/data/games/level.txt"));
    EXPECT_TRUE(FileWhitelist_Covers(false, "/data/games/level.txt", true));
    EXPECT_FALSE(FileWhitelist_Covers(true, "/data/games/level.txt", false)); // the write list is apart
    EXPECT_TRUE(table.FileWhitelist_AddWriteFile("/tmp/out.txt"));
    EXPECT_TRUE(FileWhitelist_Covers(true, "/tmp/out.txt", false));
    // With true as the last argument a file listed by its own name is not covered, while one
    // beneath a listed folder is, as with level.txt above.
    EXPECT_FALSE(FileWhitelist_Covers(true, "/tmp/out.txt", true));
}

TEST_F(RunnerInterfaceTest, DebugPrintingKeepsTheFirst1023Bytes)
{
    // Static so that the captureless hook can use it; it therefore keeps its content between runs
    // and is cleared first.
    static std::vector<std::string> lines;
    lines.clear();
    Console_SetDebuggerHook([](const char* text) { lines.emplace_back(text); });
    std::string longText(1500, 'x');
    table.Console_DebugPrintf("%s", longText.c_str());
    table.Console_OutputPrintf("%s%%d", "100");
    // Unhooked before the checks, since a failing ASSERT returns at once and would leave the hook
    // in place.
    Console_SetDebuggerHook(nullptr);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::string(1023, 'x'));
    EXPECT_EQ(lines[1], "100%d"); // not formatted a second time
}

TEST_F(RunnerInterfaceTest, StructsAndValuesThroughTheTable)
{
    RValue s = RValue_MakeUndefined();
    table.Struct_Create(&s);
    Keep(s);
    ASSERT_EQ(table.RValue_GetKind(&s), KIND_OBJECT);
    table.Struct_AddReal(&s, "speed", 2.5);
    table.Struct_AddString(&s, "name", "ship");
    RValue* speed = s.obj->FindOrAllocVarByName("speed");
    ASSERT_NE(speed, nullptr);
    EXPECT_EQ(table.RValue_GetReal(speed), 2.5);
    EXPECT_EQ(TextOf(*s.obj->FindOrAllocVarByName("name")), "ship");

    RValue reals = RValue_MakeUndefined();
    const double values[3] = {1, 2, 3};
    table.RValue_SetRealArray(&reals, 3, values);
    Keep(reals);
    EXPECT_EQ(Reals(reals), (std::vector<double>{1, 2, 3}));

    RValue text = RValue_MakeUndefined();
    table.RValue_SetString(&text, "abc");
    // Freed by hand and not given to Keep, because the freeing itself is under test.
    table.RValue_FreeAndClear(&text);
    EXPECT_EQ(RValue_Kind(&text), KIND_UNDEFINED);
}

} // namespace

TEST_F(RunnerInterfaceTest, ABufferEventDeliversItsMapAndFreesTheBufferAfterwards)
{
    // Empties the queue, so that the head read below is the request queued here.
    AsyncRequest_FreeAll();
    int32_t buffer = Buffer_Create(8, 1, 1);
    int32_t map = DsMap_CreateWithPairs(1, "type", 0.0, "from a library");
    table.Async_QueueBufferEvent(map, buffer, 70);
    HTTP_REQ_CONTEXT* request = AsyncRequest_Head();
    ASSERT_NE(request, nullptr);
    int32_t delivered = -1;
    // The completion returns the event number given at queueing and writes the map's id through
    // its last argument.
    EXPECT_EQ(request->completion(request, request->userData, &delivered), 70);
    EXPECT_EQ(delivered, map);
    EXPECT_NE(Buffer_Get(buffer), nullptr) << "the buffer lives until the event is over";
    // Freeing the request is what frees the buffer. The map is left to the test, which destroys it
    // at the end.
    AsyncRequest_FreeAll();
    EXPECT_EQ(Buffer_Get(buffer), nullptr);
    DS_DestroyMap(map);
}
