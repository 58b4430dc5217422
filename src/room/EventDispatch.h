// Running object events on instances: PerformEvent and its forms, and the per-step dispatchers (alarms, Step
// rows, the outside-room and boundary events) that the game step calls in its phase order.
#pragma once

#include <cstdint>

class CInstance;

// Event types.
enum EventType : int32_t
{
    EVENT_CREATE = 0,
    EVENT_DESTROY = 1,
    EVENT_ALARM = 2,
    EVENT_STEP = 3,
    EVENT_COLLISION = 4,
    EVENT_KEYBOARD = 5,
    EVENT_MOUSE = 6,
    EVENT_OTHER = 7,
    EVENT_DRAW = 8,
    EVENT_KEYPRESS = 9,
    EVENT_KEYRELEASE = 10,
    EVENT_TRIGGER = 11,
    EVENT_CLEANUP = 12,
    EVENT_GESTURE = 13,
    EVENT_PRECREATE = 14,
};

constexpr int32_t EVENT_MAX_DEPTH = 32;

// Dispatch state. The current event's type, number and object are the fields of the error context: one state, set
// by dispatch, timeline moments, room creation code and instance creation, read by event_type, event_number and
// event_object and by the run-time error headers.
extern int32_t g_EventDepth;
extern int32_t& Current_Event_Type;
extern int32_t& Current_Event_Number;
extern int32_t& Current_Event_Object;

// Sets the current event's object, type and number and puts the previous values back when the scope ends (also
// when a script throws).
class EventVariablesScope
{
public:
    EventVariablesScope(int32_t object, int32_t type, int32_t number)
        : m_object(Current_Event_Object), m_type(Current_Event_Type), m_number(Current_Event_Number)
    {
        Current_Event_Object = object;
        Current_Event_Type = type;
        Current_Event_Number = number;
    }
    ~EventVariablesScope()
    {
        Current_Event_Object = m_object;
        Current_Event_Type = m_type;
        Current_Event_Number = m_number;
    }
    EventVariablesScope(const EventVariablesScope&) = delete;
    EventVariablesScope& operator=(const EventVariablesScope&) = delete;

private:
    int32_t m_object, m_type, m_number;
};

// The room change waiting for the end of the frame: -1 none; otherwise a room index or a game-level code.
extern int32_t RoomChangeCode;

void PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t number);
// As PerformEvent with the instance's own object index; a script exception leaving the event is reported as
// uncaught (which ends the game) instead of being passed on.
void PerformEventSafe(CInstance* instance, CInstance* other, int32_t type, int32_t number);
// As PerformEvent without the room gate (asynchronous events arrive during a room change too).
void PerformEventAsync(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t number);

// Starts a dispatch pass: returns the pass value a (instances stamped above it are skipped) and raises the
// counter.
int64_t EventPass_Begin();
// True when a pass with value `pass` skips the instance (doomed, deactivated, or created during the pass).
bool EventPass_Skips(const CInstance* instance, int64_t pass);
// Calls visit(instance) for every instance of every object type on the list of event (type, number), types in
// list order and each type's instances in its order, skipping those the pass skips. The next instance is
// taken before visit runs, so an event that destroys its own instance does not break the walk.
void EventPass_ForEachListedRaw(int32_t type, int32_t number, int64_t pass, void (*visit)(void*, CInstance*),
                                void* context);
template <typename Visit> void EventPass_ForEachListed(int32_t type, int32_t number, int64_t pass, Visit visit)
{
    EventPass_ForEachListedRaw(
        type, number, pass, [](void* context, CInstance* instance) { (*static_cast<Visit*>(context))(instance); },
        &visit);
}

// An event on every live instance of the current room's active list (nothing while a room change is pending
// or without a room). No creation stamp is tested and exceptions are not caught here.
void PerformEventAll(int32_t type, int32_t number);
// Delivers asynchronous Other event `number` (60 to 75 except 65) to every instance that has it.
void PerformAsyncEvent(int32_t number);

void HandleAlarm();
// Drains the asynchronous request list under "HttpMutex" then "DsMutex".
void HandleAsyncEvents();
// Legacy joystick events (Mouse 16 to 43); nothing without a joystick interface on this platform.
// The legacy joystick events (Mouse 16 to 28 for joystick 1, 31 to 43 for joystick 2) from the platform's
// legacy joysticks; Joystick_Probe looks for the joysticks again (a device came or went); Joystick_Reset forgets
// the decision and the joysticks when the game's object types go.
void HandleJoystickEvents();
void Joystick_Probe();
void Joystick_Reset();
void HandleStep(int32_t row); // 0 Step, 1 Begin Step, 2 End Step
void HandleOther();           // outside room, intersect boundary, outside view and boundary view
