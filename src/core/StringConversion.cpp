/*
 * Converts text to bool, real and integer values through three shared parsers that return false
 * when no character could be used. The reporting forms clear the caller's flag, parse, and hand a
 * failure to Fail, which sets the flag and may call the reporter; the Try forms only return the
 * outcome. Null is turned into an empty text before parsing, so the parsers themselves need a real
 * pointer.
 */
#include "core/StringConversion.h"

#include <climits>
#include <cstdlib>

#include "core/RunTimeError.h"

namespace {

// Failures raise the script run-time error from the first conversion on. The program never replaces it, so it is
// no seam: the pointer is kept only as a test entry point (StringConversion_SetReporter).
StringConversionReporter g_reporter = VM_ThrowError;

// ASCII case-insensitive equality of two whole texts.
bool EqualNoCase(const char* a, const char* b)
{
    // Stops at the first difference, so the shorter text's terminator ends the loop before either
    // pointer runs past its end.
    for (;; ++a, ++b) {
        char ca = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a - 'A' + 'a') : *a;
        char cb = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b - 'A' + 'a') : *b;
        if (ca != cb) return false;
        if (ca == 0) return true;
    }
}

const char* Safe(const char* text)
{
    return text ? text : "";
}

bool ParseReal(const char* text, double* out)
{
    char* end = nullptr;
    double v = std::strtod(text, &end);
    // strtod leaves end at the start only when it read nothing, which tells a failure apart from a
    // text that really says 0.
    if (end == text) return false;
    *out = v;
    return true;
}

bool ParseInt64(const char* text, int64_t* out)
{
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    if (end == text) return false;
    *out = static_cast<int64_t>(v);
    return true;
}

bool ParseBool(const char* text, bool* out)
{
    double real = 0;
    // The number is tried first: "0.5" gives false because the limit is exclusive, "1x" gives
    // true, and only a text with no leading number is compared with the two words.
    if (ParseReal(text, &real)) {
        *out = real > 0.5;
        return true;
    }
    if (EqualNoCase(text, "true")) {
        *out = true;
        return true;
    }
    if (EqualNoCase(text, "false")) {
        *out = false;
        return true;
    }
    return false;
}

void Fail(const char* text, const char* kind, bool report, bool* failed)
{
    // The flag is set first because the reporter may throw, and nothing after that call would run.
    if (failed) *failed = true;
    if (report && g_reporter) g_reporter("unable to convert string \"%s\" to %s", text, kind);
}

} // namespace

void StringConversion_SetReporter(StringConversionReporter reporter)
{
    g_reporter = reporter;
}

StringConversionReporter StringConversion_Reporter()
{
    return g_reporter;
}

bool VM_StringToBool(const char* text, bool report, bool* failed)
{
    if (failed) *failed = false;
    text = Safe(text);
    bool value = false;
    if (!ParseBool(text, &value)) {
        Fail(text, "bool", report, failed);
        return false;
    }
    return value;
}

double VM_StringToReal(const char* text, bool report, bool* failed)
{
    if (failed) *failed = false;
    text = Safe(text);
    double value = 0;
    if (!ParseReal(text, &value)) {
        Fail(text, "float", report, failed);
        return 0;
    }
    return value;
}

int64_t VM_StringToInt64(const char* text, bool report, bool* failed)
{
    if (failed) *failed = false;
    text = Safe(text);
    int64_t value = 0;
    if (!ParseInt64(text, &value)) {
        Fail(text, "int64", report, failed);
        return 0;
    }
    return value;
}

bool VM_TryStringToBool(const char* text, bool* out)
{
    bool value = false;
    if (!ParseBool(Safe(text), &value)) return false;
    if (out) *out = value;
    return true;
}

bool VM_TryStringToReal(const char* text, double* out)
{
    double value = 0;
    if (!ParseReal(Safe(text), &value)) return false;
    if (out) *out = value;
    return true;
}

bool VM_TryStringToInt32(const char* text, int32_t* out)
{
    int64_t value = 0;
    if (!ParseInt64(Safe(text), &value)) return false;
    // Parsing in 64 bits first lets the range be clamped: "3000000000" gives 2147483647 instead of
    // wrapping.
    if (value > INT32_MAX) value = INT32_MAX;
    if (value < INT32_MIN) value = INT32_MIN;
    if (out) *out = static_cast<int32_t>(value);
    return true;
}

bool VM_TryStringToInt64(const char* text, int64_t* out)
{
    int64_t value = 0;
    if (!ParseInt64(Safe(text), &value)) return false;
    if (out) *out = value;
    return true;
}
