// The triangle wave of the particle wiggles: from -1 to 1 and back over p steps, at step n (n >= 0).
#pragma once

#include <cstdint>

inline float Particle_Wave(int64_t n, int32_t p)
{
    // The remainder in 32 bits whenever the step fits (a 64-bit division costs several times more).
    const int64_t r = n <= INT32_MAX ? static_cast<int32_t>(n) % p : n % p;
    const float t = static_cast<float>(r) / (static_cast<float>(p) / 4.0f);
    // t when t <= 2, else 4 - t (then below 2, and exact): the smaller of the two, without a branch that the
    // particles' scattered phases would mispredict half the time.
    const float folded = 4.0f - t;
    return (t < folded ? t : folded) - 1.0f;
}
