// How the rest of the runner reaches the physics area: room worlds (made, copied, freed), instance bodies (made
// from the object type's physics settings, rebuilt at room start, destroyed with the instance and at room end)
// and the world step of the game step.
#pragma once

#include <cstdint>

class CInstance;
class CRoom;

// Installs the area's routines into the room and instance services (physics stands above room, so room reaches
// its worlds and bodies only through them) and the object container's removal hook (core cannot see a physics
// object); the assertion handler when "-debug" asks for it. The phy_* variables are given separately
// (PhysicsVariables_Provide), after the built-in variable table exists.
void Physics_InstallServices();
// The current room's physics world steps (the game speed in frames per second; whether some instance follows a
// path).
void Physics_StepRoomWorld(double speed, bool anyPath);

// The instance's body from its object type's physics settings (a type that uses physics, a sprite, a room with
// a world); nothing otherwise.
void Physics_CreateInstanceBody(CInstance* instance, CRoom* room);
// Room start: the instance's old physics object goes and a new body is made in the room's world.
void Physics_RebuildInstanceBody(CInstance* instance, CRoom* room);
// End of the program: the fixture and joint registries are emptied.
void Physics_FreeRegistries();
// The update speed of every room template's world in files of the newer tool version: the game speed, which is
// known once the rooms are read (the frame timer starts at the first room's speed), not while they are read.
void Physics_SetTemplateWorldSpeeds(int32_t gameSpeed);
