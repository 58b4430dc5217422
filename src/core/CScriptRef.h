// Function values: the object behind every method, script reference and native function object.
#pragma once

#include "core/RValue.h"
#include "core/RoutineTypes.h"
#include "core/ZBObjectBase.h"

class CScript;

// instanceof hook of the script object model: 0 false, 1 true, 2 no prototype to compare with.
using HasInstanceHook = int (*)(ZBObjectBase* function, const RValue* value);

class CScriptRef : public ZBObjectBase
{
public:
    CScriptRef(uint32_t slotCount, uint32_t defaultCellKind);
    ~CScriptRef() override;

    CScript* m_script = nullptr;                       // interpreted function
    BuiltinRoutine m_nativeRoutine = nullptr;          // native function object
    CompiledScriptRoutine m_compiledRoutine = nullptr; // method made by compiled code
    RValue m_scope;                                    // unset, or the creating frame's object
    RValue m_boundSelf;                                // unset, or the object the method is bound to
    ZBObjectBase* m_staticObject = nullptr;            // the instance prototype: the script's static struct
    HasInstanceHook m_hasInstanceHook = nullptr;
    BuiltinRoutine m_constructHook = nullptr; // (result, this function, other, argc, args); null: not with new
    const char* m_name = nullptr;             // the method's name for its text form; null when it has none

    bool Mark(uint32_t* liveBits, int32_t bitCount) override;
};

// A new function value, registered with the collector.
CScriptRef* CScriptRef_New();

// A native function object, made by the object model (its JS_NewBuiltinFunction, through core/ObjectHooks.h):
// class "Function", the Function prototype, default hooks, "length" = argument count; with the constructor flag
// it may be used with new. Before the object model fills the hooks: a bare function value holding the routine.
CScriptRef* CScriptRef_NewNative(BuiltinRoutine routine, int32_t argumentCount, bool constructor);

// True when the value holds a function value.
bool ScriptRef_IsCallable(const RValue& value);
// Calls a function value through the object model's call (JS_CallFunctionObject, through core/ObjectHooks.h):
// a bound self replaces the given self. Returns false when the value is not a function value.
bool ScriptRef_Call(ZBObjectBase* self, ZBObjectBase* other, RValue* result, const RValue& function, int32_t argc,
                    RValue* args);

// The callable tests of the object model. A function object is an object of kind OBJECT_KIND_SCRIPTREF.
bool JS_IsFunctionObject(const ZBObjectBase* object);
// False for real, string, undefined, int32, int64, null, bool and unset; for an object, whether it is a
// function object; any other kind raises "unhandled type for JS_IsCallable %d" and gives false.
bool JS_IsCallable(const RValue* value);
