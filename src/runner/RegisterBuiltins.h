// Registration of the built-in function groups, run by the header pass of the game data file. Each group logs
// its label on the debug console, then registers.
#pragma once

void Runner_RegisterBuiltins();
