// The registry of built-in variables: one fixed table of getter/setter pairs indexed by variable id (the
// registration order), with a name map beside it. Instance built-ins come first (ids 0 to 88), then the
// global built-ins (89 to 206), then the operating-system and browser variables.
#pragma once

#include <cstdint>

#include "core/RValue.h"
#include "core/RefDynamicArrayOfRValue.h" // ARRAY_INDEX_NONE

class CInstance;

constexpr int32_t BUILTIN_VARIABLE_CAPACITY = 500;
constexpr int32_t BUILTIN_VARIABLE_ID_LIMIT = 10000; // ids from here on reach no routine

using BuiltinVarGetter = bool (*)(CInstance* self, int32_t arrayIndex, RValue* result);
using BuiltinVarSetter = bool (*)(CInstance* self, int32_t arrayIndex, const RValue* value);

struct BuiltinVariableDef
{
    char* name;
    BuiltinVarGetter getter;
    BuiltinVarSetter setter; // null: read-only
    bool settable;
};

// Creates the name map and hands the variable names their lookups; the table keeps its entries (the list of
// built-in variables is registered by Variable_BuiltIn_Init, script/BuiltinVariableList.h).
void Variable_BuiltIn_Reset();
// Appends an entry; the 501st and later are refused with "INTERNAL ERROR: Adding too many variables".
void Variable_BuiltIn_Add(const char* name, BuiltinVarGetter getter, BuiltinVarSetter setter, int32_t flag);
// Index of a built-in of exactly that name (case-sensitive, text compared), or -1.
int32_t Variable_BuiltIn_Find(const char* name);
// The entry's name, or "<unknown built-in variable>".
const char* Variable_BuiltIn_Name(int32_t index);
const BuiltinVariableDef* Variable_BuiltIn_Entry(int32_t index); // null out of range
int32_t Variable_BuiltIn_Count();
int32_t Variable_BuiltIn_InstanceCount();
// Frees every name and empties the table (shut-down); the next Init starts again at id 0.
void Variable_FreeBuiltIns();

// "too many variables" is shown in the program's message box (WindowMessages_ShowBox), else on the main console.

// Hands an area's routines to a registered variable by name (the areas that own instances, rooms and the game
// loop install theirs at start-up, after Variable_BuiltIn_Init). The settable flag follows the setter. False
// for an unknown name.
bool Variable_BuiltIn_Provide(const char* name, BuiltinVarGetter getter, BuiltinVarSetter setter);

// Getter and setter of variables whose owning area has not installed its routines: they raise
// "built-in variable %s is not available".
bool Variable_BuiltIn_Unavailable(CInstance* self, int32_t arrayIndex, RValue* result);
bool Variable_BuiltIn_UnavailableSet(CInstance* self, int32_t arrayIndex, const RValue* value);

// Recorded by the global registration: ids below it are instance built-ins.
void Variable_BuiltIn_SetInstanceCount(int32_t count);
// The built-in variable being read or written through the table (for the messages of its routines).
extern int32_t g_CurrentBuiltinVariable;
