// The game's synthesised sounds: eighteen records in their roles, each an Ogg Vorbis file that the runner's decoder
// opens with the length, rate and channel count its description asks for, audible and unclipped, and the two
// pieces of music 10 to 30 seconds long.
#include "audio/AudioRecords.h"
#include "audio/Decoding.h"
#include "gameassets/GameAssets.h"

#include <json-c/json.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Builds the set on the first call and hands out the same one afterwards, so the tests share one
// build. A failed build is reported in whichever test calls first.
const gameassets::SoundSet& GameSounds()
{
    static gameassets::SoundSet set;
    static bool built = false;
    if (!built) {
        std::string error;
        EXPECT_TRUE(gameassets::BuildSounds(TAVRINE_GAME_ASSETS_DIR, &set, &error)) << error;
        // Set even after a failure, so a broken build is reported once and not repeated. Later
        // callers then get whatever the set holds, which is why the tests assert its size before
        // they index it.
        built = true;
    }
    return set;
}

// What the description says of one sound: its length in frames, rate and channels.
struct Expected
{
    // Stays 0 for a sound the description doesn't list, and the length test asserts a positive
    // value to catch that.
    int64_t frames = 0;
    int rate = 22050;
    int channels = 1;
    bool music = false;
};

// The fallback covers a missing key. A key that is present goes through json-c's conversion to
// double, whatever its type.
double NumberAt(json_object* o, const char* key, double fallback)
{
    json_object* v = nullptr;
    return json_object_object_get_ex(o, key, &v) ? json_object_get_double(v) : fallback;
}

// Works out the expected figures from sounds.json itself, apart from the builder, so that the two
// can be compared. A sound lands in the slot its "index" names, not in the order of the list.
std::vector<Expected> ExpectedSounds()
{
    std::vector<Expected> out(18);
    json_object* root = json_object_from_file((std::string(TAVRINE_GAME_ASSETS_DIR) + "/sounds.json").c_str());
    EXPECT_NE(root, nullptr);
    // The eighteen default entries go back with zero frames, so the caller fails on its first
    // sound instead of indexing an empty vector.
    if (root == nullptr) return out;
    json_object* list = json_object_object_get(root, "sounds");
    for (size_t i = 0; i < json_object_array_length(list); ++i) {
        json_object* s = json_object_array_get_idx(list, i);
        const int index = static_cast<int>(NumberAt(s, "index", -1));
        // A missing index reads as -1 and is dropped here, before it can address the vector.
        if (index < 0 || index >= 18) continue;
        Expected& e = out[index];
        json_object* body = nullptr;
        if (json_object_object_get_ex(s, "effect", &body)) {
            e.rate = static_cast<int>(NumberAt(body, "rate", 22050));
            // Seconds times rate, with halves rounded away from zero: 0.25 s at 22050 is 5512.5
            // and gives 5513 frames.
            e.frames = std::llround(NumberAt(body, "duration", 0) * e.rate);
        } else if (json_object_object_get_ex(s, "music", &body)) {
            e.music = true;
            e.rate = static_cast<int>(NumberAt(body, "rate", 22050));
            // Music falls back to two channels, while an effect keeps the default of one.
            e.channels = static_cast<int>(NumberAt(body, "channels", 2));
            // Bars of beats of steps at the tempo.
            const double steps = NumberAt(body, "bars", 0) * NumberAt(body, "beatsPerBar", 4) * NumberAt(body, "stepsPerBeat", 4);
            // Eight bars of 4 beats and 4 steps make 128 steps; at 120 bpm that is 128 * 60 / 120
            // / 4 = 16 s, or 352800 frames at 22050.
            e.frames = std::llround(steps * 60.0 / NumberAt(body, "bpm", 1) / NumberAt(body, "stepsPerBeat", 4) * e.rate);
        }
    }
    // Releases the root and with it the list and bodies, which were only borrowed from it.
    json_object_put(root);
    return out;
}

// The whole sound decoded through the runner's memory callbacks, as 16-bit samples.
std::vector<int16_t> DecodeAll(const std::vector<uint8_t>& file)
{
    std::vector<int16_t> out;
    OggMemory memory{file.data(), static_cast<uint32_t>(file.size()), 0};
    OggVorbis_File vf;
    // A file that doesn't open yields no samples, which the caller's size check reports. The
    // callbacks read through &memory, so it has to outlive vf.
    if (ov_open_callbacks(&memory, &vf, nullptr, 0, OggMem_Callbacks()) != 0) return out;
    char buffer[8192];
    int section = 0;
    for (;;) {
        // Asks for little-endian, two-byte, signed samples. The result is a byte count that may be
        // less than the buffer holds.
        long n = ov_read(&vf, buffer, sizeof buffer, 0, 2, 1, &section);
        // Zero is the end and a negative value an error. Both stop the loop, so a damaged stream
        // comes out short.
        if (n <= 0) break;
        const int16_t* s = reinterpret_cast<const int16_t*>(buffer);
        // Bytes to samples: 4096 bytes are 2048 samples, or 1024 frames of interleaved stereo.
        out.insert(out.end(), s, s + n / 2);
    }
    ov_clear(&vf);
    return out;
}

TEST(GameSounds, EighteenRecordsInTheirRolesPointAtTheirOwnAudio)
{
    const gameassets::SoundSet& set = GameSounds();
    ASSERT_EQ(set.sounds.size(), 18u);
    ASSERT_EQ(set.audio.size(), 18u);
    // With as many sounds as audio entries and no entry used twice, the two lists match one to
    // one.
    std::vector<bool> used(set.audio.size(), false);
    for (size_t i = 0; i < set.sounds.size(); ++i) {
        const datapack::Sound& s = set.sounds[i];
        SCOPED_TRACE(i);
        EXPECT_TRUE(s.present);
        EXPECT_FALSE(s.name.empty());
        EXPECT_TRUE(s.kind == 102 || s.kind == 103) << "embedded Ogg Vorbis, never streamed from a file";
        EXPECT_GT(s.gain, 0.0f);
        EXPECT_LE(s.gain, 1.0f);
        EXPECT_EQ(s.group, 0);
        // Both bounds are asserted, not expected, because the index is used on `used` straight
        // after.
        ASSERT_GE(s.audioIndex, 0);
        ASSERT_LT(static_cast<size_t>(s.audioIndex), set.audio.size());
        EXPECT_FALSE(used[s.audioIndex]) << "two records share audio entry " << s.audioIndex;
        used[s.audioIndex] = true;
    }
    // The names the game's roles give the indices.
    EXPECT_EQ(set.sounds[10].name, "snd_menu_music");
    EXPECT_EQ(set.sounds[15].name, "snd_play_music");
    EXPECT_EQ(set.sounds[13].name, "snd_shot");
    EXPECT_EQ(set.sounds[14].name, "snd_enemy_death");
}

TEST(GameSounds, TheRunnersDecoderReadsTheLengthRateAndChannelsTheDescriptionAsks)
{
    const gameassets::SoundSet& set = GameSounds();
    ASSERT_EQ(set.sounds.size(), 18u);
    const std::vector<Expected> expected = ExpectedSounds();
    for (size_t i = 0; i < set.sounds.size(); ++i) {
        SCOPED_TRACE(set.sounds[i].name);
        // The audio is found through the record's own index, as its position in the audio list
        // need not equal the sound's number.
        const std::vector<uint8_t>& file = set.audio[set.sounds[i].audioIndex];
        CSound sound;
        sound.compressed = true;
        sound.compressedData = file.data();
        sound.compressedSize = static_cast<uint32_t>(file.size());
        COggAudio_ReadInfo(&sound);
        const Expected& e = expected[i];
        // Also guards the division by pcm.size() below, since the decoded size has to match this
        // count.
        ASSERT_GT(e.frames, 0);
        EXPECT_EQ(sound.sampleCount, e.frames);
        EXPECT_EQ(sound.sampleRate, e.rate);
        EXPECT_EQ(sound.channels, e.channels);
        if (e.music) {
            EXPECT_GE(sound.length, 10.0f);
            EXPECT_LE(sound.length, 30.0f);
            EXPECT_EQ(set.sounds[i].kind, 102) << "music is decoded while it plays";
        } else {
            EXPECT_LE(sound.length, 3.0f) << "effects are short";
        }

        const std::vector<int16_t> pcm = DecodeAll(file);
        // The decoded vector counts samples of every channel: 352800 stereo frames are 705600
        // samples.
        ASSERT_EQ(static_cast<int64_t>(pcm.size()), e.frames * e.channels);
        int peak = 0;
        double energy = 0;
        int clipped = 0;
        for (int16_t s : pcm) {
            peak = std::max(peak, std::abs(int(s)));
            // One factor is a double, so the square can't overflow an integer.
            energy += double(s) * s;
            // Counts both ends of the range, -32768 included, since its absolute value as an int
            // is 32768.
            clipped += std::abs(int(s)) >= 32767;
        }
        const double rms = std::sqrt(energy / pcm.size());
        EXPECT_GT(peak, 32768 * 0.5) << "audible";
        EXPECT_GT(rms, 32768 * 0.02) << "not a click in silence";
        // Allows about one full-scale sample in a thousand: 11025 samples give a limit of 12, so
        // 11 pass, while below 1000 samples none may.
        EXPECT_LT(clipped, static_cast<int>(pcm.size() / 1000) + 1) << "not clipped";
        // The last samples fade out (effects) or lead back into the first (music): no hard cut at the end.
        if (!e.music) {
            // An effect has to end below an eighth of full scale, 4096.
            EXPECT_LT(std::abs(int(pcm.back())), 32768 / 8);
        }
    }
}

// Compares whole files byte for byte, so a varying value anywhere in the synthesis or the Ogg
// stream fails here.
TEST(GameSounds, BuildingTwiceGivesTheSameFiles)
{
    gameassets::SoundSet again;
    std::string error;
    ASSERT_TRUE(gameassets::BuildSounds(TAVRINE_GAME_ASSETS_DIR, &again, &error)) << error;
    ASSERT_EQ(again.audio.size(), GameSounds().audio.size());
    for (size_t i = 0; i < again.audio.size(); ++i)
        EXPECT_EQ(again.audio[i], GameSounds().audio[i]) << i;
}

} // namespace
