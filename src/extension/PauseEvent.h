// The system's pause event: a switch of the main window to another program raises it, and the next game step
// turns it into the paused flag that os_is_paused reports for exactly that one step.
#pragma once

// Called by the window procedure when the main window loses the activation to another program.
void Platform_RegisterPauseEvent();
// Once per game step, after the input update: a pending event becomes the paused flag; a paused flag from the
// previous step is cleared.
void Platform_StepHook();
bool Platform_IsPaused();
// Forgets a pending event and the flag (a new game run).
void Platform_ResetPause();
