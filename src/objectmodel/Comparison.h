// The comparisons of the script language's object layer: abstract equality (== and !=), strict equality
// (=== and !==) and the abstract relational comparison behind <, >, <= and >=, on RValue operands. The
// interpreter's operators and Array.prototype.indexOf/lastIndexOf use them; compiled game code compares with
// RValue_Compare instead.
//
// Deliberate difference from ECMAScript: bool counts as a number kind for strict equality, so true === 1.
//
// Statuses: 0 done; 1 a conversion failed and a TypeError has been raised; any other value is the status of an
// exception raised by a script valueOf/toString during a conversion, passed up unchanged (the result is then
// not to be used).
#pragma once

#include "core/RValue.h"

// result := real 1 or 0.
int JS_AbstractEquals(RValue* result, const RValue* x, const RValue* y);
// Never converts through script code and cannot fail.
bool JS_StrictEquals(const RValue* x, const RValue* y);
// Whether x < y: result := real 1, real 0, or undefined when an operand is NaN. leftFirst: x is converted
// before y. The interpreter's forms:
//   x <  y : (x, y, true)  gives 1        x >  y : (y, x, false) gives 1
//   x <= y : (y, x, false) gives 0        x >= y : (x, y, true)  gives 0
// An undefined result makes all four false.
int JS_RelationalCompare(RValue* result, const RValue* x, const RValue* y, bool leftFirst);
