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

void JS_ObjectCall(BUILTIN_ARGS);
void JS_ObjectConstruct(BUILTIN_ARGS);
void JS_ObjectGetPrototypeOf(BUILTIN_ARGS);
void JS_ObjectGetOwnPropertyDescriptor(BUILTIN_ARGS);
void JS_ObjectGetOwnPropertyNames(BUILTIN_ARGS);
void JS_ObjectCreate(BUILTIN_ARGS);
void JS_ObjectDefineProperty(BUILTIN_ARGS);
void JS_ObjectDefineProperties(BUILTIN_ARGS);
void JS_ObjectSeal(BUILTIN_ARGS);
void JS_ObjectFreeze(BUILTIN_ARGS);
void JS_ObjectPreventExtensions(BUILTIN_ARGS);
void JS_ObjectIsSealed(BUILTIN_ARGS);
void JS_ObjectIsFrozen(BUILTIN_ARGS);
void JS_ObjectIsExtensible(BUILTIN_ARGS);
void JS_ObjectKeys(BUILTIN_ARGS);
void JS_ObjectProtoToString(BUILTIN_ARGS);
void JS_ObjectProtoToLocaleString(BUILTIN_ARGS);
void JS_ObjectProtoValueOf(BUILTIN_ARGS);
void JS_ObjectProtoHasOwnProperty(BUILTIN_ARGS);
void JS_ObjectProtoIsPrototypeOf(BUILTIN_ARGS);
void JS_ObjectProtoPropertyIsEnumerable(BUILTIN_ARGS);
