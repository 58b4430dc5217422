// The remembered set on its own, against a plain set as oracle: membership, the dense order a walk sees, and the
// membership bits, while its position map grows a few members at a time and objects come and go.
#include <gtest/gtest.h>

#include <algorithm>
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

TEST_F(RememberedSetTest, MembershipHoldsWhileTheMapGrowsInShares)
{
    std::vector<ZBObjectBase*> objects;
    for (int i = 0; i < 6000; ++i)
        objects.push_back(NewStruct());
    CRememberedSet set(16);
    std::set<ZBObjectBase*> oracle;
    std::mt19937 rng(11);
    int growths = 0;
    bool wasGrowing = false;
    for (int round = 0; round < 40000; ++round) {
        ZBObjectBase* o = objects[rng() % objects.size()];
        const unsigned action = rng() % 10;
        if (action < 6) {
            set.Insert(o);
            oracle.insert(o);
        } else if (action < 9) {
            set.Remove(o);
            oracle.erase(o);
        } else {
            set.MoveSome(static_cast<int32_t>(rng() % 64));
        }
        if (set.Growing() && !wasGrowing) ++growths;
        wasGrowing = set.Growing();
        if (round % 997 == 0) ExpectSame(set, oracle, objects);
    }
    ExpectSame(set, oracle, objects);
    EXPECT_GE(growths, 5) << "the map should have grown several times";
    // Removing every member, in the middle of a growth or not, leaves it empty.
    for (ZBObjectBase* o : objects)
        set.Remove(o);
    EXPECT_EQ(set.Count(), 0);
    for (ZBObjectBase* o : objects)
        EXPECT_FALSE(set.Contains(o));
}

// A removal moves the last member into the freed position; when that carries a member not walked yet below the
// walk's cursor, the walker is told, whichever map holds the positions.
TEST_F(RememberedSetTest, RemovalReportsAMemberCarriedBelowTheCursorDuringGrowth)
{
    std::vector<ZBObjectBase*> objects;
    CRememberedSet set(64);
    int32_t inserted = 0;
    while (!set.Growing()) {
        objects.push_back(NewStruct());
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

} // namespace
