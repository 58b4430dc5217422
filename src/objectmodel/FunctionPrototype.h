// Function.prototype with toString, apply, call and bind, and the Function constructor (which builds no
// functions from text: there is no dynamic code). A bound function keeps its target in "[[TargetFunction]]"
// and its leading arguments in "[[BoundArgs]]"; calling it calls the target with the bound self and those
// arguments first.
#pragma once

#include <cstdint>

#include "core/RValue.h"

class ZBObjectBase;

// Function.prototype and the Function constructor; "Function" on the global object (when given).
void JS_InitFunctionObjects(ZBObjectBase* globalObject);

// The longest argument list that apply builds from an array-like: a longer "length" is refused with a
// RangeError instead of an allocation that would stop the process.
constexpr uint32_t JS_APPLY_MAX_ARGUMENTS = 1u << 20;

// For a bound function: its target and the arguments it puts first (null when the function is not bound).
ZBObjectBase* JS_BoundTarget(ZBObjectBase* function, ZBObjectBase** boundArgs);
