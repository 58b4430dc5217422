// A whole frame of a busy room, run by the game loop through the frame driver on the recording device and the
// fake clock: 1,000 instances whose Step events move them (reading and writing their position and a speed
// variable) and whose Draw events draw a line, a wide line and a filled rectangle through the built-ins, called
// by table index with values, as compiled game code calls them. Reported: the CPU time of a frame (the
// thread's own clock, so that other processes on the machine do not count), median and worst over 1,000
// frames, and the wall time beside it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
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
#include "script/BuiltinFunctions.h"
#include "script/CompiledCode.h"
#include "script/VariableAccess.h"
#include "support/FrameDriver.h"

#include "DriverFolder.h"
#include "ThreadCpuClock.h"

namespace {

constexpr int kInstances = 1000;
constexpr int kFrames = 1000;

struct Ids
{
    int32_t x = -1, y = -1, speed = -1;
    int32_t drawLine = -1, drawLineWidth = -1, drawRectangle = -1;
};
Ids g_ids;

RValue Real(double v)
{
    return RValue_MakeReal(v);
}

// Step: speed += 0.01; x += speed, wrapping at the room's width; y follows a slow drift.
void StepEvent(CInstance* self, CInstance*)
{
    RValue x = RValue_MakeUndefined(), y = RValue_MakeUndefined(), speed = RValue_MakeUndefined();
    Variable_GetBuiltIn(self, g_ids.x, ARRAY_INDEX_NONE, &x);
    Variable_GetBuiltIn(self, g_ids.y, ARRAY_INDEX_NONE, &y);
    Variable_GetOfObject(self, g_ids.speed, ARRAY_INDEX_NONE, &speed, false, false);
    if (RValue_Kind(&speed) != KIND_REAL) speed = Real(1);
    RValue step = Real(0.01);
    RValue_AddAssign(&speed, &step);
    RValue_AddAssign(&x, &speed);
    if (x.real > 640) x.real -= 640;
    RValue drift = Real(0.25);
    RValue_AddAssign(&y, &drift);
    if (y.real > 480) y.real -= 480;
    Variable_SetBuiltIn(self, g_ids.x, ARRAY_INDEX_NONE, &x);
    Variable_SetBuiltIn(self, g_ids.y, ARRAY_INDEX_NONE, &y);
    Variable_SetOfObject(self, g_ids.speed, ARRAY_INDEX_NONE, &speed);
}

// Draw: a line, a wide line and a filled rectangle at the instance's position.
void DrawEvent(CInstance* self, CInstance* other)
{
    RValue result = RValue_MakeUndefined();
    RValue x = Real(self->m_x), y = Real(self->m_y);
    RValue x2 = Real(self->m_x + 12), y2 = Real(self->m_y + 8), width = Real(3), filled = Real(0);
    CompiledCallBuiltin(self, other, &result, g_ids.drawLine, {&x, &y, &x2, &y2});
    CompiledCallBuiltin(self, other, &result, g_ids.drawLineWidth, {&x, &y2, &x2, &y, &width});
    CompiledCallBuiltin(self, other, &result, g_ids.drawRectangle, {&x, &y, &x2, &y2, &filled});
}

void BusyRoomFrame(benchmark::State& state)
{
    // The pools are on, as in the program.
    MemoryManager_Init();
    // The driver's game keeps its files in a folder of its own.
    DriverFolder folder("tavrine-frame-bench");
    if (!folder.Ok()) return state.SkipWithError("no temporary folder");
    {
        FrameDriver driver;
        driver.gen8.windowWidth = 640;
        driver.gen8.windowHeight = 480;
        int32_t step = driver.Code("qil_Object_obj_busy_Step_0", StepEvent);
        int32_t draw = driver.Code("qil_Object_obj_busy_Draw_0", DrawEvent);
        int32_t object = driver.AddObject("obj_busy", {{EVENT_STEP, 0, step}, {EVENT_DRAW, 0, draw}});
        std::vector<std::vector<int32_t>> instances;
        for (int i = 0; i < kInstances; ++i)
            instances.push_back({object, (i * 37) % 640, (i * 53) % 480});
        driver.AddRoom("rm_busy", instances, false, -1, 60);
        if (!driver.Start()) {
            state.SkipWithError(driver.Error().c_str());
        } else {
            g_ids.x = Code_Variable_FindBuiltIn("x");
            g_ids.y = Code_Variable_FindBuiltIn("y");
            g_ids.speed = Code_Variable_GetId("bench_speed");
            Code_Function_Find("draw_line", &g_ids.drawLine);
            Code_Function_Find("draw_line_width", &g_ids.drawLineWidth);
            Code_Function_Find("draw_rectangle", &g_ids.drawRectangle);
            std::vector<double> frames, cpu;
            frames.reserve(kFrames);
            cpu.reserve(kFrames);
            for (auto _ : state) {
                auto start = std::chrono::steady_clock::now();
                const double cpuStart = ThreadCpuMicroseconds();
                driver.RunFrames(1);
                cpu.push_back(ThreadCpuMicroseconds() - cpuStart);
                frames.push_back(
                    std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
                state.PauseTiming();
                platform::gfx::RecordingDevice::Last()->ClearCalls();
                state.ResumeTiming();
            }
            std::sort(frames.begin(), frames.end());
            std::sort(cpu.begin(), cpu.end());
            state.counters["cpu_median_us"] = cpu[cpu.size() / 2];
            state.counters["cpu_worst_us"] = cpu.back();
            state.counters["wall_median_us"] = frames[frames.size() / 2];
            state.counters["wall_worst_us"] = frames.back();
        }
    }
}
BENCHMARK(BusyRoomFrame)->Iterations(kFrames)->Unit(benchmark::kMicrosecond);

} // namespace
