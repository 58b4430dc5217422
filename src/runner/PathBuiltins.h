// Script-facing path built-ins: following a path (path_start, path_end, registered with the game group) and
// the path members of the resource group (path_exists ... path_shift).
#pragma once

#include <cstdint>

class CInstance;
struct RValue;

void F_PathStart(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_PathEnd(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

// Registers the path members of the resource group, in their order.
void InitPathFunctions();
