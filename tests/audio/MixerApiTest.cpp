// The mixer interface: source states, buffer queues, property checks and the error each refusal leaves.
#include "MixerFixture.h"

#include <chrono>

#include "core/Console.h"

namespace {

using MixerApiTest = MixerFixture;

// Each block is mixed by a call to Pump on the test thread, so the offsets are exact and not
// merely likely. The test walks one source through its states and shows that alSourcePlay does two
// things: from paused it resumes at the kept frame, and from playing it starts again at frame 0.
TEST_F(MixerApiTest, SourceStatesFollowPlayPauseAndStop)
{
    int32_t s = Source();
    int32_t b = Buffer16(std::vector<int16_t>(48000, 1000), 1, 48000);
    alSourcei(s, AL_BUFFER, b);
    EXPECT_EQ(State(s), AL_INITIAL);
    // Pausing a source that has not been played yet also takes effect, and the play that follows
    // starts at offset 0.
    alSourcePause(s);
    EXPECT_EQ(State(s), AL_PAUSED);
    alSourcePlay(s);
    EXPECT_EQ(State(s), AL_PLAYING);
    EXPECT_EQ(Geti(s, AL_SAMPLE_OFFSET), 0);
    backend.Pump(480);
    // The buffer and the device both run at 48000 Hz, so 480 pumped frames move the source by
    // exactly 480 frames.
    EXPECT_EQ(Geti(s, AL_SAMPLE_OFFSET), 480);
    // Paused, then played again: resumes at the same frame.
    alSourcePause(s);
    // A block mixed during the pause must not move the source. Without this pump the next check
    // could not tell a real pause from a mere change of state.
    backend.Pump(480);
    EXPECT_EQ(Geti(s, AL_SAMPLE_OFFSET), 480);
    alSourcePlay(s);
    EXPECT_EQ(Geti(s, AL_SAMPLE_OFFSET), 480);
    // Played while playing: restarts at frame 0.
    alSourcePlay(s);
    EXPECT_EQ(Geti(s, AL_SAMPLE_OFFSET), 0);
    alSourceStop(s);
    EXPECT_EQ(State(s), AL_STOPPED);
    EXPECT_EQ(Geti(s, AL_SAMPLE_OFFSET), 0); // not read while stopped
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

// Follows three buffers of one block each through the queue. A buffer may be taken off only once
// it is processed, and it comes back in the order in which it was queued.
TEST_F(MixerApiTest, QueueProcessesBuffersAndUnqueueChecksTheCount)
{
    int32_t s = Source();
    int32_t bufs[3] = {Buffer16(std::vector<int16_t>(480, 100), 1, 48000),
                       Buffer16(std::vector<int16_t>(480, 200), 1, 48000),
                       Buffer16(std::vector<int16_t>(480, 300), 1, 48000)};
    int32_t withZero[4] = {bufs[0], 0, bufs[1], bufs[2]};
    // The 0 among the names is skipped without ending the list, so four entries queue three
    // buffers.
    alSourceQueueBuffers(s, 4, withZero);
    EXPECT_EQ(Geti(s, AL_BUFFERS_QUEUED), 3);
    EXPECT_EQ(Geti(s, AL_BUFFER), 1); // a flag, not the buffer's id
    alSourcePlay(s);
    backend.Pump(480);
    // The 480 pumped frames use up the first buffer exactly. It counts as processed at the end of
    // that block, with no further mix needed.
    EXPECT_EQ(Geti(s, AL_BUFFERS_PROCESSED), 1);
    int32_t out[3] = {};
    // Two buffers are asked for while only one is processed. The request is refused as a whole, so
    // the queue still holds all three afterwards.
    alSourceUnqueueBuffers(s, 2, out);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    EXPECT_EQ(Geti(s, AL_BUFFERS_QUEUED), 3);
    alSourceUnqueueBuffers(s, 1, out);
    // Reading the error also clears it: the AL_INVALID_VALUE read above is gone, so this check
    // sees only the second unqueue.
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_EQ(out[0], bufs[0]);
    // Stopping makes every queued buffer processed.
    alSourceStop(s);
    // One of the three buffers has already been taken off, so stopping leaves two to be processed,
    // though neither was played to its end.
    EXPECT_EQ(Geti(s, AL_BUFFERS_PROCESSED), 2);
    alSourceUnqueueBuffers(s, 2, out);
    EXPECT_EQ(out[0], bufs[1]);
    EXPECT_EQ(out[1], bufs[2]);
    EXPECT_EQ(Geti(s, AL_BUFFERS_QUEUED), 0);
    EXPECT_EQ(Geti(s, AL_BUFFER), 0);
}

// Deleting a source frees its id but does not reset its properties. Code that takes a new source
// therefore has to set every property it relies on. The exact ids depend on the fresh context that
// SetUp makes for each test.
TEST_F(MixerApiTest, DeletedSourcesComeBackWithTheirProperties)
{
    int32_t ids[3] = {};
    alGenSources(3, ids);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[1], 2);
    EXPECT_EQ(ids[2], 3);
    alSourcef(ids[1], AL_PITCH, 2.5f);
    alDeleteSources(1, &ids[1]);
    // Geti starts from -1, so -1 is what comes back when the getter refuses the deleted id and
    // writes nothing.
    EXPECT_EQ(Geti(ids[1], AL_SOURCE_STATE), -1);
    EXPECT_EQ(alGetError(), AL_INVALID_NAME);
    int32_t again = 0;
    alGenSources(1, &again);
    // The freed id 2 is handed out again before a new one is made. With 1 to 3 then all in use,
    // the next call has to give 4.
    EXPECT_EQ(again, 2);
    float pitch = 0.0f;
    alGetSourcef(again, AL_PITCH, &pitch);
    EXPECT_FLOAT_EQ(pitch, 2.5f);
    alGenSources(1, &again);
    EXPECT_EQ(again, 4);
}

TEST_F(MixerApiTest, GainReadsTheValueOfTheLastMix)
{
    int32_t s = Source();
    alSourcei(s, AL_BUFFER, Buffer16(std::vector<int16_t>(48000, 0), 1, 48000));
    alSourcePlay(s);
    alSourcef(s, AL_GAIN, 0.5f);
    float gain = 0.0f;
    alGetSourcef(s, AL_GAIN, &gain);
    EXPECT_FLOAT_EQ(gain, 1.0f);
    backend.Pump(64);
    alGetSourcef(s, AL_GAIN, &gain);
    EXPECT_FLOAT_EQ(gain, 0.5f);
}

// One row of the property table: a value to set, the error expected from setting it and, if it is
// accepted, the value to read back. Rows with an error leave stored at 0, which is not compared.
struct PropertyCase
{
    int32_t parameter;
    float value;
    int32_t error;
    float stored; // the value read back when there is no error
};

// Runs the setters through accepted, adjusted and refused values. The error is read after each
// call so that one row's refusal cannot be taken for the next row's. In the first row a pitch of
// 0.0001 is accepted but raised to 0.001.
TEST_F(MixerApiTest, SourcePropertyChecks)
{
    const PropertyCase cases[] = {
        {AL_PITCH, 0.0001f, AL_NO_ERROR, 0.001f},   {AL_PITCH, -1.0f, AL_INVALID_VALUE, 0},
        {AL_GAIN, -0.1f, AL_INVALID_VALUE, 0},      {AL_CONE_INNER_ANGLE, 361.0f, AL_INVALID_VALUE, 0},
        {AL_CONE_OUTER_ANGLE, 90.0f, AL_NO_ERROR, 90.0f}, {AL_MAX_GAIN, 1.5f, AL_INVALID_VALUE, 0},
        {AL_MIN_GAIN, 0.25f, AL_NO_ERROR, 0.25f},   {AL_REFERENCE_DISTANCE, -1.0f, AL_INVALID_VALUE, 0},
        {AL_ROLLOFF_FACTOR, 3.0f, AL_NO_ERROR, 3.0f}, {AL_DOPPLER_FACTOR, 2.0f, AL_INVALID_VALUE, 0},
        {AL_BUFFERS_QUEUED, 1.0f, AL_INVALID_ENUM, 0},
    };
    int32_t s = Source();
    for (const PropertyCase& c : cases) {
        alSourcef(s, c.parameter, c.value);
        EXPECT_EQ(alGetError(), c.error) << std::hex << c.parameter << " " << c.value;
        if (c.error != AL_NO_ERROR) continue;
        float back = -1.0f;
        alGetSourcef(s, c.parameter, &back);
        EXPECT_FLOAT_EQ(back, c.stored);
    }
    // Looping takes a flag, so 2 is a bad value. The next call is refused for another reason:
    // AL_PITCH is not a property of the integer setter, which makes it a bad enum.
    alSourcei(s, AL_LOOPING, 2);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alSourcei(s, AL_PITCH, 1);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
    // With nowhere to put the result, the getter must report an error and not write through the
    // null pointer.
    alGetSourcef(s, AL_LOOPING, nullptr);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    // An unknown source: setters raise nothing, getters AL_INVALID_NAME.
    alSourcef(99, AL_GAIN, 1.0f);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    // AL_BUFFER only while initial or stopped.
    alSourcei(s, AL_BUFFER, Buffer16({1, 2}, 1, 48000));
    alSourcePlay(s);
    // No block is pumped after the play, so the two-frame buffer cannot have run out and the
    // source is sure to be playing. Even taking the buffer off with 0 is refused in that state.
    alSourcei(s, AL_BUFFER, 0);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
}

TEST_F(MixerApiTest, BufferDataChecksSizeAndFormat)
{
    int32_t b = 0;
    alGenBuffers(1, &b);
    static const int16_t data[4] = {};
    // A frame of 16-bit stereo is 4 bytes. Three bytes are not a whole frame and are refused, as
    // is an empty buffer, while the 8 bytes used further down make two frames.
    alBufferData(b, AL_FORMAT_STEREO16, data, 3, 44100);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alBufferData(b, AL_FORMAT_STEREO16, data, 0, 44100);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    // The size is acceptable here, so the error can only come from the format.
    alBufferData(b, AL_FORMAT_QUAD16, data, 8, 44100);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
    alBufferData(b, AL_FORMAT_STEREO16, data, 8, 44100);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    int32_t v = 0;
    alGetBufferi(b, AL_BITS, &v);
    EXPECT_EQ(v, 16);
    alGetBufferi(b, AL_CHANNELS, &v);
    EXPECT_EQ(v, 2);
    alGetBufferi(b, AL_FREQUENCY, &v);
    EXPECT_EQ(v, 44100);
    alGetBufferi(b + 100, AL_SIZE, &v);
    EXPECT_EQ(alGetError(), AL_INVALID_NAME);
    EXPECT_TRUE(alIsBuffer(b));
    alDeleteBuffers(1, &b);
    EXPECT_FALSE(alIsBuffer(b));
    // 0 stands for no buffer, so it is not a valid name even though the setters accept it.
    EXPECT_FALSE(alIsBuffer(0));
}

// Deleting a buffer in use is not refused. The source that holds it is stopped and let go of it,
// so that the mixer does not go on reading a deleted buffer.
TEST_F(MixerApiTest, DeletingABufferAPlayingSourceHoldsStopsThatSource)
{
    int32_t s = Source();
    int32_t b = Buffer16(std::vector<int16_t>(48000, 8000), 1, 48000);
    alSourcei(s, AL_BUFFER, b);
    alSourcePlay(s);
    // One short block puts the source in the middle of its buffer, so the silence checked below
    // comes from the deletion and not from a source that never started.
    backend.Pump(64);
    alDeleteBuffers(1, &b);
    EXPECT_EQ(State(s), AL_STOPPED);
    EXPECT_EQ(Geti(s, AL_BUFFER), 0);
    std::vector<int16_t> out = backend.PumpS16(64);
    for (int16_t v : out)
        ASSERT_EQ(v, 0);
}

TEST_F(MixerApiTest, ListenerAndDistanceModelChecks)
{
    alListenerf(AL_GAIN, -1.0f);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    // An orientation is six numbers, so the setter for three values refuses it as a bad enum. The
    // array setter below takes it.
    alListener3f(AL_ORIENTATION, 0, 0, 0);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
    alDistanceModel(0xD007);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alDistanceModel(AL_LINEAR_DISTANCE);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_EQ(context->distanceModel, AL_LINEAR_DISTANCE);
    // The first three numbers are the direction the listener faces and the last three the up
    // direction, hence at[2] and up[1] are the ones that become 1.
    const float orientation[6] = {0, 0, 1, 0, 1, 0};
    alListenerfv(AL_ORIENTATION, orientation);
    EXPECT_FLOAT_EQ(context->at[2], 1.0f);
    EXPECT_FLOAT_EQ(context->up[1], 1.0f);
}

TEST_F(MixerApiTest, DeviceStringsAndQueries)
{
    EXPECT_STREQ(alcGetString(device, ALC_DEVICE_SPECIFIER), "ZBOpenAL Device");
    EXPECT_EQ(alcGetString(nullptr, ALC_DEVICE_SPECIFIER), nullptr);
    // The 7 is a marker: an unknown query must leave it alone, while the known one below
    // overwrites it with 0.
    int32_t v = 7;
    alcGetIntegerv(device, 0x1234, 1, &v);
    EXPECT_EQ(v, 7);
    alcGetIntegerv(device, ALC_CAPTURE_SAMPLES, 1, &v);
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(backend.OutputStarted());
    EXPECT_EQ(dynamic_cast<ALCdevice_null*>(device), nullptr);
}

TEST(MixerDeviceTest, AnOutputThatCannotOpenFallsBackToTheSilentDevice)
{
    TestAudioBackend backend;
    // This has to be set before alcOpenDevice, which is where the output is opened and the
    // fallback is chosen.
    backend.failOutput = true;
    ALCdevice_struct* device = alcOpenDevice(nullptr);
    ASSERT_NE(device, nullptr);
    EXPECT_NE(dynamic_cast<ALCdevice_null*>(device), nullptr);
    EXPECT_EQ(device->frequency, 48000);
    EXPECT_EQ(device->format, AL_FORMAT_STEREO16);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    alcCloseDevice(device);
}

// Polls (real time, generously bounded) until the silent device's thread has moved the source on from
// `offset`: its sample offset changed or it stopped. Returns the source's state.
int32_t SilentDeviceAwaitBlock(int32_t source, int32_t offset)
{
    // Starting from the playing state and the old offset makes the loop run at least once. If the
    // 20 seconds pass without a change the result is still AL_PLAYING, and the caller's checks
    // then fail instead of the test hanging.
    int32_t state = AL_PLAYING, now = offset;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (state == AL_PLAYING && now == offset && std::chrono::steady_clock::now() < until) {
        Thread_Sleep(1);
        alGetSourcei(source, AL_SOURCE_STATE, &state);
        alGetSourcei(source, AL_SAMPLE_OFFSET, &now);
    }
    return state;
}

TEST(MixerDeviceTest, TheSilentDeviceAdvancesSourcesInRealTime)
{
    // The clock moves only when the test moves it; the device's thread mixes a block of 1600 frames (33333 us
    // at 48000 Hz) each time a block's worth of time has passed since the mixer started.
    FakeClock clock;
    TestAudioBackend backend;
    backend.failOutput = true;
    ALu_LastMixTime.store(0);
    AL_PlayTimeStamp = 0;
    ALCdevice_struct* device = alcOpenDevice(nullptr);
    ASSERT_NE(dynamic_cast<ALCdevice_null*>(device), nullptr);
    ALCcontext* context = alcCreateContext(device);
    alcMakeContextCurrent(context);
    // A tenth of a second of sound: three blocks.
    std::vector<int16_t> data(4800, 1000);
    int32_t b = 0, s = 0;
    alGenBuffers(1, &b);
    alBufferData(b, AL_FORMAT_MONO16, data.data(), 9600, 48000);
    alGenSources(1, &s);
    alSourcei(s, AL_BUFFER, b);
    alSourcePlay(s);
    int32_t offset = -1;
    // Each block's worth of time moves the source on by exactly one block, and it stops after the third.
    const int64_t blockEnds[3] = {33334, 66667, 100000};
    int64_t passed = 0;
    for (int block = 0; block < 3; ++block) {
        // 1600 frames last 33333.3 us, so the ends are rounded up to be sure that each block is
        // due: 33334, 66667 and 100000. The clock takes differences, so it moves by 33334, then
        // 33333 twice.
        clock.Advance(blockEnds[block] - passed);
        passed = blockEnds[block];
        const int32_t previous = block * 1600;
        const int32_t state = SilentDeviceAwaitBlock(s, previous);
        alGetSourcei(s, AL_SAMPLE_OFFSET, &offset);
        if (block < 2) {
            EXPECT_EQ(state, AL_PLAYING) << "after block " << block;
            EXPECT_EQ(offset, previous + 1600) << "after block " << block;
        } else {
            // The offset is not checked here because a stopped source reads 0 and not the 4800
            // frames it played.
            EXPECT_EQ(state, AL_STOPPED);
        }
    }
    // The context is taken out of use before its device closes, and is destroyed last.
    alcMakeContextCurrent(nullptr);
    alcCloseDevice(device);
    alcDestroyContext(context);
}

} // namespace
