/*
 * Keeps the one current draw depth, clamped when set and read back unchanged.
 */
#include "render/DrawDepth.h"

namespace {
float g_depth = 0.0f;
}

void GR_SetDrawDepth(float depth)
{
    if (depth > 16000.0f) depth = 16000.0f;
    if (depth < -16000.0f) depth = -16000.0f;
    g_depth = depth;
}

float GR_GetDrawDepth() { return g_depth; }
