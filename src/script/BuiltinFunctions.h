// The registry of built-in functions: native routines that scripts call by name (resolved once at load) and
// then by table index. Name resolution also answers for scripts and for the functions of native extensions,
// which gives one callable id space: 0.. built-in index, 100000 + script index, 500000 + extension function.
#pragma once

#include <cstdint>

#include "core/RValue.h"
#include "core/RoutineTypes.h"
#include "script/BuiltinTable.h"

constexpr int32_t FUNCTION_ID_SCRIPT_BASE = 100000;
constexpr int32_t FUNCTION_ID_EXTENSION_BASE = 500000;
constexpr int32_t BUILTIN_FUNCTION_GROWTH = 500;
constexpr int32_t BUILTIN_NAME_CAPACITY = 64; // with the terminating NUL

struct BuiltinFunctionDef
{
    char name[BUILTIN_NAME_CAPACITY];
    BuiltinRoutine routine;
    int32_t argumentCount; // -1: any number
    int32_t reserved;      // always -1
};

// Appends an entry. A name longer than 63 bytes is cut to fit the field (lookups compare the stored text).
// The flag is accepted for the registration routines and not kept.
void Code_Function_Add(const char* name, BuiltinRoutine routine, int32_t argumentCount, int32_t flag);
// Gives the first entry of that name a new routine; nothing for an unknown name.
void Code_Function_Replace(const char* name, BuiltinRoutine routine);
// The entry's routine reports too few arguments with a text of its own: a call with fewer arguments than the
// entry's count reaches it, the missing ones undefined, so that it reads nothing that was not passed. Nothing for
// an index outside the table.
void Code_Function_SetOwnCountText(int32_t index, bool own = true);
bool Code_Function_HasOwnCountText(int32_t index);
// Code_Function_Replace with the row's routine, taking the row's ownCountText too (a routine that does not check
// its count is never handed too few arguments).
void Code_Function_ReplaceRow(const BuiltinTableEntry& row);
// Scripts (last first), then extension functions, then built-ins (first registered wins); id -1 when none.
bool Code_Function_Find(const char* name, int32_t* id);
// Fills the outputs for an index from 0 to count - 1; otherwise leaves them untouched.
void Code_Function_Get(int32_t index, const char** name, BuiltinRoutine* routine, int32_t* argumentCount);
const BuiltinFunctionDef* Code_Function_Entry(int32_t index); // null out of range
int32_t Code_Function_Count();
int32_t Code_Function_Capacity();
void Code_Function_Free();

// Native extensions answer name lookups through this resolver (index of the extension function, or -1).
// Without one no extension function exists.
using ExtensionFunctionFinder = int32_t (*)(const char* name);
void Code_Function_SetExtensionFinder(ExtensionFunctionFinder finder);

// The built-in being called through the table (null outside such a call): the entry whose name the current
// built-in's name (the argument fetchers' g_CurrentBuiltinName) points at.
const BuiltinFunctionDef* Code_Function_Current();

// Calls built-in `index` with the arguments given as pointers. The arguments stay the caller's. An index that
// names no built-in (an unresolved -1 included) raises "unknown function (index %d)"; fewer arguments than
// the built-in takes raise "<name>() - wrong number of arguments", so its fetchers never read past the count,
// unless the built-in reports that with its own text (Code_Function_SetOwnCountText): it then runs, with the
// arguments that were not passed undefined.
RValue* VM_CallBuiltin(CInstance* self, CInstance* other, RValue* result, int32_t argc, int32_t index, RValue** args);
// The same with a contiguous argument array (method values and script_execute).
RValue* VM_CallBuiltinArray(CInstance* self, CInstance* other, RValue* result, int32_t argc, int32_t index,
                            RValue* args);
