// The input module back to its start for the next test: what the input start-up sets, and the current pointer
// table, which the start-up keeps (a touch held across a restart of the game stays held) but which a test must not
// inherit (a button a test before left down would press whatever the next test puts under the pointer).
#pragma once

#include "input/InputState.h"

#include <algorithm>

inline void InputReset_All()
{
    IO_Init();
    std::fill_n(IO_Pointers(), IO_POINTER_COUNT, PointerRecord{});
    IO_State().touches = InputTouchCopy{}; // no finger of an earlier test stays down
}
