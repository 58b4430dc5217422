// Small helpers shared by the data-structure built-in shells.
#pragma once

#include "core/ArgumentFetch.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "library/DsTables.h"

inline void DsResult_Real(RValue& result, double value)
{
    RValue_Free(&result);
    result = RValue_MakeReal(value);
}

inline void DsResult_Bool(RValue& result, bool value)
{
    RValue_Free(&result);
    result = RValue_MakeBool(value);
}

// A copy of a stored value without the nested flags, or undefined for none.
inline void DsResult_Copy(RValue& result, const RValue* stored)
{
    if (stored == nullptr) {
        RValue_Free(&result);
        result = RValue_MakeUndefined();
        return;
    }
    DS_CopyOut(&result, stored);
}

// Takes over a memory-manager text as the string result (an empty string for none).
inline void DsResult_TakeText(RValue& result, char* text)
{
    RValue_SetString(&result, text != nullptr ? text : "");
    if (text != nullptr) MM_FREE(text);
}

// The legacy argument of the read built-ins: present only when exactly three arguments are given.
inline bool DsArg_LegacyInt(int32_t argc, const RValue* args)
{
    return argc == 3 && Arg_GetInt32(args, 2) > 0;
}

#include "core/Console.h"

// A read built-in whose text was refused: one line on the output console; the structure stays as it was.
inline void OutputConsole_DsReadFailed(const char* builtin)
{
    OutputConsole.Output("%s :: the text is not a valid data-structure text and was not read\n", builtin);
}
