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
