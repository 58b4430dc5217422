/*
 * Holds the state of the eight lights, the ambient colour and the lighting switch, and forwards
 * each change to the rendering side. Setters that take an index check it first, then write the
 * slot, then make the matching GR_ call, so a refused index reaches neither side. Getters read
 * only the local copy and never ask the device.
 */
#include "render/Lights.h"

#include "render/PlatformLights.h"
#include "render/RenderStateManager.h"

#include <cmath>
#include <cstring>

namespace {
LightSlot g_slots[Light_Count];
bool g_lighting = false;
uint32_t g_ambient = 0;

bool InRange(int32_t index)
{
    // The unsigned cast folds both bounds into one comparison: -1 becomes 4294967295 and fails
    // just as 8 does.
    return static_cast<uint32_t>(index) < static_cast<uint32_t>(Light_Count);
}

void ColourToFloats(uint32_t colour, float out[4])
{
    // About 1/255, so a byte of 255 becomes 1.0 and 128 about 0.502.
    const float scale = 0.003921569f;
    out[0] = static_cast<float>(colour & 0xFF) * scale;
    out[1] = static_cast<float>((colour >> 8) & 0xFF) * scale;
    out[2] = static_cast<float>((colour >> 16) & 0xFF) * scale;
    out[3] = 1.0f;
}
} // namespace

bool Light_DefineDirection(int32_t index, float dx, float dy, float dz, uint32_t colour)
{
    if (!InRange(index)) return false;
    // A zero vector divides by zero; the values are stored as they come out.
    float inv = 1.0f / std::sqrt(dx * dx + dy * dy + dz * dz);
    float nx = dx * inv, ny = dy * inv, nz = dz * inv;
    LightSlot& s = g_slots[index];
    // The slot keeps the reversed unit vector while the GR_ call gets the forward one: input (0,
    // 0, 2) is stored with z = -1 and sent with z = 1.
    s.direction[0] = -nx;
    s.direction[1] = -ny;
    s.direction[2] = -nz;
    s.direction[3] = 1.0f;
    // The vector of the other kind is cleared, but enabled is left alone, so redefining a light
    // keeps it on or off.
    std::memset(s.position, 0, sizeof s.position);
    s.kind = 0;
    ColourToFloats(colour | 0xFF000000u, s.colour);
    GR_SetDirectionalLight(index, nx, ny, nz, colour | 0xFF000000u);
    return true;
}

bool Light_DefinePoint(int32_t index, float x, float y, float z, float range, uint32_t colour)
{
    if (!InRange(index)) return false;
    LightSlot& s = g_slots[index];
    s.kind = 1;
    std::memset(s.direction, 0, sizeof s.direction);
    s.position[0] = x;
    s.position[1] = y;
    s.position[2] = z;
    s.position[3] = range;
    ColourToFloats(colour | 0xFF000000u, s.colour);
    GR_SetPointLight(index, x, y, z, range, colour | 0xFF000000u);
    return true;
}

bool Light_Enable(int32_t index, bool enable)
{
    if (!InRange(index)) return false;
    g_slots[index].enabled = enable ? 1.0f : 0.0f;
    GR_EnableLight(index, enable);
    return true;
}

void Light_DefineAmbient(uint32_t colour)
{
    // Kept exactly as given, without the forced alpha of the light colours, so Light_GetAmbient
    // returns the same word.
    g_ambient = colour;
    GR_SetAmbientLight(colour);
}

uint32_t Light_GetAmbient()
{
    return g_ambient;
}

void Light_SetLighting(bool on)
{
    g_lighting = on;
    RenderStateManager::SetLighting(on);
}

bool Light_GetLighting()
{
    return g_lighting;
}

const LightSlot* Light_Get(int32_t index)
{
    return InRange(index) ? &g_slots[index] : nullptr;
}

void Light_GetValues(int32_t index, double out[7])
{
    const LightSlot* s = Light_Get(index);
    if (!s) return;
    const float* v = s->kind == 0 ? s->direction : s->position;
    out[0] = s->enabled;
    out[1] = s->kind;
    for (int i = 0; i < 4; ++i)
        out[2 + i] = v[i];
    uint32_t c = 0;
    // Packs red into the lowest byte and alpha into the highest; opaque red (1, 0, 0, 1) gives
    // 0xFF0000FF.
    for (int i = 0; i < 4; ++i)
        c |= (static_cast<uint32_t>(s->colour[i] * 255.0f) & 0xFF) << (8 * i);
    out[6] = static_cast<double>(c);
}

void Light_Reset()
{
    // An all-zero slot reads as a disabled directional light.
    std::memset(g_slots, 0, sizeof g_slots);
    g_lighting = false;
    g_ambient = 0;
}
