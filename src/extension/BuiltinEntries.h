// The result helpers and the shared shells of this area's built-ins; the shells register with the registry's
// table (script/BuiltinTable.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/RValue.h"
#include "library/LibrarySupport.h"
#include "script/BuiltinFunctions.h"

inline void Builtins_SetReal(RValue& result, double value)
{
    Library_SetResult(result, RValue_MakeReal(value));
}

// Shells shared by several groups: the real 0, and nothing at all (the result is left as it is).
inline void Builtin_RealZero(BUILTIN_ARGS)
{
    Builtins_SetReal(result, 0.0);
}
inline void Builtin_Nothing(BUILTIN_ARGS) {}
