// Value conversions shared by the getters and setters of built-in variables: numbers read from any script value,
// rounding to the nearest integer (ties to even), flags, and results written over what the result held.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/RValue.h"
#include "core/StringValues.h"
#include "core/BuiltinVariables.h"

namespace BuiltinVarValues {

inline double ToReal(const RValue* value)
{
    return RValue_Kind(value) == KIND_REAL ? value->real : RValue_ToReal(value);
}

// Nearest integer, ties to even.
inline int32_t ToRounded(const RValue* value)
{
    return Real_ToInt32(std::nearbyint(ToReal(value)));
}

// A flag is set when the rounded value is above 0.5.
inline bool ToFlag(const RValue* value)
{
    return std::nearbyint(ToReal(value)) > 0.5;
}

inline bool SetReal(RValue* result, double value)
{
    RValue_Free(result);
    *result = RValue_MakeReal(value);
    return true;
}

inline bool SetText(RValue* result, const char* text)
{
    RValue_Free(result);
    *result = RValue_MakeUndefined();
    RValue_SetString(result, text != nullptr ? text : "");
    return true;
}

// One variable's routines for a table handed to Variable_BuiltIn_Provide; a null setter makes it read-only.
struct Provision
{
    const char* name;
    BuiltinVarGetter getter;
    BuiltinVarSetter setter;
};

template <size_t N> void ProvideAll(const Provision (&table)[N])
{
    for (const Provision& p : table)
        Variable_BuiltIn_Provide(p.name, p.getter, p.setter);
}

} // namespace BuiltinVarValues

// Table entries naming the routines GV_<name> and SV_<name> (read-write) or GV_<name> alone (read-only).
#define BUILTIN_VAR_RW(NAME, ROUTINES) {NAME, GV_##ROUTINES, SV_##ROUTINES}
#define BUILTIN_VAR_RO(NAME, ROUTINES) {NAME, GV_##ROUTINES, nullptr}
