// What the room area hands the game loop: the layer and camera parts of room start and end.
#pragma once

// Installs the routines into the room-flow services (read-modify-write, so the routines of other areas stay).
void Room_InstallRunnerHooks();
