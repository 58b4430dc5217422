/*
 * Stores eight lights and one ambient colour in file-wide state. The setters unpack a colour word
 * into floats and mark the lights dirty; those that take an index ignore one outside 0..7. Setting
 * a light does not switch it on, which is left to GR_EnableLight.
 */
#include "render/PlatformLights.h"

#include "render/GRStateManager.h"

#include <cstring>

namespace {
GRLight g_lights[8];
float g_ambient[4] = {0, 0, 0, 1};

void Colour(uint32_t c, float* out)
{
    // Red is the low byte and the top byte is ignored: 0x0080FF gives 1.0, about 0.502 and 0.0.
    out[0] = static_cast<float>(c & 0xFF) / 255.0f;
    out[1] = static_cast<float>((c >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<float>((c >> 16) & 0xFF) / 255.0f;
    out[3] = 1.0f;
}
} // namespace

void GR_SetDirectionalLight(int index, float dx, float dy, float dz, uint32_t colour)
{
    if (index < 0 || index > 7) return;
    GRLight& l = g_lights[index];
    l.kind = 0;
    Colour(colour, l.colour);
    l.position[0] = dx;
    l.position[1] = dy;
    l.position[2] = dz;
    GR_SetDirty(GRDirty_Lights);
}

void GR_SetPointLight(int index, float x, float y, float z, float range, uint32_t colour)
{
    if (index < 0 || index > 7) return;
    GRLight& l = g_lights[index];
    l.kind = 1;
    Colour(colour, l.colour);
    l.position[0] = x;
    l.position[1] = y;
    l.position[2] = z;
    l.range = range;
    GR_SetDirty(GRDirty_Lights);
}

void GR_EnableLight(int index, bool enable)
{
    if (index < 0 || index > 7) return;
    g_lights[index].enabled = enable;
    GR_SetDirty(GRDirty_Lights);
}

void GR_SetAmbientLight(uint32_t colour)
{
    Colour(colour, g_ambient);
    GR_SetDirty(GRDirty_Lights);
}

// The mask wraps the index instead of rejecting it, so 9 gives light 1.
const GRLight& GR_GetLight(int index) { return g_lights[index & 7]; }
const float* GR_GetAmbientLight() { return g_ambient; }

void GR_ResetLights()
{
    // All-zero bytes mean directional, black and disabled.
    std::memset(g_lights, 0, sizeof g_lights);
    g_ambient[0] = g_ambient[1] = g_ambient[2] = 0.0f;
    g_ambient[3] = 1.0f;
    GR_SetDirty(GRDirty_Lights);
}
