// The global object's own values and functions (undefined, NaN, Infinity, isNaN, isFinite, parseInt,
// parseFloat, the four URI functions, which are not implemented) and the "qm" object, which holds the
// runner's built-in functions, named constants and global built-in variables as script properties.
//
// Deliberate difference from ECMAScript: parseInt accumulates in a signed 32-bit integer that wraps.
#pragma once

#include "objectmodel/StandardSupport.h"

class ZBObjectBase;

// The global members and the qm object (made by makeQm at its place among them) on the given global object;
// the global object takes class name "Object" and the default hooks.
void JS_InitGlobalFunctions(ZBObjectBase* globalObject, ZBObjectBase* (*makeQm)());

// Raises ReferenceError "unimplemented function" (the members that this system does not implement).
void JS_Unimplemented(BUILTIN_ARGS);

// True when the name is one of the global built-in variables (those that get no accessor on instances).
bool JS_IsGlobalBuiltinVariableName(const char* name);

// The qm object of the current start (null before).
extern ZBObjectBase* g_JSQmObject;
