// A particle system of 10,000 live particles, updated and drawn once per iteration (one frame) on the recording
// device: the life, motion and appearance passes, then 60,000 vertices through the batcher. Aim: within 1 ms a
// frame. The particles live for ever, so the count stays at 10,000.
//
// Reference, in the same program: a plain loop over the same particles (copied from the system after its burst)
// in one contiguous array, doing the same arithmetic for the same type (ageing, speed, direction and orientation
// increments, gravity, the direction and speed wiggles, size, three colours and three alphas over life, the size
// wiggle, the turned quad) and writing each particle's six vertices into a vertex array. Reported for both: the
// thread's CPU time of a frame, median over the frames.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "RecordingFrame.h"
#include "ThreadCpuClock.h"
#include "core/Random.h"
#include "datafile/GeneralInfo.h"
#include "particles/Particles.h"
#include "render/TextureBlocks.h"

namespace {

constexpr int kParticles = 10000;

// The type of the full frame: gravity, wiggles, three colours, three alphas and turning.
void SetFullType(int32_t type)
{
    ParticleType_SetShape(type, 1);
    ParticleType_SetLife(type, 1000000000, 1000000000);
    ParticleType_SetSize(type, 0.1f, 0.3f, 0.0f, 0.05f);
    ParticleType_SetSpeed(type, 0.5f, 2.0f, 0.0f, 0.2f);
    ParticleType_SetDirection(type, 0.0f, 360.0f, 0.5f, 5.0f);
    ParticleType_SetGravity(type, 0.01f, 270.0f);
    ParticleType_SetOrientation(type, 0.0f, 360.0f, 1.0f, 0.0f, false);
    ParticleType_SetColour3(type, 0x0000FF, 0x00FF00, 0xFF0000);
    ParticleType_SetAlpha3(type, 1.0f, 0.6f, 0.2f);
}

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
    if (everything) {
        SetFullType(type);
    } else {
        ParticleType_SetShape(type, 1);
        ParticleType_SetLife(type, 1000000000, 1000000000);
        ParticleType_SetSize(type, 0.1f, 0.3f, 0.0f, 0.0f);
        ParticleType_SetSpeed(type, 0.5f, 2.0f, 0.0f, 0.0f);
        ParticleType_SetDirection(type, 0.0f, 360.0f, 0.0f, 0.0f);
        ParticleType_SetOrientation(type, 0.0f, 360.0f, 0.0f, 0.0f, false);
        ParticleType_SetColour1(type, 0x00FFFF);
        ParticleType_SetAlpha2(type, 1.0f, 0.0f);
    }
    const int32_t emitter = ParticleEmitter_Create(system);
    ParticleEmitter_SetRegion(system, emitter, 0, 640, 0, 480, 0, 0);
    ParticleEmitter_Burst(system, emitter, type, kParticles);

    std::vector<double> cpu;
    cpu.reserve(1 << 16);
    for (auto _ : state) {
        const double start = ThreadCpuMicroseconds();
        if (what & 1) ParticleSystem_UpdateAll();
        if (what & 2) ParticleSystem_Draw(system);
        VertexBuilder_Flush();
        cpu.push_back(ThreadCpuMicroseconds() - start);
        state.PauseTiming();
        frame.Device()->ClearCalls();
        BenchRecordingFrame::NextFrame();
        state.ResumeTiming();
    }
    std::sort(cpu.begin(), cpu.end());
    if (!cpu.empty()) state.counters["cpu_median_us"] = cpu[cpu.size() / 2];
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

// The reference's particle: the fields the full type's passes read and write, in one contiguous array.
struct PlainParticle
{
    int32_t age, life;
    float x, y, xprevious, yprevious;
    float speed, direction, orientation;
    uint32_t colour;
    float alpha, size;
    int32_t seed;
};

struct PlainVertex
{
    float u, v;
    uint32_t colour;
    float x, y, z;
};

float PlainWave(int32_t n, int32_t p)
{
    float t = static_cast<float>(n % p) / (static_cast<float>(p) / 4.0f);
    if (t > 2.0f) t = 4.0f - t;
    return t - 1.0f;
}

uint32_t PlainMerge(uint32_t c1, uint32_t c2, float amount)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const float a = static_cast<float>((c1 >> shift) & 0xFF), b = static_cast<float>((c2 >> shift) & 0xFF);
        out |= (static_cast<uint32_t>(std::nearbyint(a * (1.0f - amount) + b * amount)) & 0xFF) << shift;
    }
    return out;
}

void ParticleFramePlainLoop(benchmark::State& state)
{
    std::vector<PlainParticle> particles;
    {
        BenchRecordingFrame frame;
        if (!frame.Ok()) {
            state.SkipWithError("device did not start");
            return;
        }
        GeneralInfo_Mutable().newerTool = false;
        Particle_ResetAll();
        Random_Seed(1);
        const int32_t system = ParticleSystem_Create(-1, true);
        const int32_t type = ParticleType_Create();
        SetFullType(type);
        const int32_t emitter = ParticleEmitter_Create(system);
        ParticleEmitter_SetRegion(system, emitter, 0, 640, 0, 480, 0, 0);
        ParticleEmitter_Burst(system, emitter, type, kParticles);
        const CParticleSystem* s = ParticleSystem_Get(system);
        for (int32_t i = 0; i < s->particleCount; ++i) {
            const CParticle& p = *s->particles[i];
            particles.push_back({p.age, p.life, p.x, p.y, p.xprevious, p.yprevious, p.speed, p.direction,
                                 p.orientation, p.colour, p.alpha, p.size, p.wiggleSeed});
        }
        Particle_Shutdown();
    }
    constexpr float k = 3.1415927f / 180.0f;
    const float gx = std::cos(270.0f * k) * 0.01f, gy = std::sin(270.0f * k) * 0.01f;
    std::vector<PlainVertex> vertices(particles.size() * 6);
    std::vector<double> cpu;
    cpu.reserve(1 << 16);
    for (auto _ : state) {
        const double start = ThreadCpuMicroseconds();
        PlainVertex* out = vertices.data();
        for (PlainParticle& p : particles) {
            if (++p.age >= p.life) continue;
            p.xprevious = p.x;
            p.yprevious = p.y;
            p.direction += 0.5f;
            p.orientation += 1.0f;
            const float d = p.direction * k;
            const float vx = std::cos(d) * p.speed + gx, vy = -std::sin(d) * p.speed - gy;
            const float a = std::atan2(vy, vx) / k;
            p.direction = a <= 0.0f ? -a : 360.0f - a;
            p.direction -= std::floor(p.direction / 360.0f) * 360.0f;
            p.speed = std::sqrt(vx * vx + vy * vy);
            const float md = p.direction + PlainWave(p.age + 3 * p.seed, 24) * 5.0f;
            const float ms = p.speed + PlainWave(p.age + 4 * p.seed, 20) * 0.2f;
            p.x += std::cos(md * k) * ms;
            p.y -= std::sin(md * k) * ms;
            const float age = static_cast<float>(p.age), life = static_cast<float>(p.life);
            const float c = std::fmin(2.0f, 2.0f * age / life);
            p.colour = c < 1.0f ? PlainMerge(0x0000FF, 0x00FF00, c) : PlainMerge(0x00FF00, 0xFF0000, c - 1.0f);
            const float e = 2.0f * age / life;
            p.alpha = e < 1.0f ? (1.0f - e) * 1.0f + e * 0.6f : (e - 1.0f) * 0.2f + (2.0f - e) * 0.6f;

            const float size = p.size + PlainWave(p.age + p.seed, 16) * 0.05f;
            const float cx = std::trunc(p.x), cy = std::trunc(p.y), h = 32.0f * size;
            const float r = p.orientation * 0.017453292f, sn = std::sin(r), cs = std::cos(r);
            const float ox[4] = {-h, h, h, -h}, oy[4] = {-h, -h, h, h};
            float px[4], py[4];
            for (int i = 0; i < 4; ++i) {
                px[i] = cx + cs * ox[i] + sn * oy[i];
                py[i] = cy - sn * ox[i] + cs * oy[i];
            }
            const float scaled = p.alpha * 255.0f;
            const uint32_t alpha = !(scaled > 0.0f) ? 0u : scaled >= 255.0f ? 255u : static_cast<uint32_t>(scaled);
            const uint32_t word = alpha << 24 | (p.colour & 0xFFFFFF);
            out[0] = {0, 0, word, px[0], py[0], 0};
            out[1] = {1, 0, word, px[1], py[1], 0};
            out[2] = {1, 1, word, px[2], py[2], 0};
            out[3] = {1, 1, word, px[2], py[2], 0};
            out[4] = {0, 1, word, px[3], py[3], 0};
            out[5] = {0, 0, word, px[0], py[0], 0};
            out += 6;
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::ClobberMemory();
        cpu.push_back(ThreadCpuMicroseconds() - start);
    }
    std::sort(cpu.begin(), cpu.end());
    if (!cpu.empty()) state.counters["cpu_median_us"] = cpu[cpu.size() / 2];
    state.counters["particles"] = static_cast<double>(particles.size());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(particles.size()));
}

BENCHMARK(ParticleFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(ParticleFramePlainType)->Unit(benchmark::kMicrosecond);
BENCHMARK(ParticleUpdateOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(ParticleDrawOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(ParticleFramePlainLoop)->Unit(benchmark::kMicrosecond);

} // namespace
