// Switches that the drawing built-ins set and other parts read: whether the Draw phase
// draws, vector-sprite antialiasing, skeleton blend modes, and the frame pacing choices.
#pragma once

#include <cstdint>

struct DrawingFlags
{
    bool drawEvents = true;
    bool swfAntialias = false;
    float swfAntialiasLevel = 1.0f;
    bool skeletonBlendModes = false;
    bool sleepTiming = false;
    int32_t sleepMargin = 10;
    float displayFrequency = 60.0f;
};

DrawingFlags& Graphics_Flags();
