// What core asks of the object model where the behaviour is the script objects' own. Core sits below the
// object model and cannot call it, yet a few of its paths must reach object behaviour: each entry below is one
// such path. The object model fills the table when the program starts (objectmodel/CoreHooks.cpp), before
// any object exists; an empty entry does the least (see each caller).
#pragma once

#include <cstdint>

#include "core/RoutineTypes.h"

struct RValue;
class ZBObjectBase;
class CScriptRef;

// Statuses of the conversions that may run script code: done, the value cannot be converted (the caller picks
// its error), a script exception is pending and the caller must return at once.
constexpr int JS_STATUS_OK = 0;
constexpr int JS_STATUS_CANNOT_CONVERT = 1;
constexpr int JS_STATUS_EXCEPTION = 2;

struct ObjectHooks
{
    // A native function object over a built-in routine (CScriptRef_NewNative): core gives the prototypes it
    // makes (native classes, structs, errors) their toString method, and a function object takes the Function
    // prototype and the object model's property, instanceof and construct hooks.
    CScriptRef* (*newNativeFunction)(BuiltinRoutine routine, int32_t length, bool constructor) = nullptr;
    // Calls a function object (ScriptRef_Call): the collector's dispose methods, the unhandled-exception
    // handler and a struct's toString run interpreted, native, compiled or bound code the object model
    // dispatches. Returns its status.
    int (*callFunction)(ZBObjectBase* self, ZBObjectBase* other, RValue* result, ZBObjectBase* function, int32_t argc,
                        RValue* args) = nullptr;
    // The number an object value converts to (RValue_ToReal and the built-ins' argument fetch of objects): its
    // valueOf or toString, or an instance's id. out becomes a real or an int64; returns a JS_STATUS_ value.
    int (*objectToNumber)(RValue* out, const RValue* object, bool keepInteger) = nullptr;
    // Forgets the standard objects (prototypes and the like) of a heap that is emptied or whose global objects
    // are dropped (GC_ResetHeap, GC_DropGlobalObjects): their pointers would outlive the objects.
    void (*forgetStandardObjects)() = nullptr;
};

// The table in force (every entry empty until the object model fills it).
extern ObjectHooks g_ObjectHooks;
void ObjectHooks_Install(const ObjectHooks& hooks);

// The entries that more than one path of core calls, each doing the least while the table is empty: no number
// (the value cannot be converted), nothing to forget.
inline int ObjectHooks_ObjectToNumber(RValue* out, const RValue* object, bool keepInteger)
{
    return g_ObjectHooks.objectToNumber != nullptr ? g_ObjectHooks.objectToNumber(out, object, keepInteger)
                                                   : JS_STATUS_CANNOT_CONVERT;
}
inline void ObjectHooks_ForgetStandardObjects()
{
    if (g_ObjectHooks.forgetStandardObjects != nullptr) g_ObjectHooks.forgetStandardObjects();
}
