// RegExp objects over PCRE (8-bit library, not in UTF-8 mode: every position is a byte offset into the UTF-8
// text): the constructor, RegExp.prototype with exec, test and toString, and the matcher that the String
// pattern members share.
#pragma once

#include <cstdint>

#include "core/RValue.h"

class ZBObjectBase;

extern ZBObjectBase* g_JSRegExpPrototype;

// RegExp.prototype and the constructor; "RegExp" on the global object (when given).
void JS_InitRegExpObjects(ZBObjectBase* globalObject);

// Constructs a RegExp from a pattern and flags value as the constructor does; result receives the object
// (left as it was when the construction raised an error).
void JS_RegExpConstruct(RValue* result, const RValue* pattern, const RValue* flags);

// pcre_exec of a compiled pattern and its study data (either may be null) with this system's limits: a bound on
// the steps of the search and a recursion limit that keeps the matcher's frames within the stack left to the
// calling thread. The library's own result: a limit reached is PCRE_ERROR_MATCHLIMIT or PCRE_ERROR_RECURSIONLIMIT.
int JS_RegExpPcreExec(void* compiled, void* study, const char* text, int32_t length, int32_t start, int* vector,
                      int32_t vectorSize);
// The study data of a new pattern (pcre_study's result, which may be null) made the block its searches run with:
// a new block when there is none, the step bound set; null only when no block could be had.
void* JS_RegExpNewExtra(void* study);
// The debug console's line for a matcher result other than a match or no match.
void JS_RegExpReportError(int code, const char* unknownErrorText);

// One search over text[0, length) from `start`: the entry count (0 when the vector was too small) and the
// vector filled, or -1 when nothing matches (also for a pattern that is not compiled, and after a matcher
// error, which is reported on the debug console and ends the search).
int JS_RegExpSearch(ZBObjectBase* regexp, const char* text, int32_t length, int32_t start, int* vector,
                    int32_t vectorSize, const char* unknownErrorText = "unkown error\n");

// The shared matcher of replace: on a match writes the entry count, sets lastIndex to the match's end and
// returns that end; otherwise sets lastIndex to 0 and returns -1.
int JS_RegExp_MatchFrom(ZBObjectBase* regexp, const char* text, int32_t length, int* vector, int32_t vectorSize,
                        int32_t* entries, int32_t start);

// exec of a RegExp on a string value: result := the match array or null.
void JS_RegExpExec(RValue& result, ZBObjectBase* regexp, const RValue* subject);
