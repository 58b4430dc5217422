// String wrappers (class "String"), String.prototype with its members and the String constructor. Positions
// count UTF-16 code units; the pattern members (match, replace, search, split) work in byte offsets.
#pragma once

#include "core/RValue.h"

class ZBObjectBase;

extern ZBObjectBase* g_JSStringPrototype;

// A new wrapper of a string value: "[[PrimitiveValue]]" the string, "[[PrimitiveValue_UTF16]]" its UTF-16 copy
// (owned by the wrapper), one placeholder member per unit and "length".
ZBObjectBase* JS_NewStringObject(const RValue* text);
// The get-own hook of wrappers: index names read the unit at that index as a one-unit string.
void JS_StringGetOwnProperty(ZBObjectBase* object, RValue* out, const char* name);
