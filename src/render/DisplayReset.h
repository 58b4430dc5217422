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
    // The sizes the display gave the window whose resize events have not come back yet, oldest first, and the
    // size it last gave (-1: none, or the user has resized the window since).
    int32_t ownSizes[8][2] = {};
    int32_t ownSizeCount = 0;
    int32_t lastGivenWidth = -1, lastGivenHeight = -1;
};
DisplayResetState& Display_ResetState();

// A platform window can report a size change late, after the reset that made it. A resize event that reports a
// size the display gave the window, not yet reported, is the window catching up with the display: this takes it
// (with every older size still waiting) and says so. Any other size is the user's.
bool Display_TakeOwnWindowSize(int32_t w, int32_t h);
// The user resized the window: the sizes the display gave it before are forgotten.
void Display_NoteUserWindowSize();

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
// The frame's turn of the countdown: a step while it is above 1, the reset at 1.
void Display_RunResetCountdown();
