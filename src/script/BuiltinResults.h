// Results of built-in routines: the routine's result value is replaced by a real or a text.
#pragma once

#include <string>

#include "core/RValue.h"

inline void Builtin_SetReal(RValue& result, double value)
{
    RValue_Free(&result);
    result = RValue_MakeReal(value);
}

inline void Builtin_SetText(RValue& result, const std::string& text)
{
    RValue_SetString(&result, text.c_str());
}
