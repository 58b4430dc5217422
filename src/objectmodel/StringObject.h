// String wrappers (class "String"), String.prototype with its members and the String constructor. Positions
// count UTF-16 code units; the pattern members (match, replace, search, split) work in byte offsets.
#pragma once

#include <cstdint>
#include <string>

#include "core/RValue.h"
#include "core/RoutineTypes.h"

class ZBObjectBase;

extern ZBObjectBase* g_JSStringPrototype;

// A new wrapper of a string value: "[[PrimitiveValue]]" the string, "[[PrimitiveValue_UTF16]]" its UTF-16 copy
// (owned by the wrapper), one placeholder member per unit and "length".
ZBObjectBase* JS_NewStringObject(const RValue* text);
// The get-own hook of wrappers: index names read the unit at that index as a one-unit string.
void JS_StringGetOwnProperty(ZBObjectBase* object, RValue* out, const char* name);

// String.prototype, the constructor and String.fromCharCode; "String" on the global object (when given).
void JS_InitStringObjects(ZBObjectBase* globalObject);
// The white-space test of the script layer: U+0009 to U+000D, U+0020, U+00A0 and U+2028, and above U+00A0
// the code points of the categories Mc, Zs, Zl, Zp, Cc, Cf, Cs and Co.
bool JS_IsWhiteSpace(uint32_t codePoint);

// The pattern members (StringPatterns.cpp).
void JS_StringMatch(BUILTIN_ARGS);
void JS_StringReplace(BUILTIN_ARGS);
void JS_StringSearch(BUILTIN_ARGS);
void JS_StringSplit(BUILTIN_ARGS);
// The text of self through ToString; false after raising TypeError "NoMessage" (or with an exception pending).
bool JS_StringThisText(CInstance* self, std::string* text);
// The end of the separator's bytes at pos in text, or -1 (also when it would run past the end).
int32_t JS_SplitMatch(const std::string& text, int32_t position, const std::string& separator);
