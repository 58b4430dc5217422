// The recording device started on a 640 x 480 headless window with its first frame begun, as the drawing
// benchmarks need it, the render log silenced. The end shuts the graphics down and puts the device factory and
// the log back, whether the start succeeded or not.
#pragma once

#include <memory>

#include "platform/gfx/RecordingDevice.h"
#include "platform/window/HeadlessWindow.h"
#include "render/GRDevice.h"
#include "render/RenderLog.h"
#include "render/VertexBuilder.h"

class BenchRecordingFrame
{
public:
    BenchRecordingFrame()
    {
        Render_SetLogSink(&Quiet);
        platform::gfx::SetDeviceFactory(platform::gfx::CreateRecordingDevice);
        platform::window::WindowDesc wd;
        wd.width = 640;
        wd.height = 480;
        m_window = platform::window::CreateHeadlessWindow(wd);
        GR_SetFrameTargetSize(640, 480);
        m_ok = GR_D3D_Init(m_window.get(), 640, 480, 0) && Start_Frame();
    }
    ~BenchRecordingFrame() { End(); }
    BenchRecordingFrame(const BenchRecordingFrame&) = delete;
    BenchRecordingFrame& operator=(const BenchRecordingFrame&) = delete;

    // Whether the device started and its first frame began.
    bool Ok() const { return m_ok; }
    static platform::gfx::RecordingDevice* Device() { return platform::gfx::RecordingDevice::Last(); }
    // Submits the batch and forgets the calls recorded so far (the record would grow for the whole run).
    static void Submit()
    {
        VertexBuilder_Flush();
        Device()->ClearCalls();
    }
    // Ends the frame and begins the next one.
    static void NextFrame()
    {
        End_Frame(false);
        Start_Frame();
    }
    // Shuts the graphics down before what the benchmark frees after them; once.
    void End()
    {
        if (m_ended) return;
        m_ended = true;
        Graphics_Shutdown();
        platform::gfx::SetDeviceFactory(nullptr);
        Render_SetLogSink(nullptr);
    }

private:
    static void Quiet(const char*) {}
    std::unique_ptr<platform::window::HeadlessWindow> m_window;
    bool m_ok = false;
    bool m_ended = false;
};
