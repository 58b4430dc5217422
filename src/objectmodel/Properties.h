// The property layer of script objects: named properties with attribute bits, the three per-object property
// hooks, the prototype chain, accessor properties, property descriptors and the operations Get, Put,
// HasProperty, CanPut, Delete and DefineOwnProperty on top of the objects' variable maps.
#pragma once

#include <cstdint>

#include "core/RValue.h"
#include "core/RoutineTypes.h"
#include "core/ZBObjectBase.h"

// Attribute bits, kept in the flags word of the stored value.
constexpr uint32_t PROPERTY_ENUMERABLE = 1;
constexpr uint32_t PROPERTY_CONFIGURABLE = 2;
constexpr uint32_t PROPERTY_WRITABLE = 4;
constexpr uint32_t PROPERTY_ALL = 7;

// Define-own results.
constexpr int JS_DEFINE_DONE = 1;
constexpr int JS_DEFINE_REFUSED = 0;
constexpr int JS_DEFINE_REFUSED_THROW = 2;

// Function.prototype (made by the standard objects' start-up; null before). Object.prototype,
// g_JSObjectPrototype, is declared in core/ZBObjectBase.h: core's weak references take it too.
extern ZBObjectBase* g_JSFunctionPrototype;

// Installs the default hooks as the ones every new plain object, native class and function object gets (at
// program start, by JS_InstallCoreHooks).
void JS_InitPropertyLayer();

// Whether an id is one of the internal slots (0 and 1) that the object keeps in its variable map: so on Arrays,
// Arguments objects, function objects, Boolean wrappers, error objects and accessor pairs, where those ids name no
// property. On any other object they are the properties named like the first two built-in variables ("x", "y").
bool JS_IsInternalSlotId(const ZBObjectBase* object, int32_t id);

// The default hooks.
void JS_DefaultGetOwnProperty(ZBObjectBase* object, RValue* out, const char* name);
int JS_DefaultDefineOwnProperty(ZBObjectBase* object, const char* name, RValue* descriptor, bool throwFlag);
void JS_DefaultDeleteProperty(ZBObjectBase* object, RValue* out, const char* name, bool strict);

// Hook resolution: the first hook of that kind on the object or up its chain, called with the object itself.
void JS_GetOwnProperty(ZBObjectBase* object, RValue* out, const char* name);
int JS_DefineOwnProperty(ZBObjectBase* object, const char* name, RValue* descriptor, bool throwFlag);
void JS_DeleteProperty(ZBObjectBase* object, RValue* out, const char* name, bool strict);

// The first property found along the chain, getters not called; unset when none.
void JS_GetProperty(ZBObjectBase* object, RValue* out, const char* name);
// As JS_GetProperty with accessor properties resolved through their getter. A data property's value is borrowed
// from its cell, but a getter's result is a value of its own that nothing else frees: a caller that may read a
// text or an array through a getter uses JS_GetOwned.
void JS_Get(ZBObjectBase* object, RValue* out, const char* name);
// As JS_Get, the value always the caller's own (a data property's value taken with a reference of its own, a
// getter's result as the getter made it); the caller frees it.
void JS_GetOwned(ZBObjectBase* object, RValue* out, const char* name);
bool JS_HasProperty(ZBObjectBase* object, const char* name);
bool JS_CanPut(ZBObjectBase* object, const char* name);
// 1 done; 0 refused (a TypeError "NoMessage" first with the throw flag); a setter's status for accessors.
int JS_Put(ZBObjectBase* object, const char* name, const RValue* value, bool throwFlag);

// Element puts of Array and Arguments objects, installed by the array objects' set-up (ArrayObject.cpp); until
// then an element put goes through the define-own hook.
using ElementPutRoutine = int (*)(ZBObjectBase* object, RValue* descriptor, const char* name);
void JS_SetElementPutRoutines(ElementPutRoutine arrayPut, ElementPutRoutine argumentsPut);

bool JS_SameValue(const RValue* a, const RValue* b);
bool JS_IsDataDescriptor(const RValue* value);
// 0 valid, 1 not a valid descriptor.
int JS_ToPropertyDescriptor(RValue* out, const RValue* value);
void JS_FromPropertyDescriptor(RValue* out, const RValue* property);

// Accessor pairs: object kind 2, internal slot 0 the getter, slot 1 the setter (values of kind accessor).
ZBObjectBase* JS_NewAccessorPair();
bool JS_IsAccessorProperty(const RValue* value);

// Internal slot n: the slot array entry when the object has one, else the variable-map cell keyed n (created).
RValue* JS_InternalSlot(ZBObjectBase* object, int32_t n);

// A new plain object: class "Object", prototype Object.prototype, extensible, the default hooks.
ZBObjectBase* JS_NewPlainObject();
void JS_NewPlainObjectValue(RValue* out);

// Helpers for values that hold objects.
inline RValue JS_ObjectValue(ZBObjectBase* object, uint32_t flags = 0)
{
    RValue v;
    v.v64 = 0;
    v.obj = object;
    v.flags = flags;
    v.kind = KIND_OBJECT;
    return v;
}
