// Names of user variables and their ids. Built-in variables keep the index of their registry entry (below
// 100000); user variables (instance variables, globals and struct members) have ids from 100000. This table
// maps names to user-variable ids and back and hands out new ids for names first seen at run time.
#pragma once

#include <cstdint>

constexpr int32_t VARIABLE_ID_USER_BASE = 100000;

// Resets the tables for a load (names handed out before become unknown).
void Code_Variable_Init(int32_t globalCapacity, int32_t instanceCapacity, int32_t unused);
// The run-time lookup that creates ids: the known id, else the built-in index, else a new user id.
int32_t Code_Variable_GetId(const char* name);
// The id in the user-variable name map, or -1 (nothing is created).
int32_t Code_Variable_Find(const char* context, const char* name);
int32_t Code_Variable_LookUp(const char* name);
// Index of a built-in variable of that name, or -1.
int32_t Code_Variable_FindBuiltIn(const char* name);
// Enters a copy of the name into the user-variable name map under the id.
void Code_Variable_AddName(const char* name, int32_t id);
// Name of an id: the built-in variable's, the user variable's, or "<unknown variable>".
const char* Code_Variable_GetName(const char* context, int32_t target, int32_t id);
void Code_Variable_Free();

// The built-in variable registry answers for names below 100000; it installs its lookups here.
struct BuiltInVariableNames {
    int32_t (*find)(const char* name) = nullptr;        // index or -1
    const char* (*nameOf)(int32_t index) = nullptr;     // null for an index out of range
};
void Code_Variable_SetBuiltInNames(const BuiltInVariableNames& names);
