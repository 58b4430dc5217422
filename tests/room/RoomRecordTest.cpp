// The room record: instance lists kept by depth, the run-time copy of a template with its created instances,
// the cleanup of flagged instances, activation, and the room table operations.
#include <memory>
#include <string>
#include <vector>

#include "datafile/GeneralInfo.h"
#include "room/EventDispatch.h"
#include "room/EventLists.h"
#include "room/ObjectEvent.h"
#include "room/ObjectTypes.h"
#include "room/Room.h"
#include "room/RoomOwnRoutines.h"
#include "room/RoomServices.h"
#include "room/RoomTable.h"
#include "script/CodeTable.h"
#include "support/InstanceFixture.h"

namespace {

// Counts the collision-tree calls the room makes.
struct TreeCounter
{
    // Goes up by one for each instance the room hands to the tree; the other three count
    // operations on the tree as a whole.
    int adds = 0;
    int resets = 0;
    int deletes = 0;
    int rebuilds = 0;
    // The hooks capture nothing, so they find the counter through this pointer, which Install
    // sets.
    static TreeCounter*& Current()
    {
        static TreeCounter* current = nullptr;
        return current;
    }
    // Replaces the four tree routines with ones that merely count, so no collision tree is built
    // in these tests. The pointer is set first because the hooks use it without a null check.
    void Install()
    {
        Current() = this;
        RoomOwnRoutines s;
        s.treeAddInstance = [](CInstance*) { ++Current()->adds; };
        s.treeReset = [] { ++Current()->resets; };
        s.treeDelete = [] { ++Current()->deletes; };
        s.treeRebuild = [] { ++Current()->rebuilds; };
        Room_ReplaceOwnRoutines(&s);
    }
};

// Follows the forward links from the head, so the result shows the order of the list, lowest depth
// first.
std::vector<int32_t> ActiveIds(const CRoom& room)
{
    std::vector<int32_t> ids;
    for (CInstance* i = room.ActiveHead(); i != nullptr; i = i->m_roomNext)
        ids.push_back(i->m_id);
    return ids;
}

// Uses the same m_roomNext link as the active list. An instance has one pair of links and can
// therefore be in one of the two lists at a time.
std::vector<int32_t> DeactivatedIds(const CRoom& room)
{
    std::vector<int32_t> ids;
    for (CInstance* i = room.DeactivatedHead(); i != nullptr; i = i->m_roomNext)
        ids.push_back(i->m_id);
    return ids;
}

// Every link of the active list agrees with its neighbour and the count.
void ExpectConsistent(const CRoom& room)
{
    // Checks the backward links while walking forward: the first instance must have no
    // predecessor. For an empty list the loop does not run, and the tail has to be null and the
    // count 0.
    int32_t n = 0;
    CInstance* previous = nullptr;
    for (CInstance* i = room.ActiveHead(); i != nullptr; i = i->m_roomNext) {
        EXPECT_EQ(i->m_roomPrev, previous);
        previous = i;
        ++n;
    }
    EXPECT_EQ(previous, room.ActiveTail());
    EXPECT_EQ(n, room.ActiveCount());
}

class RoomRecordTest : public InstanceFixture
{
protected:
    // Installed before the rooms are made and replaced after they are destroyed, so the rooms
    // never reach the real tree routines.
    TreeCounter tree;
    // The room under test, usually the running one. The source room serves as its template, or as
    // the next or current room.
    std::unique_ptr<CRoom> room;
    std::unique_ptr<CRoom> source;

    void SetUp() override
    {
        InstanceFixture::SetUp();
        GeneralInfo_Reset();
        tree.Install();
        // Ids are handed out by counting up from here, so the first instance or record of a test
        // gets 100001. Several tests rely on these numbers.
        Room_LastInstanceId = 100000;
        // A global count of instances waiting for removal; what an earlier test left would distort
        // the 250 threshold.
        Room_RemovalCount = 0;
        room = std::make_unique<CRoom>();
        source = std::make_unique<CRoom>();
    }
    void TearDown() override
    {
        // Several tests make one of the two rooms current, so the pointer is dropped before the
        // rooms it may refer to are freed.
        Run_Room = nullptr;
        room.reset();
        source.reset();
        // The table may own more rooms; they too go while the counting hooks are installed.
        Room_Free();
        Room_ReplaceOwnRoutines(nullptr);
        Code_ResetTable();
        InstanceFixture::TearDown();
    }
};

// Spot checks across the eight slots; several tests here count on an untouched room being like
// this. -1 stands for no background, no camera and no last tile.
TEST_F(RoomRecordTest, DefaultsOfANewRoom)
{
    EXPECT_EQ(room->m_width, 640);
    EXPECT_EQ(room->m_height, 480);
    EXPECT_EQ(room->m_speed, 30);
    EXPECT_EQ(room->m_colour, 0xC0C0C0u);
    EXPECT_TRUE(room->m_showColour);
    EXPECT_EQ(room->m_lastTileIndex, -1);
    EXPECT_EQ(room->m_backgrounds[3]->backgroundIndex, -1);
    EXPECT_TRUE(room->m_backgrounds[3]->tileHorizontally);
    EXPECT_EQ(room->m_views[7]->viewWidth, 640.0f);
    EXPECT_EQ(room->m_views[7]->borderX, 32);
    EXPECT_EQ(room->m_views[7]->speedX, -1);
    EXPECT_EQ(room->m_views[7]->cameraId, -1);
    EXPECT_EQ(room->ActiveCount(), 0);
}

TEST_F(RoomRecordTest, InsertionByDepthKeepsLowestAtHeadAndEqualDepthsInCreationOrder)
{
    // Depths in creation order; ids follow from 100001.
    const std::vector<float> depths = {10, 0, 10, -5, 10, 20, 0};
    // The insertion walks past equal depths: the second 10 (100003) goes behind the first
    // (100001), not in front of it.
    for (float d : depths)
        room->CreateInstance(0, 0, d, -1);
    // Sorted: -5 (100004), 0 (100002, 100007), 10 (100001, 100003, 100005), 20 (100006).
    EXPECT_EQ(ActiveIds(*room), (std::vector<int32_t>{100004, 100002, 100007, 100001, 100003, 100005, 100006}));
    ExpectConsistent(*room);
    EXPECT_EQ(room->ActiveTail()->m_sortedDepth, 20.0f);
    // Seven creations, seven calls: an instance goes to the tree even when its object index is -1.
    EXPECT_EQ(tree.adds, 7);
    for (int32_t id = 100001; id <= 100007; ++id)
        EXPECT_NE(CInstance_FindById(id), nullptr) << id;
}

// Creating an instance marks its type for collision queries if the type or an ancestor collides.
// The child has no collision flag of its own and inherits it from the parent.
TEST_F(RoomRecordTest, ATypeWhoseAncestorCollidesIsMarkedForTheTree)
{
    Object_Init();
    const int32_t parent = Object_Add();
    const int32_t child = Object_Add();
    const int32_t loner = Object_Add();
    Object_FindByIndex(parent)->m_flags |= OBJECT_COLLISIONS;
    ASSERT_TRUE(Object_SetParent(child, parent));
    room->CreateInstance(0, 0, 0, child);
    room->CreateInstance(0, 0, 0, loner);
    EXPECT_NE(Object_FindByIndex(child)->m_flags & OBJECT_COLLISIONS_QUERY, 0u);
    EXPECT_EQ(Object_FindByIndex(loner)->m_flags & OBJECT_COLLISIONS_QUERY, 0u);
    // No instance of the parent was created, so its query flag stays clear though it is the type
    // that collides.
    EXPECT_EQ(Object_FindByIndex(parent)->m_flags & OBJECT_COLLISIONS_QUERY, 0u);
    // The instances must be gone before the types they refer to are freed.
    room.reset();
    Object_Free();
}

// Four records lead to two instances. The copy passes over the one without an object and the one
// whose id is already alive as a carried instance.
TEST_F(RoomRecordTest, CopyFromCreatesRecordInstancesAndSkipsNoObjectAndCarriedIds)
{
    // A code slot 0 that holds real code: a record made at run time must not pick it up.
    ASSERT_EQ(Code_AddEntry(42, CODE_KIND_CODE), 0);
    const int32_t creationSlot = Code_AddEntry(43, CODE_KIND_CODE);
    source->InitNewRoom();

    // Record coordinates are whole numbers cut towards zero, so 10.9 becomes 10 and -3.7 becomes
    // -3.
    const int32_t a = source->AddInstanceRecord(10.9f, -3.7f, 0); // 100001
    const int32_t none = source->AddInstanceRecord(0, 0, -1);     // 100002: object -1
    const int32_t carried = source->AddInstanceRecord(5, 5, 1);   // 100003: already here, carried over
    const int32_t b = source->AddInstanceRecord(1, 2, 2);         // 100004
    ASSERT_EQ(a, 100001);
    ASSERT_EQ(none, 100002);
    // The record with object -1 is stored like the others and uses up an id; it is skipped later,
    // when the room is copied.
    ASSERT_EQ(source->m_instanceList->count, 4);
    RoomInstanceRecord& recB = *source->m_instanceList->records[3];
    // Alpha sits in the top byte: 0x80 is 128, giving 128 / 255, about 0.502. The rest, 0xFF8040,
    // is the blend colour.
    recB.colour = 0x80FF8040u;
    recB.imageFrame = 3;
    recB.xscale = 2.0f;
    recB.rotation = 90.0f;
    recB.creationCode = creationSlot;
    EXPECT_EQ(source->m_instanceList->records[0]->x, 10);
    EXPECT_EQ(source->m_instanceList->records[0]->y, -3);

    // The persistent instance carried in from the previous room.
    CInstance* kept = Make(5, 5, 1, carried);
    // The flag and the entry in the id map together imitate the state at a room change; the copy
    // has to find the instance under the record's id.
    kept->m_instanceFlags |= INSTANCE_CARRIED_OVER;
    CInstance_IdMapAdd(kept);

    // One value from each group, the room's own fields, a background slot and a view slot, shows
    // that all three are copied.
    source->m_width = 1024;
    source->m_backgrounds[2]->hspeed = 3.0f;
    source->m_views[1]->portWidth = 320;
    room->CopyFrom(source.get(), true, true);

    EXPECT_EQ(room->m_width, 1024);
    EXPECT_EQ(room->m_backgrounds[2]->hspeed, 3.0f);
    EXPECT_EQ(room->m_views[1]->portWidth, 320);
    ASSERT_EQ(room->m_createdIdCount, 2);
    EXPECT_EQ(room->m_createdIds[0], a);
    EXPECT_EQ(room->m_createdIds[1], b);
    // The carried instance is left out of this list: the copy declines to make a second one but
    // does not link the existing one either.
    EXPECT_EQ(ActiveIds(*room), (std::vector<int32_t>{a, b}));
    EXPECT_EQ(CInstance_FindById(carried), kept);
    EXPECT_EQ(CInstance_FindById(none), nullptr);

    CInstance* first = CInstance_FindById(a);
    ASSERT_NE(first, nullptr);
    // The fraction was lost in the record, so the instance starts at 10 and not 10.9.
    EXPECT_EQ(first->m_x, 10.0f);
    EXPECT_EQ(first->m_creationCode, nullptr); // "no code", not slot 0
    EXPECT_EQ(first->m_preCreationCode, nullptr);
    EXPECT_EQ(first->m_imageAlpha, 1.0f);

    CInstance* second = CInstance_FindById(b);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->m_imageBlend, 0xFF8040u);
    EXPECT_FLOAT_EQ(second->m_imageAlpha, 128.0f / 255.0f);
    EXPECT_EQ(second->m_imageIndex, 3.0f);
    EXPECT_EQ(second->m_imageXScale, 2.0f);
    EXPECT_EQ(second->m_imageAngle, 90.0f);
    ASSERT_NE(second->m_creationCode, nullptr);
    EXPECT_EQ(second->m_creationCode->m_codeIndex, 43);
    // One call for each instance made; the skipped records cause none.
    EXPECT_EQ(tree.adds, 2);
    room->FreeCreatedIds();
    EXPECT_EQ(room->m_createdIds, nullptr);
}

TEST_F(RoomRecordTest, RunTimeCopySharesTheTemplateListsAndTheDuplicateOwnsItsOwn)
{
    source->InitNewRoom();
    source->AddInstanceRecord(1, 1, 0);
    room->CopyFrom(source.get(), true, false);
    EXPECT_EQ(room->m_instanceList, source->m_instanceList);

    CRoom owned;
    // Must be set before the copy, which then duplicates the lists and does not share them.
    owned.m_ownsLists = true;
    owned.CopyFrom(source.get(), false, false);
    ASSERT_NE(owned.m_instanceList, nullptr);
    EXPECT_NE(owned.m_instanceList, source->m_instanceList);
    EXPECT_EQ(owned.m_instanceList->count, 1);
    // The copied record keeps the id, so a duplicate is equal in content but separate in storage.
    EXPECT_EQ(owned.m_instanceList->records[0]->id, source->m_instanceList->records[0]->id);
    // Adding to the template later leaves the shared copy readable (the old block stays alive).
    source->AddInstanceRecord(2, 2, 0);
    EXPECT_EQ(source->m_instanceList->count, 2);
    // AddInstanceRecord gives the template a new block and leaves the old one as it was, which is
    // why the running room still counts 1.
    EXPECT_EQ(room->m_instanceList->count, 1);
    EXPECT_EQ(room->m_instanceList->records[0]->x, 1);
}

class RemovalThresholdTest : public RoomRecordTest, public ::testing::WithParamInterface<int>
{
};

// Up to 250 flagged instances are taken out of the tree one by one; above that the tree is deleted
// and rebuilt once. The list and the ids must come out the same either way.
TEST_P(RemovalThresholdTest, MoreThan250FlaggedInstancesRebuildTheTreeOnce)
{
    const int flagged = GetParam();
    Run_Room = room.get();
    std::vector<CInstance*> all;
    // Depths repeat from 0 to 6, so the flagged instances are scattered through the sorted list.
    // The first three, at depths 0, 1 and 2, are the survivors.
    for (int i = 0; i < flagged + 3; ++i)
        all.push_back(room->CreateInstance(0, 0, static_cast<float>(i % 7), -1));
    for (int i = 0; i < flagged; ++i)
        all[static_cast<size_t>(i) + 3]->m_instanceFlags |= INSTANCE_DOOMED;
    // The flags were set directly, so the count has to be set by hand to agree with them.
    Room_RemovalCount = flagged;
    room->RemoveDeadInstances();
    const bool rebuild = flagged > 250;
    EXPECT_EQ(tree.deletes, rebuild ? 1 : 0);
    EXPECT_EQ(tree.rebuilds, rebuild ? 1 : 0);
    EXPECT_EQ(room->ActiveCount(), 3);
    EXPECT_EQ(Room_RemovalCount, 0);
    for (CInstance* i = room->ActiveHead(); i != nullptr; i = i->m_roomNext)
        EXPECT_FALSE(i->Has(INSTANCE_DOOMED));
    // The first flagged instance is gone from the id lookup as well as from the list. Its pointer
    // is dangling unless the id was read earlier.
    EXPECT_EQ(CInstance_FindById(all[3]->m_id), nullptr);
    ExpectConsistent(*room);
}

// The two sides of the limit: 250 > 250 is false, 251 > 250 is true.
INSTANTIATE_TEST_SUITE_P(Threshold, RemovalThresholdTest, ::testing::Values(250, 251));

TEST_F(RoomRecordTest, FlaggedDeactivatedInstancesLeaveTheDeactivatedList)
{
    CInstance* a = room->CreateInstance(0, 0, 0, -1);
    CInstance* b = room->CreateInstance(0, 0, 0, -1);
    CInstance* c = room->CreateInstance(0, 0, 0, -1);
    b->SetDeactivated(true);
    // SetDeactivated merely records the wish. The move between the lists happens here, and the
    // applied flag shows that it took place.
    room->UpdateActivation();
    EXPECT_EQ(DeactivatedIds(*room), (std::vector<int32_t>{b->m_id}));
    EXPECT_TRUE(b->Has(INSTANCE_DEACTIVATED_APPLIED));
    b->m_instanceFlags |= INSTANCE_DOOMED;
    // One doomed instance is in each list, b in the deactivated and c in the active one, so a
    // single call has to sweep both.
    c->m_instanceFlags |= INSTANCE_DOOMED;
    Room_RemovalCount = 2;
    room->RemoveDeadInstances();
    EXPECT_EQ(ActiveIds(*room), (std::vector<int32_t>{a->m_id}));
    EXPECT_EQ(room->DeactivatedCount(), 0);
}

TEST_F(RoomRecordTest, ActivationMovesInstancesBetweenTheListsByDepth)
{
    CInstance* deep = room->CreateInstance(0, 0, 50, -1);
    CInstance* mid = room->CreateInstance(0, 0, 10, -1);
    CInstance* top = room->CreateInstance(0, 0, -10, -1);
    mid->SetDeactivated(true);
    deep->SetDeactivated(true);
    room->UpdateActivation();
    EXPECT_EQ(ActiveIds(*room), (std::vector<int32_t>{top->m_id}));
    // The deactivated list is sorted too: mid at depth 10 stands before deep at 50, although deep
    // was created first.
    EXPECT_EQ(DeactivatedIds(*room), (std::vector<int32_t>{mid->m_id, deep->m_id}));
    // Like deactivation, this takes effect at the next UpdateActivation, which also clears the
    // applied flag.
    mid->SetDeactivated(false);
    mid->m_depth = 100; // sorted again at its current depth
    room->UpdateActivation();
    EXPECT_EQ(ActiveIds(*room), (std::vector<int32_t>{top->m_id, mid->m_id}));
    EXPECT_FALSE(mid->Has(INSTANCE_DEACTIVATED_APPLIED));
    EXPECT_EQ(DeactivatedIds(*room), (std::vector<int32_t>{deep->m_id}));
    ExpectConsistent(*room);
}

// The list to unlink from is chosen by where the instance really is, not by the wish to deactivate
// it. Choosing wrongly would spoil the head, tail or count of the other list.
TEST_F(RoomRecordTest, RemovalUnlinksFromTheListThatHoldsTheInstance)
{
    CInstance* a = room->CreateInstance(0, 0, 0, -1);
    CInstance* b = room->CreateInstance(0, 0, 1, -1);
    CInstance* c = room->CreateInstance(0, 0, 2, -1);
    // Deactivated by a script in this step: still in the active list until the lists are updated.
    b->SetDeactivated(true);
    room->RemoveInstance(b, true);
    EXPECT_EQ(ActiveIds(*room), (std::vector<int32_t>{a->m_id, c->m_id}));
    EXPECT_EQ(room->DeactivatedCount(), 0);
    // After the middle instance leaves, a and c must point at each other.
    ExpectConsistent(*room);
    // Held in the deactivated list: taken from there.
    c->SetDeactivated(true);
    room->UpdateActivation();
    room->RemoveInstance(c, true);
    EXPECT_EQ(room->DeactivatedCount(), 0);
    EXPECT_EQ(room->DeactivatedHead(), nullptr);
    EXPECT_EQ(ActiveIds(*room), (std::vector<int32_t>{a->m_id}));
    // The last instance: head and count must both return to their empty state.
    room->UnlinkInstance(a);
    EXPECT_EQ(room->ActiveCount(), 0);
    EXPECT_EQ(room->ActiveHead(), nullptr);
}

TEST_F(RoomRecordTest, ClearKeepsCarriedInstancesAndDestroysTheRest)
{
    CInstance* stay = room->CreateInstance(0, 0, 0, -1);
    CInstance* gone = room->CreateInstance(0, 0, 0, -1);
    // Read beforehand, because Clear destroys the instance.
    const int32_t goneId = gone->m_id;
    // What saves the instance is being in the array passed here; it has no persistent flag.
    room->Clear(&stay, 1);
    EXPECT_EQ(CInstance_FindById(goneId), nullptr);
    EXPECT_EQ(room->ActiveCount(), 0);
    // Clear releases the view slots and sets them to null, which lets the second call below find
    // nothing to release.
    EXPECT_EQ(room->m_views[0], nullptr);
    room->Clear(); // a second release does nothing
    // The carried instance joins the next room.
    source->AddInstance(stay);
    EXPECT_EQ(CInstance_FindById(stay->m_id), stay);
    EXPECT_EQ(ActiveIds(*source), (std::vector<int32_t>{stay->m_id}));
}

// Ids in the order the event ran. It is global because the event routine is a plain function that
// receives nothing but instances.
std::vector<int32_t> g_cleanedUp;

void LogCleanUp(CInstance* self, CInstance*)
{
    g_cleanedUp.push_back(self->m_id);
}

// Splits the clean-up of a room end into its two steps: persistent instances are handled by their
// own call, ordinary ones by Clear. Neither step may run the event twice for the same instance.
TEST_F(RoomRecordTest, ReleasingARoomCleansUpItsOrdinaryInstancesOnly)
{
    GeneralInfo_Mutable().newerTool = true;
    Object_Init();
    const int32_t type = Object_Add();
    // The test keeps ownership and gives the type a bare pointer, so the record has to live until
    // Object_Free has run.
    auto record = std::make_unique<CObjectEvent>();
    record->m_ownerIndex = type;
    record->m_code = new CCode(0, CODE_KIND_CODE);
    record->m_code->m_eventRoutine = LogCleanUp;
    Object_FindByIndex(type)->m_events.Insert(Event_MakeKey(EVENT_CLEANUP, 0), record.get());
    // Events are found through lists derived from the types, so these must be rebuilt after the
    // insertion.
    Object_RebuildEventLists();
    g_cleanedUp.clear();

    CInstance* plain = room->CreateInstance(0, 0, 0, type);
    CInstance* doomed = room->CreateInstance(0, 0, 0, type);
    CInstance* asleep = room->CreateInstance(0, 0, 0, type);
    CInstance* keeper = room->CreateInstance(0, 0, 0, type);
    // From here on the four instances differ: doomed and asleep must not get the event in either
    // step, keeper gets it in the first and plain in the second.
    doomed->m_instanceFlags |= INSTANCE_DOOMED;
    asleep->SetDeactivated(true);
    keeper->m_instanceFlags |= INSTANCE_PERSISTENT;
    const int32_t plainId = plain->m_id;

    Run_Room = room.get(); // room end runs it on the current room
    room->CleanUpPersistentInstances();
    EXPECT_EQ(g_cleanedUp, (std::vector<int32_t>{keeper->m_id}));
    // Emptied between the steps, so that the second check would reveal a repeated event for
    // keeper.
    g_cleanedUp.clear();
    room->Clear(&keeper, 1);
    EXPECT_EQ(g_cleanedUp, (std::vector<int32_t>{plainId}));
    // Clearing the current room also resets the global pointer, which would otherwise refer to a
    // released room.
    EXPECT_EQ(Run_Room, nullptr);
    room.reset();
    Object_Free();
}

// There is one tree and it belongs to the current room. Resetting another room must not empty it.
TEST_F(RoomRecordTest, ResetOfARoomThatIsNotCurrentLeavesTheTreeAlone)
{
    Run_Room = source.get();
    room->Reset();
    EXPECT_EQ(tree.resets, 0);
    source->Reset();
    EXPECT_EQ(tree.resets, 1);
}

// Two steps at 2.0 give x = 4, two at -1.5 give y = -3; these values are exact in floating point.
// Slots 0 and 7 are the ends of the array.
TEST_F(RoomRecordTest, ScrollingMovesEachBackgroundBySpeed)
{
    room->m_backgrounds[0]->hspeed = 2.0f;
    room->m_backgrounds[7]->vspeed = -1.5f;
    room->ScrollBackgrounds();
    room->ScrollBackgrounds();
    EXPECT_EQ(room->m_backgrounds[0]->x, 4.0f);
    EXPECT_EQ(room->m_backgrounds[7]->y, -3.0f);
}

// The capacity is what was asked for, without spare room, so index 4 is the last tile. New tiles
// start visible, and a capacity of 0 releases the array.
TEST_F(RoomRecordTest, TileCapacityIsExact)
{
    ASSERT_TRUE(room->SetTileCapacity(5));
    EXPECT_EQ(room->m_tileCapacity, 5);
    EXPECT_TRUE(room->m_tiles[4].visible);
    ASSERT_TRUE(room->SetTileCapacity(0));
    EXPECT_EQ(room->m_tiles, nullptr);
}

// ---------------------------------------------------------------- room table

TEST_F(RoomRecordTest, AddedRoomsAreNamedByIndexAndStayOutOfTheOrder)
{
    Room_Init();
    // Fills the indices 0 to 11, so the rooms added next show that the name carries the whole
    // index and not just one digit.
    for (int i = 0; i < 12; ++i)
        Room_Add();
    const int32_t order[] = {5, 2, 9};
    Room_OrderStore(order, 3);
    const int32_t first = Room_Add();
    const int32_t second = Room_Add();
    EXPECT_EQ(first, 12);
    EXPECT_EQ(second, 13);
    EXPECT_STREQ(Room_Name(12), "__newroom12");
    EXPECT_STREQ(Room_Name(13), "__newroom13");
    EXPECT_EQ(Room_FindByName("__newroom13"), 13);
    // A room outside the order has no successor. Adding rooms changes the table but not the order
    // of play.
    EXPECT_EQ(Room_Next(13), -1);
    EXPECT_EQ(Room_Number(), 14);
    EXPECT_EQ(Room_Data(13)->m_speed, 30);
    ASSERT_NE(Room_Data(13)->m_entry, nullptr);
}

// The order is a plain list of numbers: no rooms are added here, and the lookups still work.
TEST_F(RoomRecordTest, NextAndPreviousFollowTheOrder)
{
    Room_Init();
    const int32_t order[] = {5, 2, 9};
    Room_OrderStore(order, 3);
    struct Case
    {
        // Room 7 is not listed and gets -1 both ways, the same answer as at the ends: 9 has no
        // next and 5 no previous.
        int32_t room, next, previous;
    } cases[] = {{5, 2, -1}, {2, 9, 5}, {9, -1, 2}, {7, -1, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(Room_Next(c.room), c.next) << c.room;
        EXPECT_EQ(Room_Previous(c.room), c.previous) << c.room;
    }
    EXPECT_EQ(Room_First(), 5);
    EXPECT_EQ(Room_Last(), 9);
    const int32_t single[] = {4};
    Room_OrderStore(single, 1);
    EXPECT_EQ(Room_Next(4), -1);
    // An empty order is valid and leaves neither a first nor a last room.
    Room_OrderStore(nullptr, 0);
    EXPECT_EQ(Room_First(), -1);
    EXPECT_EQ(Room_Last(), -1);
}

TEST_F(RoomRecordTest, AssignAndDuplicateRefuseMissingRooms)
{
    Room_Init();
    const int32_t r = Room_Add();
    Room_Data(r)->m_width = 800;
    Room_Data(r)->AddInstanceRecord(3, 4, 0);
    // The target comes first and the source second; here the source is missing, in the next call
    // the target.
    EXPECT_FALSE(Room_Assign(r, 50));
    EXPECT_FALSE(Room_Assign(-1, r));
    EXPECT_EQ(Room_Duplicate(9), -1);
    EXPECT_EQ(Room_Duplicate(-1), -1);
    const int32_t copy = Room_Duplicate(r);
    // The two refused calls added nothing, so the copy takes the index right after room 0.
    ASSERT_EQ(copy, 1);
    EXPECT_EQ(Room_Data(copy)->m_width, 800);
    // A duplicate has lists of its own, so later changes to the original do not reach it.
    EXPECT_TRUE(Room_Data(copy)->m_ownsLists);
    ASSERT_NE(Room_Data(copy)->m_instanceList, nullptr);
    EXPECT_EQ(Room_Data(copy)->m_instanceList->count, 1);
    const int32_t other = Room_Add();
    ASSERT_TRUE(Room_Assign(other, r));
    EXPECT_EQ(Room_Data(other)->m_width, 800);
    // The assigned template holds no instances: room start makes them from the records.
    EXPECT_EQ(Room_Data(other)->ActiveCount(), 0);
    // The original, its duplicate and the assigned room; none of the failed calls left a room
    // behind.
    EXPECT_EQ(Room_Count(), 3);
}

// Queries on an empty table, a negative index and a null name return a default and do not fail.
TEST_F(RoomRecordTest, MissingRoomsAnswerWithDefaults)
{
    Room_Init();
    EXPECT_EQ(Room_Data(0), nullptr);
    EXPECT_FALSE(Room_Exists(-1));
    EXPECT_STREQ(Room_Name(3), "<undefined>");
    EXPECT_EQ(Room_FindByName("nowhere"), -1);
    EXPECT_EQ(Room_FindByName(nullptr), -1);
}

TEST_F(RoomRecordTest, RunTimeRoomsAreReleasedWithTheTable)
{
    Room_Init();
    Room_Add();
    auto* running = new CRoom();
    running->CopyFrom(Room_Data(0), true, true);
    CInstance* i = running->CreateInstance(0, 0, 0, -1);
    // Kept for the lookup at the end, when the instance has been destroyed.
    const int32_t id = i->m_id;
    // Hands the room to the table: Room_Free deletes it, so the test does not.
    Room_SetRunTime(0, running);
    Run_Room = running;
    EXPECT_EQ(Room_RunTime(0), running);
    EXPECT_EQ(Room_RunTime(5), nullptr);
    Room_Free();
    // The current room was among those released, so the global pointer must be cleared along with
    // it.
    EXPECT_EQ(Run_Room, nullptr);
    EXPECT_EQ(Room_RunTime(0), nullptr);
    EXPECT_EQ(CInstance_FindById(id), nullptr);
    EXPECT_EQ(Room_Number(), 0);
}

} // namespace
