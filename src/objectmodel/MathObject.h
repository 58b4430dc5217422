// The Math object of the script layer: eight constants and eighteen functions over reals.
//
// Deliberate difference from ECMAScript: round rounds ties to the even neighbour and gives a 32-bit integer
// (0 for NaN, the infinities and results outside the range).
#pragma once

class ZBObjectBase;

// The Math object; "Math" on the global object (when given).
void JS_InitMathObject(ZBObjectBase* globalObject);
