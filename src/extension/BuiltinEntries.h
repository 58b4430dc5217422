// Registration tables of this area's built-ins, and the result helper their shells share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/RValue.h"
#include "library/LibrarySupport.h"
#include "render/BuiltinTableEntry.h"
#include "script/BuiltinFunctions.h"

// One row of a registration table (-1 as the count: any number).
using BuiltinEntry = BuiltinTableEntry;

template <size_t N> void Builtins_AddAll(const BuiltinEntry (&entries)[N])
{
    for (const BuiltinEntry& e : entries)
        Code_Function_Add(e.name, e.routine, e.argumentCount, 1);
}

inline void Builtins_SetReal(RValue& result, double value)
{
    Library_SetResult(result, RValue_MakeReal(value));
}

// Shells shared by several groups: the real 0, and nothing at all (the result is left as it is).
inline void Builtin_RealZero(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    Builtins_SetReal(result, 0.0);
}
inline void Builtin_Nothing(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
