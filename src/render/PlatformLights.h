// The platform-side copy of the lights, from which the lights constant buffer of the
// built-in shaders is built. Every change marks the lights buffer dirty.
#pragma once

#include <cstdint>

struct GRLight
{
    float colour[4];   // r, g, b, 1.0
    float position[3]; // position of a point light, direction of a directional light
    float range;
    int32_t kind; // 0 directional, 1 point
    bool enabled;
};

void GR_SetDirectionalLight(int index, float dx, float dy, float dz, uint32_t colour);
void GR_SetPointLight(int index, float x, float y, float z, float range, uint32_t colour);
void GR_EnableLight(int index, bool enable);
void GR_SetAmbientLight(uint32_t colour);
const GRLight& GR_GetLight(int index); // index 0..7
const float* GR_GetAmbientLight();     // r, g, b, 1.0
void GR_ResetLights();
