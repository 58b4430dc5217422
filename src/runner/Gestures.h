// Touch gestures: once per game step, at the start of the mouse event phase, the presses of the ten mouse/touch
// devices become taps (with a running tap count), double taps, drags with a flick test, and two-finger pinches
// and rotations. Each recognised gesture runs as a Gesture event (type 13): the local number on the instances
// that lay under the touch when the recogniser collected its targets, the global number (local + 64) on every
// instance whose type has it. While it runs, event_data holds a ds_map that describes the gesture; the map is
// destroyed at the start of the next step's gesture pass.
#pragma once

#include <cstdint>

enum GestureEvent : int32_t
{
    GESTURE_TAP = 0,
    GESTURE_DOUBLE_TAP = 1,
    GESTURE_DRAG_START = 2,
    GESTURE_DRAGGING = 3,
    GESTURE_DRAG_END = 4,
    GESTURE_FLICK = 5,
    GESTURE_PINCH_START = 6,
    GESTURE_PINCH_IN = 7,
    GESTURE_PINCH_OUT = 8,
    GESTURE_PINCH_END = 9,
    GESTURE_ROTATE_START = 10,
    GESTURE_ROTATING = 11,
    GESTURE_ROTATE_END = 12,
};
constexpr int32_t GESTURE_EVENT_COUNT = 13;
constexpr int32_t GESTURE_GLOBAL_OFFSET = 64;

// The object event number of a gesture event: the event itself, or event + 64 for the global form; -1 for a
// number that is no gesture event.
int32_t Gesture_EventNumber(int32_t event, bool global);

// The per-step gesture pass (called by HandleMouse). Nothing runs for game data of the older tool version or in
// a game whose object types have no gesture event.
void Gesture_Update();
// At the end of a game: every recogniser, touch history and posted event (with its map) is freed, and the count
// of types with gesture events is taken again for the next game (a touch still held starts afresh there).
void Gesture_Shutdown();

// What is live, for tests and the debugger.
int32_t Gesture_RecogniserCount();
int32_t Gesture_TouchHistoryCount();
