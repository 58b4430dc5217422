// The script-visible standard objects on the global object, built once per load of the game data.
#pragma once

// Builds the standard objects that exist in this runner on the global object, in their fixed order: the seven
// error types with their constructors. Nothing happens while there is no global object.
void JS_InitGlobals();
