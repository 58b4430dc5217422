/*
 * Runs object events: finds the event record of an object type, runs it with the current-event
 * globals set, and walks the instances that a step, alarm, boundary, timeline or asynchronous pass
 * concerns. A pass number from EventPass_Begin lets the walks skip dead instances and those
 * stamped later than the pass. PerformEvent goes through GateAllows, which holds ordinary events
 * back while a room change is pending; PerformEventAsync goes round that gate. Both end in
 * RunEvent, while timeline moments run their records directly. RoomChangeCode and Run_Room are
 * shared globals, so an event can change what the rest of a pass does.
 */
#include "runner/EventDispatch.h"

#include <vector>

#include "core/CInstance.h"
#include "core/InstanceServices.h"
#include "core/Mutex.h"
#include "io/AsyncRequests.h"
#include "library/DsMap.h"
#include "library/DsTables.h"
#include "room/Room.h"
#include "runner/EventLists.h"
#include "runner/InstanceVariables.h"
#include "runner/ObjectTypes.h"
#include "script/RunTimeError.h"
#include "script/Scripts.h"
#include "sequence/ObjectEvent.h"
#include "sequence/TimeLine.h"

int32_t g_EventDepth = 0;
int32_t Current_Event_Type = -1;
int32_t Current_Event_Number = -1;
int32_t Current_Event_Object = -1;
int32_t RoomChangeCode = -1;

namespace {

// Raises the depth and saves the current-event values; restores all of them when the event returns or an
// exception passes through, so a script that catches an error raised inside an event does not leave the depth
// raised (which would in the end make every event fail with the recursion error).
class EventScope
{
public:
    EventScope() : m_type(Current_Event_Type), m_number(Current_Event_Number), m_object(Current_Event_Object)
    {
        ++g_EventDepth;
    }
    ~EventScope()
    {
        Current_Event_Type = m_type;
        Current_Event_Number = m_number;
        Current_Event_Object = m_object;
        --g_EventDepth;
    }
    EventScope(const EventScope&) = delete;
    EventScope& operator=(const EventScope&) = delete;

private:
    int32_t m_type, m_number, m_object;
};

bool GateAllows(CInstance* self, int32_t type)
{
    if (Run_Room == nullptr) return false;
    // Settled before the room-change test, so cleanup still runs while the room changes; from here
    // on only a noted error blocks it.
    if (type == EVENT_CLEANUP) return !VM_IsErrorNoted();
    if (RoomChangeCode == -1) return true;
    // During a change a persistent instance, or any instance in a persistent room, keeps its
    // create, destroy, alarm, other and pre-create events; a step event, for example, is refused.
    bool persistent = (self != nullptr && self->Has(INSTANCE_PERSISTENT)) || Run_Room->m_persistent;
    if (!persistent) return false;
    return type == EVENT_CREATE || type == EVENT_DESTROY || type == EVENT_ALARM || type == EVENT_OTHER ||
           type == EVENT_PRECREATE;
}

void RunEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t number)
{
    CObjectDef* def = Object_FindByIndex(objectIndex);
    if (def == nullptr) return;
    CObjectEvent* record = def->FindEvent(type, number);
    if (record == nullptr) return;
    // The scope opens before the depth test, so the raised depth is undone also when VM_ThrowError
    // leaves by exception.
    EventScope scope;
    if (g_EventDepth > EVENT_MAX_DEPTH) {
        VM_ThrowError("PerformEvent recursion depth failure - check for infinite loops, check objects for parenting");
        return;
    }
    // The record may be inherited, so this takes its owner and not objectIndex: a child running
    // its parent's event has the parent here.
    Current_Event_Object = record->m_ownerIndex;
    Current_Event_Type = type;
    Current_Event_Number = number;
    record->Execute(self, other);
}

// Calls visit(instance) for every instance of every type on the event's list that the pass does not skip.
template <typename Visit> void ForEachListed(int32_t type, int32_t number, int64_t pass, Visit visit)
{
    // The lists may change while events run (types added at run time rebuild them): walk a copy.
    std::vector<int32_t> objects = EventList_Get(type, number);
    for (int32_t objectIndex : objects) {
        CObjectDef* def = Object_FindByIndex(objectIndex);
        if (def == nullptr) continue;
        // Events create and change instances; walk the instances present when the type's turn came.
        std::vector<CInstance*> instances = def->m_instances;
        for (CInstance* instance : instances) {
            if (instance == nullptr) break;
            // Tested at the moment of the visit, so an instance destroyed by an earlier event of
            // this pass is skipped. The copied pointers must stay valid for the whole walk.
            if (EventPass_Skips(instance, pass)) continue;
            visit(instance);
        }
    }
}

bool HasShape(const CInstance* instance)
{
    const InstanceServices& s = Instance_Services();
    if (s.getSprite == nullptr) return false;
    InstanceSpriteInfo info;
    return s.getSprite(instance->m_spriteIndex, &info) || s.getSprite(instance->m_maskIndex, &info);
}

} // namespace

void PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t number)
{
    if (!GateAllows(self, type)) return;
    RunEvent(self, other, objectIndex, type, number);
}

// Catches the script exception here, so an error in one instance's event is reported and the
// caller's walk goes on with the next instance.
void PerformEventSafe(CInstance* instance, CInstance* other, int32_t type, int32_t number)
{
    if (instance == nullptr) return;
    try {
        PerformEvent(instance, other, instance->m_objectIndex, type, number);
    } catch (const ZBQILException& e) {
        VM_ReportUncaughtException(e.Value());
    }
}

void PerformEventAsync(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t number)
{
    RunEvent(self, other, objectIndex, type, number);
}

int64_t EventPass_Begin()
{
    // Returns the number before raising the counter, so an instance stamped from the counter after
    // this call lies above the pass and waits for a later one.
    return g_EventPassCounter++;
}

bool EventPass_Skips(const CInstance* instance, int64_t pass)
{
    return !instance->IsLive() || instance->m_creationStamp > pass;
}

void HandleAlarm()
{
    int64_t pass = EventPass_Begin();
    for (int32_t alarm = 0; alarm < INSTANCE_ALARM_COUNT; ++alarm) {
        ForEachListed(EVENT_ALARM, alarm, pass, [alarm](CInstance* instance) {
            // An alarm at 1 drops to 0 and fires; on the next step 0 drops to -1 and stays there,
            // so it fires once. Alarms run in index order: if the event of alarm 0 sets alarm 1 to
            // 1, that one fires in the same step. An alarm whose event the type lacks is not
            // counted down.
            if (instance->m_alarms[alarm] >= 0) --instance->m_alarms[alarm];
            if (instance->m_alarms[alarm] == 0) PerformEventSafe(instance, instance, EVENT_ALARM, alarm);
        });
    }
}

void HandleStep(int32_t row)
{
    int64_t pass = EventPass_Begin();
    ForEachListed(EVENT_STEP, row, pass,
                  [row](CInstance* instance) { PerformEventSafe(instance, instance, EVENT_STEP, row); });
}

void HandleOther()
{
    if (Run_Room == nullptr) return;
    const float w = static_cast<float>(Run_Room->m_width);
    const float h = static_cast<float>(Run_Room->m_height);

    int64_t pass = EventPass_Begin();
    ForEachListed(EVENT_OTHER, 0, pass, [&](CInstance* instance) {
        bool outside;
        if (HasShape(instance)) {
            if (instance->Has(INSTANCE_BBOX_DIRTY)) Compute_BoundingBox(instance, true);
            const int32_t* b = instance->m_bbox;
            // The tests are strict: in a room 640 wide a box starting at 640 is not yet outside,
            // one starting at 641 is.
            outside = b[2] < 0 || b[0] > w || b[3] < 0 || b[1] > h;
        } else {
            outside = instance->m_x < 0 || instance->m_x > w || instance->m_y < 0 || instance->m_y > h;
        }
        // The flag makes this event fire once on leaving: it runs only while the flag is clear,
        // and the flag is cleared when the instance is found inside again.
        if (outside && !instance->Has(INSTANCE_OUTSIDE_ROOM)) PerformEventSafe(instance, instance, EVENT_OTHER, 0);
        if (outside)
            instance->m_instanceFlags |= INSTANCE_OUTSIDE_ROOM;
        else
            instance->m_instanceFlags &= ~INSTANCE_OUTSIDE_ROOM;
    });

    pass = EventPass_Begin();
    ForEachListed(EVENT_OTHER, 1, pass, [&](CInstance* instance) {
        bool crossing;
        if (HasShape(instance)) {
            if (instance->Has(INSTANCE_BBOX_DIRTY)) Compute_BoundingBox(instance, true);
            const int32_t* b = instance->m_bbox;
            // True also for a box wholly outside. No flag remembers it, so the event fires again
            // on each call while the box reaches past an edge.
            crossing = b[0] < 0 || b[2] > w || b[1] < 0 || b[3] > h;
        } else {
            crossing = instance->m_x < 0 || instance->m_x > w || instance->m_y < 0 || instance->m_y > h;
        }
        if (crossing) PerformEventSafe(instance, instance, EVENT_OTHER, 1);
    });
}

void PerformEventAll(int32_t type, int32_t number)
{
    if (RoomChangeCode != -1 || Run_Room == nullptr) return;
    CInstance* next = nullptr;
    for (CInstance* instance = Run_Room->m_active.head; instance != nullptr; instance = next) {
        // Read before the event runs, since the event may take the instance out of the room's
        // list.
        next = instance->m_roomNext;
        if (!instance->IsLive()) continue;
        PerformEvent(instance, instance, instance->m_objectIndex, type, number);
    }
}

void PerformTimelineMoment(CInstance* self, CInstance* other, int32_t timelineIndex, int32_t momentIndex)
{
    // Tested per moment, so a moment that asks for a room change stops the ones after it.
    if (RoomChangeCode != -1) return;
    CTimeLine* timeline = TimeLine_Find(timelineIndex);
    if (timeline == nullptr) return;
    CObjectEvent* record = timeline->MomentEvent(momentIndex);
    if (record == nullptr) return;
    struct Restore
    {
        int32_t type = Current_Event_Type, number = Current_Event_Number, object = Current_Event_Object;
        ~Restore()
        {
            Current_Event_Type = type;
            Current_Event_Number = number;
            Current_Event_Object = object;
        }
    } restore;
    // Inside a moment the event number is the moment's time and the event object is the timeline
    // index; the destructor of restore puts the old values back even on an exception.
    Current_Event_Type = 100000;
    Current_Event_Object = timelineIndex;
    Current_Event_Number = timeline->GetMomentTime(momentIndex);
    record->Execute(self, other);
}

void HandleTimelines()
{
    if (Run_Room == nullptr) return;
    int64_t pass = EventPass_Begin();
    CInstance* next = nullptr;
    for (CInstance* instance = Run_Room->m_active.head; instance != nullptr; instance = next) {
        next = instance->m_roomNext;
        if (EventPass_Skips(instance, pass)) continue;
        if (!instance->Has(INSTANCE_TIMELINE_RUNNING) || instance->m_pathTimeline == nullptr) continue;
        CInstancePathTimeline* state = instance->m_pathTimeline;
        int32_t index = state->timelineIndex;
        CTimeLine* timeline = TimeLine_Find(index);
        if (index < 0 || timeline == nullptr || timeline->MomentCount() == 0) continue;
        double pos = state->timelinePosition;
        double spd = state->timelineSpeed;
        // At speed 0 only a moved position runs moments: a move from 5 to 20 runs those from 5 up
        // to but not including 20, and a move back runs none.
        if (spd == 0.0) {
            int32_t from = timeline->FirstMomentAtOrAfter(state->timelinePositionPrevious);
            int32_t to = timeline->FirstMomentAtOrAfter(pos);
            for (int32_t m = from; m < to; ++m)
                PerformTimelineMoment(instance, instance, index, m);
        } else if (spd > 0.0) {
            // The range takes its start and leaves out its end, so the next step begins where this
            // one stopped: position 9.5 at speed 1 covers 9.5 up to 10.5 and runs a moment at 10.
            int32_t from = timeline->FirstMomentAtOrAfter(pos);
            int32_t to = timeline->FirstMomentAtOrAfter(pos + spd);
            for (int32_t m = from; m < to; ++m)
                PerformTimelineMoment(instance, instance, index, m);
        } else {
            int32_t stop = timeline->FirstMomentAtOrAfter(pos + spd);
            for (int32_t m = timeline->LastMomentAtOrBefore(pos); m > stop; --m)
                PerformTimelineMoment(instance, instance, index, m);
        }
        // The moments may have freed or changed the state.
        state = instance->m_pathTimeline;
        if (state == nullptr) continue;
        // Advances only when the moments left the position alone; a different position set by a
        // script stands.
        if (static_cast<double>(state->timelinePosition) == pos)
            state->timelinePosition = static_cast<float>(pos + spd);
        state->timelinePositionPrevious = static_cast<float>(pos);
        if (instance->Has(INSTANCE_TIMELINE_LOOP)) {
            double last = timeline->GetMomentTime(timeline->MomentCount() - 1);
            if (spd >= 0.0) {
                // Greater than, not equal: with the last moment at 30, position 30 must stay so
                // that the next step can run it, while 31 goes back to 0.
                if (state->timelinePosition > last) state->timelinePosition = 0.0f;
            } else if (state->timelinePosition < 0.0f) {
                state->timelinePosition = static_cast<float>(last);
            }
        }
    }
}

void PerformAsyncEvent(int32_t number)
{
    if (number < 60 || number > 75 || number == 65) return;
    int64_t pass = EventPass_Begin();
    ForEachListed(EVENT_OTHER, number, pass, [number](CInstance* instance) {
        PerformEventAsync(instance, instance, instance->m_objectIndex, EVENT_OTHER, number);
    });
}

void HandleAsyncEvents()
{
    MutexLock http(Http_Mutex());
    DS_Lock ds;
    HTTP_REQ_CONTEXT* request = AsyncRequest_Head();
    while (request != nullptr) {
        HTTP_REQ_CONTEXT* next = request->next;
        if (!request->report) {
            request = next;
            continue;
        }
        if (request->progress != nullptr) request->progress(request);
        if (request->state == ASYNC_STATE_RECEIVING && request->completion != nullptr) {
            int32_t map =
                DsMap_CreateWithPairs(5, "id", static_cast<double>(request->id), nullptr, "status", 1.0, nullptr, "url",
                                      0.0, request->url.c_str(), "contentLength", request->contentLength, nullptr,
                                      "sizeDownloaded", request->sizeDownloaded, nullptr);
            // The map exists only for this event; once it is destroyed, -1 replaces its index so
            // that later code does not read a dead map.
            InstanceVariables_SetAsyncLoad(map);
            PerformAsyncEvent(62);
            DS_DestroyMap(map);
            InstanceVariables_SetAsyncLoad(-1);
        } else if (request->state == ASYNC_STATE_DONE) {
            // Unlinked before its completion and event run, so they no longer meet the finished
            // request in the list; this loop then deletes it after its cleanup.
            AsyncRequest_Unlink(request);
            int32_t asyncLoad = -1;
            InstanceVariables_SetAsyncLoad(-1);
            if (request->completion != nullptr) {
                int32_t number = request->completion(request, request->userData, &asyncLoad);
                InstanceVariables_SetAsyncLoad(asyncLoad);
                if (number > 59) PerformAsyncEvent(number);
            }
            if (asyncLoad >= 0) DS_DestroyMap(asyncLoad);
            InstanceVariables_SetAsyncLoad(-1);
            if (request->cleanup != nullptr) request->cleanup(request);
            delete request;
            next = AsyncRequest_Head(); // the events may have changed the list: from the head again
        }
        request = next;
    }
}

void HandleJoystickEvents()
{
    // The legacy joystick interface has no counterpart on this platform: no joystick is ever present, so the
    // pass raises nothing (gamepads reach the game through the input area).
}
