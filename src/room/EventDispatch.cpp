/*
 * Runs object events: it decides whether an event may run now, finds the handler for the object
 * type and executes it with the current-event values set. The handlers of the game step begin a
 * pass, walk the instances of the types listed for an event and perform it on each one; the pass
 * number leaves out instances created after the pass began. Room and view events first compare the
 * instance's box or position with a region. Finished or progressing requests become asynchronous
 * events, which skip the room-change gate, and legacy joystick input is turned into mouse events.
 */
#include "room/EventDispatch.h"

#include <vector>

#include <algorithm>
#include <cmath>

#include "core/CInstance.h"
#include "core/CommandLine.h"
#include "core/InstanceServices.h"
#include "core/RunTimeError.h"
#include "datafile/GeneralInfo.h"
#include "io/AsyncRequests.h"
#include "io/HttpClient.h"
#include "library/DsMap.h"
#include "library/DsTables.h"
#include "platform/gamepad/GamepadBackend.h"
#include "room/Cameras.h"
#include "room/EventLists.h"
#include "room/InstanceVariables.h"
#include "room/ObjectEvent.h"
#include "room/ObjectTypes.h"
#include "room/Room.h"
#include "script/Scripts.h"

int32_t g_EventDepth = 0;
// These are references into g_ErrorContext, so setting the current event also updates what the
// error context holds.
int32_t& Current_Event_Type = g_ErrorContext.eventType;
int32_t& Current_Event_Number = g_ErrorContext.eventNumber;
int32_t& Current_Event_Object = g_ErrorContext.eventObject;
// The value -1 means that no room change is pending; any other value makes GateAllows hold back
// most events.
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

// The order of the tests matters: clean-up events are decided before the room change is looked at,
// so they still run during one. While a change is pending, a persistent instance, or any instance
// of a persistent room, gets just the listed types: its Alarm event runs, its Step event does not.
bool GateAllows(CInstance* self, int32_t type)
{
    if (Run_Room == nullptr) return false;
    if (type == EVENT_CLEANUP) return !VM_IsErrorNoted();
    if (RoomChangeCode == -1) return true;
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
    EventScope scope;
    // The scope has already counted this event, so EVENT_MAX_DEPTH nested events run and the next
    // one fails. The scope's destructor lowers the depth again on this path too.
    if (g_EventDepth > EVENT_MAX_DEPTH) {
        VM_ThrowError("PerformEvent recursion depth failure - check for infinite loops, check objects for parenting");
        return;
    }
    // The owner comes from the record that was found, and may differ from objectIndex when the
    // handler belongs to another object type.
    Current_Event_Object = record->m_ownerIndex;
    Current_Event_Type = type;
    Current_Event_Number = number;
    record->Execute(self, other);
}

// Either the sprite or the mask is enough. Without one, the callers below fall back on the
// instance's position, or skip it for the boundary events.
bool HasShape(const CInstance* instance)
{
    const InstanceServices& s = Instance_Services();
    if (s.getSprite == nullptr) return false;
    InstanceSpriteInfo info;
    return s.getSprite(instance->m_spriteIndex, &info) || s.getSprite(instance->m_maskIndex, &info);
}

// The region of one view for the view events: corners P0..P3, edge vectors, an integer rectangle and an angle
// value (0: the rectangle alone decides; otherwise the corner tests apply).
struct ViewRegion
{
    bool visible = false;
    float px[4] = {}, py[4] = {};
    float ex[4] = {}, ey[4] = {};
    int32_t rect[4] = {0, 0, 0, 0}; // min x, min y, max x, max y
    float angle = 0.0f;
};

// Which side of edge k a point lies: below 0 inside, 0 or more on or beyond the edge.
float Side(const ViewRegion& r, float qx, float qy, int32_t k)
{
    // The cross product of the edge with the vector from its start to the point. For an edge from
    // (0, 10) running 20 to the right, the point (5, 4) gives (4 - 10) * 20 = -120, inside; (5,
    // 10) gives 0 and (5, 12) gives 40. The sign depends on the direction in which the corners
    // run.
    return (qy - r.py[k]) * r.ex[k] - (qx - r.px[k]) * r.ey[k];
}

void BoxCorners(const int32_t* b, float* qx, float* qy)
{
    qx[0] = static_cast<float>(b[0]), qy[0] = static_cast<float>(b[1]);
    qx[1] = static_cast<float>(b[2]), qy[1] = static_cast<float>(b[1]);
    qx[2] = static_cast<float>(b[2]), qy[2] = static_cast<float>(b[3]);
    qx[3] = static_cast<float>(b[0]), qy[3] = static_cast<float>(b[3]);
}

void BoundingRect(ViewRegion& r)
{
    float minX = r.px[0], maxX = r.px[0], minY = r.py[0], maxY = r.py[0];
    for (int32_t k = 1; k < 4; ++k) {
        minX = std::min(minX, r.px[k]);
        maxX = std::max(maxX, r.px[k]);
        minY = std::min(minY, r.py[k]);
        maxY = std::max(maxY, r.py[k]);
    }
    // The casts cut toward zero: 10.9 becomes 10 and -3.7 becomes -3.
    r.rect[0] = static_cast<int32_t>(minX);
    r.rect[1] = static_cast<int32_t>(minY);
    r.rect[2] = static_cast<int32_t>(maxX);
    r.rect[3] = static_cast<int32_t>(maxY);
}

ViewRegion ComputeViewRegion(const CRoomView* view)
{
    ViewRegion r;
    if (view == nullptr) return r;
    r.visible = view->visible;
    if (GeneralInfo_Get().newerTool) {
        CViewCamera* camera = g_CameraManager.GetCamera(view->cameraId);
        if (camera == nullptr) return r; // rectangle (0, 0, 0, 0), angle 0
        if (camera->IsViewDirty()) camera->RebuildMatrices();
        Matrix44 inverse;
        camera->GetInvViewProjMat(&inverse);
        const float* m = inverse.m;
        // Carries the clip-space corners (-1, 1), (1, 1), (1, -1) and (-1, -1) at depth 0 back
        // into the room. With m[0] = 320, m[5] = 240, m[12] = 320, m[13] = 240 and the other terms
        // 0, they become (0, 480), (640, 480), (640, 0) and (0, 0).
        r.px[0] = m[4] - m[0] + m[12], r.py[0] = m[5] - m[1] + m[13];
        r.px[1] = m[4] + m[0] + m[12], r.py[1] = m[5] + m[1] + m[13];
        r.px[2] = m[0] - m[4] + m[12], r.py[2] = m[1] - m[5] + m[13];
        r.px[3] = -m[0] - m[4] + m[12], r.py[3] = -m[1] - m[5] + m[13];
        BoundingRect(r);
        // Any value other than 0 would do: the callers compare the angle with 0 alone, to turn the
        // corner tests on.
        r.angle = -1.0f;
    } else if (view->angle <= 0.0001f) {
        float x1 = std::nearbyint(view->viewX), y1 = std::nearbyint(view->viewY);
        // The size is added before rounding, so the far edge is rounded once: 10.4 + 100.4 gives
        // 111, where rounding each part would give 110.
        float x2 = std::nearbyint(view->viewX + view->viewWidth), y2 = std::nearbyint(view->viewY + view->viewHeight);
        r.px[0] = x1, r.py[0] = y1;
        r.px[1] = x2, r.py[1] = y1;
        r.px[2] = x2, r.py[2] = y2;
        r.px[3] = x1, r.py[3] = y2;
        r.rect[0] = static_cast<int32_t>(x1);
        r.rect[1] = static_cast<int32_t>(y1);
        r.rect[2] = static_cast<int32_t>(x2);
        r.rect[3] = static_cast<int32_t>(y2);
        // The value 0 keeps Side out of use for this region, whose corners run the opposite way
        // round from those of the rotated case.
        r.angle = 0.0f;
    } else {
        float a = -view->angle * 0.017453292f;
        float c = std::cos(a), s = std::sin(a);
        float hw = view->viewWidth * 0.5f, hh = view->viewHeight * 0.5f;
        float cx = view->viewX + hw, cy = view->viewY + hh;
        // Turns the corners about the view's centre, starting at the lower left. A 200 by 100 view
        // at (0, 0) with angle 90 has c = 0 and s = -1, which gives (50, -50), (50, 150), (150,
        // 150) and (150, -50): 100 wide and 200 high around the same centre (100, 50).
        r.px[0] = cx - hw * c + hh * s, r.py[0] = cy + hw * s + hh * c;
        r.px[1] = cx + hw * c + hh * s, r.py[1] = cy - hw * s + hh * c;
        r.px[2] = cx + hw * c - hh * s, r.py[2] = cy - hw * s - hh * c;
        r.px[3] = cx - hw * c - hh * s, r.py[3] = cy + hw * s - hh * c;
        BoundingRect(r);
        r.angle = view->angle;
    }
    for (int32_t k = 0; k < 4; ++k) {
        // Edge k runs from corner k to the next one; the remainder makes edge 3 close the shape at
        // corner 0.
        r.ex[k] = r.px[(k + 1) % 4] - r.px[k];
        r.ey[k] = r.py[(k + 1) % 4] - r.py[k];
    }
    return r;
}

} // namespace

void PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t number)
{
    if (!GateAllows(self, type)) return;
    RunEvent(self, other, objectIndex, type, number);
}

// A script exception is caught here, so it does not unwind through the loop that is walking the
// instances.
void PerformEventSafe(CInstance* instance, CInstance* other, int32_t type, int32_t number)
{
    if (instance == nullptr) return;
    try {
        PerformEvent(instance, other, instance->m_objectIndex, type, number);
    } catch (const ZBQILException& e) {
        VM_ReportUncaughtException(e.Value());
    }
}

// Goes straight to RunEvent, so a pending room change does not hold the event back. Exceptions are
// left to the caller.
void PerformEventAsync(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t number)
{
    RunEvent(self, other, objectIndex, type, number);
}

int64_t EventPass_Begin()
{
    // Returns the value from before the increment. With pass 10, EventPass_Skips lets through
    // creation stamps up to 10 and leaves out 11 and above.
    return g_EventPassCounter++;
}

bool EventPass_Skips(const CInstance* instance, int64_t pass)
{
    return !instance->IsLive() || instance->m_creationStamp > pass;
}

void EventPass_ForEachListedRaw(int32_t type, int32_t number, int64_t pass, void (*visit)(void*, CInstance*),
                                void* context)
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
            // Tested just before each visit, because an earlier event may have ended this
            // instance's life. The copied pointers are read here, so instances must stay allocated
            // until the walk is over.
            if (EventPass_Skips(instance, pass)) continue;
            visit(context, instance);
        }
    }
}

void HandleAlarm()
{
    // One pass number serves all alarms, so an instance stamped later by one alarm's event is not
    // visited for the following alarms.
    int64_t pass = EventPass_Begin();
    for (int32_t alarm = 0; alarm < INSTANCE_ALARM_COUNT; ++alarm) {
        EventPass_ForEachListed(EVENT_ALARM, alarm, pass, [alarm](CInstance* instance) {
            // An alarm at 2 goes to 1, then to 0 and fires, then to -1 and rests there, unless its
            // event sets it again. One set to 0 by hand drops to -1 without firing.
            if (instance->m_alarms[alarm] >= 0) --instance->m_alarms[alarm];
            if (instance->m_alarms[alarm] == 0) PerformEventSafe(instance, instance, EVENT_ALARM, alarm);
        });
    }
}

void HandleStep(int32_t row)
{
    int64_t pass = EventPass_Begin();
    EventPass_ForEachListed(EVENT_STEP, row, pass,
                  [row](CInstance* instance) { PerformEventSafe(instance, instance, EVENT_STEP, row); });
}

void HandleOther()
{
    if (Run_Room == nullptr) return;
    const float w = static_cast<float>(Run_Room->m_width);
    const float h = static_cast<float>(Run_Room->m_height);

    int64_t pass = EventPass_Begin();
    EventPass_ForEachListed(EVENT_OTHER, 0, pass, [&](CInstance* instance) {
        bool outside;
        if (HasShape(instance)) {
            if (instance->Has(INSTANCE_BBOX_DIRTY)) Compute_BoundingBox(instance, true);
            const int32_t* b = instance->m_bbox;
            // The whole box must lie past a border; touching does not count. In a room 640 wide, a
            // left side of 640 is still inside and 641 is outside.
            outside = b[2] < 0 || b[0] > w || b[3] < 0 || b[1] > h;
        } else {
            outside = instance->m_x < 0 || instance->m_x > w || instance->m_y < 0 || instance->m_y > h;
        }
        // The flag still holds the result of the last check, so the event fires once on leaving
        // the room and not again until the instance has been back inside.
        if (outside && !instance->Has(INSTANCE_OUTSIDE_ROOM)) PerformEventSafe(instance, instance, EVENT_OTHER, 0);
        if (outside)
            instance->m_instanceFlags |= INSTANCE_OUTSIDE_ROOM;
        else
            instance->m_instanceFlags &= ~INSTANCE_OUTSIDE_ROOM;
    });

    // A new pass lets instances created by the events above take part in this check.
    pass = EventPass_Begin();
    EventPass_ForEachListed(EVENT_OTHER, 1, pass, [&](CInstance* instance) {
        bool crossing;
        if (HasShape(instance)) {
            if (instance->Has(INSTANCE_BBOX_DIRTY)) Compute_BoundingBox(instance, true);
            const int32_t* b = instance->m_bbox;
            // One side past a border is enough, so a box wholly outside passes too. No flag is
            // kept, so the event repeats in every step.
            crossing = b[0] < 0 || b[2] > w || b[1] < 0 || b[3] > h;
        } else {
            crossing = instance->m_x < 0 || instance->m_x > w || instance->m_y < 0 || instance->m_y > h;
        }
        if (crossing) PerformEventSafe(instance, instance, EVENT_OTHER, 1);
    });

    if (!Run_Room->m_viewsEnabled) return;
    // The regions are computed once, before any view event runs, so a script that moves a view
    // here affects the next step's checks and not the rest of this one.
    ViewRegion regions[8];
    for (int32_t v = 0; v < 8; ++v)
        regions[v] = ComputeViewRegion(Run_Room->m_views[v]);

    // Outside view v (Other 40 + v): every step the instance is outside the view's region.
    pass = EventPass_Begin();
    for (int32_t v = 0; v < 8; ++v) {
        const ViewRegion& r = regions[v];
        if (!r.visible) continue;
        EventPass_ForEachListed(EVENT_OTHER, 40 + v, pass, [&](CInstance* instance) {
            bool outside;
            if (HasShape(instance)) {
                if (instance->Has(INSTANCE_BBOX_DIRTY)) Compute_BoundingBox(instance, true);
                const int32_t* b = instance->m_bbox;
                outside = b[2] < r.rect[0] || b[0] > r.rect[2] || b[3] < r.rect[1] || b[1] > r.rect[3];
                // The rectangle test has dealt with the box's own axes; what remains is to look
                // for a view edge that has all four corners on or beyond it. Corners beyond
                // different edges do not count, since the box may still cut across the region.
                if (!outside && r.angle != 0.0f) {
                    float qx[4], qy[4];
                    BoxCorners(b, qx, qy);
                    for (int32_t k = 0; k < 4 && !outside; ++k) {
                        bool allBeyond = true;
                        for (int32_t c = 0; c < 4; ++c)
                            if (Side(r, qx[c], qy[c], k) < 0.0f) allBeyond = false;
                        outside = allBeyond;
                    }
                }
            } else {
                float x = instance->m_x, y = instance->m_y;
                outside = r.rect[0] > x || x > r.rect[2] || r.rect[1] > y || y > r.rect[3];
                if (!outside && r.angle != 0.0f)
                    for (int32_t k = 0; k < 4 && !outside; ++k)
                        outside = Side(r, x, y, k) >= 0.0f;
            }
            if (outside) PerformEventSafe(instance, instance, EVENT_OTHER, 40 + v);
        });
    }

    // Boundary view v (Other 50 + v): every step the instance's box straddles the region's border.
    pass = EventPass_Begin();
    for (int32_t v = 0; v < 8; ++v) {
        const ViewRegion& r = regions[v];
        if (!r.visible) continue;
        EventPass_ForEachListed(EVENT_OTHER, 50 + v, pass, [&](CInstance* instance) {
            if (!HasShape(instance)) return;
            if (instance->Has(INSTANCE_BBOX_DIRTY)) Compute_BoundingBox(instance, true);
            const int32_t* b = instance->m_bbox;
            if (b[2] < r.rect[0] || b[0] > r.rect[2] || b[3] < r.rect[1] || b[1] > r.rect[3]) return;
            bool fires;
            if (r.angle == 0.0f) {
                // Fires unless the box lies strictly inside, so touching the border counts: with a
                // rectangle starting at x = 0, a left side of 0 fires and 1 does not.
                fires = !(b[2] < r.rect[2] && b[0] > r.rect[0] && b[3] < r.rect[3] && b[1] > r.rect[1]);
            } else {
                float qx[4], qy[4];
                BoxCorners(b, qx, qy);
                bool anyAllBeyond = false, anyStrictlyBeyond = false;
                for (int32_t k = 0; k < 4; ++k) {
                    bool allBeyond = true;
                    for (int32_t c = 0; c < 4; ++c) {
                        float side = Side(r, qx[c], qy[c], k);
                        if (side < 0.0f) allBeyond = false;
                        if (side > 0.0f) anyStrictlyBeyond = true;
                    }
                    if (allBeyond) anyAllBeyond = true;
                }
                // Some corner must be truly past an edge, while no edge may have the whole box on
                // or beyond it. A corner that merely touches an edge does not fire here, unlike in
                // the case without an angle.
                fires = !anyAllBeyond && anyStrictlyBeyond;
            }
            if (fires) PerformEventSafe(instance, instance, EVENT_OTHER, 50 + v);
        });
    }
}

void PerformEventAll(int32_t type, int32_t number)
{
    if (RoomChangeCode != -1 || Run_Room == nullptr) return;
    CInstance* next = nullptr;
    for (CInstance* instance = Run_Room->m_active.head; instance != nullptr; instance = next) {
        // Read before the event runs, because the event may take the instance off the room's list.
        next = instance->m_roomNext;
        if (!instance->IsLive()) continue;
        PerformEvent(instance, instance, instance->m_objectIndex, type, number);
    }
}

void PerformAsyncEvent(int32_t number)
{
    if (number < 60 || number > 75 || number == 65) return;
    int64_t pass = EventPass_Begin();
    EventPass_ForEachListed(EVENT_OTHER, number, pass, [number](CInstance* instance) {
        PerformEventAsync(instance, instance, instance->m_objectIndex, EVENT_OTHER, number);
    });
}

void HandleAsyncEvents()
{
    // Finished HTTP transfers become complete requests first (the reaper runs without the queue's lock).
    Http_ReapThreads();
    // Each request is raised as its asynchronous event with `async_load` naming the event's map while it runs.
    class Dispatch final : public AsyncReceiver
    {
    public:
        void Receiving(HTTP_REQ_CONTEXT& request) override
        {
            int32_t map =
                DsMap_CreateWithPairs(5, "id", static_cast<double>(request.id), nullptr, "status", 1.0, nullptr, "url",
                                      0.0, request.url.c_str(), "contentLength", request.contentLength, nullptr,
                                      "sizeDownloaded", request.sizeDownloaded, nullptr);
            // The map exists just for the duration of the event: it is destroyed right after, and
            // async_load goes back to -1 so that it does not name a dead map.
            InstanceVariables_SetAsyncLoad(map);
            PerformAsyncEvent(62);
            DS_DestroyMap(map);
            InstanceVariables_SetAsyncLoad(-1);
        }
        void Finished(HTTP_REQ_CONTEXT&, int32_t eventNumber, int32_t asyncLoad) override
        {
            InstanceVariables_SetAsyncLoad(asyncLoad);
            // A request with event number 59 or lower raises nothing. The map is not destroyed
            // here, since this method did not create it.
            if (eventNumber > 59) PerformAsyncEvent(eventNumber);
            InstanceVariables_SetAsyncLoad(-1);
        }
    } dispatch;
    AsyncRequest_Drain(dispatch);
}

namespace {

// The legacy joysticks: whether any object type has one of their events (decided at the first pass of a loaded
// game), and which of the two are present (bit 0, bit 1; bit 16: probe again).
constexpr uint32_t kJoystickProbe = 0x10000;
int32_t g_joystickWanted = -1; // -1 not decided yet
uint32_t g_joystickState = kJoystickProbe;

bool JoystickEventsWanted()
{
    // Decided once and kept until Joystick_Reset, so the event lists must be filled before the
    // first call.
    if (g_joystickWanted < 0) {
        size_t listed = 0;
        for (int32_t base : {16, 31})
            for (int32_t e = base; e <= base + 12; ++e)
                if (e != base + 4) listed += EventList_Get(EVENT_MOUSE, e).size();
        g_joystickWanted = listed > 0 ? 1 : 0;
    }
    return g_joystickWanted == 1;
}

void ProbeJoysticks()
{
    platform::gamepad::Backend* backend = platform::gamepad::GetBackend();
    platform::gamepad::LegacyJoystickState state;
    // Clears both presence bits first, so a joystick that no longer answers drops out; the probe
    // bit is left alone.
    g_joystickState &= ~3u;
    for (int32_t device = 0; device < 2; ++device)
        if (backend != nullptr && backend->LegacyJoystickGetPos(device, &state)) g_joystickState |= 1u << device;
}

void RaiseMouseEvent(int32_t number)
{
    const int64_t pass = EventPass_Begin();
    EventPass_ForEachListed(EVENT_MOUSE, number, pass, [number](CInstance* instance) {
        PerformEventSafe(instance, instance, EVENT_MOUSE, number);
    });
}

} // namespace

void HandleJoystickEvents()
{
    if (g_CommandLine.noDirectInput) return;
    if (!JoystickEventsWanted()) return;
    // Devices are probed once and not in every step. One connected later goes unnoticed until
    // Joystick_Probe or Joystick_Reset is called.
    if (g_joystickState & kJoystickProbe) {
        g_joystickState &= ~kJoystickProbe;
        ProbeJoysticks();
    }
    platform::gamepad::Backend* backend = platform::gamepad::GetBackend();
    if (backend == nullptr) return;
    for (int32_t device = 0; device < 2; ++device) {
        if ((g_joystickState & (1u << device)) == 0) continue;
        platform::gamepad::LegacyJoystickState state;
        if (!backend->LegacyJoystickGetPos(device, &state)) continue;
        const int32_t base = device == 0 ? 16 : 31;
        // Positions from 20000 to 44000 raise no direction event. An x of 100 raises 16 on the
        // first device and 31 on the second.
        if (state.x < 20000) RaiseMouseEvent(base);
        if (state.x > 44000) RaiseMouseEvent(base + 1);
        if (state.y < 20000) RaiseMouseEvent(base + 2);
        if (state.y > 44000) RaiseMouseEvent(base + 3);
        for (int32_t button = 1; button <= 8; ++button)
            if (state.buttons & (1u << (button - 1))) RaiseMouseEvent(base + 4 + button);
    }
}

void Joystick_Probe()
{
    if (JoystickEventsWanted()) ProbeJoysticks();
}

// Drops both the decision and the probe result, so the next pass counts the listed events and
// looks for the devices again.
void Joystick_Reset()
{
    g_joystickWanted = -1;
    g_joystickState = kJoystickProbe;
}
