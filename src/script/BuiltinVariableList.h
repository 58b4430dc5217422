// The built-in variables of the runner in their fixed order, and the values the script layer keeps for them
// (the error state, the font texture page size). The registry they are entered in is core/BuiltinVariables.h.
#pragma once

#include <cstdint>

#include "core/BuiltinVariables.h"

// Creates the name map and registers every built-in variable in its fixed order.
void Variable_BuiltIn_Init();
void Variable_BuiltIn_RegisterInstance();
void Variable_BuiltIn_RegisterGlobals();

// The error state that error_occurred and error_last show (the text is copied; null keeps the old one).
void Variable_SetErrorState(bool occurred, const char* lastText);

// The font texture page size (initially 1024).
int32_t Variable_FontTexturePageSize();
