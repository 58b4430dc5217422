// The collision tree: the R-tree against a brute-force model, splits, stale-box removal and node reuse; the
// collision pass: pairs collected once, lasting overlaps, solid push-back, deactivated instances.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "CollisionFixture.h"
#include "core/InstanceServices.h"
#include "datafile/GeneralInfo.h"
#include "room/RTree.h"

namespace {

CInstance* Item(int32_t n)
{
    return reinterpret_cast<CInstance*>(static_cast<uintptr_t>(n + 1) * 64);
}

bool CollectItem(CInstance* item, void* context)
{
    static_cast<std::vector<CInstance*>*>(context)->push_back(item);
    return true;
}

std::set<CInstance*> SearchSet(const RTree& tree, const RTreeRect& q)
{
    std::vector<CInstance*> found;
    tree.Search(q, CollectItem, &found);
    EXPECT_EQ(std::set<CInstance*>(found.begin(), found.end()).size(), found.size()) << "an item visited twice";
    return {found.begin(), found.end()};
}

RTreeRect RandomBox(std::mt19937& rng, int32_t world, int32_t maxSize)
{
    std::uniform_int_distribution<int32_t> pos(-50, world);
    std::uniform_int_distribution<int32_t> size(0, maxSize);
    int32_t x = pos(rng), y = pos(rng);
    return RTreeRect{x, y, x + size(rng), y + size(rng)};
}

TEST(RTreeModel, InsertMoveRemoveMatchesBruteForceOnEverySearch)
{
    std::mt19937 rng(12345);
    RTree tree;
    std::vector<bool> present(1000, false);
    std::vector<RTreeRect> boxes(1000);
    int32_t live = 0;
    std::uniform_int_distribution<int32_t> pick(0, 999);
    std::uniform_int_distribution<int32_t> op(0, 9);

    auto check = [&](int round) {
        ASSERT_EQ(tree.Validate(), live) << "round " << round;
        for (int q = 0; q < 20; ++q) {
            RTreeRect query = RandomBox(rng, 1000, 200);
            std::set<CInstance*> expected;
            for (int32_t i = 0; i < 1000; ++i)
                if (present[i] && RTree_Overlaps(boxes[i], query)) expected.insert(Item(i));
            ASSERT_EQ(SearchSet(tree, query), expected) << "round " << round << " query " << q;
            // The line search agrees with testing every entry on its own.
            int32_t x0 = query.minX, y0 = query.minY, w = query.maxX - query.minX, dy = query.maxY - query.minY;
            if (q % 2 == 1) dy = -dy;
            std::set<CInstance*> lineExpected;
            for (int32_t i = 0; i < 1000; ++i)
                if (present[i] && RTree_LineHitsRect(x0, y0, w, dy, boxes[i])) lineExpected.insert(Item(i));
            std::vector<CInstance*> lineFound;
            tree.SearchLine(x0, y0, w, dy, CollectItem, &lineFound);
            ASSERT_EQ(std::set<CInstance*>(lineFound.begin(), lineFound.end()), lineExpected) << "line " << q;
        }
    };

    for (int32_t i = 0; i < 1000; ++i) {
        boxes[i] = RandomBox(rng, 1000, 40);
        tree.Insert(boxes[i], Item(i));
        present[i] = true;
        ++live;
    }
    check(0);
    for (int round = 1; round <= 40; ++round) {
        for (int step = 0; step < 250; ++step) {
            int32_t i = pick(rng);
            int kind = op(rng);
            if (!present[i]) {
                boxes[i] = RandomBox(rng, 1000, 40);
                tree.Insert(boxes[i], Item(i));
                present[i] = true;
                ++live;
            } else if (kind < 3) {
                ASSERT_TRUE(tree.Remove(boxes[i], Item(i), false));
                present[i] = false;
                --live;
            } else {
                // A move: small steps mostly, a jump sometimes.
                RTreeRect before = boxes[i];
                if (kind < 9) {
                    std::uniform_int_distribution<int32_t> d(-6, 6);
                    int32_t dx = d(rng), dyy = d(rng);
                    boxes[i] = RTreeRect{before.minX + dx, before.minY + dyy, before.maxX + dx, before.maxY + dyy};
                } else {
                    boxes[i] = RandomBox(rng, 1000, 40);
                }
                ASSERT_TRUE(tree.Remove(before, Item(i), false));
                tree.Insert(boxes[i], Item(i));
            }
        }
        check(round);
    }
    // Emptying the tree returns every node but the root to the pool; refilling takes no new block.
    for (int32_t i = 0; i < 1000; ++i) {
        if (present[i]) {
            ASSERT_TRUE(tree.Remove(boxes[i], Item(i), false));
        }
    }
    EXPECT_EQ(tree.Validate(), 0);
    EXPECT_EQ(tree.NodesInUse(), 1);
    int32_t blocks = tree.BlockCount();
    for (int32_t i = 0; i < 1000; ++i)
        tree.Insert(boxes[i], Item(i));
    EXPECT_EQ(tree.BlockCount(), blocks);
    EXPECT_EQ(tree.Validate(), 1000);
}

TEST(RTreeModel, SeventhEntrySplitsTheLeafIntoTwoFilledNodes)
{
    RTree tree;
    for (int32_t i = 0; i < 6; ++i)
        tree.Insert(RTreeRect{i * 10, 0, i * 10 + 5, 5}, Item(i));
    EXPECT_EQ(tree.RootLevel(), 0);
    tree.Insert(RTreeRect{1000, 1000, 1005, 1005}, Item(6));
    ASSERT_EQ(tree.RootLevel(), 1);
    const RTreeNode* root = tree.Root();
    ASSERT_EQ(root->count, 2);
    EXPECT_GE(root->entries[0].child->count, RTREE_MIN_ENTRIES);
    EXPECT_GE(root->entries[1].child->count, RTREE_MIN_ENTRIES);
    EXPECT_EQ(root->entries[0].child->count + root->entries[1].child->count, 7);
    EXPECT_EQ(tree.Validate(), 7);
}

TEST(RTreeModel, StaleBoxRemovalSearchesTheWholeTree)
{
    RTree tree;
    for (int32_t i = 0; i < 50; ++i)
        tree.Insert(RTreeRect{i * 20, i * 7, i * 20 + 10, i * 7 + 10}, Item(i));
    const RTreeRect stale{5000, 5000, 5010, 5010};
    EXPECT_FALSE(tree.Remove(stale, Item(17), false));
    EXPECT_EQ(tree.Validate(), 50);
    EXPECT_TRUE(tree.Remove(stale, Item(17), true));
    EXPECT_EQ(tree.Validate(), 49);
    EXPECT_TRUE(SearchSet(tree, RTreeRect{340, 119, 350, 129}).count(Item(17)) == 0);
    // An item that is not there at all leaves the tree unchanged.
    EXPECT_FALSE(tree.Remove(stale, Item(500), true));
    EXPECT_EQ(tree.Validate(), 49);
}

TEST(RTreeModel, LineTestCases)
{
    const RTreeRect box{10, 10, 19, 19};
    struct Case
    {
        double x0, y0, w, dy;
        bool hit;
    };
    const Case cases[] = {
        {15, 0, 0, 30, true},     // vertical line through the box
        {15, 0, 0, 5, false},     // vertical line ending above it
        {21, 0, 0, 30, false},    // right of the box
        {19, 0, 0, 30, true},     // on its right column
        {20, 0, 0, 30, true},     // on the right edge of its last pixel column
        {0, 0, 30, 30, true},     // diagonal through it
        {0, 30, 30, -30, true},   // the other diagonal
        {0, 0, 9, 9, false},      // ends before the box
        {0, 40, 30, 10, false},   // passes below
        {0, 5, 40, 0, false},     // horizontal above
        {0, 15, 40, 0, true},     // horizontal through
        {0, 0, 12, 30, false},    // steep line: y is 25 where it reaches x = 10, already below the box
        {10, 0, 12, 12, true},    // reaches the corner (20, 10) of the last pixel
        {10.5, 0, 12, 12, false}, // passes it at y 9.5
    };
    for (const Case& c : cases)
        EXPECT_EQ(RTree_LineHitsRect(c.x0, c.y0, c.w, c.dy, box), c.hit)
            << c.x0 << "," << c.y0 << " w" << c.w << " dy" << c.dy;
}

// ---------------------------------------------------------------- the collision pass

struct Hit
{
    CInstance* self;
    CInstance* other;
};
std::vector<Hit> g_hits;

void LogCollision(CInstance* self, CInstance* other)
{
    g_hits.push_back({self, other});
}

void ReverseOnCollision(CInstance* self, CInstance* other)
{
    LogCollision(self, other);
    self->SetHSpeed(-self->m_hspeed);
}

class CollisionPassTest : public CollisionFixture
{
protected:
    void SetUp() override
    {
        CollisionFixture::SetUp();
        g_hits.clear();
    }

    int CountHits(CInstance* self, CInstance* other)
    {
        int n = 0;
        for (const Hit& h : g_hits)
            n += h.self == self && h.other == other;
        return n;
    }
};

TEST_F(CollisionPassTest, OverlappingPairCheckedByBothIsCollectedOnceAndFiresEveryStep)
{
    int32_t tb = AddType({}, 0, OBJECT_COLLISIONS);
    int32_t ta = AddType({{{EVENT_COLLISION, tb}, LogCollision}}, 0, OBJECT_COLLISIONS);
    Object_FindByIndex(tb)->m_events.Insert(Event_MakeKey(EVENT_COLLISION, ta), records.back().get());
    CInstance* a = Spawn(10, 10, ta);
    CInstance* b = Spawn(20, 20, tb);
    ASSERT_TRUE(CollisionTree_OnCheckList(a));
    ASSERT_TRUE(CollisionTree_OnCheckList(b));

    HandleCollision();
    // One pair, two events: a with b, then b with a.
    ASSERT_EQ(g_hits.size(), 2u);
    EXPECT_EQ(CountHits(a, b) + CountHits(b, a), 2);
    EXPECT_EQ(CountHits(a, b), 1);

    // Neither moves: the found one is queued again, so the overlap fires on every step.
    for (int step = 0; step < 3; ++step) {
        g_hits.clear();
        HandleCollision();
        EXPECT_EQ(g_hits.size(), 2u) << "step " << step;
    }
    // Apart, nothing fires.
    b->SetPosition(200, 200);
    g_hits.clear();
    HandleCollision();
    HandleCollision();
    EXPECT_TRUE(g_hits.empty());
}

TEST_F(CollisionPassTest, SolidWallPushesTheMoverBackBeforeAndAfterTheEvents)
{
    int32_t wall = AddType({}, 0, OBJECT_COLLISIONS | OBJECT_SOLID);
    int32_t mover = AddType({{{EVENT_COLLISION, wall}, LogCollision}}, 0, OBJECT_COLLISIONS);
    CInstance* w = Spawn(100, 0, wall);
    CInstance* m = Spawn(80, 0, mover);
    HandleCollision();
    ASSERT_TRUE(g_hits.empty());
    // A step of motion: previous position recorded, then moved into the wall.
    m->SetHSpeed(10);
    m->m_xPrevious = m->m_x;
    m->m_yPrevious = m->m_y;
    m->SetPosition(m->m_x + 10, m->m_y);
    w->m_xPrevious = w->m_x;
    w->m_yPrevious = w->m_y;
    HandleCollision();
    ASSERT_EQ(CountHits(m, w), 1);
    // Back at 80, moved by its speed to 90 (still in the wall), so back at 80 again.
    EXPECT_FLOAT_EQ(m->m_x, 80.0f);
    EXPECT_FLOAT_EQ(w->m_x, 100.0f);
}

TEST_F(CollisionPassTest, SolidPushBackThenEventReversalMovesAway)
{
    int32_t wall = AddType({}, 0, OBJECT_COLLISIONS | OBJECT_SOLID);
    int32_t mover = AddType({{{EVENT_COLLISION, wall}, ReverseOnCollision}}, 0, OBJECT_COLLISIONS);
    CInstance* w = Spawn(100, 0, wall);
    CInstance* m = Spawn(80, 0, mover);
    HandleCollision();
    m->SetHSpeed(10);
    m->m_xPrevious = 80;
    m->SetPosition(90, 0);
    w->m_xPrevious = 100;
    HandleCollision();
    ASSERT_EQ(CountHits(m, w), 1);
    // The event reversed the speed: from 80 it moves by -10 and stays there, free of the wall.
    EXPECT_FLOAT_EQ(m->m_x, 70.0f);
    EXPECT_FLOAT_EQ(m->m_hspeed, -10.0f);
}

TEST_F(CollisionPassTest, DeactivatedAndDoomedInstancesGetNoEvent)
{
    int32_t tb = AddType({}, 0, OBJECT_COLLISIONS);
    int32_t ta = AddType({{{EVENT_COLLISION, tb}, LogCollision}}, 0, OBJECT_COLLISIONS);
    CInstance* a = Spawn(0, 0, ta);
    CInstance* b = Spawn(4, 4, tb);
    b->m_instanceFlags |= INSTANCE_DEACTIVATED;
    HandleCollision();
    EXPECT_EQ(CountHits(a, b), 0);
    b->m_instanceFlags &= ~INSTANCE_DEACTIVATED;
    CInstance* c = Spawn(2, 2, tb);
    c->m_instanceFlags |= INSTANCE_DOOMED;
    CollisionTree_QueueCollisionCheck(a);
    g_hits.clear();
    HandleCollision();
    EXPECT_EQ(CountHits(a, b), 1);
    // The instance test refuses doomed instances: the pair with c is collected but performs no event.
    EXPECT_EQ(CountHits(a, c), 0);
}

TEST_F(CollisionPassTest, PassNumberStartsApartFromTheInitialStamp)
{
    int32_t t = AddType({}, 0, OBJECT_COLLISIONS);
    CInstance* a = Spawn(0, 0, t);
    EXPECT_EQ(a->m_collisionPass, -1);
    int32_t before = CollisionTree_PassNumber();
    EXPECT_GE(before, 0);
    HandleCollision();
    EXPECT_EQ(a->m_collisionPass, before);
    EXPECT_EQ(CollisionTree_PassNumber(), before + 1);
}

// The pass number goes from INT32_MAX - 1 back to 0, never to a negative number (an unchecked instance's stamp is
// -1), and an overlapping pair keeps firing once a pass across the wrap.
TEST_F(CollisionPassTest, PassNumberWrapsToZeroAndPairsFireAcrossTheWrap)
{
    const int32_t saved = CollisionTree_PassNumber();
    struct SetCase
    {
        int32_t set;
        int32_t stored;
    };
    for (const SetCase& c : {SetCase{5, 5}, SetCase{INT32_MAX - 1, INT32_MAX - 1}, SetCase{INT32_MAX, 0},
                             SetCase{-1, 0}, SetCase{INT32_MIN, 0}}) {
        CollisionTree_SetPassNumber(c.set);
        EXPECT_EQ(CollisionTree_PassNumber(), c.stored) << c.set;
    }

    int32_t tb = AddType({}, 0, OBJECT_COLLISIONS);
    int32_t ta = AddType({{{EVENT_COLLISION, tb}, LogCollision}}, 0, OBJECT_COLLISIONS);
    CollisionTree_SetPassNumber(INT32_MAX - 2);
    CInstance* a = Spawn(0, 0, ta);
    CInstance* b = Spawn(4, 4, tb);
    std::vector<int32_t> numbers, stampsA, stampsB, hits;
    for (int pass = 0; pass < 4; ++pass) {
        g_hits.clear();
        HandleCollision();
        numbers.push_back(CollisionTree_PassNumber());
        stampsA.push_back(a->m_collisionPass);
        stampsB.push_back(b->m_collisionPass);
        hits.push_back(CountHits(a, b));
    }
    EXPECT_EQ(numbers, (std::vector<int32_t>{INT32_MAX - 1, 0, 1, 2}));
    // Both check in the first pass; then the one found in a pass checks in the next and carries its number.
    EXPECT_EQ(stampsA, (std::vector<int32_t>{INT32_MAX - 2, INT32_MAX - 1, INT32_MAX - 1, 1}));
    EXPECT_EQ(stampsB, (std::vector<int32_t>{INT32_MAX - 2, INT32_MAX - 2, 0, 0}));
    EXPECT_EQ(hits, (std::vector<int32_t>{1, 1, 1, 1}));

    // A new instance after the wrap is met as well: its stamp -1 is no pass number.
    CInstance* c = Spawn(8, 8, tb);
    EXPECT_EQ(c->m_collisionPass, -1);
    g_hits.clear();
    HandleCollision();
    EXPECT_EQ(CountHits(a, c), 1);
    CollisionTree_SetPassNumber(saved);
}

// The collision pass searches around a checker under the box of where it is now, although its box was last
// computed where it stood before it moved: whichever of the two moves onto the other, the pair fires.
TEST_F(CollisionPassTest, CheckerIsSearchedUnderTheBoxOfWhereItIsNow)
{
    int32_t tb = AddType({}, 0, OBJECT_COLLISIONS);
    int32_t ta = AddType({{{EVENT_COLLISION, tb}, LogCollision}}, 0, OBJECT_COLLISIONS);
    struct Case
    {
        CInstance* a;
        CInstance* b;
        bool moveA;
    };
    const Case cases[] = {{Spawn(0, 100, ta), Spawn(200, 100, tb), true},
                          {Spawn(0, 300, ta), Spawn(200, 300, tb), false}};
    HandleCollision(); // apart: all checked, none queued again
    ASSERT_TRUE(g_hits.empty());
    ASSERT_EQ(CollisionTree_CheckListCount(), 0);
    for (const Case& c : cases) {
        CInstance* mover = c.moveA ? c.a : c.b;
        CInstance* still = c.moveA ? c.b : c.a;
        const int32_t left = mover->m_bbox[0];
        mover->SetPosition(still->m_x + 5, still->m_y + 5);
        EXPECT_EQ(mover->m_bbox[0], left); // the stored box is still the old one
        EXPECT_FALSE(CollisionTree_OnCheckList(still));
    }
    HandleCollision();
    for (const Case& c : cases) {
        CInstance* mover = c.moveA ? c.a : c.b;
        EXPECT_EQ(CountHits(c.a, c.b), 1) << (c.moveA ? "a moved" : "b moved");
        EXPECT_EQ(mover->m_bbox[0], static_cast<int32_t>(mover->m_x));
    }
}

TEST_F(CollisionPassTest, MovedInstanceIsFoundUnderItsNewBoxAndStaleRemovalFindsIt)
{
    int32_t t = AddType({}, 0, OBJECT_COLLISIONS);
    CInstance* a = Spawn(0, 0, t);
    ASSERT_TRUE(a->Has(INSTANCE_IN_TREE));
    a->SetPosition(300, 300);
    EXPECT_TRUE(CollisionTree_OnUpdateList(a));
    CollisionTree_ApplyUpdates();
    EXPECT_FALSE(CollisionTree_OnUpdateList(a));
    EXPECT_EQ(SearchSet(*CollisionTree_Get(), RTreeRect{0, 0, 10, 10}).count(a), 0u);
    EXPECT_EQ(SearchSet(*CollisionTree_Get(), RTreeRect{305, 305, 306, 306}).count(a), 1u);

    // The stored box goes stale behind the tree's back: removal still finds the entry.
    a->m_bbox[0] = a->m_bbox[2] = 5000;
    CollisionTree_RemoveInstance(a);
    EXPECT_FALSE(a->Has(INSTANCE_IN_TREE));
    EXPECT_EQ(CollisionTree_Get()->Validate(), 0);
    EXPECT_FALSE(CollisionTree_OnCheckList(a));
}

// The instance that the stand-in skeleton service gives a skeleton: its posed box lies 100 pixels down and right
// of it, 40 pixels wide and high.
CInstance* g_skeletonOwner = nullptr;

bool StandInSkeletonBox(CInstance* instance, int32_t box[4])
{
    if (instance != g_skeletonOwner) return false;
    const int32_t x = static_cast<int32_t>(instance->m_x), y = static_cast<int32_t>(instance->m_y);
    box[0] = x + 100, box[1] = y + 100, box[2] = x + 139, box[3] = y + 139;
    return true;
}

TEST_F(CollisionPassTest, InstancesWithASkeletonStandInTheTreeUnderTheirSkeletonsBox)
{
    InstanceServices services = Instance_Services();
    services.skeletonBox = StandInSkeletonBox;
    Instance_SetServices(&services);
    int32_t t = AddType({}, 0, OBJECT_COLLISIONS);
    CInstance* plain = Spawn(0, 0, t);
    CInstance* skeleton = Spawn(0, 0, t);
    g_skeletonOwner = skeleton;
    plain->SetPosition(300, 300);
    skeleton->SetPosition(300, 300);
    CollisionTree_ApplyUpdates();
    g_skeletonOwner = nullptr;
    EXPECT_EQ(SearchSet(*CollisionTree_Get(), RTreeRect{305, 305, 306, 306}), std::set<CInstance*>{plain});
    EXPECT_EQ(SearchSet(*CollisionTree_Get(), RTreeRect{420, 420, 421, 421}), std::set<CInstance*>{skeleton});
    EXPECT_EQ(skeleton->m_bbox[2], 439);
    EXPECT_FALSE(skeleton->Has(INSTANCE_BBOX_DIRTY));
    EXPECT_TRUE(skeleton->Has(INSTANCE_PRECISE)) << "a skeleton's own box asks for precise tests";
    EXPECT_EQ(CollisionTree_Get()->Validate(), 2) << "a sound tree of the two entries";
}

TEST_F(CollisionPassTest, DeletedInstanceLeavesTheListsEvenWhenNotInTheTree)
{
    int32_t t = AddType({}, 0, OBJECT_COLLISIONS);
    // A type that collides but whose instances are kept out of the tree.
    Object_FindByIndex(t)->m_flags &= ~OBJECT_TREE_ALLOWED;
    auto* a = new CInstance(0, 0, 100500, t, true);
    CollisionTree_AddInstance(a);
    ASSERT_FALSE(a->Has(INSTANCE_IN_TREE));
    ASSERT_TRUE(CollisionTree_OnCheckList(a));
    int32_t before = CollisionTree_CheckListCount();
    GC_ObjectTable().Remove(a);
    delete a;
    EXPECT_EQ(CollisionTree_CheckListCount(), before - 1);
    HandleCollision(); // walks the list: must not meet the deleted instance
}

} // namespace

namespace {

using CollisionPairs = CollisionPassTest;

TEST_F(CollisionPairs, BothTypesOfACollisionEventTakePartAndPhysicsGamesRecordThePair)
{
    int32_t b = AddType({});
    int32_t a = AddType({{{EVENT_COLLISION, b}, LogCollision}});
    int32_t c = AddType({});
    EXPECT_NE(Object_FindByIndex(a)->m_flags & OBJECT_COLLISIONS, 0u);
    EXPECT_NE(Object_FindByIndex(b)->m_flags & OBJECT_COLLISIONS, 0u);
    EXPECT_EQ(Object_FindByIndex(c)->m_flags & OBJECT_COLLISIONS, 0u);
    // The flag brings the pass to them without any help: a and b collide, c is never checked.
    CInstance* ia = Spawn(0, 0, a);
    CInstance* ib = Spawn(5, 5, b);
    CInstance* ic = Spawn(5, 5, c);
    EXPECT_FALSE(CollisionTree_OnCheckList(ic));
    HandleCollision();
    EXPECT_EQ(CountHits(ia, ib), 1);
    EXPECT_EQ(CountHits(ia, ic), 0);

    // A game whose classification bit is clear and that has no physics type records no pairs; with a type that
    // uses physics the pair set holds one key for the pair, whichever way it is asked.
    const uint64_t flags = GeneralInfo_Get().functionFlags;
    GeneralInfo_Mutable().functionFlags = 0;
    Object_RebuildEventLists();
    EXPECT_EQ(Object_CollisionPairCount(), 0);
    Object_FindByIndex(c)->m_usesPhysics = true;
    Object_RebuildEventLists();
    EXPECT_EQ(Object_CollisionPairCount(), 1);
    EXPECT_TRUE(Object_IsCollisionPair(b, a));
    EXPECT_FALSE(Object_IsCollisionPair(a, c));
    GeneralInfo_Mutable().functionFlags = flags;
}

} // namespace
