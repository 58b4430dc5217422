// The runner's instance world: the current room's lists, the instance-id table and the object types, behind the
// script layer's interface (core/InstanceWorld.h).
#pragma once

// Installs the runner's world.
void Runner_InstallInstanceWorld();
