// The remembered set on its own, against a plain set as oracle: membership, the positions a walk sees, and the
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
    // The members a walk of the positions finds, each once.
    static std::vector<ZBObjectBase*> Walk(const CRememberedSet& set)
    {
        std::vector<ZBObjectBase*> members;
        for (int32_t i = 0; i < set.Extent(); ++i)
            if (ZBObjectBase* o = set.At(i)) members.push_back(o);
        return members;
    }

    // Every member is found, every other object is not, and the positions hold exactly the members.
    static void ExpectSame(const CRememberedSet& set, const std::set<ZBObjectBase*>& oracle,
                           const std::vector<ZBObjectBase*>& everyone)
    {
        ASSERT_EQ(set.Count(), static_cast<int32_t>(oracle.size()));
        const std::vector<ZBObjectBase*> members = Walk(set);
        ASSERT_EQ(members.size(), oracle.size()) << "a member at two positions";
        std::set<ZBObjectBase*> walked(members.begin(), members.end());
        ASSERT_EQ(walked, oracle);
        std::set<ZBObjectBase*> each;
        set.ForEach([&each](ZBObjectBase* o) { each.insert(o); });
        ASSERT_EQ(each, oracle);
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
    reused->Remove(former);
    EXPECT_EQ(reused->Count(), 1);
    EXPECT_EQ(reused->At(0), member);
    EXPECT_TRUE(reused->Contains(member));
    reused->Insert(former);
    EXPECT_EQ(reused->Count(), 2);
    EXPECT_TRUE(reused->Contains(former));
    reused->Remove(member);
    EXPECT_EQ(reused->Count(), 1);
    EXPECT_EQ(reused->At(0), nullptr);
    EXPECT_EQ(reused->At(1), former);
    EXPECT_TRUE(reused->Contains(former));
    EXPECT_FALSE(reused->Contains(member));
}

// A removal writes nothing into another member: every other member keeps its position (and what it keeps of it),
// whether its position sits in the object or in the set's growing map, and the freed position is the next one
// taken.
TEST_F(RememberedSetTest, RemovalLeavesEveryOtherMemberAloneAndItsPositionIsReused)
{
    std::vector<ZBObjectBase*> objects;
    // The objects keep their positions in three other sets, so this set's position map holds them and grows.
    CRememberedSet first(16), second(16), third(16);
    CRememberedSet set(64);
    while (!set.Growing()) {
        objects.push_back(NewStruct());
        first.Insert(objects.back());
        second.Insert(objects.back());
        third.Insert(objects.back());
        set.Insert(objects.back());
    }
    ASSERT_GT(set.Count(), 20);
    struct Seen
    {
        ZBObjectBase::RememberedHome homes[ZBObjectBase::kRememberedHomes];
        uint32_t rememberedIn;
    };
    auto snapshot = [&] {
        std::vector<Seen> seen;
        for (ZBObjectBase* o : objects) {
            Seen s{};
            std::copy(std::begin(o->m_homes), std::end(o->m_homes), s.homes);
            s.rememberedIn = o->m_rememberedIn;
            seen.push_back(s);
        }
        return seen;
    };
    const int32_t count = set.Count();
    for (CRememberedSet* from : {&set, &first}) {
        ZBObjectBase* leaving = from->At(3);
        const std::vector<Seen> before = snapshot();
        from->Remove(leaving);
        const std::vector<Seen> after = snapshot();
        for (size_t i = 0; i < objects.size(); ++i) {
            if (objects[i] == leaving) continue;
            for (int32_t k = 0; k < ZBObjectBase::kRememberedHomes; ++k) {
                EXPECT_EQ(after[i].homes[k].claim, before[i].homes[k].claim) << i;
                EXPECT_EQ(after[i].homes[k].position, before[i].homes[k].position) << i;
            }
            EXPECT_EQ(after[i].rememberedIn, before[i].rememberedIn) << i;
        }
        EXPECT_EQ(from->At(3), nullptr);
        for (int32_t p = 0; p < from->Extent(); ++p) {
            if (p == 3) continue;
            EXPECT_EQ(from->At(p), objects[static_cast<size_t>(p)]) << p;
        }
        EXPECT_FALSE(from->Contains(leaving));
        // Taken again first, by another object or by the one that left.
        from->Insert(leaving);
        EXPECT_EQ(from->At(3), leaving);
        EXPECT_TRUE(from->Contains(leaving));
        from->Remove(leaving);
    }
    EXPECT_EQ(set.Count(), count - 1);
    // Emptied, a set starts its positions from nothing again.
    for (ZBObjectBase* o : objects)
        set.Remove(o);
    EXPECT_EQ(set.Count(), 0);
    EXPECT_EQ(set.Extent(), 0);
    set.Insert(objects[7]);
    EXPECT_EQ(set.At(0), objects[7]);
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
    // Joining again takes the position it left (1) in the even sets, and the next one in the odd ones.
    for (int i = 0; i < 40; ++i) {
        sets[i]->Insert(o);
        sets[i]->Remove(other);
        EXPECT_EQ(sets[i]->Count(), 1) << "set " << i;
        EXPECT_EQ(sets[i]->At(0), nullptr) << "set " << i;
        EXPECT_EQ(sets[i]->At(1), o) << "set " << i;
    }
    // The one that left last joins again at its position 0: each set finds both, and then only it.
    for (int i = 0; i < 40; ++i) {
        sets[i]->Insert(other);
        EXPECT_EQ(sets[i]->At(0), other) << "set " << i;
        sets[i]->Remove(o);
        EXPECT_EQ(sets[i]->Count(), 1) << "set " << i;
        EXPECT_EQ(sets[i]->At(1), nullptr) << "set " << i;
        EXPECT_TRUE(sets[i]->Contains(other)) << "set " << i;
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
// chunks' edges, positions freed in several chunks are taken again last-freed first, a set emptied member by
// member starts from its first position again, and a cleared set fills its chunks again from the start.
TEST_F(RememberedSetTest, MembersAcrossChunksKeepTheirPositions)
{
    constexpr int32_t kMembers = 3 * 4096 + 100;
    std::vector<ZBObjectBase*> objects;
    CRememberedSet set(16);
    for (int32_t i = 0; i < kMembers; ++i) {
        objects.push_back(NewStruct());
        set.Insert(objects.back());
    }
    ASSERT_EQ(set.Count(), kMembers);
    ASSERT_EQ(set.Extent(), kMembers);
    for (int32_t i = 0; i < kMembers; ++i)
        ASSERT_EQ(set.At(i), objects[i]) << i;
    int32_t walked = 0;
    set.ForEach([&](ZBObjectBase* o) { EXPECT_EQ(o, objects[walked++]); });
    EXPECT_EQ(walked, kMembers);

    // Positions freed in the first and the last chunk: the others stay, the walk passes the gaps.
    const int32_t freed[] = {5, 4096 * 3 + 7, 4095, 4096};
    for (int32_t p : freed)
        set.Remove(objects[p]);
    EXPECT_EQ(set.Count(), kMembers - 4);
    EXPECT_EQ(set.Extent(), kMembers);
    for (int32_t p : freed) {
        EXPECT_EQ(set.At(p), nullptr) << p;
        EXPECT_FALSE(set.Contains(objects[p]));
    }
    walked = 0;
    set.ForEach([&](ZBObjectBase*) { ++walked; });
    EXPECT_EQ(walked, kMembers - 4);
    EXPECT_TRUE(set.Contains(objects[4097]));
    // Taken again, the one freed last first: the extent does not grow.
    std::vector<ZBObjectBase*> newcomers;
    for (int i = 0; i < 4; ++i) {
        newcomers.push_back(NewStruct());
        set.Insert(newcomers.back());
    }
    EXPECT_EQ(set.Extent(), kMembers);
    EXPECT_EQ(set.At(4096), newcomers[0]);
    EXPECT_EQ(set.At(4095), newcomers[1]);
    EXPECT_EQ(set.At(4096 * 3 + 7), newcomers[2]);
    EXPECT_EQ(set.At(5), newcomers[3]);
    // The fifth goes to the end.
    newcomers.push_back(NewStruct());
    set.Insert(newcomers.back());
    EXPECT_EQ(set.At(kMembers), newcomers.back());
    // Emptied member by member, in any order: the next member takes position 0.
    for (ZBObjectBase* o : newcomers)
        set.Remove(o);
    for (int32_t i = kMembers - 1; i >= 0; --i)
        set.Remove(objects[i]);
    EXPECT_EQ(set.Count(), 0);
    EXPECT_EQ(set.Extent(), 0);
    set.Insert(objects[9]);
    EXPECT_EQ(set.At(0), objects[9]);
    set.Clear();
    EXPECT_EQ(set.Count(), 0);
    EXPECT_EQ(set.Extent(), 0);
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
