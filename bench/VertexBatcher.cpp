// Primitives per second through the vertex batcher to the recording device and to the
// headless OpenGL device: lines (lists, merged into one draw per 1000) and filled rectangles
// (fans, one draw each, turned into 9 list vertices).
#include "graphics/PrimitiveDrawing.h"
#include "platform/gfx/RecordingDevice.h"
#include "platform/window/HeadlessWindow.h"
#include "render/GRDevice.h"
#include "render/RenderLog.h"
#include "render/VertexBuilder.h"

#include <benchmark/benchmark.h>

namespace {

// Times batches of primitives, each pushed out by a flush, inside a frame that is already open
// when timing begins. One flag runs through the code: it picks the device factory at start and
// decides whether recorded calls are dropped after each batch. Start and stop bracket the timed
// loop, so their cost is not measured, while the flush and the occasional frame change are.
void Quiet(const char*) {}

// The window goes back through the reference so that it outlives this call; the caller's local is
// destroyed only after Stop has run.
bool StartDevice(bool recording, std::unique_ptr<platform::window::HeadlessWindow>& window)
{
    Render_SetLogSink(Quiet);
    platform::gfx::SetDeviceFactory(recording ? platform::gfx::CreateRecordingDevice : nullptr);
    platform::window::WindowDesc wd;
    wd.width = 640;
    wd.height = 480;
    window = platform::window::CreateHeadlessWindow(wd);
    GR_SetFrameTargetSize(640, 480);
    // Short-circuits: no frame is started when device initialisation fails.
    return GR_D3D_Init(window.get(), 640, 480, 0) && Start_Frame();
}

void Stop()
{
    Graphics_Shutdown();
    platform::gfx::SetDeviceFactory(nullptr);
    Render_SetLogSink(nullptr);
}

// Lines and triangle lists merge: one draw per 1000 primitives.
void RunLists(benchmark::State& state, bool recording)
{
    std::unique_ptr<platform::window::HeadlessWindow> window;
    if (!StartDevice(recording, window)) {
        state.SkipWithError("device did not start");
        return;
    }
    Graphics_ResetDrawState();
    int64_t n = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i)
            Graphics_DrawLine(float(i % 640), 0, float(i % 640), 100);
        VertexBuilder_Flush();
        // Dropped after each batch, or the recorded calls would pile up over the run.
        if (recording) platform::gfx::RecordingDevice::Last()->ClearCalls();
        n += 1000;
        // n grows by 1000, so its low 16 bits are first zero again at 8,192,000: a new frame every
        // 8192 batches.
        if ((n & 0xFFFF) == 0) {
            End_Frame(false);
            Start_Frame();
        }
    }
    state.SetItemsProcessed(n);
    Stop();
}

// Fans never merge: one draw per rectangle.
void RunRectangles(benchmark::State& state, bool recording)
{
    std::unique_ptr<platform::window::HeadlessWindow> window;
    if (!StartDevice(recording, window)) {
        state.SkipWithError("device did not start");
        return;
    }
    Graphics_ResetDrawState();
    int64_t n = 0;
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i)
            Graphics_DrawRectangle(float(i % 600), 10, float(i % 600) + 8, 18, false);
        VertexBuilder_Flush();
        if (recording) platform::gfx::RecordingDevice::Last()->ClearCalls();
        n += 100;
        // With steps of 100 the low 14 bits clear at multiples of 409,600, which is every 4096
        // batches.
        if ((n & 0x3FFF) == 0) {
            End_Frame(false);
            Start_Frame();
        }
    }
    state.SetItemsProcessed(n);
    Stop();
}

void BM_LinesToRecordingDevice(benchmark::State& s)
{
    RunLists(s, true);
}
void BM_LinesToHeadlessGL(benchmark::State& s)
{
    RunLists(s, false);
}
void BM_FilledRectanglesToRecordingDevice(benchmark::State& s)
{
    RunRectangles(s, true);
}
void BM_FilledRectanglesToHeadlessGL(benchmark::State& s)
{
    RunRectangles(s, false);
}

BENCHMARK(BM_LinesToRecordingDevice);
BENCHMARK(BM_LinesToHeadlessGL);
BENCHMARK(BM_FilledRectanglesToRecordingDevice);
BENCHMARK(BM_FilledRectanglesToHeadlessGL);

} // namespace
