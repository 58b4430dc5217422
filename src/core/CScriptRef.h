// Function values: the object behind every method, script reference and native function object.
#pragma once

#include "core/RValue.h"
#include "core/ZBObjectBase.h"
#include "script/RoutineTypes.h"

class CScript;

// Call and construct hooks of the script object model (null when not set).
using ScriptRefCallHook = int (*)(ZBObjectBase* self, ZBObjectBase* other, RValue* result, ZBObjectBase* function,
                                  int32_t argc, RValue* args);

class CScriptRef : public ZBObjectBase {
public:
    CScriptRef(uint32_t slotCount, uint32_t defaultCellKind);
    ~CScriptRef() override;

    CScript* m_script = nullptr;                        // interpreted function
    BuiltinRoutine m_nativeRoutine = nullptr;           // native function object
    CompiledScriptRoutine m_compiledRoutine = nullptr;  // method made by compiled code
    RValue m_scope;                                     // unset, or the creating frame's object
    RValue m_boundSelf;                                 // unset, or the object the method is bound to
    ZBObjectBase* m_staticObject = nullptr;
    ScriptRefCallHook m_callHook = nullptr;
    ScriptRefCallHook m_constructHook = nullptr;
    const char* m_name = nullptr;  // the method's name for its text form; null when it has none

    bool Mark(uint32_t* liveBits, int32_t bitCount) override;
};

// A new function value, registered with the collector.
CScriptRef* CScriptRef_New();
// A native function object: class "Function", default hooks, "length" = argument count; with the constructor
// flag it may be used with new. Its prototype is the Function prototype once the object model has set one.
CScriptRef* CScriptRef_NewNative(BuiltinRoutine routine, int32_t argumentCount, bool constructor);
void CScriptRef_SetFunctionPrototype(ZBObjectBase* prototype);

// True when the value holds a function value that has something to run.
bool ScriptRef_IsCallable(const RValue& value);
// Calls a function value: a bound self replaces the given self; the compiled routine gets the script form,
// the native routine the built-in form, otherwise the call hook runs. Missing arguments up to argc are the
// caller's. Returns false when the value is not callable.
bool ScriptRef_Call(ZBObjectBase* self, ZBObjectBase* other, RValue* result, const RValue& function, int32_t argc,
                    RValue* args);
