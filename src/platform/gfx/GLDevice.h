// The GPU stand-in over OpenGL 3.3 core. The context comes from EGL without a surface
// (headless runs and tests) or from the SDL window the swap chain presents to.
#pragma once

#include "platform/gfx/Device.h"

namespace platform::gfx {

// Creates an OpenGL device. With a real (SDL) window the context is made on that window;
// otherwise on EGL's surfaceless platform (Mesa), which needs no display server.
Result CreateGLDevice(DriverType driver, const uint32_t* featureLevels, uint32_t levelCount,
                      platform::window::Window* window, std::unique_ptr<Device>* out, uint32_t* chosenLevel);

} // namespace platform::gfx
