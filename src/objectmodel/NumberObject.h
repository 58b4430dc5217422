// Number wrappers (class "Number", the value as a real in "[[PrimitiveValue]]"), Number.prototype with its
// formatting members and the Number constructor with its constants.
#pragma once

class ZBObjectBase;

extern ZBObjectBase* g_JSNumberPrototype;

// A new wrapper of the value.
ZBObjectBase* JS_NewNumberObject(double value);
