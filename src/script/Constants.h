// The named constants: target names, true/false/pi and the enumerated families (colours, keys, events ...),
// plus the game's macros and the constants of native extensions. Lookups find the entry added last.
#pragma once

#include <cstdint>

#include "core/RValue.h"

// Target ids.
constexpr int32_t TARGET_SELF = -1;
constexpr int32_t TARGET_OTHER = -2;
constexpr int32_t TARGET_ALL = -3;
constexpr int32_t TARGET_NOONE = -4;
constexpr int32_t TARGET_GLOBAL = -5;
constexpr int32_t TARGET_LOCAL = -7;

// The two header flags the built-in list depends on: the newer-tool flag and whether the header's info flag
// 0x1000 has been seen. Both are clear until a game data file has been read.
void Code_Constant_SetHeaderFlags(bool newerTool, bool infoFlag1000Seen);
// The newer-tool flag as set above (the further registrations read it too).
bool Code_Constant_NewerTool();
// Further built-in registrations (device and platform constants), run at the end of InitBuiltIns.
void Code_Constant_SetExtraRegistration(void (*registration)());
// Asset names win over constants in Code_Constant_Find; the asset area installs its lookup (index or -1).
void Code_Constant_SetAssetFinder(int32_t (*finder)(const char* name));
// "Constant name %s  is not valid." is shown in the program's message box (WindowMessages_ShowBox), else on the
// main console.

void Code_Constant_InitBuiltIns();
void Code_Constant_Add(const char* name, const RValue* value);
void Code_Constant_AddReal(const char* name, double value);
// Adds an extension constant (value 0) under its trimmed name; false with the message for a bad name.
bool Code_Constant_AddExtension(const char* name, const char* valueText);
// Adds the game's macros (value 0) in order; stops with the message and false at the first bad name.
bool Code_Constant_Prepare(const char* const* names, int32_t count);
// Asset index, else the constant added last of exactly that name (copied into result); result -1 when none.
bool Code_Constant_Find(const char* name, RValue* result);
const RValue* Code_Constant_FindNoCase(const char* name);
int32_t Code_Constant_Count();
const char* Code_Constant_Name(int32_t index); // null out of range
void Code_Constant_Free();
// The name rule of macros and extension constants, applied to the trimmed text.
bool Code_Constant_IsValidName(const char* trimmed);
