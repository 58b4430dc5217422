// Number wrappers (class "Number", the value as a real in "[[PrimitiveValue]]"), Number.prototype with its
// formatting members (printf-style formats of the C library; radix texts of our own) and the Number
// constructor with its constants.
#pragma once

class ZBObjectBase;

extern ZBObjectBase* g_JSNumberPrototype;

// Number.prototype and the constructor; "Number" on the global object (when given).
void JS_InitNumberObjects(ZBObjectBase* globalObject);
// A new wrapper of the value.
ZBObjectBase* JS_NewNumberObject(double value);
// True for the infinities and every NaN (all exponent bits set): the interpreter's remainder operator.
bool JS_IsInfOrNaN(double d);

// The most fraction digits toString(radix) writes: fractions that do not end in the radix (0.5 in radix 3)
// stop there instead of running on.
constexpr int JS_RADIX_FRACTION_DIGITS = 52;
