// The display reset: a window-size or full-screen change applied a few frames after the window
// built-ins (or the user) asked for it. The frame loop counts the one display-reset countdown
// down: while it is above 1 it calls Display_ResetStep every frame and decrements it; at 1 it
// calls Display_Reset and sets it to 0. The countdown is GR_Display().displayResetCountdown.
#pragma once

#include <cstdint>

struct DisplayResetState
{
    int32_t pendingWidth = -1, pendingHeight = -1;   // the size asked for (-1: none)
    int32_t windowedWidth = -1, windowedHeight = -1; // the remembered windowed size
    int32_t returnWidth = -1, returnHeight = -1;     // the windowed size to go back to after full screen
    bool rectangleSet = false;                       // the window's rectangle was set explicitly
};
DisplayResetState& Display_ResetState();

int32_t Display_GetResetCountdown();
void Display_SetResetCountdown(int32_t frames);

// While windowed with a size pending: the window keeps its position and gets that client size,
// and the drawing size follows.
void GR_D3D_ApplyWindowSize();
void Display_ResetStep();
// Applies the full-screen wish and the pending size to the window, swap chain and frame target,
// centring the window unless its rectangle was set explicitly.
void GR_D3D_ResetDisplay();
// Frees all surfaces, resets the display, clears the targets and sends every render state again.
void Graphics_ResetDisplay();
void Display_Reset();
