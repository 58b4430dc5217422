// The remembered set on its own, against a plain set as oracle: membership, the dense order a walk sees, and the
// membership bits, while its position map grows a few members at a time and objects come and go.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "core/RememberedSet.h"
#include "support/HeapFixture.h"

namespace {

class RememberedSetTest : public HeapFixture
{
protected:
    // Every member is found, every other object is not, and the dense array holds exactly the members.
    static void ExpectSame(const CRememberedSet& set, const std::set<ZBObjectBase*>& oracle,
                           const std::vector<ZBObjectBase*>& everyone)
    {
        ASSERT_EQ(set.Count(), static_cast<int32_t>(oracle.size()));
        std::set<ZBObjectBase*> walked;
        for (int32_t i = 0; i < set.Count(); ++i)
            walked.insert(set.At(i));
        ASSERT_EQ(walked, oracle);
        for (ZBObjectBase* o : everyone) {
            ASSERT_EQ(set.Contains(o), oracle.count(o) == 1);
            // A member always carries the set's bit.
            if (oracle.count(o) == 1 && set.MembershipBit() != 0) {
                ASSERT_NE(o->m_rememberedIn & set.MembershipBit(), 0u);
            }
        }
    }
};

// Five sets against five plain sets: an object keeps its position itself in three of the sets it is in and sits in
// the position maps of the others, sets are emptied in one go now and then (leaving stale claims behind), and the
// maps grow a few members at a time.
TEST_F(RememberedSetTest, MembershipHoldsAcrossSetsWhileTheMapsGrowInShares)
{
    std::vector<ZBObjectBase*> objects;
    for (int i = 0; i < 800; ++i)
        objects.push_back(NewStruct());
    CRememberedSet sets[5] = {CRememberedSet(16), CRememberedSet(16), CRememberedSet(16), CRememberedSet(16),
                             CRememberedSet(16)};
    std::set<ZBObjectBase*> oracles[5];
    std::mt19937 rng(11);
    int growths = 0;
    bool wasGrowing[5] = {};
    for (int round = 0; round < 60000; ++round) {
        ZBObjectBase* o = objects[rng() % objects.size()];
        const int k = static_cast<int>(rng() % 5);
        const unsigned action = rng() % 1000;
        if (action < 700) {
            sets[k].Insert(o);
            oracles[k].insert(o);
        } else if (action < 900) {
            sets[k].Remove(o);
            oracles[k].erase(o);
        } else if (action < 998) {
            sets[k].MoveSome(static_cast<int32_t>(rng() % 64));
        } else {
            sets[k].Clear();
            oracles[k].clear();
        }
        for (int j = 0; j < 5; ++j) {
            if (sets[j].Growing() && !wasGrowing[j]) ++growths;
            wasGrowing[j] = sets[j].Growing();
        }
        if (round % 1999 == 0)
            for (int j = 0; j < 5; ++j)
                ExpectSame(sets[j], oracles[j], objects);
    }
    for (int j = 0; j < 5; ++j)
        ExpectSame(sets[j], oracles[j], objects);
    EXPECT_GE(growths, 5) << "the position maps should have grown several times";
    // Removing every member, in the middle of a growth or not, leaves them empty.
    for (ZBObjectBase* o : objects)
        for (CRememberedSet& set : sets)
            set.Remove(o);
    for (const CRememberedSet& set : sets) {
        EXPECT_EQ(set.Count(), 0);
        for (ZBObjectBase* o : objects)
            EXPECT_FALSE(set.Contains(o));
    }
}

// A set emptied in one go gives its bit back while its former members still name it as a home. When a new set
// takes that bit, those names must not pass for membership: removing a former member leaves the new set's member
// at the same position alone, and the former member can join the new set.
TEST_F(RememberedSetTest, StaleClaimsOfAReusedBitAreNotMembership)
{
    ZBObjectBase* former = NewStruct();
    ZBObjectBase* member = NewStruct();
    CRememberedSet first(16);
    first.Insert(former);
    const uint32_t bit = first.MembershipBit();
    ASSERT_NE(bit, 0u);
    first.Clear();
    // Sets are made until one is given the bit again.
    std::vector<std::unique_ptr<CRememberedSet>> made;
    CRememberedSet* reused = nullptr;
    for (int i = 0; i < 64 && reused == nullptr; ++i) {
        made.push_back(std::make_unique<CRememberedSet>(16));
        if (made.back()->MembershipBit() == bit) reused = made.back().get();
    }
    ASSERT_NE(reused, nullptr);
    reused->Insert(member);
    EXPECT_FALSE(reused->Contains(former));
    EXPECT_EQ(reused->Remove(former), nullptr);
    EXPECT_EQ(reused->Count(), 1);
    EXPECT_TRUE(reused->Contains(member));
    reused->Insert(former);
    EXPECT_EQ(reused->Count(), 2);
    EXPECT_TRUE(reused->Contains(former));
    reused->Remove(member);
    EXPECT_EQ(reused->Count(), 1);
    EXPECT_EQ(reused->At(0), former);
    EXPECT_TRUE(reused->Contains(former));
    EXPECT_FALSE(reused->Contains(member));
}

// A removal moves the last member into the freed position; when that carries a member not walked yet below the
// walk's cursor, the walker is told, whichever map holds the positions.
TEST_F(RememberedSetTest, RemovalReportsAMemberCarriedBelowTheCursorDuringGrowth)
{
    std::vector<ZBObjectBase*> objects;
    // The objects keep their positions in three other sets, so this set's position map holds them and grows.
    CRememberedSet first(16), second(16), third(16);
    CRememberedSet set(64);
    int32_t inserted = 0;
    while (!set.Growing()) {
        objects.push_back(NewStruct());
        first.Insert(objects.back());
        second.Insert(objects.back());
        third.Insert(objects.back());
        set.Insert(objects.back());
        ++inserted;
    }
    ASSERT_GT(set.Count(), 20);
    // Members 0..9 are walked; the last member is not.
    ZBObjectBase* last = set.At(set.Count() - 1);
    EXPECT_EQ(set.Remove(set.At(3), 10), last);
    EXPECT_EQ(set.At(3), last);
    EXPECT_TRUE(set.Contains(last));
    // Carried into a position the walk has not reached: nothing to report.
    EXPECT_EQ(set.Remove(set.At(12), 10), nullptr);
    EXPECT_EQ(set.Count(), inserted - 2);
}

// One object in forty sets: three keep its position in the object, the others in their maps, and the sets made
// once the 32 bits are all taken have none and always look up. Leaving every other set and joining again keeps
// each set's members right.
TEST_F(RememberedSetTest, AnObjectInMoreSetsThanHomesAndBits)
{
    ZBObjectBase* o = NewStruct();
    ZBObjectBase* other = NewStruct();
    std::vector<std::unique_ptr<CRememberedSet>> sets;
    for (int i = 0; i < 40; ++i) {
        sets.push_back(std::make_unique<CRememberedSet>(16));
        sets.back()->Insert(other);
        sets.back()->Insert(o);
    }
    EXPECT_EQ(sets.back()->MembershipBit(), 0u);
    for (int i = 0; i < 40; i += 2)
        sets[i]->Remove(o);
    for (int i = 0; i < 40; ++i) {
        const bool member = i % 2 == 1;
        EXPECT_EQ(sets[i]->Contains(o), member) << "set " << i;
        EXPECT_EQ(sets[i]->Count(), member ? 2 : 1) << "set " << i;
        EXPECT_EQ(sets[i]->At(0), other) << "set " << i;
    }
    for (int i = 0; i < 40; ++i) {
        sets[i]->Insert(o);
        sets[i]->Remove(other);
        EXPECT_EQ(sets[i]->Count(), 1) << "set " << i;
        EXPECT_EQ(sets[i]->At(0), o) << "set " << i;
    }
    // Its position moved from 1 to 0 in every set: each finds it there.
    for (int i = 0; i < 40; ++i) {
        sets[i]->Insert(other);
        sets[i]->Remove(o);
        EXPECT_EQ(sets[i]->Count(), 1) << "set " << i;
        EXPECT_EQ(sets[i]->At(0), other) << "set " << i;
        EXPECT_FALSE(sets[i]->Contains(o)) << "set " << i;
    }
}

// A set that is emptied in one go takes a new bit: its former members do not read as possible members, and one
// inserted again is found.
TEST_F(RememberedSetTest, ClearedSetTakesANewBit)
{
    ZBObjectBase* a = NewStruct();
    ZBObjectBase* b = NewStruct();
    CRememberedSet set(16);
    set.Insert(a);
    const uint32_t before = set.MembershipBit();
    ASSERT_NE(before, 0u);
    set.Clear();
    EXPECT_NE(set.MembershipBit(), before);
    EXPECT_EQ(a->m_rememberedIn & set.MembershipBit(), 0u);
    EXPECT_FALSE(set.Contains(a));
    set.Insert(b);
    set.Insert(a);
    EXPECT_TRUE(set.Contains(a));
    EXPECT_TRUE(set.Contains(b));
    EXPECT_EQ(set.Count(), 2);
}

// A set of several thousand members keeps them in chunks: the walk sees them in insertion order across the
// chunks' edges, a removal carries the last member (in the last chunk) into the first one, members emptied from
// the end shrink it past an edge, and a cleared set fills its chunks again from the start.
TEST_F(RememberedSetTest, MembersAcrossChunksKeepTheirOrderAndPositions)
{
    constexpr int32_t kMembers = 3 * 4096 + 100;
    std::vector<ZBObjectBase*> objects;
    CRememberedSet set(16);
    for (int32_t i = 0; i < kMembers; ++i) {
        objects.push_back(NewStruct());
        set.Insert(objects.back());
    }
    ASSERT_EQ(set.Count(), kMembers);
    for (int32_t i = 0; i < kMembers; ++i)
        ASSERT_EQ(set.At(i), objects[i]) << i;
    int32_t walked = 0;
    set.ForEach([&](ZBObjectBase* o) { EXPECT_EQ(o, objects[walked++]); });
    EXPECT_EQ(walked, kMembers);

    // Removing member 5 moves the last one there, and that one's position follows it: it can still be removed.
    EXPECT_EQ(set.Remove(objects[5], 6), objects[kMembers - 1]);
    EXPECT_EQ(set.At(5), objects[kMembers - 1]);
    set.Remove(objects[kMembers - 1]);
    EXPECT_EQ(set.At(5), objects[kMembers - 2]);
    EXPECT_FALSE(set.Contains(objects[5]));
    EXPECT_FALSE(set.Contains(objects[kMembers - 1]));
    EXPECT_TRUE(set.Contains(objects[4096]));
    // Emptied from the end down into the first chunk: the members left are the first ones.
    for (int32_t i = kMembers - 3; i >= 4000; --i)
        set.Remove(objects[i]);
    ASSERT_EQ(set.Count(), 4000);
    for (int32_t i = 0; i < set.Count(); ++i)
        ASSERT_EQ(set.At(i), i == 5 ? objects[kMembers - 2] : objects[i]) << i;
    // Filled again past the edges it had.
    for (int32_t i = 4000; i < kMembers - 2; ++i)
        set.Insert(objects[i]);
    EXPECT_EQ(set.Count(), kMembers - 2);
    EXPECT_EQ(set.At(kMembers - 3), objects[kMembers - 3]);
    set.Clear();
    EXPECT_EQ(set.Count(), 0);
    for (int32_t i = 0; i < 5000; ++i)
        set.Insert(objects[kMembers - 1 - i]);
    for (int32_t i = 0; i < 5000; ++i)
        ASSERT_EQ(set.At(i), objects[kMembers - 1 - i]) << i;
    EXPECT_TRUE(set.Contains(objects[kMembers - 5000]));
    EXPECT_FALSE(set.Contains(objects[0]));
    // A retired set gives its memory back in shares, its chunks included.
    set.BeginRetire();
    int32_t shares = 0;
    while (!set.DiscardSome(16 << 10))
        ASSERT_LT(++shares, 1000);
    EXPECT_GE(shares, 2);
}

} // namespace
