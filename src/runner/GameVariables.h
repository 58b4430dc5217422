// The game-wide global built-in variables whose owners exist: score, lives, health and their display, the cursor
// sprite, the transition kind, the game's names and folders, the frame rate, the calendar clock, the debug flag and
// the application surface.
#pragma once

#include <string>

// Hands the routines to the built-in variable table (after Variable_BuiltIn_Init).
void GameVariables_Provide();

// A folder as the directory variables show it: '\' appended unless the path already ends in '/' or '\'.
std::string GameVariables_DirectoryText(const std::string& path);
