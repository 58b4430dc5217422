// Ogg playback through the streaming workers and the sync groups.
#include "AudioFixture.h"

#include <cstdlib>

#include "audio/OggAudio.h"
#include "audio/SyncGroups.h"
#include "support/WaitFor.h"

namespace {

// The whole sound decoded at once, as 16-bit samples.
std::vector<int16_t> DecodeWhole(std::vector<uint8_t>& ogg)
{
    CSound sound;
    sound.compressedData = ogg.data();
    sound.compressedSize = static_cast<uint32_t>(ogg.size());
    int32_t id = DecompressOgg(&sound);
    ALbuffer* b = AL_FindBuffer(alcGetCurrentContext(), id);
    std::vector<int16_t> out(static_cast<size_t>(b->size) / 2);
    std::memcpy(out.data(), b->data, static_cast<size_t>(b->size));
    alDeleteBuffers(1, &id);
    return out;
}

// The samples louder than 1000 either way.
int LoudSamples(const std::vector<int16_t>& samples)
{
    int loud = 0;
    for (int16_t x : samples)
        loud += std::abs(x) > 1000 ? 1 : 0;
    return loud;
}

class OggStreamingTest : public AudioFixture
{
};

TEST_F(OggStreamingTest, ALoopingChannelWrapsWithoutAGap)
{
    LoadSounds({}, {});
    std::vector<uint8_t> ogg = EncodeOgg(1, 48000, 5000); // shorter than one block
    std::vector<int16_t> whole = DecodeWhole(ogg);
    ASSERT_EQ(whole.size(), 5000u);
    CSound sound;
    sound.compressed = true;
    sound.compressedData = ogg.data();
    sound.compressedSize = static_cast<uint32_t>(ogg.size());
    SOggChannel channel;
    channel.sound = &sound;
    channel.area = static_cast<uint8_t*>(std::calloc(2, OGG_HALF_BYTES));
    OggErrorText errors;
    Mutex lock;
    ASSERT_TRUE(channel.OpenDecoder(&errors, &lock));
    std::vector<int16_t> streamed;
    for (int block = 0; block < 3; ++block) {
        const uint8_t* filled = nullptr;
        int32_t got = channel.FillBuffer(0, true, &errors, &lock, &filled);
        ASSERT_EQ(got, OGG_HALF_BYTES);
        const auto* samples = reinterpret_cast<const int16_t*>(filled);
        streamed.insert(streamed.end(), samples, samples + got / 2);
    }
    for (size_t i = 0; i < streamed.size(); ++i)
        ASSERT_EQ(streamed[i], whole[i % whole.size()]) << i;
    // Without looping the stream ends: the last block is short, then nothing.
    channel.CloseDecoder();
    ASSERT_TRUE(channel.OpenDecoder(&errors, &lock));
    EXPECT_EQ(channel.FillBuffer(0, false, &errors, &lock), 10000);
    EXPECT_EQ(channel.FillBuffer(0, false, &errors, &lock), 0);
    channel.CloseDecoder();
    std::free(channel.area);
    EXPECT_FALSE(errors.pending);
}

TEST_F(OggStreamingTest, ACompressedSoundStreamsToTheDeviceAndItsVoiceIsFreedWhenItEnds)
{
    datapack::Sound s;
    s.name = "tune";
    s.fileName = "tune.ogg";
    s.kind = 102;
    LoadSounds({s}, {EncodeOgg(1, 48000, 9600, 1000.0f)});
    Tick();
    int32_t id = Audio_PlaySimpleSound(0, 1.0f, 0);
    ASSERT_GT(id, 0);
    CAudioVoice* v = Audio_FindVoice(id);
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->oggPlayback);
    EXPECT_TRUE(Audio_IsPlaying(0));
    // The worker streams in the background: the device is pumped and the audio ticked until the voice is freed.
    int loud = 0;
    EXPECT_TRUE(WaitFor([&] {
        if (!v->active) return true;
        loud += LoudSamples(backend.PumpS16(480));
        Tick(10000);
        return false;
    }));
    EXPECT_FALSE(v->active);
    EXPECT_GT(loud, 1000);
    EXPECT_FALSE(Audio_IsPlaying(0));
}

TEST(SyncGroupMixTest, MembersAreAddedWithARampAndClamped)
{
    int16_t out[4] = {0, 100, 32000, -32000};
    const int16_t in[4] = {1000, 1000, 2000, -2000};
    CAudioSyncGroup_MixInto(out, in, 4, 0.0f, 1.0f);
    EXPECT_EQ(out[0], 0);      // gain 0
    EXPECT_EQ(out[1], 350);    // gain 0.25
    EXPECT_EQ(out[2], 32767);  // clamped
    EXPECT_EQ(out[3], -32767); // clamped to -32767
}

TEST_F(OggStreamingTest, ASyncGroupPlaysItsMembersAlignedOnItsOwnSource)
{
    datapack::Sound a;
    a.name = "drums";
    a.fileName = "drums.ogg";
    a.kind = 102;
    datapack::Sound b = a;
    b.name = "bass";
    b.audioIndex = 1;
    b.gain = 0.005f; // silent: not decoded, but kept in step
    datapack::Sound wav;
    wav.name = "plain";
    wav.audioIndex = 2;
    LoadSounds({a, b, wav}, {EncodeOgg(1, 48000, 48000, 500.0f), EncodeOgg(1, 48000, 6000, 700.0f),
                             datapack::BuildWav(1, 48000, 16, Pcm16(10, 1))});
    Tick();
    COggAudio& ogg = COggAudio::Get();
    int32_t group = ogg.CreateSyncGroup(true);
    EXPECT_EQ(Audio_PlayInSyncGroup(group, 0), 0);
    EXPECT_EQ(Audio_PlayInSyncGroup(group, 1), 1);
    EXPECT_EQ(Audio_PlayInSyncGroup(group, 2), -1); // not an Ogg sound
    EXPECT_FALSE(ogg.IsSyncGroupPlaying(group));
    ogg.StartSyncGroup(group);
    EXPECT_TRUE(ogg.IsSyncGroupPlaying(group));
    CAudioSyncGroup* g = ogg.SyncGroup(group);
    // The group's thread decodes in the background: the device is pumped until the mix has been heard.
    int loud = 0;
    EXPECT_TRUE(WaitFor([&] {
        if (loud >= 2000) return true;
        loud += LoudSamples(backend.PumpS16(480));
        Tick(10000);
        return false;
    }));
    EXPECT_GE(loud, 2000);
    EXPECT_GT(ogg.GetSyncGroupPosition(group), 0.0);
    // The quiet member was never decoded and has not fallen behind: its decoder still stands at its start.
    {
        MutexLock hold(g->lock);
        EXPECT_EQ(ov_pcm_tell(&g->members[1].file), 0);
    }
    ogg.StopSyncGroup(group);
    EXPECT_FALSE(ogg.IsSyncGroupPlaying(group));
    ogg.DestroySyncGroup(group);
    EXPECT_EQ(ogg.SyncGroup(group), nullptr);
    EXPECT_EQ(ogg.GetSyncGroupPosition(group), -1.0);
}

} // namespace
