// The built-in variables of the game loop: room (the current room; setting it requests a room change),
// delta_time and fps_real.
#include "core/CInstance.h"
#include "core/RValue.h"
#include "runner/FrameLoop.h"
#include "runner/GameServices.h"
#include "runner/GameStep.h"
#include "runner/RoomControl.h"
#include "runner/RoomFlow.h"
#include "core/BuiltinVariables.h"

namespace {

// Shared tail of the getters below: it always returns true, so each can return its result
// directly.
bool SetReal(RValue* result, double value)
{
    // Whatever the slot held is released first, since the assignment below overwrites it.
    RValue_Free(result);
    *result = RValue_MakeReal(value);
    return true;
}

bool GV_Room(CInstance*, int32_t, RValue* result)
{
    return SetReal(result, Run_CurrentRoomIndex());
}

// Room_Goto's outcome is not passed on: the setter returns true regardless, and GV_Room keeps
// reporting Run_CurrentRoomIndex() until that index itself changes.
bool SV_Room(CInstance*, int32_t, const RValue* value)
{
    Room_Goto(Instance_Nearest(RValue_ToReal(value)));
    return true;
}

bool GV_DeltaTime(CInstance*, int32_t, RValue* result)
{
    return SetReal(result, static_cast<double>(Run_Step().deltaTime));
}

bool GV_FpsReal(CInstance*, int32_t, RValue* result)
{
    return SetReal(result, static_cast<double>(Run_MeasuredFrameRate()));
}

} // namespace

void GameLoop_ProvideVariables()
{
    Variable_BuiltIn_Provide("room", GV_Room, SV_Room);
    // The null stands where room passes its setter: this variable and fps_real provide only a
    // getter.
    Variable_BuiltIn_Provide("delta_time", GV_DeltaTime, nullptr);
    Variable_BuiltIn_Provide("fps_real", GV_FpsReal, nullptr);
}
