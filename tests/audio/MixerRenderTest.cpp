// Deterministic block renders of the software mixer on the pumped 16-bit stereo test device at 48000 Hz.
#include "MixerFixture.h"

#include <cmath>

#include "core/Timing.h"

namespace {

using MixerRenderTest = MixerFixture;

// Turns a mixed value into the 16-bit sample the device should get. The value is clamped before
// the cast, which drops the fraction: 0.5 x 0.70710677 x 32768 is 11585.2 and gives 11585, while
// 1.0 would be 32768 and gives 32767.
int16_t Expected(float x)
{
    float v = std::max(-32768.0f, std::min(32767.0f, x * 32768.0f));
    return static_cast<int16_t>(v);
}

TEST_F(MixerRenderTest, NoPlayingSourceRendersSilence)
{
    Source();
    std::vector<int16_t> out = backend.PumpS16(480);
    // 480 stereo frames are 960 samples. Checking the size first keeps the loop from passing on an
    // empty block.
    ASSERT_EQ(out.size(), 960u);
    for (int16_t v : out)
        ASSERT_EQ(v, 0);
}

TEST_F(MixerRenderTest, AHeadOnSourceReachesBothSpeakersAtHalfPower)
{
    int32_t s = Source();
    alSourcei(s, AL_SOURCE_RELATIVE, 1);
    alSourcei(s, AL_BUFFER, Buffer16(std::vector<int16_t>(4800, 16384), 1, 48000));
    alSourcePlay(s);
    std::vector<int16_t> out = backend.PumpS16(480);
    // 16384 is half of full scale, and a source straight ahead gives each of the two speakers
    // 0.7071 of it. The squares of the two gains add up to 1, so the power is split evenly. Each
    // sample should be 11585.
    const int16_t want = Expected(0.5f * 0.70710677f);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], want) << i;
}

TEST_F(MixerRenderTest, StepOfABufferAtTheDeviceRateIsOneFramePerFrame)
{
    // A ramp: each output frame is the next source frame.
    std::vector<int16_t> ramp(2000);
    // The largest value is 1999 x 8 = 15992, which fits 16 bits. Neighbouring frames differ by 8,
    // so reading one frame too early or too late shows at once.
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<int16_t>(i * 8);
    int32_t s = Source();
    alSourcei(s, AL_NO_SPATIALISATION, 1);
    alSourcei(s, AL_BUFFER, Buffer16(ramp, 1, 48000));
    alSourcePlay(s);
    std::vector<int16_t> out = backend.PumpS16(480);
    for (int i = 0; i < 480; ++i)
        ASSERT_EQ(out[i * 2], ramp[i]) << i;
    EXPECT_EQ(Geti(s, AL_SAMPLE_OFFSET), 480);
}

TEST_F(MixerRenderTest, A44100BufferStepsBy15052)
{
    std::vector<int16_t> ramp(44100);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<int16_t>(i % 4000);
    int32_t s = Source();
    alSourcei(s, AL_NO_SPATIALISATION, 1);
    alSourcei(s, AL_BUFFER, Buffer16(ramp, 1, 44100));
    alSourcePlay(s);
    std::vector<int16_t> out = backend.PumpS16(480);
    // The step is the rate ratio with 14 fractional bits, cut to a whole number: 44100 / 48000 x
    // 16384 = 15052.8 becomes 15052.
    const uint32_t step = 15052;
    // Frame i reads between source frames p and p + 1 with weight f / 16384.
    for (uint32_t i = 0; i < 480; i += 37) {
        // For i = 37 the position is 37 x 15052 = 556924. Its upper part gives p = 33 and the
        // lower 14 bits f = 16252, a weight of about 0.992, so the output lies just below source
        // frame 34.
        uint64_t pos = static_cast<uint64_t>(i) * step;
        uint32_t p = static_cast<uint32_t>(pos >> 14), f = static_cast<uint32_t>(pos & 0x3FFF);
        float w = static_cast<float>(f) / 16384.0f;
        float x = (1.0f - w) * (ramp[p] / 32768.0f) + w * (ramp[p + 1] / 32768.0f);
        // One unit of slack allows for rounding in the float arithmetic on either side.
        EXPECT_NEAR(out[i * 2], Expected(x), 1) << i;
    }
    // 480 x 15052 = 7224960, and shifted down by 14 bits that is frame 440. The fraction left over
    // is not part of the offset.
    EXPECT_EQ(Geti(s, AL_SAMPLE_OFFSET), static_cast<int32_t>((480u * step) >> 14));
}

// Two sources at 30000 add up to 60000, well past the 16-bit range. The sum has to stop at the
// limit on either side and not wrap round to the other sign.
TEST_F(MixerRenderTest, SumsBeyondFullScaleAreClipped)
{
    for (int16_t level : {int16_t(30000), int16_t(-30000)}) {
        int32_t s[2] = {Source(), Source()};
        for (int32_t id : s) {
            alSourcei(id, AL_NO_SPATIALISATION, 1);
            // The 960 frames are twice what is pumped, so both sources are still playing when the
            // output has been checked. That is why they need an explicit stop before they are
            // deleted.
            alSourcei(id, AL_BUFFER, Buffer16(std::vector<int16_t>(960, level), 1, 48000));
            alSourcePlay(id);
        }
        std::vector<int16_t> out = backend.PumpS16(480);
        for (int16_t v : out)
            ASSERT_EQ(v, level > 0 ? 32767 : -32768);
        // Deleted sources come back as they were: stopped, so that they take the next buffer.
        alSourceStop(s[0]);
        alSourceStop(s[1]);
        alDeleteSources(2, s);
    }
}

TEST_F(MixerRenderTest, ASourceStartedDuringAFrameBeginsInsideTheNextBlock)
{
    clock.Advance(1000000);
    // Mixing a block here sets the time of the last mix, from which the start position in the next
    // block is worked out.
    backend.Pump(480); // the last mix ends now
    clock.Advance(5000);
    // The play time stamp is what places the start: it is 5000 us after the last mix, and 5000 us
    // at 48000 Hz are 240 frames. The next block therefore has 240 silent frames before the sound.
    AL_PlayTimeStamp = Timing_Time();
    int32_t s = Source();
    alSourcei(s, AL_NO_SPATIALISATION, 1);
    alSourcei(s, AL_BUFFER, Buffer16(std::vector<int16_t>(4800, 10000), 1, 48000));
    alSourcePlay(s);
    std::vector<int16_t> out = backend.PumpS16(480);
    for (int i = 0; i < 240; ++i)
        ASSERT_EQ(out[i * 2], 0) << i;
    for (int i = 240; i < 480; ++i)
        ASSERT_EQ(out[i * 2], 10000) << i;
    // Only the 240 mixed frames advance the source.
    EXPECT_EQ(Geti(s, AL_SAMPLE_OFFSET), 240);
}

TEST_F(MixerRenderTest, AOneShotBufferEndsInsideABlockAndStops)
{
    int32_t s = Source();
    alSourcei(s, AL_NO_SPATIALISATION, 1);
    alSourcei(s, AL_BUFFER, Buffer16(std::vector<int16_t>(100, 12000), 1, 48000));
    alSourcePlay(s);
    std::vector<int16_t> out = backend.PumpS16(480);
    // Output values are interpolated between a frame and the one after it. Frame 98 still has a
    // real neighbour in the 100-frame buffer, while the frames right at the end may blend into
    // silence and are left unchecked.
    EXPECT_EQ(out[98 * 2], 12000);
    for (int i = 101; i < 480; ++i)
        ASSERT_EQ(out[i * 2], 0) << i;
    EXPECT_EQ(State(s), AL_STOPPED);
    // This is the offset of a stopped source, which reads 0, not a sign that nothing was played.
    EXPECT_EQ(Geti(s, AL_SAMPLE_OFFSET), 0);
}

// However high the pitch, a one-shot runs through its buffer and stops.
TEST_F(MixerRenderTest, AOneShotAtAHugePitchRunsOutAndStops)
{
    // Even the smallest pitch covers the buffer in one block: 480 x 300 = 144000 frames against
    // 48000. The larger ones give steps far beyond what an integer position can hold, up to
    // infinity, and must still end the source.
    const float pitches[] = {300.0f, 1e6f, 1e12f, 1e30f, INFINITY};
    for (float pitch : pitches) {
        int32_t s = Source();
        alSourcei(s, AL_NO_SPATIALISATION, 1);
        alSourcei(s, AL_BUFFER, Buffer16(std::vector<int16_t>(48000, 12000), 1, 48000));
        // A deleted source keeps its pitch when its id is handed out again, so each round sets its
        // own value before playing.
        alSourcef(s, AL_PITCH, pitch);
        alSourcePlay(s);
        backend.PumpS16(480);
        EXPECT_EQ(State(s), AL_STOPPED) << pitch;
        alDeleteSources(1, &s);
    }
}

TEST_F(MixerRenderTest, ALoopingBufferWrapsToItsFirstFrame)
{
    std::vector<int16_t> data(100);
    // The frames hold 100, 200 and so on up to 10000. As no two are alike, a loop that repeats or
    // skips a frame at the seam cannot pass.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<int16_t>(100 * (i + 1));
    int32_t s = Source();
    alSourcei(s, AL_NO_SPATIALISATION, 1);
    alSourcei(s, AL_LOOPING, 1);
    alSourcei(s, AL_BUFFER, Buffer16(data, 1, 48000));
    alSourcePlay(s);
    std::vector<int16_t> out = backend.PumpS16(480);
    for (int i = 0; i < 480; ++i)
        ASSERT_EQ(out[i * 2], data[i % 100]) << i;
    EXPECT_EQ(State(s), AL_PLAYING);
    // 480 frames are four full rounds of 100 and 80 frames more. The offset counts within the
    // buffer, not since the start.
    EXPECT_EQ(Geti(s, AL_SAMPLE_OFFSET), 80);
}

TEST_F(MixerRenderTest, QueuedBuffersPlayOneAfterAnother)
{
    int32_t s = Source();
    alSourcei(s, AL_NO_SPATIALISATION, 1);
    int32_t bufs[2] = {Buffer16(std::vector<int16_t>(300, 1000), 1, 48000),
                       Buffer16(std::vector<int16_t>(300, 2000), 1, 48000)};
    alSourceQueueBuffers(s, 2, bufs);
    alSourcePlay(s);
    std::vector<int16_t> out = backend.PumpS16(480);
    EXPECT_EQ(out[0], 1000);
    // The last frame of the first buffer and the second frame of the next are checked. Frame 300,
    // right at the change, is left open.
    EXPECT_EQ(out[299 * 2], 1000);
    EXPECT_EQ(out[301 * 2], 2000);
    EXPECT_EQ(out[479 * 2], 2000);
    EXPECT_EQ(Geti(s, AL_BUFFERS_PROCESSED), 1);
    // The first block took 300 frames of one buffer and 180 of the other. The remaining 120 run
    // out within this block, which stops the source and marks both buffers as processed.
    backend.PumpS16(480);
    EXPECT_EQ(State(s), AL_STOPPED);
    EXPECT_EQ(Geti(s, AL_BUFFERS_PROCESSED), 2);
}

TEST_F(MixerRenderTest, StereoBuffersKeepTheirChannelsAndGainRampsOverTheBlock)
{
    std::vector<int16_t> data(2 * 960);
    for (size_t i = 0; i < data.size(); i += 2) {
        data[i] = 8000;
        data[i + 1] = -4000;
    }
    int32_t s = Source();
    alSourcei(s, AL_NO_SPATIALISATION, 1);
    alSourcei(s, AL_BUFFER, Buffer16(data, 2, 48000));
    alSourcePlay(s);
    std::vector<int16_t> out = backend.PumpS16(480);
    EXPECT_EQ(out[0], 8000);
    EXPECT_EQ(out[1], -4000);
    // A new gain ramps linearly from the old one over the next block.
    alSourcef(s, AL_GAIN, 0.0f);
    out = backend.PumpS16(480);
    // The ramp starts from the old gain, so the first frame is still at full level. Halfway, at
    // frame 240, 8000 has fallen to 4000, and at frame 479 about 8000 / 480 = 17 is left, which is
    // inside the tolerance of 20.
    EXPECT_EQ(out[0], 8000);
    EXPECT_NEAR(out[240 * 2], 4000, 20);
    EXPECT_NEAR(out[479 * 2], 0, 20);
    out = backend.PumpS16(480);
    for (int16_t v : out)
        ASSERT_EQ(v, 0);
}

TEST_F(MixerRenderTest, DistanceModelsAttenuate)
{
    // One distance model, how far ahead the source is, and the attenuation this should give. The
    // clamped model first brings the distance into the range from reference to maximum: 5 is
    // treated as 10 and gives 1, while 500 is treated as 100 and gives 0.1.
    struct Case
    {
        int32_t model;
        float distance;
        float expected;
    };
    // Reference distance 10, maximum 100, rolloff 1.
    const Case cases[] = {
        {AL_NONE, 50.0f, 1.0f},
        {AL_INVERSE_DISTANCE, 50.0f, 10.0f / 50.0f},
        {AL_INVERSE_DISTANCE_CLAMPED, 5.0f, 1.0f},
        {AL_INVERSE_DISTANCE_CLAMPED, 500.0f, 10.0f / 100.0f},
        {AL_LINEAR_DISTANCE, 55.0f, 1.0f - 45.0f / 90.0f},
        {AL_EXPONENT_DISTANCE, 20.0f, 0.5f},
    };
    int32_t s = Source();
    ALsource* source = AL_FindSource(context, s);
    for (const Case& c : cases) {
        alSourcei(s, AL_DISTANCE_MODEL, c.model);
        alSourcef(s, AL_REFERENCE_DISTANCE, 10.0f);
        alSourcef(s, AL_MAX_DISTANCE, 100.0f);
        alSource3f(s, AL_POSITION, 0.0f, 0.0f, -c.distance); // straight ahead of the default listener
        ALuGains gains;
        // The gains are computed directly, without playing or mixing anything, so the test sees
        // them before they are applied to samples.
        ALu_CalcSourceParams(source, context, device, 1.0f, &gains, true);
        // The source is straight ahead, so each speaker gets 0.7071 of the attenuation. For the
        // linear model at 55 that is (1 - 45 / 90) x 0.7071, about 0.354.
        EXPECT_NEAR(gains.gains[0], c.expected * 0.70710677f, 1e-5) << std::hex << c.model << " " << c.distance;
        EXPECT_NEAR(gains.gains[1], c.expected * 0.70710677f, 1e-5);
    }
}

TEST_F(MixerRenderTest, ASourceToTheRightPansRight)
{
    int32_t s = Source();
    ALsource* source = AL_FindSource(context, s);
    alSourcef(s, AL_REFERENCE_DISTANCE, 1.0f);
    // Without a distance model the 5 units to the right do not weaken the sound, and the gains
    // show the panning alone.
    alSourcei(s, AL_DISTANCE_MODEL, AL_NONE);
    alSource3f(s, AL_POSITION, 5.0f, 0.0f, 0.0f);
    ALuGains gains;
    ALu_CalcSourceParams(source, context, device, 1.0f, &gains, true);
    EXPECT_NEAR(gains.gains[1], 1.0f, 1e-5);
    EXPECT_NEAR(gains.gains[0], 0.0f, 1e-5);
    // At the listener's position with reference distance 0: every speaker g / sqrt(speakers).
    alSource3f(s, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSourcef(s, AL_REFERENCE_DISTANCE, 0.0f);
    // A source right on the listener has no direction to pan by, so the input gain of 0.8 is
    // shared evenly: 0.8 / sqrt(2) is about 0.566 for each speaker.
    ALu_CalcSourceParams(source, context, device, 0.8f, &gains, true);
    EXPECT_NEAR(gains.gains[0], 0.8f * 0.70710677f, 1e-5);
    EXPECT_NEAR(gains.gains[1], 0.8f * 0.70710677f, 1e-5);
}

// A source whose position or velocity is not a finite number is silent and runs on at its own pitch: it neither
// fills the mix with full scale nor reads outside the panning table, and a one-shot of it still ends.
TEST_F(MixerRenderTest, ASourceAtAPositionThatIsNotFiniteIsSilentAndRunsOut)
{
    const float bad[] = {std::nanf(""), INFINITY, -INFINITY};
    for (float x : bad) {
        int32_t quiet = Source();
        alSource3f(quiet, AL_POSITION, x, 0.0f, x);
        alSource3f(quiet, AL_VELOCITY, x, 0.0f, 0.0f);
        // The 100 frames are fewer than the 480 pumped below, so at its own pitch of 1 the source
        // must reach its end within that one block.
        alSourcei(quiet, AL_BUFFER, Buffer16(std::vector<int16_t>(100, 12000), 1, 48000));
        ALuGains gains;
        ALu_CalcSourceParams(AL_FindSource(context, quiet), context, device, 1.0f, &gains, true);
        EXPECT_EQ(gains.gains[0], 0.0f) << x;
        EXPECT_EQ(gains.gains[1], 0.0f) << x;
        // The Doppler factor falls back to 1. A factor computed from such a velocity would not be
        // finite either and would spoil the step through the buffer.
        EXPECT_EQ(gains.dopplerPitch, 1.0f) << x;
        int32_t loud = Source();
        alSourcei(loud, AL_NO_SPATIALISATION, 1);
        alSourcei(loud, AL_BUFFER, Buffer16(std::vector<int16_t>(480, 3000), 1, 48000));
        alSourcePlay(quiet);
        alSourcePlay(loud);
        std::vector<int16_t> out = backend.PumpS16(480);
        EXPECT_EQ(out[200], 3000) << x;
        EXPECT_EQ(State(quiet), AL_STOPPED) << x;
    }
    for (float x : bad) {
        // The index selects one of the 512 rows of the panning table, so whatever the direction it
        // has to stay from 0 to 511.
        EXPECT_GE(ALu_PanIndex(x, x), 0) << x;
        EXPECT_LT(ALu_PanIndex(x, x), 512) << x;
        EXPECT_GE(ALu_PanIndex(1.0f, x), 0) << x;
        EXPECT_LT(ALu_PanIndex(1.0f, x), 512) << x;
    }
}

TEST(MixerPanningTest, PanIndexRowsAndTables)
{
    // The first argument points ahead and the second to the right. The 512 rows go once round the
    // listener in that order: 0 ahead, 128 right, 256 behind, 384 left. No direction at all counts
    // as ahead.
    EXPECT_EQ(ALu_PanIndex(1.0f, 0.0f), 0);
    EXPECT_EQ(ALu_PanIndex(0.0f, 1.0f), 128);
    EXPECT_EQ(ALu_PanIndex(-1.0f, 0.0f), 256);
    EXPECT_EQ(ALu_PanIndex(0.0f, -1.0f), 384);
    EXPECT_EQ(ALu_PanIndex(0.0f, 0.0f), 0);

    // A bare device with only its format set is enough here, since the speaker layout and the
    // table are derived from the format.
    ALCdevice_struct stereo;
    stereo.format = AL_FORMAT_STEREO16;
    ALu_SetupSpeakers(&stereo);
    EXPECT_EQ(stereo.speakerCount, 2);
    EXPECT_FLOAT_EQ(stereo.panningTable[0][0], 0.70710677f);
    EXPECT_FLOAT_EQ(stereo.panningTable[0][1], 0.70710677f);
    EXPECT_NEAR(stereo.panningTable[128][1], 1.0f, 1e-6);
    EXPECT_NEAR(stereo.panningTable[128][0], 0.0f, 1e-6);
    EXPECT_NEAR(stereo.panningTable[256][0], 0.7071f, 1e-3);
    EXPECT_NEAR(stereo.panningTable[256][1], 0.7071f, 1e-3);

    ALCdevice_struct surround;
    surround.format = AL_FORMAT_51CHN16;
    ALu_SetupSpeakers(&surround);
    EXPECT_EQ(surround.speakerCount, 6);
    EXPECT_NEAR(surround.panningTable[0][2], 1.0f, 1e-6);
    // Straight left lies 20 of the 80 degrees from speaker 4 towards speaker 0. That quarter of
    // the way becomes a quarter of a right angle, about 0.393, giving gains of 0.924 and 0.383.
    // Their squares add up to 1, so the power stays constant between the speakers.
    const float t = 20.0f / 80.0f * 3.1415927f / 2.0f;
    EXPECT_NEAR(surround.panningTable[384][4], std::cos(t), 1e-5);
    EXPECT_NEAR(surround.panningTable[384][0], std::sin(t), 1e-5);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(surround.speakerMap[i], i);

    ALCdevice_struct mono;
    mono.format = AL_FORMAT_MONO16;
    ALu_SetupSpeakers(&mono);
    // With a single speaker the direction makes no difference, so rows from all round the circle
    // give full gain. It sits in column 2, the same one that carries straight ahead in the
    // surround layout.
    for (int row : {0, 100, 300, 511})
        EXPECT_FLOAT_EQ(mono.panningTable[row][2], 1.0f);
}

TEST(MixerPanningTest, ChannelCoefficientsSpreadStereoSources)
{
    // The arguments are the source's channel count, the number of speakers, the source channel and
    // the speaker. Played on one speaker, each stereo channel counts half, so two equal channels
    // add up to their own level and not to twice that.
    EXPECT_FLOAT_EQ(ALu_ChannelCoefficient(2, 1, 0, 0), 0.5f);
    EXPECT_FLOAT_EQ(ALu_ChannelCoefficient(2, 1, 1, 0), 0.5f);
    EXPECT_FLOAT_EQ(ALu_ChannelCoefficient(2, 4, 0, 2), 1.0f);
    EXPECT_FLOAT_EQ(ALu_ChannelCoefficient(2, 4, 1, 2), 0.0f);
    EXPECT_FLOAT_EQ(ALu_ChannelCoefficient(2, 6, 1, 3), 0.5f);
    EXPECT_FLOAT_EQ(ALu_ChannelCoefficient(2, 8, 1, 7), 1.0f);
    // Three speakers are not a known layout, so the coefficient is 0 and the channel stays silent.
    EXPECT_FLOAT_EQ(ALu_ChannelCoefficient(2, 3, 0, 0), 0.0f);
    EXPECT_FLOAT_EQ(ALu_ChannelCoefficient(1, 8, 0, 5), 1.0f);
}

TEST(RingBufferTest, KeepsOneByteFreeAndWraps)
{
    RingBuffer ring(8);
    uint8_t in[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // One of the 8 bytes stays free so that a full ring can be told from an empty one. Of the 10
    // bytes offered, 7 are taken, and the return value tells the caller so.
    EXPECT_EQ(ring.Write(in, 10), 7u);
    EXPECT_EQ(ring.Available(), 7u);
    uint8_t out[10] = {};
    EXPECT_EQ(ring.Read(out, 5), 5u);
    EXPECT_EQ(out[4], 5);
    EXPECT_EQ(ring.Write(in, 4), 4u); // wraps past the end
    // Bytes 6 and 7 were still unread and 4 more were added, which makes 6. They come out in the
    // order written, 6 7 1 2 3 4, although the new ones run across the end of the storage.
    EXPECT_EQ(ring.Read(out, 10), 6u);
    EXPECT_EQ(out[0], 6);
    EXPECT_EQ(out[1], 7);
    EXPECT_EQ(out[2], 1);
    EXPECT_EQ(out[5], 4);
    EXPECT_EQ(ring.Available(), 0u);
}

TEST(CaptureDeviceTest, PacketsBecome16000HzMonoSamples)
{
    TestAudioBackend backend;
    backend.captureNames = {"Mic A", "Mic B"};
    backend.captureFormat.frequency = 48000;
    backend.captureFormat.channels = 2;
    // The names form one block, each ended by a zero byte, with an empty name closing the list.
    // "Mic A" takes 6 bytes, so the second name starts at 6 and the closing zero is at 12.
    const char* list = alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
    EXPECT_STREQ(list, "Mic A");
    EXPECT_STREQ(list + 6, "Mic B");
    EXPECT_EQ(list[12], '\0');
    EXPECT_EQ(alcCaptureOpenDevice("Mic C", 16000, AL_FORMAT_MONO16, 32000), nullptr);
    ALCdevice_struct* device = alcCaptureOpenDevice("Mic B", 16000, AL_FORMAT_MONO16, 32000);
    ASSERT_NE(device, nullptr);
    std::vector<float> packet(480 * 2);
    for (size_t i = 0; i < packet.size(); i += 2) {
        packet[i] = 0.5f;
        packet[i + 1] = 0.25f;
    }
    // Not capturing: silence still fills the ring.
    backend.FeedCapture(packet, 480);
    int32_t n = 0;
    alcGetIntegerv(device, ALC_CAPTURE_SAMPLES, 1, &n);
    // 480 frames at 48000 Hz last 10 ms, which is 160 samples at 16000 Hz.
    EXPECT_EQ(n, 160);
    std::vector<int16_t> samples(160);
    // This also empties the ring. Otherwise the read after alcCaptureStart would return this
    // silence and not the packet fed next.
    alcCaptureSamples(device, samples.data(), 160);
    EXPECT_EQ(samples[10], 0);
    alcCaptureStart(device);
    backend.FeedCapture(packet, 480);
    alcCaptureSamples(device, samples.data(), 160);
    // Stereo is mixed down to the mean of both channels: 0.5 and 0.25 become 0.375 x 32767 =
    // 12287.6, and the cast cuts that to 12287.
    EXPECT_EQ(samples[10], static_cast<int16_t>((0.5f * 32767.0f + 0.25f * 32767.0f) * 0.5f));
    alcCaptureCloseDevice(device);
    EXPECT_EQ(backend.openCaptures(), 0);
    // Closing ends the capture in the backend but leaves the device object, which the test then
    // frees itself.
    delete device;
}

} // namespace
