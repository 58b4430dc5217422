// Event dispatch: the recursion limit and the restored depth, alarms, Step passes and new instances, the
// outside-room and boundary events, the room-change gate and the owner of inherited events.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/CInstance.h"
#include "core/RunTimeError.h"
#include "room/EventDispatch.h"
#include "room/EventLists.h"
#include "room/ObjectEvent.h"
#include "room/ObjectTypes.h"
#include "room/Room.h"
#include "script/CodeTable.h"
#include "support/InstanceFixture.h"

namespace {

// One call of an event routine. The event numbers are copied during the call, because dispatch
// puts the globals back when the event ends.
struct Logged
{
    CInstance* self;
    int32_t type, number, object;
};
std::vector<Logged> g_log;
int g_recursions = 0;
// Chooses how Recurse ends: false lets the recursion error escape through every nested event, true
// catches it in the deepest one.
bool g_catchInside = false;

void LogEvent(CInstance* self, CInstance*)
{
    g_log.push_back({self, Current_Event_Type, Current_Event_Number, Current_Event_Object});
}

// Performs the same event on the same instance again until dispatch refuses. The count goes up
// before the nested call, so g_recursions is the number of routines that really ran.
void Recurse(CInstance* self, CInstance* other)
{
    ++g_recursions;
    // The depth already includes the event now running, so this is true in the last routine
    // allowed, and the call below is the one that must fail.
    if (g_catchInside && g_EventDepth == EVENT_MAX_DEPTH) {
        try {
            PerformEvent(self, other, self->m_objectIndex, EVENT_OTHER, 10);
        } catch (const ZBQILException&) {
        }
        return;
    }
    PerformEvent(self, other, self->m_objectIndex, EVENT_OTHER, 10);
}

void SpawnTwin(CInstance* self, CInstance* other)
{
    LogEvent(self, other);
    // LogEvent has run first, so a size of 1 marks the first call since the log was cleared.
    // Without this test each Step would add another instance. The new one joins the same type as
    // its maker.
    if (g_log.size() == 1) new CInstance(0, 0, 100900, self->m_objectIndex, true);
}

// Tests dispatch without running frames: each test adds types whose events are native routines,
// makes instances, and calls PerformEvent or a Handle function itself. The room, the room-change
// code, the noted error and the log are globals, so SetUp and TearDown both reset what could leak
// between tests.
class EventDispatchTest : public InstanceFixture
{
protected:
    void SetUp() override
    {
        InstanceFixture::SetUp();
        Object_Init();
        room.m_width = 100;
        room.m_height = 100;
        Run_Room = &room;
        // -1 means that no room change is pending. A value left from another test would hold back
        // the events tested here.
        RoomChangeCode = -1;
        g_log.clear();
        g_recursions = 0;
        g_catchInside = false;
        VM_SetErrorNoted(false);
    }
    void TearDown() override
    {
        // The current room is a member of this fixture, so the global pointer must not outlive it.
        Run_Room = nullptr;
        RoomChangeCode = -1;
        // The types go before the records, since their event tables hold plain pointers to records
        // that this fixture owns.
        Object_Free();
        records.clear();
        VM_SetErrorNoted(false);
        InstanceFixture::TearDown();
    }

    // A type with events answered by native routines; parent -1 for none.
    int32_t AddType(std::vector<std::pair<std::pair<int32_t, int32_t>, CompiledEventRoutine>> events,
                    int32_t parent = -1)
    {
        int32_t index = Object_Add();
        CObjectDef* def = Object_FindByIndex(index);
        for (auto& [key, routine] : events) {
            auto record = std::make_unique<CObjectEvent>();
            // The owner is what Current_Event_Object reports while the event runs, even when the
            // instance is of a descendant type.
            record->m_ownerIndex = index;
            record->m_code = new CCode(0, CODE_KIND_CODE);
            record->m_code->m_eventRoutine = routine;
            // The table gets the raw pointer, while the unique_ptr moves into records. Growth of
            // that vector moves only the owners, so the address stays valid.
            def->m_events.Insert(Event_MakeKey(key.first, key.second), record.get());
            records.push_back(std::move(record));
        }
        if (parent >= 0) {
            EXPECT_TRUE(Object_SetParent(index, parent));
        }
        // The lists are built from the types' events and parents, so this comes after both are
        // set. For a parent with Step 0 and a child without events, the Step 0 list becomes
        // parent, child.
        Object_RebuildEventLists();
        return index;
    }

    CRoom room;
    std::vector<std::unique_ptr<CObjectEvent>> records;
};

TEST_F(EventDispatchTest, ThirtyTwoNestedEventsRunAndTheThirtyThirdFails)
{
    int32_t t = AddType({{{EVENT_OTHER, 10}, Recurse}});
    CInstance* a = Make(10, 10, t);
    // Compared after the unwinding, so the test does not depend on which values an idle dispatcher
    // holds.
    const int32_t typeBefore = Current_Event_Type, objectBefore = Current_Event_Object;
    try {
        PerformEvent(a, a, t, EVENT_OTHER, 10);
        ADD_FAILURE() << "no recursion error";
    } catch (const ZBQILException& e) {
        ZBObjectBase* error = e.Value().obj;
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(StringMember(error, "message"),
                  "PerformEvent recursion depth failure - check for infinite loops, check objects for parenting");
    }
    // The call that goes over the limit throws before its routine runs, so it adds nothing to the
    // count.
    EXPECT_EQ(g_recursions, EVENT_MAX_DEPTH);
    // The exception passed through 32 events: each restored the depth and the current event on the way.
    EXPECT_EQ(g_EventDepth, 0);
    EXPECT_EQ(Current_Event_Type, typeBefore);
    EXPECT_EQ(Current_Event_Object, objectBefore);

    // Caught inside the deepest event, the error leaves the depth where it was: the next event runs normally.
    g_recursions = 0;
    g_catchInside = true;
    PerformEvent(a, a, t, EVENT_OTHER, 10);
    EXPECT_EQ(g_recursions, EVENT_MAX_DEPTH);
    EXPECT_EQ(g_EventDepth, 0);
    g_catchInside = false;
    g_recursions = 0;
    // A third run from depth 0 must again reach the full limit. If the caught error had left the
    // depth one too high, only 31 routines would run.
    EXPECT_THROW(PerformEvent(a, a, t, EVENT_OTHER, 10), ZBQILException);
    EXPECT_EQ(g_recursions, EVENT_MAX_DEPTH);
}

TEST_F(EventDispatchTest, AlarmsCountDownFireAtZeroThenTurnOff)
{
    int32_t withAlarm = AddType({{{EVENT_ALARM, 0}, LogEvent}});
    int32_t without = AddType({{{EVENT_ALARM, 1}, LogEvent}});
    CInstance* a = Make(10, 10, withAlarm);
    CInstance* b = Make(10, 10, without);
    // Counts 3, 2, 1, 0 over three passes, so the event comes in the third.
    a->m_alarms[0] = 3;
    b->m_alarms[0] = 3;
    std::vector<size_t> firedAfter;
    for (int pass = 1; pass <= 5; ++pass) {
        HandleAlarm();
        // Stores the running total after each pass, which shows when the alarm fired as well as
        // how often.
        firedAfter.push_back(g_log.size());
    }
    EXPECT_EQ(firedAfter, (std::vector<size_t>{0, 0, 1, 1, 1}));
    EXPECT_EQ(a->m_alarms[0], -1);
    EXPECT_EQ(b->m_alarms[0], 3); // its type has no Alarm 0 event
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_EQ(g_log[0].self, a);
    EXPECT_EQ(g_log[0].type, EVENT_ALARM);
    a->m_alarms[0] = 0; // set to 0 by a script: no event, just off
    HandleAlarm();
    EXPECT_EQ(g_log.size(), 1u);
    EXPECT_EQ(a->m_alarms[0], -1);
}

TEST_F(EventDispatchTest, InstanceCreatedDuringStepWaitsForTheNextPass)
{
    int32_t t = AddType({{{EVENT_STEP, 0}, SpawnTwin}, {{EVENT_STEP, 1}, LogEvent}});
    CInstance* a = Make(10, 10, t);
    HandleStep(0);
    ASSERT_EQ(g_log.size(), 1u);
    // The twin is already in the type's instance list although the pass that created it did not
    // visit it: the log has one entry, the list two.
    ASSERT_EQ(Object_FindByIndex(t)->m_instances.size(), 2u);
    CInstance* twin = Object_FindByIndex(t)->m_instances[1];
    g_log.clear();
    // Each pass now visits both instances, giving four entries: a and twin for number 1, then a
    // and twin for number 0. The log already holds two entries when SpawnTwin next runs, so no
    // third instance is made.
    HandleStep(1);
    HandleStep(0);
    ASSERT_EQ(g_log.size(), 4u);
    EXPECT_EQ(g_log[0].self, a);
    EXPECT_EQ(g_log[1].self, twin);
    EXPECT_EQ(g_log[1].number, 1);
    EXPECT_EQ(g_log[3].self, twin);
    EXPECT_EQ(g_log[3].number, 0);
}

TEST_F(EventDispatchTest, OutsideRoomFiresOnceIntersectBoundaryEveryStep)
{
    int32_t t = AddType({{{EVENT_OTHER, 0}, LogEvent}, {{EVENT_OTHER, 1}, LogEvent}});
    CInstance* a = Make(50, 50, t);
    auto count = [](int32_t number) {
        int n = 0;
        for (const Logged& l : g_log)
            n += l.number == number;
        return n;
    };
    HandleOther();
    EXPECT_TRUE(g_log.empty());
    // Left of the room, which spans 0 to 100. Number 0 fires on entering this state only; number 1
    // fires in each of the three passes.
    a->m_x = -5;
    HandleOther();
    HandleOther();
    HandleOther();
    EXPECT_EQ(count(0), 1);
    EXPECT_EQ(count(1), 3);
    // A pass back inside fires nothing but arms the outside event again. At x 101 both fire once
    // more, so the counts go from 1 to 2 and from 3 to 4.
    a->m_x = 50;
    HandleOther();
    a->m_x = 101;
    HandleOther();
    EXPECT_EQ(count(0), 2);
    EXPECT_EQ(count(1), 4);
}

TEST_F(EventDispatchTest, PendingRoomChangeGatesEventsByTypeAndPersistence)
{
    int32_t t = AddType({{{EVENT_STEP, 0}, LogEvent},
                         {{EVENT_OTHER, 4}, LogEvent},
                         {{EVENT_CLEANUP, 0}, LogEvent},
                         {{EVENT_DRAW, 0}, LogEvent}});
    CInstance* plain = Make(10, 10, t);
    CInstance* kept = Make(10, 10, t, 100002);
    kept->m_instanceFlags |= INSTANCE_PERSISTENT;
    struct Case
    {
        int32_t type, number;
        CInstance* self;
        bool roomPersistent;
        bool runs;
    };
    // With a change pending, Step is held back even for a persistent instance, and Draw even when
    // room and instance are both persistent. Other 4 runs if either the instance or the room is
    // persistent. Cleanup runs with neither.
    const Case cases[] = {
        {EVENT_STEP, 0, plain, false, false},   {EVENT_STEP, 0, kept, false, false},
        {EVENT_OTHER, 4, plain, false, false},  {EVENT_OTHER, 4, kept, false, true},
        {EVENT_OTHER, 4, plain, true, true},    {EVENT_DRAW, 0, kept, true, false},
        {EVENT_CLEANUP, 0, plain, false, true},
    };
    RoomChangeCode = 3;
    for (const Case& c : cases) {
        g_log.clear();
        room.m_persistent = c.roomPersistent;
        PerformEvent(c.self, c.self, t, c.type, c.number);
        EXPECT_EQ(g_log.size(), c.runs ? 1u : 0u) << c.type << " " << c.number << " " << c.roomPersistent;
    }
    g_log.clear();
    // A noted error stops even Cleanup, which the last case of the table has just shown to pass
    // the room-change gate.
    VM_SetErrorNoted(true);
    PerformEvent(plain, plain, t, EVENT_CLEANUP, 0);
    EXPECT_TRUE(g_log.empty());
    VM_SetErrorNoted(false);
    RoomChangeCode = -1;
    // No change is pending now, so it is the absence of a current room that holds the Step back.
    Run_Room = nullptr;
    PerformEvent(plain, plain, t, EVENT_STEP, 0);
    EXPECT_TRUE(g_log.empty());
    PerformEventAsync(plain, plain, t, EVENT_STEP, 0); // no gate
    EXPECT_EQ(g_log.size(), 1u);
}

TEST_F(EventDispatchTest, EventListsCoverTheNumbersTheirDispatchAsksFor)
{
    struct Case
    {
        int32_t type, number;
        bool listed;
    };
    const Case cases[] = {
        {EVENT_KEYPRESS, 200, true}, {EVENT_OTHER, 128, true},    {EVENT_OTHER, 130, false}, {EVENT_DRAW, 77, true},
        {EVENT_DRAW, 78, false},     {EVENT_ALARM, 12, true},     {EVENT_STEP, 2, true},     {EVENT_CREATE, 0, true},
        {EVENT_PRECREATE, 0, true},  {EVENT_COLLISION, 0, false}, {EVENT_CLEANUP, 0, false}, {EVENT_TRIGGER, 0, false},
    };
    std::vector<std::pair<std::pair<int32_t, int32_t>, CompiledEventRoutine>> events;
    // One type gets every event in the table, so an empty list means that the number is not
    // covered, and not that no type has the event.
    for (const Case& c : cases)
        events.push_back({{c.type, c.number}, LogEvent});
    int32_t t = AddType(events);
    for (const Case& c : cases)
        EXPECT_EQ(EventList_Get(c.type, c.number), c.listed ? std::vector<int32_t>{t} : std::vector<int32_t>{})
            << c.type << " " << c.number;
}

TEST_F(EventDispatchTest, InheritedStepReportsTheAncestorAsEventObject)
{
    int32_t parent = AddType({{{EVENT_STEP, 0}, LogEvent}});
    int32_t child = AddType({}, parent);
    CInstance* a = Make(10, 10, child);
    HandleStep(0);
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_EQ(g_log[0].self, a);
    // The routine runs on the child's instance, but the event belongs to the type that defines it.
    EXPECT_EQ(g_log[0].object, parent);
    // The child is listed though it defines no Step itself, and the parent is listed though it has
    // no instances.
    EXPECT_EQ(EventList_Get(EVENT_STEP, 0), (std::vector<int32_t>{parent, child}));
    EXPECT_TRUE(EventList_Get(EVENT_STEP, 2).empty());
}

} // namespace
