// The "Game.." group of built-ins: instances, collision and position queries, motion, room and game control,
// paths and motion planning. Each shell file offers its built-ins as a table; InitGameFunctions registers the
// group in its fixed order from the tables that exist.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ArgumentFetch.h"
#include "core/RValue.h"
#include "script/BuiltinTable.h"

class CInstance;

const BuiltinTableEntry* InstanceBuiltins_Table(size_t* count);
const BuiltinTableEntry* CollisionBuiltins_Table(size_t* count);
const BuiltinTableEntry* MotionBuiltins_Table(size_t* count);
const BuiltinTableEntry* RoomControlBuiltins_Table(size_t* count);
const BuiltinTableEntry* MotionPlanningBuiltins_Table(size_t* count);
const BuiltinTableEntry* GameSaveLoadBuiltins_Table(size_t* count);

// Another area of the group (motion grids, saving) adds its table before InitGameFunctions runs.
void Game_AddBuiltinTable(const BuiltinTableEntry* table, size_t count);

// Registers the group in its fixed order; names no table offers are left out.
void InitGameFunctions();

// Declares a built-in routine of the group.

// The argument kinds of the group: positions and sizes as 32-bit floats, indices and targets as 32-bit integers,
// flags as booleans.
inline float GameArg_Float(RValue* args, int index)
{
    return Arg_GetFloat(args, index);
}
inline int32_t GameArg_Int(RValue* args, int index)
{
    return Arg_GetInt32(args, index);
}
inline bool GameArg_Bool(RValue* args, int index)
{
    return Arg_GetBool(args, index);
}

// Frees the result and stores a real.
inline void Game_SetReal(RValue& result, double value)
{
    RValue_Free(&result);
    result = RValue_MakeReal(value);
}

// The calling instance when self is an instance, else null.
CInstance* Game_SelfInstance(CInstance* self);

// The result of a built-in that names an instance: its id, or -4 for none.
void Game_SetInstanceResult(RValue& result, CInstance* instance);
