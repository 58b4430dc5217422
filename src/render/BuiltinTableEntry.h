// One row of a registration table of built-ins: the name scripts call, the routine and the
// argument count it is registered with (-1: any number). Each area's built-in files hand
// their table to the built-in registry at start-up.
#pragma once

#include "script/RoutineTypes.h"

#include <cstddef>
#include <cstdint>

struct BuiltinTableEntry
{
    const char* name;
    BuiltinRoutine routine;
    int32_t argumentCount;
};
