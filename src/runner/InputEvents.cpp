/*
 * Turns one step's input into object events. HandleKeyboard scans the key codes; HandleMouse runs
 * the gestures first, then stores the pointer position that UnderPointer tests, and only then runs
 * the button, enter/leave and wheel events. Events reach instances through passes, each opened
 * with EventPass_Begin just before its walk over the instances listed for that event.
 */
#include "runner/InputEvents.h"

#include "core/CInstance.h"
#include "datafile/GeneralInfo.h"
#include "input/InputState.h"
#include "render/WindowMapping.h"
#include "room/EventDispatch.h"
#include "room/EventLists.h"
#include "runner/Gestures.h"

namespace {

// Room position of mouse device 0 for this step.
float g_mouseX = 0.0f;
float g_mouseY = 0.0f;

void PerformPass(int32_t type, int32_t number)
{
    int64_t pass = EventPass_Begin();
    EventPass_ForEachListed(type, number, pass, [type, number](CInstance* instance) {
        PerformEventSafe(instance, instance, type, number);
    });
}

bool UnderPointer(CInstance* instance)
{
    return instance->CollidePoint(g_mouseX, g_mouseY, true);
}

// The main window is always reported visible on this platform (window_get_visible), so the mouse events run.
bool MainWindowVisible()
{
    return true;
}

// Button b gives event b - 1 under the pointer and b + 49 everywhere, so button 1 gives 0 and 50.
// A press counts as held, so a click that starts and ends within one step still gets its held
// event.
void HeldPass()
{
    bool anyHeld = false;
    for (int32_t b = 1; b <= 3; ++b) {
        if (IO_MouseButtonDown(b, 0) || IO_MouseButtonPressed(b, 0)) {
            anyHeld = true;
            PerformMouseEventAtPointer(b - 1);
            PerformMouseEventAll(b + 49);
        }
    }
    if (!anyHeld) PerformMouseEventAtPointer(3);
}

} // namespace

void PerformKeyboardEvent(int32_t number)
{
    PerformPass(EVENT_KEYBOARD, number);
}
void PerformKeyPressEvent(int32_t number)
{
    PerformPass(EVENT_KEYPRESS, number);
}
void PerformKeyReleaseEvent(int32_t number)
{
    PerformPass(EVENT_KEYRELEASE, number);
}
void PerformMouseEventAll(int32_t number)
{
    PerformPass(EVENT_MOUSE, number);
}

// The pointer test is made inside the pass, as each listed instance is reached, and not for all of
// them up front.
void PerformMouseEventAtPointer(int32_t number)
{
    int64_t pass = EventPass_Begin();
    EventPass_ForEachListed(EVENT_MOUSE, number, pass, [number](CInstance* instance) {
        if (UnderPointer(instance)) PerformEventSafe(instance, instance, EVENT_MOUSE, number);
    });
}

void HandleKeyboard()
{
    const InputFrameCopy& f = IO_State().frame;
    // The flags start from the frame's own summary, so a key that the loop below does not visit
    // still counts.
    bool any = f.anyHeld || f.anyPressed;
    bool anyPressed = f.anyPressed != 0;
    bool anyReleased = f.anyReleased != 0;
    for (int32_t k = 8; k < IO_KEY_COUNT; ++k) {
        if (IO_KeyDown(k) || IO_KeyPressed(k)) {
            PerformKeyboardEvent(k);
            any = true;
        }
        if (IO_KeyPressed(k)) {
            PerformKeyPressEvent(k);
            anyPressed = true;
        }
        if (IO_KeyReleased(k)) {
            PerformKeyReleaseEvent(k);
            anyReleased = true;
        }
    }
    // Numbers 1 and 0 stand for "some key" and "no key": each kind of event runs exactly one of
    // them per step, even without input.
    PerformKeyboardEvent(any ? 1 : 0);
    PerformKeyPressEvent(anyPressed ? 1 : 0);
    PerformKeyReleaseEvent(anyReleased ? 1 : 0);
}

void HandleMouse()
{
    Gesture_Update();
    if (!MainWindowVisible()) return;
    g_mouseX = static_cast<float>(Window_GetDeviceMouseX(0));
    g_mouseY = static_cast<float>(Window_GetDeviceMouseY(0));
    // Newer games get the held events after the presses, older ones before them.
    bool newer = GeneralInfo_Get().newerTool;
    if (!newer) HeldPass();
    for (int32_t b = 1; b <= 3; ++b) {
        // Button 1 gives events 4, 12 and 53. Event 12 runs once per pressed button, so twice when
        // two go down in the same step.
        if (!IO_MouseButtonPressed(b, 0)) continue;
        PerformMouseEventAtPointer(b + 3);
        PerformMouseEventAll(12);
        PerformMouseEventAll(b + 52);
    }
    if (newer) HeldPass();
    for (int32_t b = 1; b <= 3; ++b) {
        if (!IO_MouseButtonReleased(b, 0)) continue;
        PerformMouseEventAtPointer(b + 6);
        PerformMouseEventAll(13);
        PerformMouseEventAll(b + 55);
    }
    UpdateMouseEnterLeave();
    if (IO_WheelUp(0)) PerformMouseEventAll(60);
    if (IO_WheelDown(0)) PerformMouseEventAll(61);
}

void UpdateMouseEnterLeave()
{
    // Test pass: an instance whose type has both events is tested once, by its stamp.
    int64_t pass = EventPass_Begin();
    for (int32_t number : {10, 11}) {
        EventPass_ForEachListed(EVENT_MOUSE, number, pass, [pass](CInstance* instance) {
            // A second test would compare the new state with itself and lose the change: 13 would
            // become 1.
            if (instance->m_mouseStamp >= pass) return;
            instance->m_mouseStamp = pass;
            uint16_t now = UnderPointer(instance) ? 1 : 2;
            // Bits 0-1 hold the present side (1 inside, 2 outside), bits 2-3 what changed. Outside
            // to inside: (2 ^ 1) << 2 | 1 = 13, which has both bits of 5, an enter. Inside to
            // outside gives 14, which has both bits of 10, a leave.
            instance->m_mouseState = static_cast<uint16_t>((((instance->m_mouseState & 3) ^ now) << 2) | now);
        });
    }
    // The events start only after every test is done, so an enter event that moves instances does
    // not alter this step's leaves.
    int64_t enter = EventPass_Begin();
    EventPass_ForEachListed(EVENT_MOUSE, 10, enter, [](CInstance* instance) {
        if ((instance->m_mouseState & 5) == 5) PerformEventSafe(instance, instance, EVENT_MOUSE, 10);
    });
    int64_t leave = EventPass_Begin();
    EventPass_ForEachListed(EVENT_MOUSE, 11, leave, [](CInstance* instance) {
        if ((instance->m_mouseState & 10) == 10) PerformEventSafe(instance, instance, EVENT_MOUSE, 11);
    });
}
