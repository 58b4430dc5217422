// Hands the sprite, background and texture-page routines to the areas that reach them through service tables
// (instances, room drawing, the game data loader): those stand below graphics. Run once at start-up, before the
// game data is read.
#pragma once

void Graphics_InstallServices();
// Frees the sprites, fonts and backgrounds that point into the game data (before the data goes).
void Graphics_FreeAssets();
