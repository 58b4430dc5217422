// Text to values: bool, real and integer conversions of UTF-8 texts.
//
// Every conversion parses from the first character the way the C library does: leading
// white space is skipped and parsing stops at the first character that does not fit, so
// "12abc" converts to 12 and " 0.7" to true. Only a text where nothing could be parsed
// fails. A null text fails like an empty one.
#pragma once

#include <cstdint>

// The reporter of conversion failures for the reporting forms: the run-time error reporter
// (VM_ThrowError), which raises a script error and does not return unless errors are
// silenced. The program never changes it. Used only by tests: a test entry point that puts a
// recorder in its place (the test must put the previous one back); with none only the failed
// flag tells.
using StringConversionReporter = void (*)(const char* format, ...);
void StringConversion_SetReporter(StringConversionReporter reporter);
StringConversionReporter StringConversion_Reporter();

// Reporting forms: clear *failed (when given) first; on failure set it and, when `report`
// is true, raise "unable to convert string \"%s\" to bool|float|int64".
//
// Bool: when strtod consumes at least one character, whether that number is above 0.5;
// else "true"/"false" in any case; anything else fails and gives false.
bool VM_StringToBool(const char* text, bool report, bool* failed);
// Real: strtod's value; 0 on failure.
double VM_StringToReal(const char* text, bool report, bool* failed);
// 64-bit integer: base-10 strtoll; 0 on failure.
int64_t VM_StringToInt64(const char* text, bool report, bool* failed);

// Silent forms: write the value and return whether the text converted (*out untouched on failure).
bool VM_TryStringToBool(const char* text, bool* out);
bool VM_TryStringToReal(const char* text, double* out);
// Base 10; a value outside the 32-bit range saturates to INT32_MIN or INT32_MAX.
bool VM_TryStringToInt32(const char* text, int32_t* out);
bool VM_TryStringToInt64(const char* text, int64_t* out);
