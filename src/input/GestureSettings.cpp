/*
 * Holds the one global set of gesture thresholds, hands it out by reference and converts seconds
 * to the microseconds it stores.
 */
#include "input/GestureSettings.h"

#include <cmath>

namespace {

GestureSettings g_gestureSettings;

} // namespace

GestureSettings& Gesture_Settings()
{
    return g_gestureSettings;
}

void Gesture_ResetSettings()
{
    g_gestureSettings = GestureSettings{};
}

int64_t Gesture_SecondsToMicros(double seconds)
{
    double micros = std::trunc(seconds * 1000000.0);
    // NaN would fail both range tests below, and casting it to an integer is undefined.
    if (std::isnan(micros)) return 0;
    // 2^63 is the first double past the range.
    if (micros >= 9223372036854775808.0) return INT64_MAX;
    // Strictly less, because -2^63 itself is a valid int64_t.
    if (micros < -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(micros);
}
