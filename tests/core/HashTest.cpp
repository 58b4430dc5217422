/*
 * Checks a hash map that chains its nodes in a fixed number of buckets and holds pointers to
 * values. Ownership is the rule to watch: Clear and the map's destructor delete the values still
 * inside, while Delete only unlinks the node and leaves the value to the caller. The tests
 * therefore fetch a value with Find before deleting its key. Tracked values write their id to a
 * log when destroyed, which shows what was deleted and in which order.
 */
#include "core/Hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

struct Base
{
    virtual ~Base() = default;
};

// Records its own destruction; deleted through a Base pointer to check the virtual destructor is used.
struct Tracked : Base
{
    Tracked(int id, std::vector<int>* log) : id(id), log(log) {}
    ~Tracked() override { log->push_back(id); }
    int id;
    std::vector<int>* log;
};

} // namespace

TEST(Hash, KeysOfOneBucketAreFoundByTheirOwnKey)
{
    // Declared before the map, so it still exists when the map's destructor deletes values that
    // write to it.
    std::vector<int> log;
    Hash<Base> map(512);
    EXPECT_EQ(map.BucketCount(), 512);
    auto* a = new Tracked(1, &log);
    auto* b = new Tracked(2, &log);
    // 100000, 100512 and 101024 lie 512 apart, so the mask 511 sends all three to bucket 160 and
    // only the key comparison separates them.
    map.Insert(100000, a);
    map.Insert(100512, b);
    EXPECT_EQ(100000 & map.Mask(), 100512 & map.Mask());
    EXPECT_EQ(map.Find(100000), a);
    EXPECT_EQ(map.Find(100512), b);
    EXPECT_EQ(map.Find(101024), nullptr);
    EXPECT_EQ(map.Count(), 2);
}

TEST(Hash, DuplicateKeysFindTheEarlierNodeUntilItIsRemoved)
{
    std::vector<int> log;
    Hash<Base> map(16);
    auto* first = new Tracked(1, &log);
    auto* second = new Tracked(2, &log);
    map.Insert(7, first);
    map.Insert(23, new Tracked(3, &log)); // same bucket, between the two
    map.Insert(7, second);
    // Insert does not replace: bucket 7 now holds the keys 7, 23, 7 in that order, and the search
    // stops at the first match.
    EXPECT_EQ(map.Find(7), first);
    ASSERT_TRUE(map.Delete(7));
    EXPECT_EQ(map.Find(7), second);
    EXPECT_TRUE(log.empty()) << "removing a node must not delete its value";
    // The node is unlinked, so the map will not delete this value any more.
    delete first;
    EXPECT_EQ(map.Count(), 2);
    EXPECT_FALSE(map.Delete(8));
}

TEST(Hash, DeleteFixesBucketEnds)
{
    std::vector<int> log;
    Hash<Base> map(4);
    // All in bucket 1: remove the middle, the last, then the first, checking links each time.
    map.Insert(1, new Tracked(1, &log));
    map.Insert(5, new Tracked(5, &log));
    map.Insert(9, new Tracked(9, &log));
    map.Insert(13, new Tracked(13, &log));
    auto keysOfBucket = [&] {
        std::vector<int32_t> keys;
        for (auto* n = map.Buckets()[1].first; n; n = n->next)
            keys.push_back(n->key);
        std::vector<int32_t> backwards;
        // Following prev from the last node and inserting at the front must rebuild the same
        // order; a wrong prev or last pointer shows up as a difference.
        for (auto* n = map.Buckets()[1].last; n; n = n->prev)
            backwards.insert(backwards.begin(), n->key);
        EXPECT_EQ(keys, backwards);
        return keys;
    };
    auto take = [&](int32_t key) {
        // Fetched first, since after Delete the map can no longer lead to the value.
        Base* v = map.Find(key);
        ASSERT_TRUE(map.Delete(key));
        delete v;
    };
    take(5);
    EXPECT_EQ(keysOfBucket(), (std::vector<int32_t>{1, 9, 13}));
    take(13);
    EXPECT_EQ(keysOfBucket(), (std::vector<int32_t>{1, 9}));
    take(1);
    EXPECT_EQ(keysOfBucket(), (std::vector<int32_t>{9}));
    take(9);
    EXPECT_EQ(keysOfBucket(), (std::vector<int32_t>{}));
    EXPECT_EQ(map.Buckets()[1].last, nullptr);
    EXPECT_EQ(map.Count(), 0);
    // 17 also falls into bucket 1, so this shows that an emptied bucket can take a first node
    // again.
    map.Insert(17, new Tracked(17, &log));
    EXPECT_EQ(keysOfBucket(), (std::vector<int32_t>{17}));
}

TEST(Hash, DestroyingDeletesEveryValueFromTheLastBucket)
{
    std::vector<int> log;
    {
        Hash<Base> map(8);
        for (int k : {0, 8, 3, 7, 15, -1})
            map.Insert(k, new Tracked(k, &log));
        // -1 & 7 == 7: bucket 7 holds 7, 15, -1 in that order.
    }
    // The buckets are emptied from 7 down to 0, each in insertion order: 7, 15, -1, then 3, then
    // 0, 8.
    EXPECT_EQ(log, (std::vector<int>{7, 15, -1, 3, 0, 8}));
}

TEST(Hash, ClearEmptiesAndTheMapStaysUsable)
{
    std::vector<int> log;
    Hash<Base> map(8);
    for (int k = 0; k < 20; ++k)
        map.Insert(k, new Tracked(k, &log));
    map.Clear();
    // Unlike Delete, Clear destroys the values, so all 20 have logged themselves.
    EXPECT_EQ(log.size(), 20u);
    EXPECT_EQ(map.Count(), 0);
    EXPECT_EQ(map.Find(3), nullptr);
    EXPECT_EQ(map.begin(), map.end());
    auto* t = new Tracked(3, &log);
    map.Insert(3, t);
    EXPECT_EQ(map.Find(3), t);
}

TEST(Hash, IterationIsBucketOrderThenInsertionOrder)
{
    std::vector<int> log;
    Hash<Base> map(4);
    for (int k : {6, 1, 2, 5, 9, 0})
        map.Insert(k, new Tracked(k, &log));
    std::vector<int32_t> keys;
    for (auto& node : map)
        keys.push_back(node.key);
    // With mask 3, key 0 is in bucket 0, keys 1, 5 and 9 in bucket 1, and 6 and 2 in bucket 2,
    // where 6 comes first because it was inserted first.
    EXPECT_EQ(keys, (std::vector<int32_t>{0, 1, 5, 9, 6, 2}));
}

TEST(Hash, MatchesModelOverRandomOperations)
{
    struct Value : Base
    {
        explicit Value(int v) : v(v) {}
        int v;
    };
    std::mt19937 rng(2024);
    Hash<Base> map(64);
    std::unordered_map<int32_t, int> model;
    std::uniform_int_distribution<int32_t> pickKey(-500, 2500);
    for (int i = 0; i < 30000; ++i) {
        int32_t key = pickKey(rng);
        int op = static_cast<int>(rng() % 3);
        // A key already present is not inserted, because the map would keep both nodes while the
        // model holds one. Such a step becomes a lookup instead.
        if (op == 0 && !model.count(key)) {
            int v = static_cast<int>(rng());
            map.Insert(key, new Value(v));
            model[key] = v;
        } else if (op == 1) {
            Base* found = map.Find(key);
            bool had = model.erase(key) > 0;
            ASSERT_EQ(found != nullptr, had) << i;
            ASSERT_EQ(map.Delete(key), had);
            // Does nothing if the key was absent and the pointer is null.
            delete found;
        } else {
            Base* found = map.Find(key);
            auto it = model.find(key);
            ASSERT_EQ(found != nullptr, it != model.end()) << i;
            if (found) {
                ASSERT_EQ(static_cast<Value*>(found)->v, it->second);
            }
        }
        ASSERT_EQ(map.Count(), static_cast<int32_t>(model.size()));
    }
    int visited = 0;
    for (auto& node : map) {
        ++visited;
        ASSERT_TRUE(model.count(node.key));
    }
    // Every visited key is in the model and keys are unique here, so equal numbers mean that no
    // node was missed or repeated.
    EXPECT_EQ(visited, static_cast<int>(model.size()));
}

// With mixed buckets, strided ids share no bucket more than a few at a time, and every operation still finds
// the right node.
TEST(Hash, MixedBucketsSpreadStridedIds)
{
    std::vector<int> log;
    {
        // With a plain mask of 511 every multiple of 4096 would fall into bucket 0 and form one
        // chain of 512.
        Hash<Base, HashMixedBuckets> map(512);
        for (int i = 0; i < 512; ++i)
            map.Insert(i * 4096, new Tracked(i, &log));
        int32_t longest = 0;
        for (int32_t b = 0; b < map.BucketCount(); ++b) {
            int32_t n = 0;
            for (auto* node = map.Buckets()[b].first; node != nullptr; node = node->next)
                ++n;
            longest = std::max(longest, n);
        }
        EXPECT_LE(longest, 8);
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ(static_cast<Tracked*>(map.Find(i * 4096))->id, i);
        Base* taken = map.Find(3 * 4096);
        EXPECT_TRUE(map.Delete(3 * 4096));
        EXPECT_EQ(map.Find(3 * 4096), nullptr);
        delete taken;
        EXPECT_EQ(map.Count(), 511);
    }
    // The map's destructor deleted 511 values and the test deleted the one it had taken out.
    EXPECT_EQ(log.size(), 512u);
}
