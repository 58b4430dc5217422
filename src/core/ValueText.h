// Three services on script values: their text (string conversion, debug output, argument texts and error
// messages), their comparison (comparison operators, sorting, data structures) and their kind names; plus the
// value hash of native extensions.
#pragma once

#include <cstdint>

#include "core/RValue.h"

class CInstance;

// A growable NUL-terminated text in one memory-manager block. Appends that do not fit grow the block to the
// larger of twice the capacity and the size needed.
struct GrowableText
{
    char* start = nullptr;
    char* cursor = nullptr; // at the terminating NUL
    int32_t capacity = 0;

    GrowableText() = default;
    ~GrowableText() { Free(); } // also when a run-time error unwinds through a scratch text
    GrowableText(const GrowableText&) = delete;
    GrowableText& operator=(const GrowableText&) = delete;

    void Init(int32_t initialCapacity); // cleared block of that size
    void Append(const char* text);
    void Append(const char* text, int32_t length);
    void AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int32_t Length() const { return static_cast<int32_t>(cursor - start); }
    const char* Text() const { return start != nullptr ? start : ""; }
    void Free();
};

// Text buffer of string building and of the operator type error. Grows by half again its capacity.
struct TextBuffer
{
    char* data = nullptr;
    int32_t capacity = 0;
    int32_t length = 0;

    void Append(const char* text, int32_t n);
    void Append(const char* text);
    // Appends the text of a value; undefined reports "unable to add undefined to a string" and appends nothing.
    void AppendValue(const RValue* value);
    // Makes room for n more bytes with blocks from the C heap (used by printf-style appends of the debugger link).
    void Grow(int32_t n);
    // Makes room for n more bytes and a terminator; returns the write position (data + length).
    char* Reserve(int32_t n)
    {
        Grow(n);
        return data + length;
    }
    const char* Text() const { return data != nullptr ? data : ""; }
    void Free();
};

// Appends the text of a value (reals "%lld" or "%.2f", nested arrays "[ a,b ]", strings quoted inside containers).
void RValue_AppendText(GrowableText* text, const RValue* value);

// -1 less, 0 equal, 1 greater or unequal, -2 not comparable. Epsilon is the caller's comparison epsilon.
int32_t RValue_Compare(const RValue* left, const RValue* right, double epsilon, bool report);
// The comparison epsilon of the math library (0.00001 at start).
extern double g_MathEpsilon;

// Text of a struct (its toString method): "{ name : value, ... }" over its own members in table order.
void RValue_StructToString(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

const char* RValue_KindName(const RValue* value);
uint32_t RValue_Hash(const RValue* value);
