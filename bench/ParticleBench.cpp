// A particle system of 10,000 live particles, updated and drawn once per iteration (one frame) on the recording
// device: the life, motion and appearance passes, then 60,000 vertices through the batcher. Aim: within 1 ms a
// frame. The particles live for ever, so the count stays at 10,000.
#include <benchmark/benchmark.h>

#include "RecordingFrame.h"
#include "core/Random.h"
#include "datafile/GeneralInfo.h"
#include "particles/Particles.h"
#include "render/TextureBlocks.h"

namespace {

// What one iteration does: 1 update, 2 draw, 3 both; with `everything`, the type uses gravity, wiggles, three
// colours, three alphas and turning, else only speed, direction, orientation and a fade.
void RunParticleFrames(benchmark::State& state, int what, bool everything = true)
{
    BenchRecordingFrame frame;
    if (!frame.Ok()) {
        state.SkipWithError("device did not start");
        return;
    }
    GeneralInfo_Mutable().newerTool = false;
    TextureBlock_SetTable(TextureBlock_BuiltinTable());
    Particle_ResetAll();
    Particle_CreateShapeTextures();
    Random_Seed(1);

    const int32_t system = ParticleSystem_Create(-1, true);
    const int32_t type = ParticleType_Create();
    ParticleType_SetShape(type, 1);
    ParticleType_SetLife(type, 1000000000, 1000000000);
    if (everything) {
        ParticleType_SetSize(type, 0.1f, 0.3f, 0.0f, 0.05f);
        ParticleType_SetSpeed(type, 0.5f, 2.0f, 0.0f, 0.2f);
        ParticleType_SetDirection(type, 0.0f, 360.0f, 0.5f, 5.0f);
        ParticleType_SetGravity(type, 0.01f, 270.0f);
        ParticleType_SetOrientation(type, 0.0f, 360.0f, 1.0f, 0.0f, false);
        ParticleType_SetColour3(type, 0x0000FF, 0x00FF00, 0xFF0000);
        ParticleType_SetAlpha3(type, 1.0f, 0.6f, 0.2f);
    } else {
        ParticleType_SetSize(type, 0.1f, 0.3f, 0.0f, 0.0f);
        ParticleType_SetSpeed(type, 0.5f, 2.0f, 0.0f, 0.0f);
        ParticleType_SetDirection(type, 0.0f, 360.0f, 0.0f, 0.0f);
        ParticleType_SetOrientation(type, 0.0f, 360.0f, 0.0f, 0.0f, false);
        ParticleType_SetColour1(type, 0x00FFFF);
        ParticleType_SetAlpha2(type, 1.0f, 0.0f);
    }
    const int32_t emitter = ParticleEmitter_Create(system);
    ParticleEmitter_SetRegion(system, emitter, 0, 640, 0, 480, 0, 0);
    ParticleEmitter_Burst(system, emitter, type, 10000);

    for (auto _ : state) {
        if (what & 1) ParticleSystem_UpdateAll();
        if (what & 2) ParticleSystem_Draw(system);
        VertexBuilder_Flush();
        state.PauseTiming();
        frame.Device()->ClearCalls();
        BenchRecordingFrame::NextFrame();
        state.ResumeTiming();
    }
    state.counters["particles"] = ParticleSystem_ParticleCount(system);
    state.SetItemsProcessed(state.iterations() * ParticleSystem_ParticleCount(system));

    Particle_Shutdown();
}

void ParticleFrame(benchmark::State& state)
{
    RunParticleFrames(state, 3);
}
void ParticleFramePlainType(benchmark::State& state)
{
    RunParticleFrames(state, 3, false);
}
void ParticleUpdateOnly(benchmark::State& state)
{
    RunParticleFrames(state, 1);
}
void ParticleDrawOnly(benchmark::State& state)
{
    RunParticleFrames(state, 2);
}

BENCHMARK(ParticleFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(ParticleFramePlainType)->Unit(benchmark::kMicrosecond);
BENCHMARK(ParticleUpdateOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(ParticleDrawOnly)->Unit(benchmark::kMicrosecond);

} // namespace
