// The splash settings record that the splash built-ins write (nothing else reads it on this platform).
#pragma once

#include <cstdint>
#include <string>

struct SplashSettings
{
    bool mainWindow = false;
    bool border = false;
    bool top = false;
    bool interrupt = false;
    bool cursor = false;
    bool adapt = false;
    bool stopOnKey = false;
    bool stopOnMouse = false;
    double scale = 0.0;
    int32_t width = 0, height = 0;
    int32_t colour = 0;
    bool fullScreen = false;
    std::string caption;
};

SplashSettings& Splash_Settings();

// The top of row `place` (1 to 10) of the drawn high-score table between y1 and y2: rows are (y2 - y1) / 10
// apart, the division truncating towards zero.
int32_t HighScore_RowY(int32_t y1, int32_t y2, int32_t place);
// Draws the table: each place's name from x1 and its value ending at x2, in the current font and colour.
void HighScore_Draw(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
