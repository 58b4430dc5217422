// The interaction group of built-ins ("Interaction.."): the keyboard and mouse built-ins, and the splash,
// information and high-score built-ins. Each shell file offers its built-ins as a table; InitInteractionFunctions
// registers the group in its fixed order from the tables.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/RValue.h"
#include "script/BuiltinTable.h"

class CInstance;

const BuiltinTableEntry* KeyboardMouseBuiltins_Table(size_t* count);
const BuiltinTableEntry* InfoBuiltins_Table(size_t* count);
const BuiltinTableEntry* DialogBuiltins_Table(size_t* count);

void InitInteractionFunctions();

// keyboard_clear, mouse_clear and io_clear pump the window's messages first (WindowMessages_Pump), so that a
// message still waiting cannot set the state again after them.

inline void Input_SetReal(RValue& result, double value)
{
    RValue_Free(&result);
    result = RValue_MakeReal(value);
}
