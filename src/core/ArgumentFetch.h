// The fetchers through which built-ins read their arguments. Each accepts the kinds that make sense for the
// wanted type, converts them, and rejects the rest with a message naming the built-in, the 1-based argument
// number and the kind passed; the fallback is returned when the error reporter returns.
#pragma once

#include <cstdint>

#include "core/RValue.h"

// Name of the built-in being run, set around each built-in call (null outside one); every fetcher message starts
// with it ("<unknown>" when null).
extern const char* g_CurrentBuiltinName;

bool Arg_GetBool(const RValue* args, int index);
// Every kind a number fetcher accepts; reals are read inline below without a call.
float Arg_GetFloatAnyKind(const RValue* args, int index);
inline float Arg_GetFloat(const RValue* args, int index)
{
    const RValue* v = &args[index];
    if (RValue_Kind(v) == KIND_REAL) return static_cast<float>(v->real);
    return Arg_GetFloatAnyKind(args, index);
}
int32_t Arg_GetInt32AnyKind(const RValue* args, int index);
// The 32-bit integer a real argument reads as: truncated to 64 bits, then its low 32 bits.
inline int32_t Arg_RealToInt32(double d)
{
    return static_cast<int32_t>(static_cast<uint32_t>(Real_ToInt64(d)));
}
inline int32_t Arg_GetInt32(const RValue* args, int index)
{
    const RValue* v = &args[index];
    if (RValue_Kind(v) == KIND_REAL) return Arg_RealToInt32(v->real);
    return Arg_GetInt32AnyKind(args, index);
}
uint32_t Arg_GetUInt32(const RValue* args, int index);
int64_t Arg_GetInt64(const RValue* args, int index);
double Arg_GetRealAnyKind(const RValue* args, int index);
inline double Arg_GetReal(const RValue* args, int index)
{
    const RValue* v = &args[index];
    if (RValue_Kind(v) == KIND_REAL) return v->real;
    return Arg_GetRealAnyKind(args, index);
}
void* Arg_GetPointer(const RValue* args, int index);
int64_t Arg_GetNumberOrPointer(const RValue* args, int index);
// The text of a string argument, or of a number, bool or object placed in the argument text area. Every text
// handed out stays valid until the next Arg_ResetStringBuffer.
const char* Arg_GetString(const RValue* args, int index);
// Empties the argument text area (once per frame and around interpreter calls of built-ins).
void Arg_ResetStringBuffer();
// Frees every block of the argument text area.
void Arg_FreeStringBuffer();
