// Mixer time for one 10 ms block (480 frames of stereo float at 48000 Hz) with 1, 32 and 128 playing voices of
// mixed sample rates, each at its own place around the listener. "block_share" is the mixing time as a share of
// the block's real time (0.05 = 5% of one core).
#include <cmath>
#include <vector>

#include "audio/Mixer.h"
#include "audio/OutputDevices.h"

#include <benchmark/benchmark.h>

namespace {

// Times the software mixer on a device filled in by hand and a context made current on it. Setup
// gives each voice one second of sine data, a place on a circle, a pitch and looping, then starts
// it, all before the timed loop. Each pass mixes a block into the same output vector and calls the
// position update for the same 480 frames.
void MixBlocks(benchmark::State& state)
{
    const int32_t voices = static_cast<int32_t>(state.range(0));
    ALCdevice_struct device;
    device.format = AL_FORMAT_STEREO_FLOAT32;
    device.frequency = 48000;
    ALu_SetupSpeakers(&device);
    ALu_ReserveWork(480, 2);
    ALCcontext* context = alcCreateContext(&device);
    alcMakeContextCurrent(context);
    const int32_t rates[3] = {22050, 44100, 48000};
    std::vector<std::vector<int16_t>> data(static_cast<size_t>(voices));
    std::vector<int32_t> sources(static_cast<size_t>(voices));
    alGenSources(voices, sources.data());
    for (int32_t i = 0; i < voices; ++i) {
        const int32_t rate = rates[i % 3];
        // Rate follows i % 3 and channel count i % 2, so six voices cover all pairings: voice 4 is
        // 44100 Hz mono, voice 5 is 48000 Hz stereo.
        const int32_t channels = 1 + i % 2;
        data[i].resize(static_cast<size_t>(rate) * channels);
        for (size_t k = 0; k < data[i].size(); ++k)
            data[i][k] = static_cast<int16_t>(8000.0 * std::sin(0.01 * static_cast<double>(k) * (i + 1)));
        int32_t buffer = 0;
        alGenBuffers(1, &buffer);
        alBufferData(buffer, channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, data[i].data(),
                     static_cast<int32_t>(data[i].size() * 2), rate);
        const float angle = 6.2831853f * static_cast<float>(i) / static_cast<float>(voices);
        alSource3f(sources[i], AL_POSITION, 10.0f * std::cos(angle), 0.0f, 10.0f * std::sin(angle));
        alSourcef(sources[i], AL_PITCH, 0.9f + 0.01f * static_cast<float>(i % 20));
        alSourcei(sources[i], AL_LOOPING, 1);
        alSourcei(sources[i], AL_BUFFER, buffer);
        alSourcePlay(sources[i]);
    }
    std::vector<float> out(480 * 2);
    for (auto _ : state) {
        ALu_MixData(&device, out.data(), 480, true);
        ALu_UpdatePositions(&device, 480);
        benchmark::DoNotOptimize(out.data());
    }
    // kIsRate divides the seconds of sound by the elapsed time and kInvert turns that over: 1000
    // passes in 0.5 s make 10 s of sound, 10 / 0.5 = 20, shown as 0.05.
    state.counters["block_share"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 0.010, benchmark::Counter::kIsRate |
                                                                                 benchmark::Counter::kInvert);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
}

BENCHMARK(MixBlocks)->Arg(1)->Arg(32)->Arg(128)->Unit(benchmark::kMicrosecond);

} // namespace
