// Function objects (CScriptRef, object kind 3): native function objects, accessor pairs with native halves,
// calls that dispatch to interpreted, native or compiled code, construction, instanceof and the Arguments
// object of interpreted calls.
#pragma once

#include <cstdint>

#include "core/CScriptRef.h"
#include "core/RValue.h"
#include "core/RoutineTypes.h"

class ZBObjectBase;

// A native accessor half: (self, a null second argument, value).
using NativeAccessorRoutine = void (*)(ZBObjectBase* self, void* unused, RValue* value);

CScriptRef* JS_NewBuiltinFunction(BuiltinRoutine routine, int32_t length, bool constructor);
CScriptRef* JS_NewNativeAccessorFunction(NativeAccessorRoutine routine, int32_t length);
ZBObjectBase* JS_NewNativeAccessorPair(NativeAccessorRoutine getter, NativeAccessorRoutine setter);
ZBObjectBase* JS_NewBuiltinAccessorPair(BuiltinRoutine getter, BuiltinRoutine setter);
// An accessor pair over built-in variable `variableIndex` (its getter and setter routines of the registry),
// with the halves asked for.
ZBObjectBase* JS_NewVariableAccessorPair(int32_t variableIndex, bool getter, bool setter);

// The function's "length" (own, else its prototype's) as a number; 0 when it has none.
double JS_DeclaredLength(ZBObjectBase* function);

// Construct hooks.
void JS_ConstructPlainObject(RValue& result, CInstance* function, CInstance* other, int32_t argc, RValue* args);
void JS_ConstructScriptObject(RValue& result, CInstance* function, CInstance* other, int32_t argc, RValue* args);

// instanceof: 0 false, 1 true, 2 the function's prototype slot holds no object.
int JS_HasInstanceDefault(ZBObjectBase* function, const RValue* value);

// 1 when the callee is not a function object, else as JS_CallFunctionObject.
int JS_CallValue(ZBObjectBase* self, RValue* result, const RValue* callee, int32_t argc, RValue* args);
// 2 when a try record took an exception raised meanwhile, else 0. The arguments stay the caller's.
int JS_CallFunctionObject(ZBObjectBase* self, ZBObjectBase* other, RValue* result, ZBObjectBase* function, int32_t argc,
                          RValue* args);
void JS_CallGetter(ZBObjectBase* self, RValue* result, const RValue* accessor);
void JS_CallSetter(ZBObjectBase* self, const RValue* value, RValue* accessor);

// out becomes an "Arguments" object holding copies of the arguments.
void JS_CreateArgumentsObject(RValue* out, ZBObjectBase* function, int32_t argc, const RValue* args, bool strict);

// The interpreter's entry for function objects with a script: runs it with self, other, the (padded)
// arguments and the Arguments object or null. Installed by the interpreter; without it such calls run nothing.
struct ScriptCallInfo
{
    CScript* script;
    ZBObjectBase* scope;     // outer scope of the call's locals, or null
    ZBObjectBase* arguments; // the Arguments object when the code uses it, or null
};
using ScriptRunner = void (*)(const ScriptCallInfo& call, ZBObjectBase* self, ZBObjectBase* other, RValue* result,
                              int32_t argc, RValue* args);
// Whether a script's code uses "arguments" (code entry flag bit 0).
using ScriptUsesArguments = bool (*)(CScript* script);
void JS_SetScriptRunner(ScriptRunner runner, ScriptUsesArguments usesArguments);
// A script's name, for a function object's text form ("function name() {}"). The script table sits above the
// object model, so the interpreter installs this with its runner; without it the name reads as empty.
using ScriptNameQuery = const char* (*)(const CScript* script);
void JS_SetScriptNameQuery(ScriptNameQuery query);
// The installed query's answer, or "" when none is installed or the script has no name.
const char* JS_ScriptName(const CScript* script);
