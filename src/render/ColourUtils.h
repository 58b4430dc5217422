// Colour utilities of the drawing code and the particle systems: colour values carry red in
// bits 0-7, green 8-15, blue 16-23 and alpha 24-31.
#pragma once

#include <cmath>
#include <cstdint>
#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

// x clamped to 0..1, times 255, truncated.
uint32_t Colour_FloatToByte(float x);
uint32_t Colour_WithAlpha(uint32_t colour, uint32_t alphaByte);
// v rounded to an integer in the current rounding mode (to nearest, ties to even), as a 64-bit integer. On x86-64
// one conversion instruction gives what rounding to a float and then converting would (the particle passes merge
// colours for every particle in every step).
inline int64_t Colour_RoundToInteger(float v)
{
#if defined(__x86_64__)
    return _mm_cvtss_si64(_mm_set_ss(v));
#else
    return static_cast<int64_t>(std::nearbyint(v));
#endif
}

// Per channel round(c1 x (1 - amount) + c2 x amount) in single precision, ties to even; alpha 0.
inline uint32_t Colour_Merge(uint32_t c1, uint32_t c2, float amount)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const float a = static_cast<float>((c1 >> shift) & 0xFF), b = static_cast<float>((c2 >> shift) & 0xFF);
        const float v = a * (1.0f - amount) + b * amount;
        out |= (static_cast<uint32_t>(Colour_RoundToInteger(v)) & 0xFF) << shift;
    }
    return out;
}
// Red, green and blue bytes (each its low 8 bits) packed with alpha 0.
uint32_t Colour_FromRGB(uint32_t red, uint32_t green, uint32_t blue);

struct ColourHSVValues
{
    float h, s, v; // each 0..255
};
ColourHSVValues Colour_ToHSV(uint32_t colour);

struct ColourHSV
{
    float h, s, v;
    uint32_t ToColour() const;
};
// Each value clamped to 0..255.
ColourHSV ColourHSV_Set(float h, float s, float v);

// Stored blue, green, red.
struct ColourRGB
{
    uint8_t blue, green, red;
    uint32_t ToColour() const { return (uint32_t(blue) << 16) | (uint32_t(green) << 8) | red; }
};
ColourRGB ColourRGB_Set(uint8_t red, uint8_t green, uint8_t blue);
