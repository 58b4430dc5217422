// The action presses the game flow reads, with one rule of its own: Enter is both the pause/confirm action 7 and,
// with Alt held, the persistent manager's full-screen toggle. A press of Enter with Alt held is the toggle only, so
// switching the window mode never opens or closes the pause or saves a score.
#pragma once

#include "GameFunctions.h"
#include "GameScript.h"

inline bool FlowActionPressed(CInstance* self, CInstance* other, int32_t action)
{
    if (!CALL_SCRIPT(input_check_pressed)(action)) return false;
    return action != 7 || !(CALL_BUILTIN(keyboard_check)(18) && CALL_BUILTIN(keyboard_check_pressed)(13));
}
