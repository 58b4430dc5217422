// The one shape of a built-in shell and of its registration. A shell is written
//     void F_DrawLine(BUILTIN_ARGS) { ... }
// so its name stays in plain sight of readers and code-navigation tools; each area lists its shells in a
// table of BuiltinTableEntry rows and hands the table to the registry with Code_Function_AddTable, which
// enters the rows in table order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/RoutineTypes.h"

// BUILTIN_ARGS, the parameter list of every shell, is declared with the routine types.

// One row of a registration table: the name scripts call, the routine, the argument count it is registered
// with (-1: any number) and the registration flag (passed on to Code_Function_Add, which does not keep it).
// A routine that answers a call with too few arguments with a text of its own says so with ownCountText: the
// registry then hands it such a call (the missing arguments undefined, the count as the caller gave it) in place
// of refusing it with "<name>() - wrong number of arguments".
struct BuiltinTableEntry
{
    const char* name;
    BuiltinRoutine routine;
    int32_t argumentCount;
    int32_t flag = 1;
    bool ownCountText = false;
};

// The ownCountText of a row: {"name", F_Name, 2, 1, BUILTIN_OWN_COUNT_TEXT}.
constexpr bool BUILTIN_OWN_COUNT_TEXT = true;

// Registers every row of the table, in order, with Code_Function_Add (and Code_Function_SetOwnCountText).
void Code_Function_AddTable(const BuiltinTableEntry* table, size_t count);
template <size_t N> inline void Code_Function_AddTable(const BuiltinTableEntry (&table)[N])
{
    Code_Function_AddTable(table, N);
}
