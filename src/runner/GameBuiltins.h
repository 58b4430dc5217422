// The "Game.." group of built-ins: instances, collision and position queries, motion, room and game control,
// paths and motion planning. Each shell file offers its built-ins as a table; InitGameFunctions registers the
// group in its fixed order from the tables that exist.
#pragma once

#include <cstdint>

#include "core/RValue.h"
#include "script/RoutineTypes.h"

class CInstance;

struct GameBuiltinEntry
{
    const char* name;
    BuiltinRoutine routine;
    int32_t argumentCount;
};

const GameBuiltinEntry* InstanceBuiltins_Table(int32_t* count);
const GameBuiltinEntry* CollisionBuiltins_Table(int32_t* count);
const GameBuiltinEntry* MotionBuiltins_Table(int32_t* count);

// Another area of the group (room control, paths, motion grids) adds its table before InitGameFunctions runs.
void Game_AddBuiltinTable(const GameBuiltinEntry* table, int32_t count);

// Registers the group in its fixed order; names no table offers are left out.
void InitGameFunctions();

// The calling instance when self is an instance, else null.
CInstance* Game_SelfInstance(CInstance* self);

// The result of a built-in that names an instance: its id, or -4 for none.
void Game_SetInstanceResult(RValue& result, CInstance* instance);
