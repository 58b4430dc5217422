// The game itself: loading its data file and preparing it up to the first frame (the recording device stands for
// the GPU, so no upload is counted).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "GameFunctions.h"
#include "GameScript.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/GRDevice.h"

#include "support/GameDriver.h"

#include "ThreadCpuClock.h"

namespace {

void BM_GameLoadToFirstFrame(benchmark::State& state)
{
    for (auto _ : state) {
        auto driver = std::make_unique<GameDriver>();
        if (!driver->Start()) {
            state.SkipWithError(driver->Error().c_str());
            return;
        }
        driver->RunFrames(1);
        state.PauseTiming(); // the shut-down is not part of the start
        driver.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GameLoadToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

namespace {

// One whole game frame (step and drawing into the batcher; the recording device stands for the GPU) in the
// gameplay room with two players and the busiest wave of the tables (128 enemies) spawned over and over, their
// deaths bursting particles: the median and the worst frame over 1,000 frames, in elapsed time and in the CPU time
// of the thread that runs the frame (the figure that holds on a loaded machine).
void BM_GameBusiestFrame(benchmark::State& state)
{
    GameDriver::Settings settings;
    settings.saveFile = "{\"music\":0,\"sounds\":0}";
    auto driver = std::make_unique<GameDriver>(settings);
    if (!driver->Start()) {
        state.SkipWithError(driver->Error().c_str());
        return;
    }
    GameDriver& d = *driver;
    CInstance* self = d.First(obj_persistent);
    CInstance* other = self;
    d.RunFrames(5);
    d.SetGlobal("player_count", 2);
    d.SetGlobal("game_mode", 0);
    CALL_BUILTIN(room_goto)(rm_gameplay);
    d.RunFrames(240);
    std::vector<double> frames;
    std::vector<double> cpuFrames;
    frames.reserve(1000);
    cpuFrames.reserve(1000);
    for (auto _ : state) {
        for (CInstance* p : d.Instances(obj_player))
            d.SetVariable(p, "invincible", true);
        CInstance* controller = d.First(obj_controller);
        if (controller != nullptr && CALL_BUILTIN(instance_number)(obj_enemyparent).Real() < 120) {
            self = controller;
            other = controller;
            game::Value wave = d.Global("waves").At(12);
            game::MethodCall(wave.Get(VAR_NAME(spawn)), AsInstanceArg(wave.raw().obj), controller)(wave, 128);
        }
        double cpuStart = ThreadCpuMicroseconds();
        auto start = std::chrono::steady_clock::now();
        d.RunFrames(1);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpuFrames.push_back(ThreadCpuMicroseconds() - cpuStart);
        state.SetIterationTime(seconds);
        frames.push_back(seconds * 1e6);
        // The recording device keeps every call it is given; a GPU keeps none, so the record starts empty each
        // frame instead of growing (and moving) for the whole run.
        if (auto* recorder = dynamic_cast<platform::gfx::RecordingDevice*>(GR_D3D_Device())) recorder->ClearCalls();
    }
    std::sort(frames.begin(), frames.end());
    std::sort(cpuFrames.begin(), cpuFrames.end());
    state.counters["median_us"] = frames[frames.size() / 2];
    state.counters["worst_us"] = frames.back();
    state.counters["cpu_median_us"] = cpuFrames[cpuFrames.size() / 2];
    state.counters["cpu_worst_us"] = cpuFrames.back();
    state.counters["enemies"] = CALL_BUILTIN(instance_number)(obj_enemyparent).Real();
    state.counters["particles"] = CALL_BUILTIN(instance_number)(obj_particle).Real();
    state.counters["players"] = static_cast<double>(d.Count(obj_player));
}
BENCHMARK(BM_GameBusiestFrame)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1000);

} // namespace
