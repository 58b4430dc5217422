// The frame cost per instance: a room of 1,000, 10,000 or 100,000 instances of one type, each moved by its Step event
// (reading and writing x and y through the variable access compiled code uses) and drawn with its sprite by the
// default draw (the type has no Draw event), run by the game loop through the frame driver on the recording
// device and the fake clock. Reported: the CPU time of a frame (the thread's own clock), median over the frames,
// and that median per instance.
//
// Reference, in the same program: a plain loop over the same number of positions doing the same arithmetic and
// writing each sprite's quad (six vertices of position, colour and texture coordinates) into a vertex array.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/CInstance.h"
#include "core/MemoryManager.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/ValueOperators.h"
#include "core/VariableNames.h"
#include "platform/gfx/RecordingDevice.h"
#include "room/EventDispatch.h"
#include "script/VariableAccess.h"
#include "support/FrameDriver.h"

#include "DriverFolder.h"
#include "ThreadCpuClock.h"

namespace {

constexpr int kFramesEach = 200;

int32_t g_instanceFrameX = -1;
int32_t g_instanceFrameY = -1;

// Step: x += 1.5, wrapping at the room's width; y += 0.25, wrapping at its height.
void InstanceFrameStep(CInstance* self, CInstance*)
{
    RValue x = RValue_MakeUndefined(), y = RValue_MakeUndefined();
    Variable_GetBuiltIn(self, g_instanceFrameX, ARRAY_INDEX_NONE, &x);
    Variable_GetBuiltIn(self, g_instanceFrameY, ARRAY_INDEX_NONE, &y);
    RValue dx = RValue_MakeReal(1.5), dy = RValue_MakeReal(0.25);
    RValue_AddAssign(&x, &dx);
    if (x.real > 640) x.real -= 640;
    RValue_AddAssign(&y, &dy);
    if (y.real > 480) y.real -= 480;
    Variable_SetBuiltIn(self, g_instanceFrameX, ARRAY_INDEX_NONE, &x);
    Variable_SetBuiltIn(self, g_instanceFrameY, ARRAY_INDEX_NONE, &y);
}

void InstanceFrame(benchmark::State& state)
{
    const int instances = static_cast<int>(state.range(0));
    MemoryManager_Init();
    DriverFolder folder("tavrine-instance-frame-bench");
    if (!folder.Ok()) return state.SkipWithError("no temporary folder");
    {
        FrameDriver driver;
        driver.gen8.windowWidth = 640;
        driver.gen8.windowHeight = 480;
        driver.images = {datapack::Image(8, 8, 0xFFFFFFFFu)};
        datapack::SpriteRecord sprite;
        sprite.name = "spr_dot";
        sprite.width = sprite.height = 8;
        sprite.bboxRight = sprite.bboxBottom = 7;
        sprite.frames = {0};
        driver.sprites = {sprite};
        const int32_t step = driver.Code("qil_Object_obj_mover_Step_0", InstanceFrameStep);
        const int32_t object = driver.AddObject("obj_mover", {{EVENT_STEP, 0, step}});
        driver.objects[static_cast<size_t>(object)].sprite = 0;
        std::vector<std::vector<int32_t>> placed;
        placed.reserve(static_cast<size_t>(instances));
        for (int i = 0; i < instances; ++i)
            placed.push_back({object, (i * 37) % 640, (i * 53) % 480});
        driver.AddRoom("rm_movers", placed, false, -1, 60);
        if (!driver.Start()) {
            state.SkipWithError(driver.Error().c_str());
        } else {
            g_instanceFrameX = Code_Variable_FindBuiltIn("x");
            g_instanceFrameY = Code_Variable_FindBuiltIn("y");
            driver.RunFrames(5); // warm: the batcher's and the recording's buffers have their size
            platform::gfx::RecordingDevice::Last()->ClearCalls();
            std::vector<double> cpu;
            cpu.reserve(kFramesEach);
            for (auto _ : state) {
                const double start = ThreadCpuMicroseconds();
                driver.RunFrames(1);
                cpu.push_back(ThreadCpuMicroseconds() - start);
                state.PauseTiming();
                platform::gfx::RecordingDevice::Last()->ClearCalls();
                state.ResumeTiming();
            }
            std::sort(cpu.begin(), cpu.end());
            state.counters["cpu_median_us"] = cpu[cpu.size() / 2];
            state.counters["cpu_median_us_per_instance"] = cpu[cpu.size() / 2] / instances;
        }
    }
}
BENCHMARK(InstanceFrame)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(kFramesEach)->Unit(benchmark::kMicrosecond);

// The reference: the same arithmetic on plain positions and the quad of each written as six vertices.
struct InstanceFramePlainVertex
{
    float x, y, z;
    uint32_t colour;
    float u, v;
};

void InstanceFramePlainLoop(benchmark::State& state)
{
    const int instances = static_cast<int>(state.range(0));
    std::vector<double> xs(static_cast<size_t>(instances)), ys(static_cast<size_t>(instances));
    for (int i = 0; i < instances; ++i) {
        xs[static_cast<size_t>(i)] = (i * 37) % 640;
        ys[static_cast<size_t>(i)] = (i * 53) % 480;
    }
    std::vector<InstanceFramePlainVertex> vertices(static_cast<size_t>(instances) * 6);
    std::vector<double> cpu;
    cpu.reserve(kFramesEach);
    for (auto _ : state) {
        const double start = ThreadCpuMicroseconds();
        InstanceFramePlainVertex* out = vertices.data();
        for (size_t i = 0; i < xs.size(); ++i) {
            double x = xs[i] + 1.5, y = ys[i] + 0.25;
            if (x > 640) x -= 640;
            if (y > 480) y -= 480;
            xs[i] = x;
            ys[i] = y;
            const float l = static_cast<float>(x), t = static_cast<float>(y), r = l + 8, b = t + 8;
            out[0] = {l, t, 0, 0xFFFFFFFFu, 0, 0};
            out[1] = {r, t, 0, 0xFFFFFFFFu, 1, 0};
            out[2] = {r, b, 0, 0xFFFFFFFFu, 1, 1};
            out[3] = {r, b, 0, 0xFFFFFFFFu, 1, 1};
            out[4] = {l, b, 0, 0xFFFFFFFFu, 0, 1};
            out[5] = {l, t, 0, 0xFFFFFFFFu, 0, 0};
            out += 6;
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::ClobberMemory();
        cpu.push_back(ThreadCpuMicroseconds() - start);
    }
    std::sort(cpu.begin(), cpu.end());
    state.counters["cpu_median_us"] = cpu[cpu.size() / 2];
    state.counters["cpu_median_us_per_instance"] = cpu[cpu.size() / 2] / instances;
}
BENCHMARK(InstanceFramePlainLoop)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(kFramesEach)->Unit(benchmark::kMicrosecond);

} // namespace
