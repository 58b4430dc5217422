// Shells of the gesture_* built-ins: the setters store into the gesture settings as given (no range check), the
// getters return them as reals (times in seconds).
#include "core/ArgumentFetch.h"
#include "input/GestureSettings.h"
#include "input/InputBuiltins.h"
#include "script/BuiltinTable.h"

namespace {

// The member pointer is a template argument, so a table row names the field and gets a plain
// function of the built-in signature. Seconds from the script are stored as whole microseconds:
// 0.25 is kept as 250000 and NaN as 0.
template <int64_t GestureSettings::*Field> void F_GestureSetTime(BUILTIN_ARGS)
{
    Gesture_Settings().*Field = Gesture_SecondsToMicros(Arg_GetReal(args, 0));
}

template <int64_t GestureSettings::*Field> void F_GestureGetTime(BUILTIN_ARGS)
{
    // The cast to double comes before the division, so the fraction is kept: 160000 reads back as
    // 0.16.
    Input_SetReal(result, static_cast<double>(Gesture_Settings().*Field) / 1000000.0);
}

template <float GestureSettings::*Field> void F_GestureSetFloat(BUILTIN_ARGS)
{
    Gesture_Settings().*Field = Arg_GetFloat(args, 0);
}

template <float GestureSettings::*Field> void F_GestureGetFloat(BUILTIN_ARGS)
{
    // Widening is exact, so a script gets the float itself: a threshold of 0.1f reads as about
    // 0.1000000015 and does not equal the double 0.1.
    Input_SetReal(result, static_cast<double>(Gesture_Settings().*Field));
}

void F_GestureTapCount(BUILTIN_ARGS)
{
    Gesture_Settings().tapCount = Arg_GetBool(args, 0);
}

void F_GestureGetTapCount(BUILTIN_ARGS)
{
    Input_SetReal(result, Gesture_Settings().tapCount ? 1.0 : 0.0);
}

using GS = GestureSettings;

// The last number of a row is the argument count: 1 for the setters, which read argument 0, and 0
// for the getters, which read none. A setter and its getter must name the same member. The
// compiler rejects a float member in a time template, but it cannot notice two float members that
// were swapped.
const BuiltinTableEntry kGestureTable[] = {
    {"gesture_drag_time", F_GestureSetTime<&GS::dragTime>, 1},
    {"gesture_drag_distance", F_GestureSetFloat<&GS::dragDistance>, 1},
    {"gesture_flick_speed", F_GestureSetFloat<&GS::flickSpeed>, 1},
    {"gesture_double_tap_time", F_GestureSetTime<&GS::doubleTapTime>, 1},
    {"gesture_double_tap_distance", F_GestureSetFloat<&GS::doubleTapDistance>, 1},
    {"gesture_pinch_distance", F_GestureSetFloat<&GS::pinchDistance>, 1},
    {"gesture_pinch_angle_towards", F_GestureSetFloat<&GS::pinchAngleTowards>, 1},
    {"gesture_pinch_angle_away", F_GestureSetFloat<&GS::pinchAngleAway>, 1},
    {"gesture_rotate_time", F_GestureSetTime<&GS::rotateTime>, 1},
    {"gesture_rotate_angle", F_GestureSetFloat<&GS::rotateAngle>, 1},
    {"gesture_tap_count", F_GestureTapCount, 1},
    {"gesture_get_drag_time", F_GestureGetTime<&GS::dragTime>, 0},
    {"gesture_get_drag_distance", F_GestureGetFloat<&GS::dragDistance>, 0},
    {"gesture_get_flick_speed", F_GestureGetFloat<&GS::flickSpeed>, 0},
    {"gesture_get_double_tap_time", F_GestureGetTime<&GS::doubleTapTime>, 0},
    {"gesture_get_double_tap_distance", F_GestureGetFloat<&GS::doubleTapDistance>, 0},
    {"gesture_get_pinch_distance", F_GestureGetFloat<&GS::pinchDistance>, 0},
    {"gesture_get_pinch_angle_towards", F_GestureGetFloat<&GS::pinchAngleTowards>, 0},
    {"gesture_get_pinch_angle_away", F_GestureGetFloat<&GS::pinchAngleAway>, 0},
    {"gesture_get_rotate_time", F_GestureGetTime<&GS::rotateTime>, 0},
    {"gesture_get_rotate_angle", F_GestureGetFloat<&GS::rotateAngle>, 0},
    {"gesture_get_tap_count", F_GestureGetTapCount, 0},
};

} // namespace

void InitGestureFunctions()
{
    Code_Function_AddTable(kGestureTable);
}
