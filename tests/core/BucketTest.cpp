#include "core/Bucket.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

namespace {

template <typename Bucket>
void CheckPageLayout(Bucket& bucket, int blockSize, int perPage)
{
    SCOPED_TRACE(blockSize);
    EXPECT_EQ(bucket.BlockSize(), blockSize);
    EXPECT_EQ(bucket.BlocksPerPage(), perPage);
    std::vector<char*> blocks;
    for (int i = 0; i < perPage; ++i) blocks.push_back(static_cast<char*>(bucket.Alloc()));
    EXPECT_EQ(bucket.PageCount(), 1);
    EXPECT_EQ(bucket.BlocksInUse(), perPage);
    EXPECT_EQ(bucket.BlocksFree(), 0);
    for (int i = 0; i < perPage; ++i) {
        ASSERT_NE(blocks[i], nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks[i]) % static_cast<uintptr_t>(blockSize), 0u);
        // Handed out from the highest address down, one block apart.
        if (i > 0) {
            EXPECT_EQ(blocks[i - 1] - blocks[i], blockSize);
        }
        // A fresh page is filled with 'x'; the first 8 bytes held the free-list link.
        for (int b = 8; b < blockSize; ++b) ASSERT_EQ(blocks[i][b], 'x');
    }
    // The next block needs a second page.
    void* more = bucket.Alloc();
    EXPECT_EQ(bucket.PageCount(), 2);
    EXPECT_EQ(bucket.BlocksFree(), perPage - 1);
    bucket.Free(more);
    for (char* b : blocks) EXPECT_TRUE(bucket.Free(b));
    EXPECT_EQ(bucket.BlocksInUse(), 0);
    EXPECT_EQ(bucket.BlocksFree(), 2 * perPage);
    EXPECT_EQ(bucket.Check(), 2 * perPage);
    bucket.Reset();
    EXPECT_EQ(bucket.PageCount(), 0);
    EXPECT_EQ(bucket.BlocksFree(), 0);
}

TEST(Bucket, PageLayoutOfEachShape)
{
    CBucket<8, 0x20000, 0> b8;
    CheckPageLayout(b8, 8, 0x20000 / 8 - 1);
    CBucket<16, 0x100000, 0> cells;
    CheckPageLayout(cells, 16, 0x100000 / 16 - 1);
    CBucket<0x4000, 0x40000, 0> b16k;
    CheckPageLayout(b16k, 0x4000, 15);
    CBucket<0x8000, 0x100000, 0> frames;
    CheckPageLayout(frames, 0x8000, 31);
}

TEST(Bucket, FreedBlockIsTheNextOneHandedOut)
{
    CBucket<32, 0x1000, 0> bucket;
    void* a = bucket.Alloc();
    void* b = bucket.Alloc();
    EXPECT_NE(a, b);
    ASSERT_TRUE(bucket.Free(a));
    EXPECT_EQ(bucket.Alloc(), a);
    bucket.Free(a);
    bucket.Free(b);
    bucket.Reset();
}

TEST(Bucket, UnpooledBucketRefusesBlocksItDoesNotOwn)
{
    CBucket<64, 0x1000, 0> bucket;
    CBucket<64, 0x1000, 0> other;
    auto* mine = static_cast<char*>(bucket.Alloc());
    void* theirs = other.Alloc();
    void* heap = std::malloc(64);
    int local = 0;
    EXPECT_FALSE(bucket.Free(theirs));
    EXPECT_FALSE(bucket.Free(heap));
    EXPECT_FALSE(bucket.Free(&local));
    EXPECT_FALSE(bucket.Free(mine + 8)); // inside a block, not its start
    EXPECT_FALSE(bucket.Free(nullptr));
    EXPECT_EQ(bucket.BlocksInUse(), 1);
    EXPECT_TRUE(bucket.Free(mine));
    EXPECT_EQ(bucket.BlocksInUse(), 0);
    std::free(heap);
    other.Free(theirs);
    bucket.Reset();
    other.Reset();
}

TEST(Bucket, BlocksAreDistinctAcrossPages)
{
    CBucket<128, 0x1000, 0> bucket;
    std::set<void*> seen;
    std::vector<void*> all;
    for (int i = 0; i < 200; ++i) {
        void* b = bucket.Alloc();
        ASSERT_TRUE(seen.insert(b).second);
        all.push_back(b);
    }
    EXPECT_EQ(bucket.PageCount(), (200 + 30) / 31);
    for (void* b : all) bucket.Free(b);
    bucket.Reset();
}

// Chains move many blocks at once: a take spans pages as Alloc would, its blocks are distinct and linked through
// their first 8 bytes onto what the chain held, the counts follow, and a give takes blocks off the chain's head
// (stopping at its end) and makes them the next ones handed out.
TEST(Bucket, ChainsMoveBlocksInBulk)
{
    CBucket<64, 0x1000, 0> bucket; // 63 blocks a page
    void* chain = nullptr;
    EXPECT_EQ(bucket.TakeChain(100, &chain), 100);
    EXPECT_EQ(bucket.PageCount(), 2);
    EXPECT_EQ(bucket.BlocksInUse(), 100);
    EXPECT_EQ(bucket.BlocksFree(), 2 * 63 - 100);
    std::set<void*> seen;
    for (void* b = chain; b != nullptr; b = *static_cast<void**>(b)) {
        ASSERT_TRUE(seen.insert(b).second);
        ASSERT_TRUE(bucket.OwnsAddress(b));
    }
    EXPECT_EQ(seen.size(), 100u);

    void* head = chain;
    void* second = *static_cast<void**>(head);
    EXPECT_EQ(bucket.GiveChain(1, &chain), 1);
    EXPECT_EQ(chain, second);
    EXPECT_EQ(bucket.Alloc(), head) << "the block given back is the next one handed out";
    *static_cast<void**>(head) = chain; // back onto the chain
    chain = head;

    EXPECT_EQ(bucket.GiveChain(40, &chain), 40);
    EXPECT_EQ(bucket.BlocksInUse(), 60);
    EXPECT_EQ(bucket.GiveChain(1000, &chain), 60) << "a give stops at the chain's end";
    EXPECT_EQ(chain, nullptr);
    EXPECT_EQ(bucket.BlocksInUse(), 0);
    EXPECT_EQ(bucket.BlocksFree(), 2 * 63);
    EXPECT_EQ(bucket.Check(), 2 * 63);
    bucket.Reset();
}

} // namespace
