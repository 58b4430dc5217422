// The type, method and weak-reference library: the rules behind instanceof, is_matrix, method,
// method_get_index and weak_ref_any_alive, and the shared routines other areas call (Method_GetIndex,
// Variable_ExistsInObject, DumpMemory_AddEntry).
#pragma once

#include <cstdint>

#include "core/RValue.h"
#include "core/RoutineTypes.h"

class ZBObjectBase;
class CScriptRef;

// The instanceof name of an object, or null where instanceof gives undefined.
const char* Type_InstanceOfName(const ZBObjectBase* object);
// vec44, or an array of exactly 16 elements that are all real, int32 or int64.
bool Type_IsMatrix(const RValue* value);

// Outcome of weak_ref_any_alive.
enum WeakRefScan
{
    WEAKREF_SCAN_UNDEFINED,
    WEAKREF_SCAN_FALSE,
    WEAKREF_SCAN_TRUE
};
// Scans length elements from start (the range rules of weak_ref_any_alive); the array must hold storage.
WeakRefScan WeakRef_ScanRange(const RValue* elements, int32_t length, int32_t start, int32_t count);

// The function id a method refers to: 100000 + script index (script table searched last first), or a
// built-in's index (built-in table searched last first); -1 when none matches.
int32_t Method_GetIndex(const ZBObjectBase* method);

// How method() resolves its function argument.
struct MethodFunction
{
    bool found;
    BuiltinRoutine builtin; // a built-in function: made into a native function object, unbound
    int32_t builtinArgumentCount;
    class CScript* script; // a script
};
// Resolves a function argument (function object or id) to a script or built-in.
MethodFunction Method_ResolveFunction(const RValue* function);
// result becomes a new method value for a script, bound to boundSelf when not null.
void Method_MakeForScript(RValue* result, class CScript* script, ZBObjectBase* boundSelf);

// Whether the named variable exists on the object (built-in name first, then user name; instances through the
// variable layer, other objects through their own and their prototype's variables).
bool Variable_ExistsInObject(ZBObjectBase* object, const char* name);

// Memory report entry: sets the member to the count as an int64 when a struct is given.
void DumpMemory_AddEntry(ZBObjectBase* object, const char* name, int64_t count);
