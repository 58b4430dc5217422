// Names of user variables and their ids. Built-in variables keep the index of their registry entry (below
// 100000); user variables (instance variables, globals and struct members) have ids from 100000. This table
// maps names to user-variable ids and back and hands out new ids for names first seen at run time.
#pragma once

#include <cstdint>

constexpr int32_t VARIABLE_ID_USER_BASE = 100000;

// One past the highest user-variable id handed out so far (binding, game data and run time).
int32_t Code_Variable_UserIdEnd();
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
// Changes whenever the user-variable name map does: an id looked up by name stays right while it is unchanged.
uint32_t Code_Variable_NamesVersion();

// The id of one fixed name, kept by a call site that passes that same name every time (a static per name): it is
// looked up again only when the name map has changed since.
struct VariableIdCache
{
    uint32_t version = 0;
    bool filled = false;
    int32_t id = -1;
};
// What Code_Variable_NamesVersion answers, read in place by the caches' hit path.
extern uint32_t g_codeVariableNamesVersion;
// Code_Variable_GetIdCached past a miss: the look-up, and the cache filled.
int32_t Code_Variable_GetIdCachedMiss(VariableIdCache& cache, const char* name);
// Code_Variable_GetId of the name, through the cache.
inline int32_t Code_Variable_GetIdCached(VariableIdCache& cache, const char* name)
{
    if (cache.filled && cache.version == g_codeVariableNamesVersion) return cache.id;
    return Code_Variable_GetIdCachedMiss(cache, name);
}
// Code_Variable_Find of the name (-1 when unknown), through the cache.
int32_t Code_Variable_FindCached(VariableIdCache& cache, const char* name);

// The built-in variable registry answers for names below 100000; it installs its lookups here.
struct BuiltInVariableNames {
    int32_t (*find)(const char* name) = nullptr;        // index or -1
    const char* (*nameOf)(int32_t index) = nullptr;     // null for an index out of range
};
void Code_Variable_SetBuiltInNames(const BuiltInVariableNames& names);

// Load-time tables of the compiled game and the game data.
// The global variable-name list: names of the fixed-id globals, each placed in the first free slot.
void Code_Variable_AddGlobalName(const char* name);
int32_t Code_Variable_GlobalNameCount();
// The compiled variable-name list, sized by the instance variable count at binding.
void Code_Variable_InitCompiledList(int32_t count);
int32_t Code_Variable_CompiledCount();
// A variable symbol with a fixed id: the name is entered at id - 100000 of the compiled and user lists and in
// the name map.
void Code_Variable_SetFixed(const char* name, int32_t id);
// Binding lookup: built-in index, else the id of a known name, else a new id. Names appended here share one id
// space with Code_Variable_GetId (both lists and the map get them), so two names never share an id.
int32_t Code_Variable_ResolveName(const char* name);
// Variable records of the game data: a global's id (100000 + its position in the global list), else the
// name map, else a built-in, else a new id.
int32_t Code_Variable_ResolveVariEntry(const char* name, int32_t kind);
// The debugger's lookup: built-in index; for kinds 0, 1, 2 and 4 the name map; else -1.
int32_t Code_Variable_FindForKind(const char* name, int32_t kind);
// Newer data files name ids from the user list, older ones from the compiled list.
void Code_Variable_SetNewerFormat(bool newer);
