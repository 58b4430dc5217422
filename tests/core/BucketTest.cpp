#include "core/Bucket.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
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

// Blocks given back are handed out again first (last given, first taken), and the blocks of a page never used come
// after them from the highest address down: the order of a page that pushes all its blocks on the free list when it
// is made. Checked against that model over a long mix of single and chained takes and gives across pages.
TEST(Bucket, HandOutOrderIsThatOfAPagePushingAllItsBlocksAtOnce)
{
    CBucket<32, 0x1000, 0> bucket;
    const int perPage = bucket.BlocksPerPage();
    std::vector<char*> model; // the free list as an eagerly filled page would hold it, top last
    std::vector<char*> held;
    uint32_t seed = 7;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    // The model's answer for one take; a new page (the model's list is empty) is laid out from the block handed out.
    auto expectTake = [&](char* got) {
        if (model.empty()) {
            char* first = got - static_cast<ptrdiff_t>(perPage - 1) * 32;
            for (int k = 0; k < perPage; ++k)
                model.push_back(first + k * 32);
        }
        ASSERT_EQ(got, model.back());
        model.pop_back();
        for (int b = 8; b < 32; ++b) ASSERT_EQ(got[b], 'x');
    };
    for (int step = 0; step < 4000; ++step) {
        const uint32_t r = next();
        if (held.empty() || r % 3 != 0) {
            if (r % 7 == 0) {
                void* chain = nullptr;
                const int n = 1 + static_cast<int>(r % 9);
                ASSERT_EQ(bucket.TakeChain(n, &chain), n);
                std::vector<char*> taken;
                for (void* b = chain; b; b = *static_cast<void**>(b))
                    taken.push_back(static_cast<char*>(b));
                ASSERT_EQ(taken.size(), size_t(n));
                // Pushed on the chain as taken: the first taken is the last in the chain.
                for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
                    ASSERT_NO_FATAL_FAILURE(expectTake(*it));
                    // The chain's links are in the blocks' first bytes; what follows is still the page's fill.
                    std::memset(*it, 'x', 8);
                    held.push_back(*it);
                }
            } else {
                auto* b = static_cast<char*>(bucket.Alloc());
                ASSERT_NO_FATAL_FAILURE(expectTake(b));
                held.push_back(b);
            }
        } else {
            const size_t at = r % held.size();
            char* b = held[at];
            held.erase(held.begin() + static_cast<ptrdiff_t>(at));
            std::memset(b, 'x', 32); // the page's fill, which the model expects when it is handed out again
            ASSERT_TRUE(bucket.Free(b));
            model.push_back(b);
        }
        ASSERT_EQ(bucket.BlocksFree(), static_cast<int>(model.size()));
        ASSERT_EQ(bucket.BlocksInUse(), static_cast<int>(held.size()));
    }
    EXPECT_GT(bucket.PageCount(), 2);
    EXPECT_EQ(bucket.Check(), bucket.BlocksFree());
    for (char* b : held)
        ASSERT_TRUE(bucket.Free(b));
    EXPECT_EQ(bucket.Check(), bucket.BlocksFree());
    bucket.Reset();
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
