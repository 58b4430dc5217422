// Registration of the built-in function groups, run by the header pass of the game data file. Each group logs
// its label on the debug console, then registers; the groups of areas not built yet join as they land.
#pragma once

void Runner_RegisterBuiltins();
