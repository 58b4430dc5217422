/*
 * Checks how the containers keep collectable values alive and how the global tables hand out
 * indices. A container gets a proxy when it first stores a collectable value; the proxy is rooted
 * in the global container and, when marked, visits the values in its owner's slots. Clearing or
 * destroying the owner detaches the proxy. The table tests cover index reuse, growth, counting and
 * freeing, and the last one runs map creation on several threads at once.
 */
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "DsTestSupport.h"
#include "core/GCObjectContainer.h"
#include "library/DsGCProxy.h"
#include "library/DsGrid.h"
#include "library/DsList.h"
#include "library/DsMap.h"
#include "library/DsPriority.h"
#include "library/DsQueue.h"
#include "library/DsStack.h"

using dstest::Val;

namespace {

class DsProxyTest : public DsFixture
{
protected:
    // One marking step of a collection: a new pass, the proxy's visit, and whether the object ended up grey (or
    // marked at once, a struct that holds only data).
    static bool MarkReaches(DS_GCProxy* proxy, ZBObjectBase* object)
    {
        // The counter, the grey list and the object's grey flag are all reset so that a hit can
        // come from this visit alone. An entry left in the grey list by an earlier call would
        // otherwise be found again by the scan below.
        g_GCState.collectionCounter++;
        g_GCState.greyCount = 0;
        object->m_flags &= ~OBJECT_FLAG_GREY;
        proxy->Mark(nullptr, 0);
        if (GC_IsMarked(object)) return true;
        for (int32_t i = 0; i < g_GCState.greyCount; ++i)
            if (g_GCState.grey[i].object == object) return true;
        return false;
    }
    static bool Rooted(ZBObjectBase* proxy) { return GC_GetGlobalContainer()->m_set.Contains(proxy); }
};

TEST_F(DsProxyTest, ListCreatesItsProxyOnTheFirstCollectableValueOnly)
{
    CDS_List list;
    Val real(1.0), text("t");
    list.Add(&real);
    list.Add(&text);
    EXPECT_EQ(list.m_proxy, nullptr);
    Val s(ObjectValue(NewStruct()));
    list.Add(&s);
    DS_GCProxy* first = list.m_proxy;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_kind, OBJECT_KIND_CONTAINER);
    EXPECT_EQ(first->m_containerKind, DS_KIND_LIST);
    EXPECT_TRUE(Rooted(first));
    EXPECT_TRUE(MarkReaches(first, s.v.obj));
    // Clear detaches the proxy but does not free it at once, so first can still be read here. The
    // next struct gets a new proxy; the detached one is not revived.
    list.Clear();
    EXPECT_EQ(list.m_proxy, nullptr);
    EXPECT_EQ(first->m_containerKind, -1);
    EXPECT_FALSE(Rooted(first));
    list.Add(&s);
    EXPECT_NE(list.m_proxy, nullptr);
    EXPECT_NE(list.m_proxy, first);
}

TEST_F(DsProxyTest, AStructOnlyInADequeuedQueueSlotIsStillVisited)
{
    CDS_Queue queue;
    ZBObjectBase* object = NewStruct();
    {
        // The inner scope ends this Val early, leaving the queue's slot as the holder of the
        // struct.
        Val s(ObjectValue(object));
        queue.Enqueue(&s);
    }
    Val filler(1.0);
    queue.Enqueue(&filler);
    // Dequeue moves the head on but leaves the old slot filled, so the proxy has to visit slots
    // before the head too.
    queue.Dequeue(); // the struct now sits before the head
    ASSERT_NE(queue.m_proxy, nullptr);
    EXPECT_TRUE(Rooted(queue.m_proxy));
    EXPECT_TRUE(MarkReaches(queue.m_proxy, object));
}

TEST_F(DsProxyTest, EveryContainerKindIsVisited)
{
    ZBObjectBase* object = NewStruct();
    Val s(ObjectValue(object)), one(1.0);
    CDS_Map map;
    map.Add(&one, &s);
    CDS_Stack stack;
    stack.Push(&s);
    CDS_Grid grid(2, 2);
    grid.StoreCell(1, 1, &s);
    CDS_Priority priority;
    priority.Add(&one, &s); // a struct as the priority
    // All four containers hold the same struct. This works because MarkReaches starts afresh each
    // time, so a hit for one cannot vouch for the next.
    for (DS_GCProxy* proxy : {map.m_proxy, stack.m_proxy, grid.m_proxy, priority.m_proxy}) {
        ASSERT_NE(proxy, nullptr);
        EXPECT_TRUE(MarkReaches(proxy, object)) << proxy->m_containerKind;
    }
}

TEST_F(DsProxyTest, ADestroyedGridLeavesADetachedProxyThatVisitsNothing)
{
    CDS_Grid* grid = new CDS_Grid(2, 2);
    ZBObjectBase* object = NewStruct();
    Val s(ObjectValue(object));
    grid->StoreCell(0, 0, &s);
    DS_GCProxy* proxy = grid->m_proxy;
    // The proxy outlives the grid, so the destructor must detach it; otherwise the next marking
    // pass would read freed cells.
    delete grid;
    EXPECT_EQ(proxy->m_containerKind, -1);
    EXPECT_FALSE(Rooted(proxy));
    EXPECT_FALSE(MarkReaches(proxy, object));
}

TEST_F(DsProxyTest, CopyGivesTheDestinationItsOwnProxy)
{
    CDS_List source, destination;
    Val s(ObjectValue(NewStruct()));
    source.Add(&s);
    // A shared proxy would be detached when either list is cleared, leaving the other list's
    // struct unvisited.
    destination.Copy(&source);
    ASSERT_NE(destination.m_proxy, nullptr);
    EXPECT_NE(destination.m_proxy, source.m_proxy);
    EXPECT_TRUE(MarkReaches(destination.m_proxy, s.v.obj));
}

class DsTableTest : public DsFixture
{
};

TEST_F(DsTableTest, LowestFreeIndexIsReusedAndTablesStartAtSixteenSlotsThenDouble)
{
    DsTable<CDS_List>& lists = DS_ListTable();
    for (int i = 0; i < 3; ++i)
        dstest::Put(lists, new CDS_List());
    DS_DestroyList(1);
    int32_t again = DsList_AllocIndex();
    EXPECT_EQ(again, 1);
    lists.Set(again, new CDS_List());
    // AllocIndex finds a free index but does not reserve it. Until Set fills the slot, the next
    // call returns the same one, so the two must stay paired.
    EXPECT_EQ(DsList_AllocIndex(), 3); // slot left empty: handed out again next time
    EXPECT_EQ(DsList_AllocIndex(), 3);

    DsTable<CDS_Stack>& stacks = DS_StackTable();
    for (int i = 0; i < 16; ++i)
        dstest::Put(stacks, new CDS_Stack());
    EXPECT_EQ(stacks.capacity, 16);
    CDS_Stack* first = stacks.slots[0];
    // Index 16 does not fit in 16 slots, so the table doubles to 32. Growing moves the slot
    // pointers, not the objects they point to.
    int32_t seventeenth = stacks.AllocIndex();
    stacks.Set(seventeenth, new CDS_Stack());
    EXPECT_EQ(seventeenth, 16);
    EXPECT_EQ(stacks.capacity, 32);
    EXPECT_EQ(stacks.slots[0], first);
    for (int i = 17; i < 33; ++i)
        dstest::Put(stacks, new CDS_Stack());
    EXPECT_EQ(stacks.capacity, 64);
    // Freed slots across the words of the table come back lowest first.
    for (int32_t index : {32, 5, 31}) {
        // The object is deleted by hand because Clear just empties the slot.
        delete stacks.slots[index];
        stacks.Clear(index);
    }
    EXPECT_EQ(stacks.AllocIndex(), 5);
    stacks.Set(5, new CDS_Stack());
    EXPECT_EQ(stacks.AllocIndex(), 31);
}

TEST_F(DsTableTest, ExistsAndLiveCounts)
{
    DsTable<CDS_List>& lists = DS_ListTable();
    for (int i = 0; i < 5; ++i)
        dstest::Put(lists, new CDS_List());
    DS_DestroyList(1);
    DS_DestroyList(3);
    int32_t count = 0;
    // The return value counts live lists, 5 - 2 = 3, while the out parameter gives the slots
    // handed out so far, which destroying does not lower.
    EXPECT_EQ(DS_CountLiveLists(&count), 3);
    EXPECT_EQ(count, 5);
    int32_t map = DsMap_CreateWithPairs(0);
    EXPECT_EQ(map, 0);
    // Each kind has its own index space, so 0 names both a map and a list.
    EXPECT_TRUE(DS_Exists(0, DS_KIND_MAP));
    EXPECT_TRUE(DS_Exists(0, DS_KIND_LIST));
    EXPECT_FALSE(DS_Exists(1, DS_KIND_LIST));
    EXPECT_FALSE(DS_Exists(5, DS_KIND_LIST));
    EXPECT_FALSE(DS_Exists(-1, DS_KIND_LIST));
    EXPECT_FALSE(DS_Exists(0, 0));
    EXPECT_FALSE(DS_Exists(0, 7));
}

TEST_F(DsTableTest, FreeAllEmptiesEveryTableAndKeepsTheCounts)
{
    // A static can be used without a capture, so the hook stays a plain function. It keeps its
    // value between runs, hence the comparison with before.
    static int resets = 0;
    DS_SetAsyncLoadResetHook([] { ++resets; });
    DsMap_CreateWithPairs(0);
    dstest::Put(DS_ListTable(), new CDS_List());
    dstest::Put(DS_StackTable(), new CDS_Stack());
    dstest::Put(DS_QueueTable(), new CDS_Queue());
    dstest::Put(DS_GridTable(), new CDS_Grid(2, 2));
    dstest::Put(DS_PriorityTable(), new CDS_Priority());
    dstest::Put(DS_PriorityTable(), new CDS_Priority());
    int before = resets;
    DS_FreeAll();
    DS_SetAsyncLoadResetHook(nullptr);
    EXPECT_EQ(resets, before + 1);
    int32_t count;
    EXPECT_EQ(DS_CountLiveMaps(&count), 0);
    EXPECT_EQ(DS_CountLiveLists(&count), 0);
    EXPECT_EQ(DS_CountLiveStacks(&count), 0);
    EXPECT_EQ(DS_CountLiveQueues(&count), 0);
    EXPECT_EQ(DS_CountLiveGrids(&count), 0);
    EXPECT_EQ(DS_CountLivePriorities(&count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(DS_PriorityTable().AllocIndex(), 0);
}

TEST_F(DsTableTest, IndexChecksRaiseTheIndexError)
{
    // The grid and list checks raise an error for a bad index, whereas DsMap_Get answers null and
    // leaves the check to its caller.
    EXPECT_EQ(dstest::ErrorOf([] { DS_CheckGrid(0); }), "Data structure with index does not exist.");
    EXPECT_EQ(dstest::ErrorOf([] { DsList_Get(-3); }), "Data structure with index does not exist.");
    EXPECT_EQ(DsMap_Get(12), nullptr);
}

} // namespace

namespace {

// Worker threads build and fill event maps while the main thread creates and fills its own: the lock keeps
// the map table and every map consistent.
TEST_F(DsTableTest, MapsBuiltOnSeveralThreadsStayConsistent)
{
    constexpr int kThreads = 4;
    constexpr int kMapsPerThread = 50;
    // The outer vector gets its full size before any thread starts, and each worker appends to its
    // own entry, so it needs no lock.
    std::vector<std::vector<int32_t>> made(kThreads);
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([t, &made] {
            for (int m = 0; m < kMapsPerThread; ++m) {
                // The cast matters: the arguments are variadic, and an int would not be converted
                // to the double that is read.
                int32_t index = DsMap_CreateWithPairs(1, "thread", static_cast<double>(t), nullptr);
                for (int k = 0; k < 20; ++k)
                    DsMap_TryAddReal(index, ("k" + std::to_string(k)).c_str(), k);
                made[t].push_back(index);
            }
        });
    }
    for (int m = 0; m < kMapsPerThread; ++m) {
        int32_t index = DsMap_CreateWithPairs(0);
        DsMap_TryAddBool(index, "main", true);
    }
    for (std::thread& w : workers)
        w.join();
    std::vector<int32_t> all;
    for (int t = 0; t < kThreads; ++t) {
        for (int32_t index : made[t]) {
            CDS_Map* map = DsMap_Get(index);
            ASSERT_NE(map, nullptr);
            EXPECT_EQ(map->Size(), 21);
            all.push_back(index);
        }
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()); // no index handed out twice
    int32_t count = 0;
    // 4 * 50 worker maps plus 50 from the main thread make 250, provided the table was empty at
    // the start.
    EXPECT_EQ(DS_CountLiveMaps(&count), kThreads * kMapsPerThread + kMapsPerThread);
}

} // namespace
