// The script-side light table: eight lights, each directional or point, an ambient colour
// and the lighting switch. The platform side (PlatformLights) is kept in step with it and
// fills the lights constant buffer of the built-in shaders.
#pragma once

#include <cstdint>

struct LightSlot
{
    float enabled;
    int32_t kind; // 0 directional, 1 point
    float direction[4];
    float position[4];
    float colour[4];
};

constexpr int32_t Light_Count = 8;

// Each returns false (and changes nothing) for an index outside 0..7.
bool Light_DefineDirection(int32_t index, float dx, float dy, float dz, uint32_t colour);
bool Light_DefinePoint(int32_t index, float x, float y, float z, float range, uint32_t colour);
bool Light_Enable(int32_t index, bool enable);
void Light_DefineAmbient(uint32_t colour);
uint32_t Light_GetAmbient();
void Light_SetLighting(bool on);
bool Light_GetLighting();
const LightSlot* Light_Get(int32_t index); // null out of range
// The 7 values of draw_light_get: enabled, kind, x, y, z, w, colour.
void Light_GetValues(int32_t index, double out[7]);
// Everything back to zero (program start; tests).
void Light_Reset();
