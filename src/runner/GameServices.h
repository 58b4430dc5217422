// What runner installs at start-up for the areas below it, which reach the game's loop, window, rooms and error
// display only through these routines.
#pragma once

// Everything below: core's message pump (the window's ProcessMessages), the library's and the game loop's
// services, the saved games' value hooks, the error display's sink and names, the collision step's path advance,
// the interpreter's string table and the profiler's names.
void Runner_InstallServices();

// What the library built-ins need from event dispatch, object types, alarms and the frame timer.
void Runner_InstallLibraryServices();
// Installs the runner's instance world, the room and game control built-ins' services and the collector and
// asynchronous-event routines of the library.
void Runner_InstallGameLoop();
// Gives room, delta_time and fps_real their routines (after the built-in variable table exists).
void GameLoop_ProvideVariables();
