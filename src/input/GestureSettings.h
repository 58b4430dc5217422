// The thresholds of the touch gesture recogniser: one global set that the gesture_* built-ins tune and the
// recognisers read. Times are kept in microseconds, distances in inches, speeds in inches per second and angles
// in degrees. The values keep through room changes and are not part of saved games.
#pragma once

#include <cstdint>

struct GestureSettings
{
    int64_t dragTime = 160000;      // a press held longer becomes a drag
    float dragDistance = 0.1f;      // a press moved further in one sample becomes a drag
    float flickSpeed = 2.0f;        // a drag released faster is a flick
    int64_t doubleTapTime = 100000; // longest wait for the next tap
    float doubleTapDistance = 0.1f; // furthest the next tap may land from the first
    float pinchDistance = 0.1f;     // a finger moved further from where it went down may start a pinch
    float pinchAngleTowards = 45.0f;
    float pinchAngleAway = 45.0f;
    float pinchOppositionAngle = 45.0f; // fixed: no built-in sets it
    int64_t rotateTime = 160000;        // the turn must be made within this time
    float rotateAngle = 5.0f;           // the turn that starts a rotation
    bool tapCount = true;               // report every tap with a running count
};

GestureSettings& Gesture_Settings();
// Back to the values the program starts with.
void Gesture_ResetSettings();

// Seconds as whole microseconds, truncated; values outside the 64-bit range saturate and NaN gives 0.
int64_t Gesture_SecondsToMicros(double seconds);

// The built-ins gesture_drag_time ... gesture_get_tap_count, registered in their fixed order; called last by
// InitInteractionFunctions for game data of the newer tool version only.
void InitGestureFunctions();
