// A mixer on the pumped test device, with the fake clock: the test thread is the mixing thread.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "support/TestAudioBackend.h"
#include "audio/Mixer.h"
#include "audio/OutputDevices.h"
#include "support/FakeClock.h"

// Gives each test an opened device and a current context over a backend that mixes only when the
// test pumps it. The clock and the backend are members, so they exist before SetUp opens the
// device and outlive TearDown.
class MixerFixture : public ::testing::Test
{
protected:
    explicit MixerFixture(platform::AudioFormat format = TestAudioBackend::DefaultFormat()) : backend(format) {}

    void SetUp() override
    {
        // These two are globals that outlast a test. Left over from an earlier one, they would
        // shift where the first block begins and sources start.
        ALu_LastMixTime.store(0);
        AL_PlayTimeStamp = 0;
        device = alcOpenDevice(nullptr);
        context = alcCreateContext(device);
        alcMakeContextCurrent(context);
        // Drops any error left by an earlier test or by the setup.
        alGetError();
    }
    void TearDown() override
    {
        alcMakeContextCurrent(nullptr);
        alcCloseDevice(device);
        alcDestroyContext(context);
        alGetError();
    }

    int32_t Source()
    {
        int32_t id = 0;
        alGenSources(1, &id);
        return id;
    }
    // A buffer of 16-bit samples, kept alive by the fixture.
    int32_t Buffer16(const std::vector<int16_t>& samples, int32_t channels, int32_t frequency)
    {
        // Each copy has its own heap allocation, so its samples stay in place while m_data grows.
        auto data = std::make_unique<std::vector<int16_t>>(samples);
        int32_t id = 0;
        alGenBuffers(1, &id);
        alBufferData(id, channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, data->data(),
                     static_cast<int32_t>(data->size() * 2), frequency);
        m_data.push_back(std::move(data));
        return id;
    }
    int32_t State(int32_t source)
    {
        int32_t v = 0;
        alGetSourcei(source, AL_SOURCE_STATE, &v);
        return v;
    }
    // The -1 shows through when the getter writes nothing.
    int32_t Geti(int32_t source, int32_t parameter)
    {
        int32_t v = -1;
        alGetSourcei(source, parameter, &v);
        return v;
    }

    FakeClock clock;
    TestAudioBackend backend;
    ALCdevice_struct* device = nullptr;
    ALCcontext* context = nullptr;

private:
    std::vector<std::unique_ptr<std::vector<int16_t>>> m_data;
};
