// Globals as the bytecode interpreter reaches them: global variables by id, variables along the scope chain
// (which starts at the global object), writes through a target id that report a missing target, the globalvar
// flag table, the text that names what a target is, and the save format of the globals.
#pragma once

#include <cstdint>

#include "core/RValue.h"

class IValueBuffer;
class ZBObjectBase;

constexpr int32_t GLOBALVAR_FLAG_TABLE_SIZE = 10000;
// Property flags given to a cell that was unset before a write.
constexpr uint32_t CELL_FLAGS_DEFAULT = 7;

bool Variable_GetGlobal(int32_t id, int32_t arrayIndex, RValue* result, bool prepareWrite, bool copyOnWrite);
bool Variable_SetGlobal(int32_t id, int32_t arrayIndex, const RValue* value);

// The head of the scope chain (the global object while a game is loaded; null otherwise).
void Variable_SetScopeHead(ZBObjectBase* head);
ZBObjectBase* Variable_ScopeHead();
bool Variable_GetInScopeChain(int32_t id, int32_t arrayIndex, RValue* result);
bool Variable_SetInScopeChain(int32_t id, int32_t arrayIndex, const RValue* value);
bool Variable_DeleteInScopeChain(int32_t id, int32_t arrayIndex);

// Writes through a target id, built-ins included; raises "Unable to find any instance for object index ..."
// when nothing matched.
void Variable_SetOfTargetIdChecked(int32_t target, int32_t id, int32_t arrayIndex, const RValue* value);
// What the target names, for messages: object name, "accessor", "function", class name, "struct" or
// "<unknown_object>".
const char* Variable_TargetKindName(int32_t target, ZBObjectBase* self, ZBObjectBase* other);

// The globalvar flag table: one byte per user variable (index id - 100000).
void Variable_InitGlobalVarFlags();
int32_t Variable_IsGlobalVar(int32_t id);
void Variable_SetGlobalVar(int32_t id, bool flag);
int32_t Variable_GlobalVarTableSize();

// Save format: s32 count, the values of global ids 100000 .. 100000 + count - 1, s32 table size, one s32 per flag.
bool Variable_SaveGlobals(IValueBuffer* buffer);
// Reads a save; a count that differs from the game's raises "Save game format has changed". A damaged save
// raises "Save game is damaged: ..." and changes nothing.
bool Variable_LoadGlobals(IValueBuffer* buffer);
// Reads the same save as Variable_LoadGlobals with the same errors, and changes nothing.
bool Variable_CheckGlobals(IValueBuffer* buffer);
