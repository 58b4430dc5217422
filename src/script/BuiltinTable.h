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
struct BuiltinTableEntry
{
    const char* name;
    BuiltinRoutine routine;
    int32_t argumentCount;
    int32_t flag = 1;
};

// Registers every row of the table, in order, with Code_Function_Add.
void Code_Function_AddTable(const BuiltinTableEntry* table, size_t count);
template <size_t N> inline void Code_Function_AddTable(const BuiltinTableEntry (&table)[N])
{
    Code_Function_AddTable(table, N);
}
