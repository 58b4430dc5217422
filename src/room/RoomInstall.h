// What room installs at start-up.
#pragma once

// Room's routines where the areas below reach them, and where room's own parts reach each other:
// - core's instance services: the collision tree's and the instance operations' routines;
// - render's surface view hooks and window-mapping sources: frame drawing's, which know the room's views;
// - script's game-ending test of the global-init scripts: the pending room change -100;
// - inside room: the layer scripts' self instance.
void Room_InstallServices();
