// Small helpers shared by the built-in shells of the library: value construction, copies into results,
// and the error of a built-in whose subsystem is not installed.
#pragma once

#include <cstdint>

#include "core/GCHeap.h"
#include "core/RValue.h"
#include "script/BuiltinTable.h"

class ZBObjectBase;

// Declares a built-in routine of the library.

inline RValue Library_ObjectValue(ZBObjectBase* object)
{
    RValue v = RValue_MakeUndefined();
    v.obj = object;
    v.kind = KIND_OBJECT;
    return v;
}

// Copies a value into a native result or local (no container, so no write barrier).
inline void Library_CopyValue(RValue* destination, const RValue* source)
{
    GCOwnerScope none(nullptr);
    RValue_Copy(destination, source);
}

// Frees the result and stores a plain (non-reference) value in it.
inline void Library_SetResult(RValue& result, const RValue& value)
{
    RValue_Free(&result);
    result = value;
}

// Raises "<built-in>() is not available" for a built-in whose subsystem has not installed its service.
void Library_NotAvailable();
