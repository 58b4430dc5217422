// The audio system over the pumped test device and the fake clock, with sound assets loaded from a game data file
// made by the data packer. Also: Ogg Vorbis data made in the test, and the asynchronous events audio posted.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/AudioChunks.h"
#include "audio/AudioSystem.h"
#include "audio/Mixer.h"
#include "audio/OutputDevices.h"
#include "datapack/AudioChunks.h"
#include "datapack/FormWriter.h"
#include "support/FakeClock.h"
#include "support/MediaFiles.h"
#include "runner/GameData.h"
#include "support/TestAudioBackend.h"

// 16-bit samples of a constant level, as bytes.
std::vector<uint8_t> Pcm16(int32_t samples, int16_t level);

struct PostedEvent
{
    int32_t number;
    std::vector<std::pair<std::string, std::string>> entries; // key, value as text (reals printed as integers)
    std::string Get(const std::string& key) const
    {
        for (const auto& e : entries)
            if (e.first == key) return e.second;
        return "<missing>";
    }
};
// The events queued since the last call (their maps are destroyed).
std::vector<PostedEvent> TakePostedEvents();

class AudioFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Loads SOND (and AGRP when groups are given) and AUDO from a file made of them, then starts audio.
    void LoadSounds(const std::vector<datapack::Sound>& sounds, const std::vector<std::vector<uint8_t>>& files,
                    const std::vector<std::string>& groups = {});
    // One tick of the audio system after `micros` of the fake clock.
    void Tick(int64_t micros = 16667)
    {
        clock.Advance(micros);
        Audio_Tick();
    }
    int32_t SourceState(int32_t voiceId);

    FakeClock clock;
    TestAudioBackend backend;
    std::vector<uint8_t> image;
};
