// The start-up splash: "splash.png" from the bundle, fitted to the window with its aspect ratio kept over black,
// drawn for the five start-up frames before the game data loads.
#pragma once

#include <cstdint>

// One splash frame: the first call reads "splash.png" and makes its texture (nothing is drawn when the file
// cannot be read or decoded); every later call that draws waits 500 ms before it returns, so the five frames
// keep the splash up for about two seconds. Frame -1 releases the image and its texture.
void Splash_Draw(int32_t frame);
// The splash is shown when "splash.png" exists beside the game file.
bool Splash_IsShown();
// The start-up's splash step: unless headless, when "splash.png" exists, five frames of it with texture filtering
// on (the filter setting is restored after), then the splash is released.
void Splash_Show(bool headless);
