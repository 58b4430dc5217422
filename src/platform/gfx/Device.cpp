/*
 * Routes device creation to an installed factory or, without one, to the OpenGL back end, and
 * gives the byte size of one texel of a format.
 */
#include "platform/gfx/Device.h"

#include "platform/SeamRegistry.h"

#include "platform/gfx/GLDevice.h"

namespace platform::gfx {

namespace {
DeviceFactory g_factory = nullptr;
SEAM_REGISTER(g_factory);
}

uint32_t FormatTexelSize(Format f)
{
    switch (f) {
    case Format::R32G32B32A32_Float: return 16;
    case Format::R32G32B32_Float: return 12;
    case Format::R32G32_Float: return 8;
    case Format::R8G8B8A8_Unorm:
    case Format::R8G8B8A8_Uint:
    case Format::B8G8R8A8_Unorm:
    case Format::R32_Float:
    case Format::D24_Unorm_S8_Uint: return 4;
    case Format::B5G6R5_Unorm: return 2;
    // 0 means no known size, so a caller has to rule the format out before dividing a row pitch by
    // it.
    default: return 0;
    }
}

void SetDeviceFactory(DeviceFactory factory) { g_factory = factory; }

Result CreateDevice(DriverType driver, const uint32_t* featureLevels, uint32_t levelCount,
                    platform::window::Window* window, std::unique_ptr<Device>* out, uint32_t* chosenLevel)
{
    if (!out) return result::InvalidArg;
    // Whatever device the caller still held is destroyed before the new one is made.
    out->reset();
    if (g_factory) return g_factory(driver, featureLevels, levelCount, window, out, chosenLevel);
    return CreateGLDevice(driver, featureLevels, levelCount, window, out, chosenLevel);
}

} // namespace platform::gfx
