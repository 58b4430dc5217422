// The Object constructor and Object.prototype: the reflection routines behind their members (over the
// property layer) and the set-up that builds both and links Function.prototype to Object.prototype.
//
// Deliberate differences from ECMAScript: Object.isSealed and Object.isFrozen look at the enumerable own
// members only; propertyIsEnumerable answers with the real 1 or 0.
#pragma once

#include "objectmodel/StandardSupport.h"

class ZBObjectBase;

// Object.prototype, the Object constructor, their members; "Object" on the global object (when given).
void JS_InitObjectObjects(ZBObjectBase* globalObject);

void JS_ObjectCall(JS_BUILTIN_ARGS);
void JS_ObjectConstruct(JS_BUILTIN_ARGS);
void JS_ObjectGetPrototypeOf(JS_BUILTIN_ARGS);
void JS_ObjectGetOwnPropertyDescriptor(JS_BUILTIN_ARGS);
void JS_ObjectGetOwnPropertyNames(JS_BUILTIN_ARGS);
void JS_ObjectCreate(JS_BUILTIN_ARGS);
void JS_ObjectDefineProperty(JS_BUILTIN_ARGS);
void JS_ObjectDefineProperties(JS_BUILTIN_ARGS);
void JS_ObjectSeal(JS_BUILTIN_ARGS);
void JS_ObjectFreeze(JS_BUILTIN_ARGS);
void JS_ObjectPreventExtensions(JS_BUILTIN_ARGS);
void JS_ObjectIsSealed(JS_BUILTIN_ARGS);
void JS_ObjectIsFrozen(JS_BUILTIN_ARGS);
void JS_ObjectIsExtensible(JS_BUILTIN_ARGS);
void JS_ObjectKeys(JS_BUILTIN_ARGS);
void JS_ObjectProtoToString(JS_BUILTIN_ARGS);
void JS_ObjectProtoToLocaleString(JS_BUILTIN_ARGS);
void JS_ObjectProtoValueOf(JS_BUILTIN_ARGS);
void JS_ObjectProtoHasOwnProperty(JS_BUILTIN_ARGS);
void JS_ObjectProtoIsPrototypeOf(JS_BUILTIN_ARGS);
void JS_ObjectProtoPropertyIsEnumerable(JS_BUILTIN_ARGS);
