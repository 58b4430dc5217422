#include "core/MemoryManager.h"

#include "core/Bucket.h"
#include "core/Thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

bool AllZero(const void* block, size_t size)
{
    auto* bytes = static_cast<const unsigned char*>(block);
    return std::all_of(bytes, bytes + size, [](unsigned char b) { return b == 0; });
}

class MemoryManagerTest : public testing::Test
{
protected:
    void SetUp() override { MemoryManager_EnablePools(true); }
    void TearDown() override
    {
        MemoryManager_SetFailureHook(nullptr);
        MemoryManager_SetLogSink(nullptr);
        MemoryManager_EnablePools(true);
    }
};

TEST_F(MemoryManagerTest, ZeroBytesGiveNull)
{
    EXPECT_EQ(MM_ALLOC(0, false), nullptr);
    EXPECT_EQ(MemoryManager_AllocAligned(0, 64, __FILE__, __LINE__, true), nullptr);
}

TEST_F(MemoryManagerTest, RequestsGoToTheirSizeClass)
{
    if (!MemoryManager_PoolsEnabled()) GTEST_SKIP() << "pools are not built in";
    struct Case
    {
        size_t request;
        size_t poolBlock; // 0: a header block from the C heap
    } cases[] = {{1, 8},     {8, 8},     {9, 16},    {16, 16},   {17, 32},   {33, 64},    {100, 128},
                 {129, 256}, {257, 512}, {512, 512}, {513, 0},   {4096, 0},  {16383, 0},  {16384, 16384},
                 {16385, 0}, {32768, 0}};
    for (const Case& c : cases) {
        void* block = MM_ALLOC(c.request, true);
        ASSERT_NE(block, nullptr) << c.request;
        EXPECT_EQ(MemoryManager_PoolBlockSize(block), c.poolBlock) << c.request;
        EXPECT_EQ(MemoryManager_IsOwnBlock(block), c.poolBlock == 0) << c.request;
        long long usable = MemoryManager_UsableSize(block);
        EXPECT_EQ(usable, static_cast<long long>(c.poolBlock ? c.poolBlock : c.request)) << c.request;
        EXPECT_TRUE(AllZero(block, static_cast<size_t>(usable))) << c.request;
        if (c.poolBlock) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % c.poolBlock, 0u) << c.request;
        }
        std::memset(block, 0xAB, static_cast<size_t>(usable));
        MM_FREE(block);
    }
}

TEST_F(MemoryManagerTest, PoolCountsFollowAllocationAndFree)
{
    if (!MemoryManager_PoolsEnabled()) GTEST_SKIP() << "pools are not built in";
    for (size_t request : {24u, 300u, 16384u}) {
        MemoryPoolStats before, during, after;
        ASSERT_TRUE(MemoryManager_GetPoolStats(request, &before));
        void* block = MM_ALLOC(request, false);
        ASSERT_TRUE(MemoryManager_GetPoolStats(request, &during));
        int perPage = (request == 16384 ? 0x40000 / 0x4000 : request == 300 ? 0x200000 / 512 : 0x40000 / 32) - 1;
        EXPECT_EQ(during.blocksInUse, before.blocksInUse + 1) << request;
        EXPECT_EQ(during.blocksFree, before.blocksFree - 1 + (during.pages - before.pages) * perPage) << request;
        MM_FREE(block);
        ASSERT_TRUE(MemoryManager_GetPoolStats(request, &after));
        EXPECT_EQ(after.blocksInUse, before.blocksInUse) << request;
        EXPECT_EQ(after.blocksFree + after.blocksInUse, during.blocksFree + during.blocksInUse) << request;
    }
    MemoryPoolStats none;
    EXPECT_FALSE(MemoryManager_GetPoolStats(513, &none));
    EXPECT_FALSE(MemoryManager_GetPoolStats(0, &none));
}

TEST_F(MemoryManagerTest, BlocksFromBeforeAndAfterInitAreBothFreed)
{
    MemoryManager_EnablePools(false);
    auto* early = static_cast<char*>(MM_ALLOC(24, true));
    ASSERT_NE(early, nullptr);
    EXPECT_TRUE(MemoryManager_IsOwnBlock(early)); // a header block, whatever its size
    EXPECT_EQ(MemoryManager_PoolBlockSize(early), 0u);
    std::strcpy(early, "made early");

    MemoryManager_Init();
    auto* late = static_cast<char*>(MM_ALLOC(24, true));
    ASSERT_NE(late, nullptr);
    if (MemoryManager_PoolsEnabled()) {
        EXPECT_EQ(MemoryManager_PoolBlockSize(late), 32u);
    }
    std::strcpy(late, "made late");

    // Resizing the early block after Init moves it into a pool block.
    early = static_cast<char*>(MM_REALLOC(early, 40));
    EXPECT_STREQ(early, "made early");
    MM_FREE(early);
    MM_FREE(late);
}

TEST_F(MemoryManagerTest, ReallocKeepsDataAndZeroFillsTheRest)
{
    for (bool pools : {true, false}) {
        MemoryManager_EnablePools(pools);
        auto* block = static_cast<unsigned char*>(MM_ALLOC(100, false));
        for (int i = 0; i < 100; ++i) block[i] = static_cast<unsigned char>(i + 1);
        auto* grown = static_cast<unsigned char*>(MM_REALLOC(block, 200));
        ASSERT_NE(grown, nullptr);
        for (int i = 0; i < 100; ++i) ASSERT_EQ(grown[i], i + 1) << "pools " << pools;
        EXPECT_TRUE(AllZero(grown + 100, 100)) << "pools " << pools;
        EXPECT_GE(MemoryManager_UsableSize(grown), 200);

        auto* shrunk = static_cast<unsigned char*>(MM_REALLOC(grown, 10));
        for (int i = 0; i < 10; ++i) ASSERT_EQ(shrunk[i], i + 1);

        EXPECT_EQ(MM_REALLOC(shrunk, 0), nullptr);

        auto* fresh = static_cast<unsigned char*>(MM_REALLOC(nullptr, 64));
        ASSERT_NE(fresh, nullptr);
        EXPECT_TRUE(AllZero(fresh, 64));
        MM_FREE(fresh);
    }
}

// A block that comes back from a free is dirty: what a caller reads of the new one must still be zero. With the
// clear flag (and through operator new) that is the whole block; without it the slack past the request, which a
// resize copies along. Each request takes the block just freed, so the stale bytes are really there.
TEST_F(MemoryManagerTest, ReusedBlocksAreZeroedWhereCallersLookAtThem)
{
    if (!MemoryManager_PoolsEnabled()) GTEST_SKIP() << "pools are not built in";
    enum Way { kNoClear, kClear, kNew };
    const size_t sizes[] = {1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 48, 63, 64, 65, 100, 127, 128, 129,
                            200, 255, 256, 257, 400, 496, 497, 511, 512, 16384};
    for (Way way : {kNoClear, kClear, kNew}) {
        if (way == kNew && !TAVRINE_REPLACES_NEW) continue;
        for (size_t size : sizes) {
            SCOPED_TRACE(testing::Message() << "way " << way << ", size " << size);
            auto get = [&] {
                return way == kNew ? ::operator new(size) : MM_ALLOC(size, way == kClear);
            };
            void* first = get();
            const long long usable = MemoryManager_UsableSize(first);
            ASSERT_GE(usable, static_cast<long long>(size));
            std::memset(first, 0xA5, static_cast<size_t>(usable));
            MM_FREE(first);
            auto* again = static_cast<unsigned char*>(get());
            ASSERT_EQ(static_cast<void*>(again), first) << "the thread's last freed block of the class comes back";
            if (way == kNoClear) {
                EXPECT_TRUE(AllZero(again + size, static_cast<size_t>(usable) - size));
            } else {
                EXPECT_TRUE(AllZero(again, static_cast<size_t>(usable)));
            }
            MM_FREE(again);
        }
    }
}

TEST_F(MemoryManagerTest, ReallocToTheUsableSizeKeepsTheBlock)
{
    void* block = MM_ALLOC(5, false);
    long long usable = MemoryManager_UsableSize(block);
    ASSERT_GE(usable, 5);
    EXPECT_EQ(MM_REALLOC(block, static_cast<size_t>(usable)), block);
    MM_FREE(block);
}

TEST_F(MemoryManagerTest, ReallocRefStoresTheResult)
{
    char* text = static_cast<char*>(MM_ALLOC(4, true));
    std::memcpy(text, "abc", 4);
    MemoryManager_ReallocRef(text, 1000, __FILE__, __LINE__);
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(MemoryManager_UsableSize(text), 1000);
    MM_FREE(text);
}

TEST_F(MemoryManagerTest, AlignedBlocks)
{
    struct Case
    {
        size_t size;
        size_t alignment;
    } cases[] = {{100, 128}, {1000, 4096}, {1, 16}, {5000, 64}, {16, 1u << 20}, {300, 512}, {40, 48}};
    for (bool pools : {true, false}) {
        MemoryManager_EnablePools(pools);
        for (const Case& c : cases) {
            size_t alignment = c.alignment == 48 ? 64 : c.alignment; // rounded up to a power of two
            auto* block = static_cast<unsigned char*>(
                MemoryManager_AllocAligned(c.size, c.alignment, __FILE__, __LINE__, true));
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u) << c.size << "@" << c.alignment;
            EXPECT_TRUE(AllZero(block, c.size)) << c.size << "@" << c.alignment;
            EXPECT_GE(MemoryManager_UsableSize(block), static_cast<long long>(c.size));
            // Either the underlying block itself (already aligned) or an aligned block: never foreign.
            EXPECT_TRUE(MemoryManager_IsOwnBlock(block) || MemoryManager_PoolBlockSize(block) != 0);
            std::memset(block, 0x5A, c.size);

            auto* moved = static_cast<unsigned char*>(MM_REALLOC(block, c.size + 10));
            for (size_t i = 0; i < c.size; ++i) ASSERT_EQ(moved[i], 0x5A);
            EXPECT_TRUE(AllZero(moved + c.size, 10));
            MM_FREE(moved);
        }
    }
}

TEST_F(MemoryManagerTest, FreeingAnAlignedBlockReleasesTheUnderlyingBlock)
{
    // A 4 KB alignment from the C heap is almost never met by the block start,
    // so the block is an aligned one with the tag in front of it.
    MemoryPoolStats before, after;
    bool counted = MemoryManager_GetPoolStats(16384, &before);
    std::vector<void*> blocks;
    for (int i = 0; i < 8; ++i) blocks.push_back(MemoryManager_AllocAligned(1000, 4096, __FILE__, __LINE__, false));
    for (void* b : blocks) EXPECT_TRUE(MemoryManager_IsOwnBlock(b));
    for (void* b : blocks) MM_FREE(b);
    for (void* b : blocks) EXPECT_FALSE(MemoryManager_IsOwnBlock(b)); // forgotten: nothing left registered

    if (MemoryManager_PoolsEnabled() && counted) {
        // 1 + 16383 underlying bytes: exactly a 16 KB pool block, already aligned.
        void* pooled = MemoryManager_AllocAligned(1, 16384, __FILE__, __LINE__, false);
        EXPECT_EQ(MemoryManager_PoolBlockSize(pooled), 16384u);
        MM_FREE(pooled);
        MemoryManager_GetPoolStats(16384, &after);
        EXPECT_EQ(after.blocksInUse, before.blocksInUse);
    }
}

TEST_F(MemoryManagerTest, OwnBlockTable)
{
    int onStack = 0;
    void* foreign = std::malloc(64);
    void* header = MM_ALLOC(2000, false);
    void* small = MM_ALLOC(8, false);
    void* aligned = MemoryManager_AllocAligned(3000, 1024, __FILE__, __LINE__, false);
    struct Case
    {
        const void* block;
        bool own;
        const char* what;
    } cases[] = {
        {nullptr, false, "null"},
        {&onStack, false, "stack"},
        {foreign, false, "C heap"},
        {header, true, "header block"},
        {aligned, true, "aligned block"},
        {small, !MemoryManager_PoolsEnabled(), "small block"},
    };
    for (const Case& c : cases) EXPECT_EQ(MemoryManager_IsOwnBlock(c.block), c.own) << c.what;
    EXPECT_EQ(MemoryManager_UsableSize(foreign), -1);
    EXPECT_EQ(MemoryManager_UsableSize(&onStack), -1);
    MM_FREE(header);
    MM_FREE(small);
    MM_FREE(aligned);
    // A block the manager did not hand out goes back to the C heap unchanged,
    // without the manager reading memory in front of it.
    MM_FREE(foreign);
    MM_FREE(nullptr);
}

TEST_F(MemoryManagerTest, ReallocOfAForeignBlockStops)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            void* foreign = std::malloc(32);
            MM_REALLOC(foreign, 64);
        },
        "Why are we reallocing a block that we didn't alloc\\?!");
}

TEST_F(MemoryManagerTest, OverwrittenHeaderIsCaughtOnFree)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto* block = static_cast<unsigned char*>(MM_ALLOC(2000, false));
            std::memset(block - 20, 0, 8); // an underrun over the guard words
            MM_FREE(block);
        },
        "tracking header overwritten");
}

std::string g_hookMessage;
bool g_hookFlag = false;
int g_hookCalls = 0;
void RecordingHook(const char* message, bool flag)
{
    g_hookMessage = message;
    g_hookFlag = flag;
    ++g_hookCalls;
}
std::string g_logged;
void RecordingSink(const char* text) { g_logged += text; }

TEST_F(MemoryManagerTest, FailedAllocationGoesThroughTheHook)
{
    const size_t huge = SIZE_MAX / 2;
    g_hookCalls = 0;
    EXPECT_EQ(MM_ALLOC(huge, false), nullptr); // no hook installed: just null
    EXPECT_EQ(g_hookCalls, 0);

    MemoryManager_SetFailureHook(RecordingHook);
    MemoryManager_SetLogSink(RecordingSink);
    g_logged.clear();
    EXPECT_EQ(MM_ALLOC(huge, false), nullptr);
    EXPECT_EQ(g_hookCalls, 1);
    EXPECT_TRUE(g_hookFlag);
    EXPECT_EQ(g_hookMessage, "Memory allocation failed: Attempting to allocate " + std::to_string(huge) + " bytes\n");
    EXPECT_EQ(g_logged.rfind("Total memory used = ", 0), 0u) << g_logged;

    EXPECT_EQ(MemoryManager_AllocAligned(huge, 64, __FILE__, __LINE__, false), nullptr);
    EXPECT_EQ(g_hookCalls, 2);
}

TEST_F(MemoryManagerTest, FailedAllocationOnAnotherThreadStopsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            MemoryManager_SetFailureHook(RecordingHook);
            Thread worker;
            Thread::Start(
                &worker,
                [](Thread*) -> int64_t {
                    MM_ALLOC(SIZE_MAX / 2, false);
                    return 0;
                },
                nullptr, "worker", 1);
            Thread::Wait(&worker);
        },
        "Memory allocation failed: Attempting to allocate");
    // The hook was never called on the worker: it would have returned and let the thread go on.
}

TEST_F(MemoryManagerTest, ReportTotalGivesTheMeasuredFigure)
{
    MemoryManager_SetLogSink(RecordingSink);
    g_logged.clear();
    struct Seen
    {
        std::string name;
        long long bytes = -1;
    } seen;
    MemoryManager_ReportTotal(
        [](void* user, const char* name, long long bytes) {
            auto* s = static_cast<Seen*>(user);
            s->name = name;
            s->bytes = bytes;
        },
        &seen);
    EXPECT_EQ(seen.name, "totalUsed");
    char expected[128];
    std::snprintf(expected, sizeof expected, "Total memory used = %lld(0x%08llx) bytes\n", seen.bytes,
                  static_cast<unsigned long long>(seen.bytes));
    EXPECT_EQ(g_logged, expected);
}

// Pool pages are carved from large-page regions: each is 64-byte aligned, none overlaps another (across the end
// of a region too), every byte is usable, and the heap measurement counts them as memory in use.
TEST_F(MemoryManagerTest, PoolPagesComeFromRegionsAndCountAsInUse)
{
    long long before = 0;
    MemoryManager_MeasureHeap(&before, nullptr);
    constexpr size_t kPage = (size_t{1} << 20) + 272; // the 256-byte pool's page
    std::vector<char*> pages;
    for (int i = 0; i < 40; ++i) { // more than one region's worth
        auto* page = static_cast<char*>(MemoryManager_AllocPoolPage(kPage));
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(page) % 64, 0u);
        page[0] = 'a';
        page[kPage - 1] = 'z';
        pages.push_back(page);
    }
    std::sort(pages.begin(), pages.end());
    for (size_t i = 1; i < pages.size(); ++i)
        EXPECT_GE(static_cast<size_t>(pages[i] - pages[i - 1]), kPage);
    for (char* page : pages)
        EXPECT_TRUE(page[0] == 'a' && page[kPage - 1] == 'z');
    long long after = 0;
    MemoryManager_MeasureHeap(&after, nullptr);
    EXPECT_GE(after - before, static_cast<long long>(40 * kPage));
}

TEST_F(MemoryManagerTest, PoolBytesCountFreePoolBlocks)
{
    if (!MemoryManager_PoolsEnabled()) GTEST_SKIP() << "pools are not built in";
    long long sum = 0;
    for (size_t request : {8u, 16u, 32u, 64u, 128u, 256u, 512u, 16384u}) {
        MemoryPoolStats stats;
        ASSERT_TRUE(MemoryManager_GetPoolStats(request, &stats));
        sum += static_cast<long long>(stats.blocksFree) * stats.blockSize;
    }
    EXPECT_EQ(MemoryManager_PoolBytes(), sum);

    static CBucket<0x8000, 0x100000, 0> frames;
    void* frame = frames.Alloc();
    MemoryManager_RegisterBucket(&frames, true);
    EXPECT_EQ(MemoryManager_PoolBytes(), sum + 30LL * 0x8000);
    frames.Free(frame);
    EXPECT_EQ(MemoryManager_PoolBytes(), sum + 31LL * 0x8000);

    long long inUse = 0, held = 0;
    MemoryManager_MeasureHeap(&inUse, &held);
    EXPECT_GE(held, sum + 31LL * 0x8000);
}

TEST_F(MemoryManagerTest, EventLogWritesFramedRecords)
{
    std::string path = testing::TempDir() + "memory_events.bin";
    std::remove(path.c_str());
    auto readAll = [&] {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    auto record = [](const std::string& text) {
        std::string r = "EVNT";
        uint32_t n = static_cast<uint32_t>(text.size());
        for (int i = 0; i < 4; ++i) r += static_cast<char>((n >> (8 * i)) & 0xFF);
        return r + text;
    };

    MemoryManager_LogEvent("nothing open %d", 1); // no file: ignored
    ASSERT_TRUE(MemoryManager_OpenEventLog(path.c_str(), 64));
    MemoryManager_LogEvent("alloc %d", 42);
    EXPECT_EQ(readAll(), ""); // still in the buffer
    std::string longText(700, 'q');
    MemoryManager_LogEvent("%s", longText.c_str());
    MemoryManager_CloseEventLog();
    EXPECT_EQ(readAll(), record("alloc 42") + record(std::string(511, 'q')));

    std::remove(path.c_str());
    ASSERT_TRUE(MemoryManager_OpenEventLog(path.c_str(), 0));
    MemoryManager_LogEvent("free %s", "x");
    EXPECT_EQ(readAll(), record("free x")); // unbuffered: written at once
    MemoryManager_CloseEventLog();
    std::remove(path.c_str());
}

TEST_F(MemoryManagerTest, FrameHookCountsFrames)
{
    long long before = MemoryManager_FrameCount();
    MemoryManager_OnMainLoopStart();
    MemoryManager_NextFrame();
    MemoryManager_NextFrame();
    EXPECT_EQ(MemoryManager_FrameCount(), before + 2);
}

#if TAVRINE_REPLACES_NEW
TEST_F(MemoryManagerTest, OperatorNewUsesTheManagerAndZeroFills)
{
    int* numbers = new int[3];
    EXPECT_EQ(MemoryManager_PoolBlockSize(numbers), 16u);
    EXPECT_TRUE(AllZero(numbers, 3 * sizeof(int)));
    delete[] numbers;

    struct alignas(256) Wide
    {
        char bytes[40];
    };
    auto* wide = new Wide;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(wide) % 256, 0u);
    EXPECT_TRUE(AllZero(wide, sizeof(Wide)));
    delete wide;

    void* a = ::operator new(0);
    void* b = ::operator new(0);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(a, b);
    ::operator delete(a);
    ::operator delete(b);

    EXPECT_THROW((void)::operator new(SIZE_MAX / 2), std::bad_alloc);
    EXPECT_EQ(::operator new(SIZE_MAX / 2, std::nothrow), nullptr);
}
#endif

// Blocks of a class freed by the thousand (a sweep letting go of a frame's texts) overflow the thread's cache,
// which keeps its batches whole in the class; allocations by the thousand afterwards take them back. Every block
// comes back once, no page is made for the second round, and the counts treat the kept blocks as free.
TEST_F(MemoryManagerTest, BlocksFreedByTheThousandComeBackOnceWithoutNewPages)
{
    if (!MemoryManager_PoolsEnabled()) GTEST_SKIP() << "pools are not built in";
    struct Row
    {
        size_t request;
        int perPage;
        int count;
    };
    const Row rows[] = {{12, 0x40000 / 16 - 1, 3000}, {29, 0x40000 / 32 - 1, 3000}, {100, 0x80000 / 128 - 1, 2000},
                        {512, 0x200000 / 512 - 1, 1500}, {16384, 0x40000 / 0x4000 - 1, 40}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "request " << row.request);
        auto fillAll = [&](std::vector<unsigned char*>& blocks, unsigned tag) {
            for (size_t i = 0; i < blocks.size(); ++i) std::memset(blocks[i], static_cast<int>(tag + i), row.request);
        };
        auto intact = [&](const std::vector<unsigned char*>& blocks, unsigned tag) {
            for (size_t i = 0; i < blocks.size(); ++i)
                for (size_t b = 0; b < row.request; ++b)
                    if (blocks[i][b] != static_cast<unsigned char>(tag + i)) return false;
            return true;
        };
        MemoryPoolStats before, freed, again, after;
        ASSERT_TRUE(MemoryManager_GetPoolStats(row.request, &before));
        std::vector<unsigned char*> blocks(static_cast<size_t>(row.count));
        for (auto& block : blocks) block = static_cast<unsigned char*>(MM_ALLOC(row.request, false));
        fillAll(blocks, 1);
        EXPECT_TRUE(intact(blocks, 1));
        for (auto* block : blocks) MM_FREE(block);
        ASSERT_TRUE(MemoryManager_GetPoolStats(row.request, &freed));
        EXPECT_EQ(freed.blocksInUse, before.blocksInUse);
        EXPECT_EQ(freed.blocksInUse + freed.blocksFree, freed.pages * row.perPage);

        std::vector<unsigned char*> second(static_cast<size_t>(row.count));
        for (auto& block : second) block = static_cast<unsigned char*>(MM_ALLOC(row.request, true));
        std::vector<unsigned char*> sorted = second;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a block handed out twice";
        for (auto* block : second) EXPECT_TRUE(AllZero(block, row.request));
        fillAll(second, 7);
        EXPECT_TRUE(intact(second, 7)) << "two live blocks overlap";
        ASSERT_TRUE(MemoryManager_GetPoolStats(row.request, &again));
        EXPECT_EQ(again.pages, freed.pages) << "the freed blocks serve the second round";
        EXPECT_EQ(again.blocksInUse, before.blocksInUse + row.count);
        EXPECT_EQ(again.blocksInUse + again.blocksFree, again.pages * row.perPage);
        for (auto* block : second) MM_FREE(block);
        ASSERT_TRUE(MemoryManager_GetPoolStats(row.request, &after));
        EXPECT_EQ(after.blocksInUse, before.blocksInUse);
        EXPECT_EQ(after.blocksInUse + after.blocksFree, after.pages * row.perPage);
    }
}

// Batches kept by one thread serve another: a thread frees thousands of blocks and ends; the main thread's next
// thousands come from them, with no page made.
TEST_F(MemoryManagerTest, BlocksAThreadFreedByTheThousandServeAnother)
{
    if (!MemoryManager_PoolsEnabled()) GTEST_SKIP() << "pools are not built in";
    constexpr size_t kRequest = 40;
    constexpr int kCount = 4000;
    std::vector<void*> blocks(kCount);
    for (auto& block : blocks) block = MM_ALLOC(kRequest, false);
    MemoryPoolStats made;
    ASSERT_TRUE(MemoryManager_GetPoolStats(kRequest, &made));
    Thread freer;
    ASSERT_TRUE(Thread::Start(
        &freer,
        [](Thread* self) -> int64_t {
            for (void* block : *static_cast<std::vector<void*>*>(self->m_pUserData)) MM_FREE(block);
            return 0;
        },
        &blocks, "freer", eThreadPriority_Normal));
    Thread::Wait(&freer);
    std::vector<void*> again(kCount);
    for (auto& block : again) block = MM_ALLOC(kRequest, true);
    MemoryPoolStats taken;
    ASSERT_TRUE(MemoryManager_GetPoolStats(kRequest, &taken));
    EXPECT_EQ(taken.pages, made.pages);
    std::sort(again.begin(), again.end());
    EXPECT_EQ(std::adjacent_find(again.begin(), again.end()), again.end()) << "a block handed out twice";
    for (void* block : again) MM_FREE(block);
}

// Four threads allocate and free blocks of one class in bursts larger than their caches hold, so that batches go
// back to the class and come out of it again on every thread at once: no block is ever held by two threads (each
// fills its blocks and checks the fill before freeing them).
TEST_F(MemoryManagerTest, BurstsOnFourThreadsPassKeptBatchesWithoutSharingABlock)
{
    if (!MemoryManager_PoolsEnabled()) GTEST_SKIP() << "pools are not built in";
    constexpr size_t kRequest = 48;
    constexpr int kBurst = 700;
    std::atomic<int> failures{0};
    auto burst = [&](int index) {
        std::vector<unsigned char*> blocks(kBurst);
        for (int round = 0; round < 40; ++round) {
            const auto tag = static_cast<unsigned char>(index * 64 + round);
            for (auto& block : blocks) {
                block = static_cast<unsigned char*>(MM_ALLOC(kRequest, false));
                std::memset(block, tag, kRequest);
            }
            for (auto* block : blocks) {
                if (!std::all_of(block, block + kRequest, [tag](unsigned char b) { return b == tag; }))
                    failures.fetch_add(1);
                MM_FREE(block);
            }
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back(burst, i);
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
}

// A thread's own values destroyed after its cache went away (a thread-local object made before the thread's first
// pooled allocation) allocate from the class directly; kept batches serve them before the bucket's other blocks.
struct LateAllocation
{
    const std::vector<void*>* kept = nullptr;
    bool tookKept = false;
    bool ran = false;
    ~LateAllocation()
    {
        if (kept == nullptr) return;
        void* block = MM_ALLOC(40, false);
        tookKept = std::find(kept->begin(), kept->end(), block) != kept->end();
        ran = true;
        MM_FREE(block);
        g_lateResult.store(tookKept ? 1 : 2);
    }
    static std::atomic<int> g_lateResult;
};
std::atomic<int> LateAllocation::g_lateResult{0};

TEST_F(MemoryManagerTest, AnAllocationAfterTheThreadsCacheWentTakesAKeptBatch)
{
    if (!MemoryManager_PoolsEnabled()) GTEST_SKIP() << "pools are not built in";
    constexpr int kCount = 3000;
    std::vector<void*> blocks(kCount);
    for (auto& block : blocks) block = MM_ALLOC(40, false);
    for (void* block : blocks) MM_FREE(block); // all but the cache's last ones are kept as batches
    LateAllocation::g_lateResult.store(0);
    std::thread late([&blocks] {
        thread_local LateAllocation probe; // made first, so destroyed after the thread's cache
        probe.kept = &blocks;
        // The thread's cache comes to life through another class: the batches' class stays empty in it, so the
        // late allocation finds nothing of its own to take.
        MM_FREE(MM_ALLOC(200, false));
    });
    late.join();
    EXPECT_EQ(LateAllocation::g_lateResult.load(), 1) << "0: never ran; 2: came from elsewhere than the batches";
    // Take the rest back so that later tests find the class as they would.
    std::vector<void*> rest(kCount);
    for (auto& block : rest) block = MM_ALLOC(40, false);
    for (void* block : rest) MM_FREE(block);
}

// Eight threads allocate, fill, check and free blocks of every class, and
// hand a share of their blocks to a neighbour to free. A block handed to two
// owners at once would have its fill overwritten.
struct StressShared
{
    std::atomic<int> failures{0};
    std::atomic<int> ready{0};
    std::mutex handLock;
    std::vector<std::pair<unsigned char*, uint32_t>> handed[8];
};
struct StressArgs
{
    StressShared* shared;
    int index;
};

size_t StressSize(uint32_t x)
{
    static const size_t sizes[] = {1, 7, 8, 12, 16, 24, 31, 48, 64, 100, 128, 200, 256, 400, 512, 16384, 600, 3000};
    return sizes[x % (sizeof sizes / sizeof sizes[0])];
}

bool CheckFill(const unsigned char* block, size_t size, uint32_t tag)
{
    for (size_t i = 0; i < size; ++i)
        if (block[i] != static_cast<unsigned char>(tag + i)) return false;
    return true;
}

int64_t StressRoutine(Thread* self)
{
    auto* args = static_cast<StressArgs*>(self->m_pUserData);
    StressShared& shared = *args->shared;
    shared.ready.fetch_add(1);
    while (shared.ready.load() < 8) {
    }
    uint32_t x = 0x9E3779B9u * static_cast<uint32_t>(args->index + 1);
    struct Live
    {
        unsigned char* block;
        size_t size;
        uint32_t tag;
    };
    std::vector<Live> live;
    live.reserve(128);
    for (int round = 0; round < 20000; ++round) {
        x = x * 1664525u + 1013904223u;
        if (live.size() < 96 && (x >> 28) < 10) {
            size_t size = StressSize(x >> 8);
            auto* block = static_cast<unsigned char*>(MM_ALLOC(size, (x & 1) != 0));
            if (!block) {
                shared.failures.fetch_add(1);
                continue;
            }
            if ((x & 1) != 0 && !std::all_of(block, block + size, [](unsigned char b) { return b == 0; }))
                shared.failures.fetch_add(1);
            uint32_t tag = (static_cast<uint32_t>(args->index) << 24) ^ static_cast<uint32_t>(round);
            for (size_t i = 0; i < size; ++i) block[i] = static_cast<unsigned char>(tag + i);
            live.push_back({block, size, tag});
        } else if (!live.empty()) {
            size_t pick = (x >> 4) % live.size();
            Live item = live[pick];
            live[pick] = live.back();
            live.pop_back();
            if (!CheckFill(item.block, item.size, item.tag)) shared.failures.fetch_add(1);
            if ((x & 6) == 0) {
                // Let the next thread free it.
                std::lock_guard<std::mutex> guard(shared.handLock);
                shared.handed[(args->index + 1) % 8].push_back({item.block, static_cast<uint32_t>(item.size)});
            } else {
                MM_FREE(item.block);
            }
        }
        if ((round & 255) == 0) {
            std::vector<std::pair<unsigned char*, uint32_t>> mine;
            {
                std::lock_guard<std::mutex> guard(shared.handLock);
                mine.swap(shared.handed[args->index]);
            }
            for (auto& h : mine) MM_FREE(h.first);
        }
    }
    for (Live& item : live) {
        if (!CheckFill(item.block, item.size, item.tag)) shared.failures.fetch_add(1);
        MM_FREE(item.block);
    }
    return 0;
}

TEST_F(MemoryManagerTest, EightThreadsNeverShareABlockAndCountsComeBack)
{
    const size_t classes[] = {8, 16, 32, 64, 128, 256, 512, 16384};
    const int perPage[] = {0x20000 / 8 - 1,    0x40000 / 16 - 1,   0x40000 / 32 - 1,    0x80000 / 64 - 1,
                           0x80000 / 128 - 1,  0x100000 / 256 - 1, 0x200000 / 512 - 1,  0x40000 / 0x4000 - 1};
    {
        // The first thread of the process sets up lasting bookkeeping; keep it out of the counts.
        Thread warmUp;
        Thread::Start(&warmUp, [](Thread*) -> int64_t { return 0; }, nullptr, "warm-up", eThreadPriority_Normal);
        Thread::Wait(&warmUp);
    }
    MemoryPoolStats before[8];
    for (int c = 0; c < 8; ++c) MemoryManager_GetPoolStats(classes[c], &before[c]);

    auto* shared = new StressShared;
    StressArgs args[8];
    Thread threads[8];
    for (int i = 0; i < 8; ++i) {
        args[i] = {shared, i};
        ASSERT_TRUE(Thread::Start(&threads[i], StressRoutine, &args[i], "stress", eThreadPriority_Normal));
    }
    for (Thread& t : threads) Thread::Wait(&t);
    for (auto& list : shared->handed)
        for (auto& h : list) MM_FREE(h.first);
    EXPECT_EQ(shared->failures.load(), 0);
    delete shared;

    // The threads' caches went back to their classes when the threads ended.
    for (int c = 0; c < 8; ++c) {
        MemoryPoolStats after;
        MemoryManager_GetPoolStats(classes[c], &after);
        EXPECT_EQ(after.blocksInUse, before[c].blocksInUse) << classes[c];
        EXPECT_EQ(after.blocksInUse + after.blocksFree, after.pages * perPage[c]) << classes[c];
    }
}

// Running with the allocator locked takes every lock of the allocation path, while other threads allocate: a class
// that makes a page enters it in the page table under its own lock, so the locks must be taken in the order the
// allocation takes them or the two wait for each other for good. Threads make pages of the 16 KB class (a page
// every 15 blocks) while another thread runs with the allocator locked over and over; the whole must end (a
// process that stays stuck for minutes is stopped with a message in place of hanging the suite).
#if defined(__SANITIZE_THREAD__)
#define MM_TEST_UNDER_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MM_TEST_UNDER_THREAD_SANITIZER 1
#endif
#endif
TEST_F(MemoryManagerTest, RunningWithTheAllocatorLockedBesideThreadsMakingPagesEnds)
{
    if (!MemoryManager_PoolsEnabled()) GTEST_SKIP() << "pools are not built in";
#ifdef MM_TEST_UNDER_THREAD_SANITIZER
    // The race detector follows at most 64 locks held at once by a thread; the routine holds every registry shard's.
    GTEST_SKIP() << "the thread sanitizer cannot follow that many locks held at once";
#endif
    std::mutex doneLock;
    std::condition_variable doneSignal;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> hold(doneLock);
        if (!doneSignal.wait_for(hold, std::chrono::minutes(3), [&] { return done; })) {
            std::fputs("RunningWithTheAllocatorLockedBesideThreadsMakingPagesEnds: the locks wait for each other\n",
                       stderr);
            std::abort();
        }
    });
    std::atomic<int> makersLeft{4};
    std::thread locker([&] {
        while (makersLeft.load() > 0) MemoryManager_RunWithAllocatorLocked([](void*) {}, nullptr);
    });
    std::vector<std::thread> makers;
    std::vector<std::vector<void*>> made(4);
    for (int t = 0; t < 4; ++t) {
        made[static_cast<size_t>(t)].reserve(150);
        makers.emplace_back([&, t] {
            for (int i = 0; i < 150; ++i) made[static_cast<size_t>(t)].push_back(MM_ALLOC(16384, false));
            makersLeft.fetch_sub(1);
        });
    }
    for (std::thread& maker : makers) maker.join();
    locker.join();
    {
        std::lock_guard<std::mutex> hold(doneLock);
        done = true;
    }
    doneSignal.notify_one();
    watchdog.join();
    for (auto& blocks : made) {
        for (void* block : blocks) {
            EXPECT_NE(block, nullptr);
            MM_FREE(block);
        }
    }
}

#undef MM_TEST_UNDER_THREAD_SANITIZER

// A pool of the manager's kind (its pages come from the regions and go into the page table) whose pages a test can
// see: the page table must answer for exactly the blocks of each page, whatever lies around them. Its pages stay
// in the table for good (the manager never drops pages), so the pools are made once and never destroyed; nothing
// but the lookups below ever touches their blocks.
class VisiblePool final : public CBucketBase
{
public:
    VisiblePool(size_t blockSize, size_t pageSize) : CBucketBase(blockSize, pageSize, true) {}
    char* NewestPage() const { return static_cast<char*>(m_pPages); }
    char* PageBefore(char* page) const { return *reinterpret_cast<char**>(page); }
};

struct PoolRow
{
    size_t blockSize;
    size_t pageSize;
};
constexpr PoolRow kPoolRows[] = {{8, 0x20000},   {16, 0x40000},   {32, 0x40000},    {64, 0x80000},
                                 {128, 0x80000}, {256, 0x100000}, {512, 0x200000}, {0x4000, 0x40000}};

// Each row's pool with two pages made one after the other (in the regions, usually side by side, so that one
// granule of the page table holds the end of the first and the start of the second).
VisiblePool& TwoPagePool(const PoolRow& row)
{
    static VisiblePool* pools[std::size(kPoolRows)] = {};
    const size_t index = static_cast<size_t>(&row - kPoolRows);
    if (!pools[index]) {
        auto* pool = new VisiblePool(row.blockSize, row.pageSize);
        for (int i = 0; i <= pool->BlocksPerPage(); ++i) pool->Alloc();
        pools[index] = pool;
    }
    return *pools[index];
}

TEST_F(MemoryManagerTest, ThePageTableAnswersForExactlyTheBlocksOfEachPage)
{
    for (const PoolRow& row : kPoolRows) {
        SCOPED_TRACE(testing::Message() << "block size " << row.blockSize);
        VisiblePool& pool = TwoPagePool(row);
        ASSERT_EQ(pool.PageCount(), 2);
        const size_t size = row.blockSize;
        for (char* page : {pool.NewestPage(), pool.PageBefore(pool.NewestPage())}) {
            char* first = pool.FirstBlock(page);
            char* last = first + size * static_cast<size_t>(pool.BlocksPerPage() - 1);
            const size_t inside = size >= 16 ? 8 : 4;
            struct Case
            {
                const char* at;
                size_t blockSize;
                const char* what;
            } cases[] = {
                {first, size, "first block"},
                {first + size, size, "second block"},
                {first + size * static_cast<size_t>(pool.BlocksPerPage() / 2), size, "middle block"},
                {last, size, "last block"},
                {first + inside, 0, "inside the first block"},
                {last + inside, 0, "inside the last block"},
                {last + size, 0, "past the last block, in the page's slack"},
                {page, 0, "the page's start"},
                {page + 8, 0, "the page's link to its pool"},
            };
            for (const Case& c : cases) {
                EXPECT_EQ(MemoryManager_PoolBlockSize(c.at), c.blockSize) << c.what;
                EXPECT_EQ(MemoryManager_UsableSize(c.at), c.blockSize ? static_cast<long long>(c.blockSize) : -1)
                    << c.what;
                EXPECT_FALSE(MemoryManager_IsOwnBlock(c.at)) << c.what;
            }
        }
    }
}

TEST_F(MemoryManagerTest, FreeingAnAddressInsideAPoolPageButNoBlockStops)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const PoolRow& row = kPoolRows[3];
    VisiblePool& pool = TwoPagePool(row);
    char* first = pool.FirstBlock(pool.NewestPage());
    char* last = first + row.blockSize * static_cast<size_t>(pool.BlocksPerPage() - 1);
    EXPECT_DEATH(MM_FREE(first + 16), "Freeing an address inside a memory pool block");
    EXPECT_DEATH(MM_FREE(last + row.blockSize), "Freeing an address inside a memory pool block");
    EXPECT_DEATH(MM_FREE(pool.NewestPage() + 8), "Freeing an address inside a memory pool block");
}

// Bursts of allocations and frees of one class, of every length up to a few bins, so that a thread's bin fills,
// puts its full chain behind, gives a batch to the class, runs dry and takes its batch back over and over, in
// every order: no block is ever handed out while it is live, every live block keeps its fill, and after every
// burst the counts say exactly how many blocks are live.
TEST_F(MemoryManagerTest, BurstsAcrossABinsBatchStepsKeepEveryBlockAndTheCountsExact)
{
    if (!MemoryManager_PoolsEnabled()) GTEST_SKIP() << "pools are not built in";
    struct Row
    {
        size_t request;
        int perPage;
    } rows[] = {{6, 0x20000 / 8 - 1}, {24, 0x40000 / 32 - 1}, {100, 0x80000 / 128 - 1},
                {300, 0x200000 / 512 - 1}, {16384, 0x40000 / 0x4000 - 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "request " << row.request);
        // The test's own blocks stay out of the classes counted: the list of live blocks is made at its full
        // size first (a C-heap block), and the set's nodes are 64-byte blocks, a class no row uses.
        std::vector<std::pair<unsigned char*, unsigned char>> live;
        live.reserve(600);
        std::set<unsigned char*> held;
        MemoryPoolStats before;
        ASSERT_TRUE(MemoryManager_GetPoolStats(row.request, &before));
        uint32_t x = 2463534242u;
        int failures = 0;
        for (int burst = 0; burst < 400 && failures == 0; ++burst) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            const int length = 1 + static_cast<int>(x % 150);
            const bool allocate = live.size() < 20 || (live.size() < 400 && (x >> 8) % 2 == 0);
            for (int i = 0; i < length; ++i) {
                if (allocate) {
                    auto* block = static_cast<unsigned char*>(MM_ALLOC(row.request, (i & 1) != 0));
                    if (!block || !held.insert(block).second) {
                        ADD_FAILURE() << (block ? "a live block handed out again" : "no block") << ", burst " << burst;
                        ++failures;
                        break;
                    }
                    const auto tag = static_cast<unsigned char>(burst * 7 + i);
                    std::memset(block, tag, row.request);
                    live.emplace_back(block, tag);
                } else {
                    if (live.empty()) break;
                    const size_t pick = (x >> 3 ^ static_cast<uint32_t>(i) * 2654435761u) % live.size();
                    unsigned char* const block = live[pick].first;
                    const unsigned char tag = live[pick].second;
                    live[pick] = live.back();
                    live.pop_back();
                    if (!std::all_of(block, block + row.request, [tag](unsigned char b) { return b == tag; }))
                        ++failures;
                    held.erase(block);
                    MM_FREE(block);
                }
            }
            MemoryPoolStats now;
            ASSERT_TRUE(MemoryManager_GetPoolStats(row.request, &now));
            ASSERT_EQ(now.blocksInUse, before.blocksInUse + static_cast<int>(live.size())) << "after burst " << burst;
            ASSERT_EQ(now.blocksInUse + now.blocksFree, now.pages * row.perPage) << "after burst " << burst;
        }
        EXPECT_EQ(failures, 0) << "a live block handed out again, or a live block's fill overwritten";
        for (auto& item : live) MM_FREE(item.first);
        MemoryPoolStats after;
        ASSERT_TRUE(MemoryManager_GetPoolStats(row.request, &after));
        EXPECT_EQ(after.blocksInUse, before.blocksInUse);
    }
}

} // namespace
