// Signatures of the native routines that scripts reach: built-ins and native function objects, and the two
// forms of compiled game functions.
#pragma once

#include <cstdint>

struct RValue;
class CInstance;
class ZBObjectBase;

// Built-in routine: result (preset to undefined by the caller), self, other, argument count, arguments.
using BuiltinRoutine = void (*)(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// The parameter list of every built-in routine (the BuiltinRoutine signature). A shell uses what it needs.
// clang-format off
#define BUILTIN_ARGS \
    [[maybe_unused]] RValue& result, [[maybe_unused]] CInstance* self, [[maybe_unused]] CInstance* other, \
    [[maybe_unused]] int32_t argc, [[maybe_unused]] RValue* args
// clang-format on

// Compiled script form: self, other, result, argument count, array of pointers to the arguments.
using CompiledScriptRoutine = RValue* (*)(CInstance* self, CInstance* other, RValue* result, int32_t argc,
                                          RValue** args);
// Compiled event form: self, other.
using CompiledEventRoutine = void (*)(CInstance* self, CInstance* other);

// Self and other of native routines may be any script object (a struct as self of a method); CInstance
// derives from ZBObjectBase as its first and only base, so the pointer is the same.
inline CInstance* AsInstanceArg(ZBObjectBase* object)
{
    return reinterpret_cast<CInstance*>(object);
}
inline ZBObjectBase* AsObjectArg(CInstance* instance)
{
    return reinterpret_cast<ZBObjectBase*>(instance);
}
