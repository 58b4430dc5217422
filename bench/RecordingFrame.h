// The recording device started on a 640 x 480 headless window with its first frame begun, as the drawing
// benchmarks need it; null when the device did not start.
#pragma once

#include <memory>

#include "platform/gfx/RecordingDevice.h"
#include "platform/window/HeadlessWindow.h"
#include "render/GRDevice.h"
#include "render/RenderLog.h"

inline std::unique_ptr<platform::window::HeadlessWindow> Bench_StartRecordingFrame(void (*log)(const char*))
{
    Render_SetLogSink(log);
    platform::gfx::SetDeviceFactory(platform::gfx::CreateRecordingDevice);
    platform::window::WindowDesc wd;
    wd.width = 640;
    wd.height = 480;
    std::unique_ptr<platform::window::HeadlessWindow> window = platform::window::CreateHeadlessWindow(wd);
    GR_SetFrameTargetSize(640, 480);
    if (!GR_D3D_Init(window.get(), 640, 480, 0) || !Start_Frame()) return nullptr;
    return window;
}
