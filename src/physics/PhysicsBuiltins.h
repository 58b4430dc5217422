// The script-facing physics built-ins: thin shells that fetch their arguments, check for the room's world and the
// instances' physics objects, convert pixels to metres and call the world, fixture, body, joint and particle
// operations.
#pragma once

#include <cstdint>

class CInstance;
class ZBObjectBase;

// Registers the physics group (98 members).
void InitPhysicsFunctions();

// Binds a fixture to every instance a target names (destroyed and deactivated ones left out); the per-instance
// fixture id of the last binding, -1 when none was made.
int32_t Physics_BindFixture(ZBObjectBase* self, ZBObjectBase* other, int32_t target, int32_t fixtureId, float xOffset,
                            float yOffset);
// The instance a joint argument names: -1 self, -2 other, an id of 100000 or more, else the first instance of the
// object type with that index; null when none.
CInstance* Physics_FindInstance(int32_t number, CInstance* self, CInstance* other);
