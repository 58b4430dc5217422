// The interaction group of built-ins ("Interaction.."): the keyboard and mouse built-ins, and the splash,
// information and high-score built-ins. Each shell file offers its built-ins as a table; InitInteractionFunctions
// registers the group in its fixed order from the tables.
#pragma once

#include <cstdint>

#include "core/RValue.h"
#include "script/RoutineTypes.h"

class CInstance;

struct InputBuiltinEntry
{
    const char* name;
    BuiltinRoutine routine;
    int32_t argumentCount;
};

const InputBuiltinEntry* KeyboardMouseBuiltins_Table(int32_t* count);
const InputBuiltinEntry* InfoBuiltins_Table(int32_t* count);

void InitInteractionFunctions();

#define INPUT_BUILTIN(name)                                                                                            \
    void name([[maybe_unused]] RValue& result, [[maybe_unused]] CInstance* self, [[maybe_unused]] CInstance* other,    \
              [[maybe_unused]] int32_t argc, [[maybe_unused]] RValue* args)

inline void Input_SetReal(RValue& result, double value)
{
    RValue_Free(&result);
    result = RValue_MakeReal(value);
}
