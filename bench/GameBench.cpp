// The game itself: loading its data file and preparing it up to the first frame (the recording device stands for
// the GPU, so no upload is counted).
#include <benchmark/benchmark.h>

#include <memory>

#include "support/GameDriver.h"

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
