// Boolean wrappers (class "Boolean", the value in "[[PrimitiveValue]]"), Boolean.prototype and the Boolean
// constructor.
#pragma once

class ZBObjectBase;

extern ZBObjectBase* g_JSBooleanPrototype;

// Boolean.prototype and the constructor; "Boolean" on the global object (when given).
void JS_InitBooleanObjects(ZBObjectBase* globalObject);
// A new wrapper of the value.
ZBObjectBase* JS_NewBooleanObject(bool value);
