// The script-layer type conversions over RValue: ToPrimitive with the object's default value, ToBoolean,
// ToNumber, ToString, ToInt32, ToUint32 and ToInteger. Conversions that may run script
// code return a status: 0 done, 1 the value cannot be converted (the caller picks its error), 2 a script
// exception is pending and the caller must return at once.
#pragma once

#include <cstdint>

// The conversion statuses (JS_STATUS_OK ...) are core's (core/ObjectHooks.h), as are the system's NaN with the
// reading of number texts (core/NumberText.h) and the callable tests (core/CScriptRef.h): core's own paths use
// them too.
#include "core/CScriptRef.h"
#include "core/NumberText.h"
#include "core/ObjectHooks.h"
#include "core/RValue.h"

class ZBObjectBase;

int F_JS_ToPrimitive(RValue* out, const RValue* value, uint32_t hintKind);
int JS_DefaultValue(ZBObjectBase* object, RValue* out, uint32_t hintKind);
bool JS_ToBoolean(const RValue* value);
// out becomes a real, or an int64 for hexadecimal texts above 0x7FFFFFFF or when keepInteger is set.
int F_JS_ToNumber(RValue* out, const RValue* value, bool keepInteger);
int F_JS_ToString(RValue* out, const RValue* value);
// Numbers, strings and bools become new wrapper objects, objects stay themselves; undefined and null give 1.
int F_JS_ToObject(RValue* out, const RValue* value);
int F_JS_ToInt32(RValue* out, const RValue* value);
int F_JS_ToUint32(RValue* out, const RValue* value);
double F_JS_ToInteger(const RValue* value);

// The shortest text that reads back as the same real: "NaN", "Infinity", "-Infinity", "0" for either zero;
// otherwise the shortest round-trip digits, written plainly ("123", "0.001", "1.5") or with an exponent
// ("1e+21", "1.5e-07") when the decimal point lies more than five places beyond the digits or four or more
// places before them. Writes at most 32 bytes including the NUL; returns the length.
int JS_NumberToText(double d, char* buffer, int bufferSize);

// Instances convert to their id.
