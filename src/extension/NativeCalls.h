// Functions of native libraries bound by name and called with script values. DLL_Define loads a library once per
// path, finds an export under one of its name forms and records its argument and result kinds in the entry
// table (an entry's index never changes; entries are never removed); DLL_Call converts the script values into
// native arguments and calls it.
#pragma once

#include <cstdint>
#include <string>

#include "core/RValue.h"

class CInstance;

constexpr int32_t DLL_MAX_ARGUMENTS = 16;

enum DllEntryKind : int32_t
{
    DLL_ENTRY_PLAIN = 0,     // found under the plain name
    DLL_ENTRY_DECORATED = 1, // found under "_<name>@<argument bytes>"
    DLL_ENTRY_BUILTIN = 2,   // found under the name of a function with the built-in routine's signature
};

struct DllEntry
{
    std::string path; // the library path after the sandbox translation
    void* module = nullptr;
    std::string name; // the export name given to DLL_Define
    void* entry = nullptr;
    int32_t kind = DLL_ENTRY_PLAIN;
    int32_t argumentCount = 0;
    int32_t stringFlags[DLL_MAX_ARGUMENTS] = {};
    int32_t resultIsString = 0;
};

// The index of the entry, or -1 (with a message for too many arguments, strings among more than four
// arguments, or a library that does not load; silently for a missing export). The convention is accepted and
// ignored: this platform has one calling convention.
int32_t DLL_Define(const char* path, const char* name, int32_t convention, int32_t argumentCount,
                   const bool* stringFlags, bool resultIsString);
// Calls entry `index`; the result is always written (the real 0 when nothing is called).
void DLL_Call(CInstance* self, CInstance* other, int32_t index, int32_t argc, RValue* args, RValue* result);
// The entry, or null outside the table.
DllEntry* DLL_GetEntry(int32_t index);
// Releases the library of every entry whose path is the text, as given or translated as DLL_Define translates
// it; their calls give the real 0 from then on.
void DLL_Free(const char* path);
int32_t DLL_Count();
// Releases every library and empties the table (shut-down).
void DLL_FreeAll();

// The export name forms tried after the plain name: the decorated name for argument bytes, and the name under
// which a function with the built-in routine's signature is exported on this platform.
std::string DLL_DecoratedName(const std::string& name, int32_t argumentBytes);
std::string DLL_BuiltinExportName(const std::string& name);

// The command line's "-ext": while set, entries of the plain and decorated kinds are not called.
void DLL_SetCallsSuppressed(bool suppressed);

// What DLL_Define hands, right away, to an export whose name contains "RegisterCallbacks": the addresses of
// the async-event queue, the map creation from pairs and the fast real and string map adders.
void DLL_SetRegisterCallbacks(void* queueEvent, void* createMap, void* addReal, void* addString);
