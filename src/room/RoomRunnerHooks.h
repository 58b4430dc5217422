// What the room area hands the game loop: the Draw phase, depth changes of instances on layers, and the layer and
// camera parts of room start and end.
#pragma once

// Installs the routines into the step phases and room-flow services (read-modify-write, so the routines of other
// areas stay).
void Room_InstallRunnerHooks();
