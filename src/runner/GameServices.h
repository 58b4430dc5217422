// Installs what the library built-ins need from event dispatch, object types, alarms and the frame timer.
#pragma once

void Runner_InstallLibraryServices();
// Installs the frame loop as the main loop's routines, the runner's instance world, the room and game control
// built-ins' services and the collector and asynchronous-event routines of the library.
void Runner_InstallGameLoop();
// Gives room, delta_time and fps_real their routines (after the built-in variable table exists).
void GameLoop_ProvideVariables();
