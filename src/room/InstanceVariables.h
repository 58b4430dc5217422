// The instance built-in variables (x, speed, alarm, sprite_index, path_position, ...): getters and setters over
// the fields and update operations of CInstance, installed into the built-in variable table. The phy_* members
// belong to the physics area (physics/PhysicsVariables.h).
#pragma once

#include <cstdint>

// Installs the routines of every instance built-in variable (after Variable_BuiltIn_Init).
void InstanceVariables_Provide();

// State of event dispatch that two of the variables show: the map id of the async event being dispatched and
// of the data of the animation or sequence event being dispatched; -1 outside such events.
void InstanceVariables_SetAsyncLoad(int32_t mapId);
void InstanceVariables_SetEventData(int32_t mapId);
int32_t InstanceVariables_EventData();
int32_t InstanceVariables_AsyncLoad();
// The relative flag argument_relative reports while an action event runs; returns the flag it replaces.
bool InstanceVariables_SetArgumentRelative(bool relative);
