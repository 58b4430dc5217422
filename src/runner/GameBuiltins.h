// The "Game.." group of built-ins: instances, collision and position queries, motion, room and game control,
// paths and motion planning. Each shell file offers its built-ins as a table; InitGameFunctions registers the
// group in its fixed order from the tables that exist.
#pragma once

#include <cstdint>

#include "core/ArgumentFetch.h"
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
const GameBuiltinEntry* RoomControlBuiltins_Table(int32_t* count);

// Another area of the group (motion grids, saving) adds its table before InitGameFunctions runs.
void Game_AddBuiltinTable(const GameBuiltinEntry* table, int32_t count);

// Registers the group in its fixed order; names no table offers are left out.
void InitGameFunctions();

// Declares a built-in routine of the group.
#define GAME_BUILTIN(name)                                                                                             \
    void name([[maybe_unused]] RValue& result, [[maybe_unused]] CInstance* self, [[maybe_unused]] CInstance* other,    \
              [[maybe_unused]] int32_t argc, [[maybe_unused]] RValue* args)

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
