// Script-facing path built-ins: following a path (path_start, path_end, registered with the game group) and
// the path members of the resource group (path_exists ... path_shift).
#pragma once

#include <cstdint>

#include "script/BuiltinTable.h"

class CInstance;
struct RValue;

void F_PathStart(BUILTIN_ARGS);
void F_PathEnd(BUILTIN_ARGS);

// Registers the path members of the resource group, in their order.
void InitPathFunctions();
