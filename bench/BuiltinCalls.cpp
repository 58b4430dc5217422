// Built-in calls through the registry against the drawing they ask for, both into the
// recording device: draw_line (1000 lines a batch, as the batcher alone draws them) and a
// textured quad of eight calls (draw_primitive_begin_texture, six draw_vertex_texture,
// draw_primitive_end) against the same primitive built from C++. Items are vertices.
#include "RecordingFrame.h"
#include "graphics/GraphicsBuiltins.h"
#include "graphics/PrimitiveDrawing.h"
#include "script/BuiltinFunctions.h"

#include <benchmark/benchmark.h>

namespace {

// Measures what the registry adds to a drawing call by running the same drawing twice, once
// through direct C++ calls and once through VM_CallBuiltin. Each benchmark builds its own Device,
// which resets the draw state, and stops with an error if the frame did not start. Every pass
// queues its vertices, adds them to a running total and hands that total to EndBatch. The registry
// versions look up their indices and build their argument arrays before the loop, so neither is
// timed.
struct Device
{
    BenchRecordingFrame frame;
    // Members are initialised in declaration order, so frame has to stay above ok.
    bool ok = frame.Ok();

    Device()
    {
        // The registry outlives a Device, so the functions are added only while it is empty; later
        // benchmarks reuse them.
        Graphics_ResetDrawState();
        if (Code_Function_Count() == 0) InitShapeFunctions();
    }
    // Submits the batch and forgets the recorded calls, with a new frame now and then.
    static void EndBatch(int64_t vertices)
    {
        BenchRecordingFrame::Submit();
        // The low 16 bits of the total start again every 65,536 vertices. In steps of 2000 the
        // test first holds at 66,000 (remainder 464), then once per wrap; in steps of 600 it holds
        // several passes in a row, starting with 600, 1200 and 1800.
        if ((vertices & 0xFFFF) < 2000) BenchRecordingFrame::NextFrame();
    }
};

int32_t Index(const char* name)
{
    int32_t id = -1;
    Code_Function_Find(name, &id);
    return id;
}

void BM_DrawLineBatcherAlone(benchmark::State& state)
{
    Device d;
    if (!d.ok) return state.SkipWithError("device did not start");
    int64_t vertices = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i)
            Graphics_DrawLine(float(i % 640), 0, float(i % 640), 100);
        vertices += 2000;
        Device::EndBatch(vertices);
    }
    state.SetItemsProcessed(vertices);
}
BENCHMARK(BM_DrawLineBatcherAlone);

void BM_DrawLineThroughRegistry(benchmark::State& state)
{
    Device d;
    if (!d.ok) return state.SkipWithError("device did not start");
    const int32_t drawLine = Index("draw_line");
    RValue a[4] = {RValue_MakeReal(0), RValue_MakeReal(0), RValue_MakeReal(0), RValue_MakeReal(100)};
    // The pointers stay fixed while the values behind them change, so a pass only rewrites numbers
    // in a.
    RValue* args[4] = {&a[0], &a[1], &a[2], &a[3]};
    RValue result = RValue_MakeUndefined();
    int64_t vertices = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            // Both ends share one x, giving the same vertical lines from y 0 to 100 as the direct
            // version.
            a[0].real = a[2].real = double(i % 640);
            VM_CallBuiltin(nullptr, nullptr, &result, 4, drawLine, args);
        }
        vertices += 2000;
        Device::EndBatch(vertices);
    }
    state.SetItemsProcessed(vertices);
}
BENCHMARK(BM_DrawLineThroughRegistry);

// Rows are x, y, u, v; the two triangles share the diagonal from (8, 0) to (0, 8), whose corners
// are therefore listed twice.
const float kQuad[6][4] = {{0, 0, 0, 0}, {8, 0, 1, 0}, {0, 8, 0, 1}, {8, 0, 1, 0}, {8, 8, 1, 1}, {0, 8, 0, 1}};

void BM_TexturedQuadBatcherAlone(benchmark::State& state)
{
    Device d;
    if (!d.ok) return state.SkipWithError("device did not start");
    int64_t vertices = 0;
    for (auto _ : state) {
        for (int q = 0; q < 100; ++q) {
            const float x = float(q % 600);
            Graphics_PrimitiveBegin(pr_trianglelist, -1);
            for (const auto& v : kQuad)
                Graphics_PrimitiveVertexTexture(x + v[0], v[1], v[2], v[3]);
            Graphics_PrimitiveEnd();
        }
        // 100 quads of 6 vertices.
        vertices += 600;
        Device::EndBatch(vertices);
    }
    state.SetItemsProcessed(vertices);
}
BENCHMARK(BM_TexturedQuadBatcherAlone);

void BM_TexturedQuadThroughRegistry(benchmark::State& state)
{
    Device d;
    if (!d.ok) return state.SkipWithError("device did not start");
    const int32_t begin = Index("draw_primitive_begin_texture"), vertex = Index("draw_vertex_texture"),
                  end = Index("draw_primitive_end");
    RValue b[2] = {RValue_MakeReal(pr_trianglelist), RValue_MakeReal(-1)};
    RValue* beginArgs[2] = {&b[0], &b[1]};
    RValue a[4] = {RValue_MakeReal(0), RValue_MakeReal(0), RValue_MakeReal(0), RValue_MakeReal(0)};
    RValue* args[4] = {&a[0], &a[1], &a[2], &a[3]};
    RValue result = RValue_MakeUndefined();
    int64_t vertices = 0;
    for (auto _ : state) {
        for (int q = 0; q < 100; ++q) {
            const double x = double(q % 600);
            VM_CallBuiltin(nullptr, nullptr, &result, 2, begin, beginArgs);
            for (const auto& v : kQuad) {
                a[0].real = x + v[0];
                a[1].real = v[1];
                a[2].real = v[2];
                a[3].real = v[3];
                VM_CallBuiltin(nullptr, nullptr, &result, 4, vertex, args);
            }
            VM_CallBuiltin(nullptr, nullptr, &result, 0, end, nullptr);
        }
        vertices += 600;
        Device::EndBatch(vertices);
    }
    state.SetItemsProcessed(vertices);
}
BENCHMARK(BM_TexturedQuadThroughRegistry);

} // namespace
